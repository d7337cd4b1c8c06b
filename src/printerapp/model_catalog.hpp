// SPDX-License-Identifier: Apache-2.0
// What the model offers, read from its PPD so that the PPD stays the one description of the
// model: page sizes with their printable areas, trays and media types, each with the IPP (PWG)
// name a client sees, and the PPD's defaults.
#pragma once

#include <string>
#include <vector>

namespace vlprinterapp {

struct CatalogSize {
    std::string ppdName;                              // "A4"
    std::string text;                                 // the PPD's name for people, "US Letter"
    std::string pwgName;                              // "iso_a4_210x297mm"
    double width = 0, length = 0;                     // points
    double left = 0, bottom = 0, right = 0, top = 0;  // margins in points
};

// A choice of one of the model's options, its IPP keyword and the PPD's name for people.
struct CatalogChoice {
    std::string ppdName;
    std::string ippName;
    std::string text;
};

struct ModelCatalog {
    std::string makeAndModel;
    std::vector<CatalogSize> sizes;
    std::vector<CatalogChoice> trays;                   // InputSlot, "auto" among them
    std::vector<CatalogChoice> mediaTypes;              // MediaType
    std::string defaultSize, defaultTray, defaultType;  // PPD names
    int xResolution = 600, yResolution = 600;           // the PPD's DefaultResolution, dpi

    // The size with this PWG name, or null.
    const CatalogSize* sizeForPwg(const std::string& pwgName) const;
    // The size with this PPD name, or null.
    const CatalogSize* sizeForPpd(const std::string& ppdName) const;
    // The tray with this media-source keyword, or null.
    const CatalogChoice* trayForIpp(const std::string& ippName) const;
    // The media type with this media-type keyword, or null.
    const CatalogChoice* mediaTypeForIpp(const std::string& ippName) const;
};

// Reads the PPD at path; false, with error set, when it cannot be read or offers no page size.
bool loadModelCatalog(const std::string& path, ModelCatalog& catalog, std::string& error);

}  // namespace vlprinterapp
