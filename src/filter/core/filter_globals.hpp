// Process-wide state of one filter job; each value is set at most once per job.
#pragma once

#include <cups/ppd.h>

#include <string>

#include "filter/jobticket/customization_tables.hpp"

extern ppd_file_t* gPpdFileT;            // the job's PPD, opened and marked by the job flow
extern OssFilterTables ctrl1st;          // the customization tables of the model
extern int gFilterType;                  // upstream filter kind from "%%Creator:" (0 unknown)
extern int giCupsBanner;                 // 1 when the job is a CUPS banner page
extern int gPageCount;                   // page setups counted by the streaming pass
extern std::string cpSpoolFileAwithPID;  // empty until the spool names are made
extern std::string cpSpoolFileBwithPID;
extern int giSpoolHandle;  // descriptor of spool file A, -1 when none

// Puts every global back to its program-start value (tests run several jobs in one process).
// Does not close the PPD or free the tables.
void vResetFilterGlobals();
