// SPDX-License-Identifier: Apache-2.0
#include "printerapp/raster_postscript.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace vlprinterapp {

// Turns raster pages into PostScript through one stdio stream, with each page passing through
// startPage, writeLine and endPage in that order. Page calls are refused out of turn, and lines
// past the page's height are rejected. Write errors stay set on the stream, so endPage and finish
// catch failures that earlier calls did not report. The page total is deferred to the trailer, as
// it is known only in finish.
bool RasterPostScript::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        ::close(fd);
        return false;
    }
    file_.reset(file);
    std::fputs(
        "%!PS-Adobe-3.0\n%%Creator: VLQuillPrinterApp\n%%Pages: (atend)\n%%LanguageLevel: 2\n"
        "%%EndComments\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n%%EndSetup\n",
        file_.get());
    return true;
}

bool RasterPostScript::startPage(const RasterPage& page) {
    if (!file_ || inPage_ || page.width == 0 || page.height == 0 || (page.colors != 1 && page.colors != 3) ||
        (page.bitsPerColor != 1 && page.bitsPerColor != 8))
        return false;
    page_ = page;
    // Rows are padded to whole bytes: 10 pixels of one 1-bit color take (10 + 7) / 8 = 2 bytes.
    // writeLine reads this many bytes from its caller's buffer.
    lineBytes_ = (static_cast<size_t>(page.width) * page.colors * page.bitsPerColor + 7) / 8;
    linesWritten_ = 0;
    ++pages_;
    char image[512];
    const int length = std::snprintf(
        image, sizeof(image),
        "<< /ImageType 1 /Width %u /Height %u /BitsPerComponent %u /Decode %s /ImageMatrix [%u 0 0 %d 0 %u] "
        "/DataSource currentfile >> image\n",
        page.width, page.height, page.bitsPerColor,
        page.colors == 3 ? "[0 1 0 1 0 1]" : (page.black ? "[1 0]" : "[0 1]"), page.width,
        -static_cast<int>(page.height), page.height);
    // The announced count covers the image operator's text as well as the samples, since both
    // follow BeginBinary.
    const unsigned long long count = static_cast<unsigned long long>(length) + lineBytes_ * page.height;
    std::fprintf(
        file_.get(), "%%%%Page: %d %d\nsave\n%s setcolorspace\n0 0 translate %.2f %.2f scale\n%%%%BeginBinary: %llu\n",
        pages_, pages_, page.colors == 3 ? "/DeviceRGB" : "/DeviceGray", page.pageWidth, page.pageHeight, count);
    std::fwrite(image, 1, static_cast<size_t>(length), file_.get());
    inPage_ = true;
    return true;
}

bool RasterPostScript::writeLine(const unsigned char* line) {
    if (!inPage_ || linesWritten_ >= page_.height) return false;
    ++linesWritten_;
    return std::fwrite(line, 1, lineBytes_, file_.get()) == lineBytes_;
}

bool RasterPostScript::endPage() {
    if (!inPage_) return false;
    // White is all ones for gray and RGB, all zeros for device black.
    const std::vector<unsigned char> white(lineBytes_, page_.black ? 0x00 : 0xFF);
    while (linesWritten_ < page_.height) writeLine(white.data());
    // The leading newline comes after the counted bytes, so it is not part of the count.
    std::fputs("\n%%EndBinary\nrestore\nshowpage\n%%PageTrailer\n", file_.get());
    inPage_ = false;
    return std::ferror(file_.get()) == 0;
}

bool RasterPostScript::finish() {
    if (!file_) return false;
    if (inPage_) endPage();
    std::fprintf(file_.get(), "%%%%Trailer\n%%%%Pages: %d\n%%%%EOF\n", pages_);
    // The error flag must be read before the reset, which closes the stream and drops fclose's
    // result.
    const bool ok = std::fflush(file_.get()) == 0 && std::ferror(file_.get()) == 0;
    file_.reset();
    return ok;
}

}  // namespace vlprinterapp
