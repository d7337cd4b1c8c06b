// SPDX-License-Identifier: Apache-2.0
// A job's print data held back from the device until the conversion has shown that it works, so
// that a document that does not convert sends the printer nothing: no PJL job, no blank page.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vlprinterapp {

// Holds the output of a job's chain until the programs that read the document whole (the first
// checkedPrograms of the chain: pdftopdf, imagetopdf, the normalising Ghostscript) have ended
// with status 0 and the first page of the print data is whole (a second "%%Page:" line, or the
// trailer, follows the first). Then the held bytes go to the device and the rest passes
// straight through. A chain that fails before that writes nothing; one that succeeds without
// showing a whole page (a document without DSC pages) is written when it ends. More than
// limit bytes held go out as they are, to bound the server's memory.
class HeldOutput {
public:
    using Device = std::function<bool(const char*, size_t)>;
    static constexpr size_t kDefaultLimit = size_t{32} << 20;

    HeldOutput(Device device, size_t checkedPrograms, size_t limit = kDefaultLimit);

    // Takes the chain's next bytes; false when the device did not take them.
    bool write(const char* data, size_t size);
    // Notes that the program at place index of the chain ended with the exit status (which may
    // release the held bytes; a device that refuses them fails the next write).
    void programEnded(size_t index, int status);
    // The chain has ended: when it converted, the bytes still held go to the device (false when
    // they could not be written); otherwise they are dropped.
    bool finish(bool converted);
    // Whether any byte has gone to the device.
    bool released() const { return released_; }

private:
    // Whether the held bytes show a whole first page, scanning what came since the last look.
    bool firstPageWhole();
    // Sends the held bytes when everything the device waits for is there.
    bool releaseWhenReady();

    Device device_;
    size_t checkedPrograms_;
    size_t limit_;
    std::vector<bool> checkedDone_;  // which of the checked programs ended with status 0
    bool failed_ = false;            // a program ended with another status before the release
    bool released_ = false;
    bool writeFailed_ = false;  // the device refused bytes released when a program ended
    bool pageWhole_ = false;
    int pagesSeen_ = 0;
    size_t scanned_ = 0;  // how far the held bytes were looked at for DSC comments
    std::string held_;
};

}  // namespace vlprinterapp
