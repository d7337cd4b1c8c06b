// SPDX-License-Identifier: Apache-2.0
// A JPEG file as a one-page PostScript document that hands the JPEG data, as they are, to the
// printer's DCTDecode filter: the document is about the size of the JPEG, and the printer, not
// this computer, decodes the picture.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace vlprinterapp {

// What the PostScript needs to know of a JPEG: its size in samples, its colour components and
// whether it is an Adobe CMYK file with inverted samples.
struct JpegInfo {
    int width = 0;
    int height = 0;
    int components = 0;  // 1 gray, 3 YCbCr/RGB, 4 CMYK
    bool invertedCmyk = false;
};

// The frame of a baseline, extended or progressive JPEG from the start of its data; nullopt,
// with error saying why, for data that is not such a JPEG (or whose frame comes later than the
// data given).
std::optional<JpegInfo> parseJpegHeader(std::span<const unsigned char> data, std::string& error);

// The sheet the picture is printed on, in PostScript points.
struct PageBox {
    double width = 595;
    double height = 842;
    double left = 12, bottom = 12, right = 12, top = 12;  // margins
};

// Writes the PostScript for the JPEG at jpegPath to psPath (created 0600): the picture scaled
// to fit the page's printable area, centred, the JPEG copied in a counted binary section.
// False, with error set, when the JPEG is not one the printer can decode or a file fails.
bool writeJpegPostScript(const std::string& jpegPath, const std::string& psPath, const PageBox& page,
                         std::string& error);

}  // namespace vlprinterapp
