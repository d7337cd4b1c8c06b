// SPDX-License-Identifier: Apache-2.0
#include "printerapp/model_catalog.hpp"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <cstdio>
#include <memory>

#include "printerapp/ppd_keywords.hpp"

namespace vlprinterapp {

// The PPD interface is deprecated in CUPS 2.4 but is how a PPD is read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// Reads a PPD through CUPS and turns its page sizes, trays, media types and default resolution
// into a ModelCatalog, keeping the PPD's own names beside the PWG or IPP ones. loadModelCatalog
// fills the catalog; the lookup methods then search its lists in order and return the first match,
// or null. The pointers they return lead into the catalog's own lists, so loading it again makes
// them invalid.
struct PpdCloser {
    void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};

// Every choice of one PPD option with its IPP keyword, as CUPS names it; a choice whose keyword
// an earlier one has already is left out, since a client could not ask for it.
std::vector<CatalogChoice> choices(ppd_file_t* ppd, const char* keyword, std::string (*toIpp)(const std::string&),
                                   std::string& defaultChoice) {
    std::vector<CatalogChoice> found;
    ppd_option_t* option = ppdFindOption(ppd, keyword);
    if (option == nullptr) return found;
    // This is the PPD's keyword, not the IPP name; when the PPD lacks the option, defaultChoice
    // keeps what the caller had in it.
    defaultChoice = option->defchoice;
    for (int i = 0; i < option->num_choices; ++i) {
        const ppd_choice_t& choice = option->choices[i];
        const std::string ipp = toIpp(choice.choice);
        bool known = ipp.empty();
        // An empty keyword counts as known, so a choice without an IPP name is dropped too; of two
        // choices with the same name the first in PPD order stays.
        for (const CatalogChoice& earlier : found) known = known || earlier.ippName == ipp;
        if (!known) found.push_back({choice.choice, ipp, choice.text[0] != '\0' ? choice.text : choice.choice});
    }
    return found;
}

template <typename T>
const T* findByIpp(const std::vector<T>& list, const std::string& ippName) {
    for (const T& item : list)
        if (item.ippName == ippName) return &item;
    return nullptr;
}

}  // namespace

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

const CatalogChoice* ModelCatalog::trayForIpp(const std::string& ippName) const {
    return findByIpp(trays, ippName);
}

const CatalogChoice* ModelCatalog::mediaTypeForIpp(const std::string& ippName) const {
    return findByIpp(mediaTypes, ippName);
}

bool loadModelCatalog(const std::string& path, ModelCatalog& catalog, std::string& error) {
    std::unique_ptr<ppd_file_t, PpdCloser> ppd(ppdOpenFile(path.c_str()));
    if (!ppd) {
        error = "cannot read the model's PPD " + path + ": " + ppdErrorString(ppdLastError(nullptr));
        return false;
    }
    // Cleared only once the PPD is open: a file that cannot be read leaves the old catalog whole,
    // while the later failures leave a partly filled one.
    catalog = ModelCatalog();
    catalog.makeAndModel = ppd->nickname != nullptr ? ppd->nickname : "VELLORA 540 PS";
    for (int i = 0; i < ppd->num_sizes; ++i) {
        const ppd_size_t& size = ppd->sizes[i];
        pwg_media_t* pwg = pwgMediaForPPD(size.name);
        // A size without a PWG name could not be found by sizeForPwg, so it is left out.
        if (pwg == nullptr) continue;
        const ppd_choice_t* choice = ppdFindChoice(ppdFindOption(ppd.get(), "PageSize"), size.name);
        const std::string text = choice != nullptr && choice->text[0] != '\0' ? choice->text : size.name;
        // The PPD gives right and top as positions measured from the left and bottom edges, so
        // they are subtracted to get margins: width 612 with right 594 leaves 18 points.
        catalog.sizes.push_back({size.name, text, pwg->pwg, size.width, size.length, size.left, size.bottom,
                                 size.width - size.right, size.length - size.top});
    }
    if (catalog.sizes.empty()) {
        error = "the model's PPD " + path + " offers no page size";
        return false;
    }
    ppd_option_t* pageSize = ppdFindOption(ppd.get(), "PageSize");
    catalog.defaultSize = pageSize != nullptr ? pageSize->defchoice : catalog.sizes.front().ppdName;
    catalog.trays = choices(ppd.get(), "InputSlot", ippSourceForPpdChoice, catalog.defaultTray);
    if (catalog.trays.empty()) {
        error = "the model's PPD " + path + " offers no tray";
        return false;
    }
    if (ppd_attr_t* resolution = ppdFindAttr(ppd.get(), "DefaultResolution", nullptr);
        resolution != nullptr && resolution->value != nullptr) {
        int x = 0, y = 0;
        const int read = std::sscanf(resolution->value, "%dx%ddpi", &x, &y);
        // "600dpi" stops at the missing x after one number and gives 600 by 600; "1200x600dpi"
        // reads both. Anything else leaves the catalog's initial resolution.
        if (read >= 1 && x > 0) {
            catalog.xResolution = x;
            catalog.yResolution = read == 2 && y > 0 ? y : x;
        }
    }
    // Unlike sizes and trays, media types may be missing: the list is then empty and loading still
    // succeeds.
    catalog.mediaTypes = choices(ppd.get(), "MediaType", ippTypeForPpdChoice, catalog.defaultType);
    return true;
}

#pragma GCC diagnostic pop

}  // namespace vlprinterapp
