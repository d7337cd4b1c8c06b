// SPDX-License-Identifier: Apache-2.0
// PWG raster pages as a PostScript document of images: each page one image of the raster's
// samples, in a counted binary section, scaled to the page.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace vlprinterapp {

// The geometry and sample layout of one raster page.
struct RasterPage {
    unsigned width = 0, height = 0;  // pixels
    unsigned bitsPerColor = 8;
    unsigned colors = 1;                       // 1 gray or black, 3 RGB
    bool black = false;                        // 0 is white (device black) instead of 0 is black
    double pageWidth = 595, pageHeight = 842;  // points
};

// Writes the document: open, then startPage / writeLine / endPage per page, then finish.
// A page given fewer lines than its height is completed with white lines, so that its binary
// section always holds the count it announced.
class RasterPostScript {
public:
    // Creates path (0600, never through an existing name); false when it cannot be made.
    bool open(const std::string& path);
    bool startPage(const RasterPage& page);
    bool writeLine(const unsigned char* line);
    bool endPage();
    // Writes the trailer and closes the file; false when any write failed.
    bool finish();
    int pages() const { return pages_; }

private:
    struct FileCloser {
        void operator()(FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<FILE, FileCloser> file_;
    RasterPage page_;
    size_t lineBytes_ = 0;
    unsigned linesWritten_ = 0;
    int pages_ = 0;
    bool inPage_ = false;
};

}  // namespace vlprinterapp
