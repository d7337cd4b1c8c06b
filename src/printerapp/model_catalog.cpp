// SPDX-License-Identifier: Apache-2.0
#include "printerapp/model_catalog.hpp"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <memory>

#include "printerapp/job_ticket.hpp"

namespace vlprinterapp {

// The PPD interface is deprecated in CUPS 2.4 but is how a PPD is read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// Turns a PPD into a ModelCatalog with the help of CUPS's PPD functions. loadModelCatalog opens
// the file, collects the page sizes, then has choices() gather trays and media types, translating
// each name with a function from the job ticket code. What has no PWG name is left out of the
// lists. The catalog holds copies of the strings, so the PPD can be closed on return.
struct PpdCloser {
    void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};

// The choices of one PPD option with their IPP keywords; choices without one are left out.
std::vector<CatalogChoice> choices(ppd_file_t* ppd, const char* keyword, std::string (*toIpp)(const std::string&),
                                   std::string& defaultChoice) {
    std::vector<CatalogChoice> found;
    ppd_option_t* option = ppdFindOption(ppd, keyword);
    // Without the option the list is empty and defaultChoice keeps its value.
    if (option == nullptr) return found;
    // Taken even when this choice has no IPP keyword, so the default need not be among the choices
    // returned.
    defaultChoice = option->defchoice;
    for (int i = 0; i < option->num_choices; ++i) {
        const std::string name = option->choices[i].choice;
        const std::string ipp = toIpp(name);
        if (!ipp.empty()) found.push_back({name, ipp});
    }
    return found;
}

}  // namespace

// The pointer leads into sizes and holds only until that vector changes; sizeForPpd returns the
// same kind.
const CatalogSize* ModelCatalog::sizeForPwg(const std::string& pwgName) const {
    for (const CatalogSize& size : sizes)
        if (size.pwgName == pwgName) return &size;
    return nullptr;
}

const CatalogSize* ModelCatalog::sizeForPpd(const std::string& ppdName) const {
    for (const CatalogSize& size : sizes)
        if (size.ppdName == ppdName) return &size;
    return nullptr;
}

bool loadModelCatalog(const std::string& path, ModelCatalog& catalog, std::string& error) {
    std::unique_ptr<ppd_file_t, PpdCloser> ppd(ppdOpenFile(path.c_str()));
    if (!ppd) {
        error = "cannot read the model's PPD " + path + ": " + ppdErrorString(ppdLastError(nullptr));
        return false;
    }
    // Clears what an earlier load left. A failure after this point leaves the catalog partly
    // filled, while a PPD that cannot be opened leaves it untouched.
    catalog = ModelCatalog();
    catalog.makeAndModel = ppd->nickname != nullptr ? ppd->nickname : "VELLORA 540 PS";
    for (int i = 0; i < ppd->num_sizes; ++i) {
        const ppd_size_t& size = ppd->sizes[i];
        pwg_media_t* pwg = pwgMediaForPPD(size.name);
        if (pwg == nullptr) continue;
        // In a PPD size, right and top are positions of the printable area's edges, not margins.
        // On a sheet 595 points wide with right at 583 the margin is 595 - 583 = 12.
        catalog.sizes.push_back({size.name, pwg->pwg, size.width, size.length, size.left, size.bottom,
                                 size.width - size.right, size.length - size.top});
    }
    if (catalog.sizes.empty()) {
        error = "the model's PPD " + path + " offers no page size";
        return false;
    }
    ppd_option_t* pageSize = ppdFindOption(ppd.get(), "PageSize");
    catalog.defaultSize = pageSize != nullptr ? pageSize->defchoice : catalog.sizes.front().ppdName;
    catalog.trays = choices(ppd.get(), "InputSlot", sourceForTray, catalog.defaultTray);
    // The second option is read only when the first is absent or none of its choices has a PWG
    // keyword.
    if (catalog.trays.empty()) catalog.trays = choices(ppd.get(), "VLInputSlot", sourceForTray, catalog.defaultTray);
    if (catalog.trays.empty()) {
        error = "the model's PPD " + path + " offers no tray";
        return false;
    }
    // An empty list is accepted here, unlike for sizes and trays.
    catalog.mediaTypes = choices(ppd.get(), "MediaType", pwgForMediaType, catalog.defaultType);
    return true;
}

#pragma GCC diagnostic pop

}  // namespace vlprinterapp
