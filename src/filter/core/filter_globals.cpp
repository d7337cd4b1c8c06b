#include "filter/core/filter_globals.hpp"

ppd_file_t* gPpdFileT = nullptr;
OssFilterTables ctrl1st;
int gFilterType = 0;
int giCupsBanner = 0;
int gPageCount = 0;
std::string cpSpoolFileAwithPID;
std::string cpSpoolFileBwithPID;
int giSpoolHandle = -1;

// Returns every global to its program-start value; an open PPD or descriptor is only forgotten.
void vResetFilterGlobals() {
    gPpdFileT = nullptr;
    ctrl1st = OssFilterTables{};
    gFilterType = 0;
    giCupsBanner = 0;
    gPageCount = 0;
    cpSpoolFileAwithPID.clear();
    cpSpoolFileBwithPID.clear();
    giSpoolHandle = -1;
}
