// SPDX-License-Identifier: Apache-2.0
#include "printerapp/jpeg_postscript.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace vlprinterapp {

namespace {

// Wraps a JPEG in a PostScript page without decoding it. writeJpegPostScript reads the start of
// the file, has parseJpegHeader find the picture's size and components there, works out its place
// on the page, then writes the PostScript text and copies the JPEG bytes into it. Both functions
// report failure through an error string the caller passes in. The bytes read for parsing are also
// the first part of the copy, so the input is read once from front to back.
constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kStartOfImage = 0xD8;
constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kEndOfImage = 0xD9;
constexpr unsigned char kAdobe = 0xEE;  // APP14
// The largest header read before the frame must have been seen.
constexpr size_t kHeaderWindow = 1 << 20;

int be16(std::span<const unsigned char> data, size_t at) {
    // JPEG stores its numbers high byte first: 0x03 0x20 gives 800. Nothing is checked here, so
    // the caller must know that at + 1 lies inside the data.
    return (data[at] << 8) | data[at + 1];
}

// A FILE* closed by its owner.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A new file for writing, refused when the name exists, mode 0600.
File createPrivate(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, "wb");
    // fdopen takes over the descriptor only when it succeeds; after a failure it is still ours to
    // close.
    if (file == nullptr) ::close(fd);
    return File(file);
}

}  // namespace

std::optional<JpegInfo> parseJpegHeader(std::span<const unsigned char> data, std::string& error) {
    if (data.size() < 4 || data[0] != kMarker || data[1] != kStartOfImage) {
        error = "not a JPEG file";
        return std::nullopt;
    }
    JpegInfo info;
    bool adobe = false;
    size_t at = 2;
    // Four bytes, the marker and its length, must be there before be16 may read the length.
    while (at + 4 <= data.size()) {
        if (data[at] != kMarker) {
            error = "damaged JPEG: no marker where one belongs";
            return std::nullopt;
        }
        const unsigned char marker = data[at + 1];
        if (marker == kMarker) {  // fill byte
            ++at;
            continue;
        }
        // The frame comes before the scan data, so there is nothing left to look for behind either
        // of these markers.
        if (marker == kEndOfImage || marker == kStartOfScan) break;
        if (marker >= 0xD0 && marker <= 0xD7) {  // restart markers carry no length
            at += 2;
            continue;
        }
        const size_t length = static_cast<size_t>(be16(data, at + 2));
        // The length counts its own two bytes, so less than 2 is impossible and would make length
        // - 2 wrap around. A segment that runs past the data given ends the search as well.
        if (length < 2 || at + 2 + length > data.size()) break;
        const std::span<const unsigned char> segment = data.subspan(at + 4, length - 2);
        if (marker == kAdobe && segment.size() >= 12 && std::equal(segment.begin(), segment.begin() + 5, "Adobe"))
            adobe = true;
        // 0xC4, 0xC8 and 0xCC lie in the range of the frame markers but do not start a frame. Of
        // the rest, 0xC0 to 0xC2 are the baseline, extended and progressive frames accepted below.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (marker > 0xC2) {
                error = "JPEG coding the printer cannot decode (lossless, hierarchical or arithmetic)";
                return std::nullopt;
            }
            // The fields used take six bytes: sample precision at 0, height at 1, width at 3 and
            // the component count at 5.
            if (segment.size() < 6 || segment[0] != 8) {
                error = "JPEG with other than 8-bit samples";
                return std::nullopt;
            }
            info.height = be16(segment, 1);
            info.width = be16(segment, 3);
            info.components = segment[5];
            if (info.width == 0 || info.height == 0) {
                error = "JPEG without a picture size in its frame";
                return std::nullopt;
            }
            if (info.components != 1 && info.components != 3 && info.components != 4) {
                error = "JPEG with " + std::to_string(info.components) + " colour components";
                return std::nullopt;
            }
            // The Adobe segment counts only when it came before the frame, since the search ends
            // here.
            info.invertedCmyk = adobe && info.components == 4;
            return info;
        }
        // Steps over the two marker bytes and the segment. A segment of length 16 at offset 2 puts
        // the next marker at 2 + 2 + 16 = 20.
        at += 2 + length;
    }
    error = "JPEG without a frame header";
    return std::nullopt;
}

bool writeJpegPostScript(const std::string& jpegPath, const std::string& psPath, const PageBox& page,
                         std::string& error) {
    File in(std::fopen(jpegPath.c_str(), "rb"));
    struct stat st = {};
    if (in == nullptr || ::fstat(::fileno(in.get()), &st) != 0) {
        error = "cannot read the JPEG file";
        return false;
    }
    // A file shorter than the window is read whole. An empty one gives an empty head, which
    // parseJpegHeader refuses.
    std::vector<unsigned char> head(std::min(kHeaderWindow, static_cast<size_t>(st.st_size)));
    if (std::fread(head.data(), 1, head.size(), in.get()) != head.size()) {
        error = "cannot read the JPEG file";
        return false;
    }
    const std::optional<JpegInfo> info = parseJpegHeader(head, error);
    if (!info) return false;

    const double areaWidth = page.width - page.left - page.right;
    const double areaHeight = page.height - page.bottom - page.top;
    if (areaWidth <= 0 || areaHeight <= 0) {
        error = "the page has no printable area";
        return false;
    }
    // The smaller ratio keeps the whole picture inside the area without distorting it. With the
    // default page the area is 571 by 818 points; a picture of 1142 by 818 samples gets min(0.5,
    // 1) = 0.5, is drawn 571 by 409 and starts at x = 12, y = 12 + 409 / 2 = 216.5.
    const double scale = std::min(areaWidth / info->width, areaHeight / info->height);
    const double drawnWidth = info->width * scale;
    const double drawnHeight = info->height * scale;
    const double x = page.left + (areaWidth - drawnWidth) / 2;
    const double y = page.bottom + (areaHeight - drawnHeight) / 2;
    const char* space = info->components == 1 ? "/DeviceGray" : info->components == 3 ? "/DeviceRGB" : "/DeviceCMYK";
    // One pair for each component; the reversed pairs turn inverted CMYK samples back.
    const char* decode = info->components == 1   ? "[0 1]"
                         : info->components == 3 ? "[0 1 0 1 0 1]"
                         : info->invertedCmyk    ? "[1 0 1 0 1 0 1 0]"
                                                 : "[0 1 0 1 0 1 0 1]";

    // Created only after the JPEG and the page have passed, so a refusal for either leaves no file
    // behind.
    File out = createPrivate(psPath);
    if (out == nullptr) {
        error = "cannot create the job's PostScript file";
        return false;
    }
    char imageLine[512];
    // Formatted before anything is written because its length goes into the byte count of the
    // binary section. The negative height in the matrix is there because JPEG rows run from the
    // top down while PostScript's y axis points up.
    const int imageLength = std::snprintf(
        imageLine, sizeof(imageLine),
        "<< /ImageType 1 /Width %d /Height %d /BitsPerComponent 8 /Decode %s /ImageMatrix [%d 0 0 %d 0 %d] "
        "/DataSource currentfile /DCTDecode filter >> image\n",
        info->width, info->height, decode, info->width, -info->height, info->height);
    const long long binaryBytes = static_cast<long long>(imageLength) + static_cast<long long>(st.st_size);
    std::fprintf(out.get(),
                 "%%!PS-Adobe-3.0\n%%%%Creator: VLQuillPrinterApp\n%%%%Pages: 1\n%%%%BoundingBox: 0 0 %d %d\n"
                 "%%%%LanguageLevel: 2\n%%%%EndComments\n%%%%BeginProlog\n%%%%EndProlog\n%%%%BeginSetup\n"
                 "%%%%EndSetup\n%%%%Page: 1 1\nsave\n%s setcolorspace\n%.2f %.2f translate %.4f %.4f scale\n"
                 "%%%%BeginBinary: %lld\n",
                 static_cast<int>(page.width + 0.5), static_cast<int>(page.height + 0.5), space, x, y, drawnWidth,
                 drawnHeight, binaryBytes);
    // The JPEG must follow this line directly: the filter reads currentfile from the byte after
    // the newline that ends the image operator.
    std::fwrite(imageLine, 1, static_cast<size_t>(imageLength), out.get());
    std::fwrite(head.data(), 1, head.size(), out.get());
    std::vector<unsigned char> buffer(64 * 1024);
    size_t got = 0;
    // Goes on where the read of head stopped, so no byte is copied twice or left out.
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0)
        std::fwrite(buffer.data(), 1, got, out.get());
    std::fprintf(out.get(), "\n%%%%EndBinary\nrestore\nshowpage\n%%%%PageTrailer\n%%%%Trailer\n%%%%EOF\n");
    // The single writes are not checked because a stream keeps its error flag. The flush comes
    // first so that a failure of bytes still in the buffer, such as on a full disk, shows up too.
    if (std::ferror(in.get()) || std::fflush(out.get()) != 0 || std::ferror(out.get())) {
        error = "cannot write the job's PostScript file";
        return false;
    }
    return true;
}

}  // namespace vlprinterapp
