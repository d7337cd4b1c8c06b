// SPDX-License-Identifier: Apache-2.0
#include "printerapp/layout_preview_render.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "platform/cf/unique_fd.hpp"
#include "printerapp/app_context.hpp"
#include "printerapp/conversion_account.hpp"
#include "printerapp/conversion_chain.hpp"
#include "printerapp/job_folder.hpp"

namespace vlprinterapp {

namespace {

// Bounds on what the programs hand back: the printer data of the sample, and the pictures.
constexpr size_t kMaxPrinterData = 64U << 20;
constexpr size_t kMaxPictureBytes = 16U << 20;
// The preview waits less for its programs than a job does: the sample is short.
constexpr std::chrono::seconds kMaxRenderTime{90};

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr size_t kPngSignatureSize = 8;

// The sample printed as a job of the printer that sets nothing of its own: the job's own chain
// for a PostScript document, with the layout's options.
ConversionChain printChain(const PreviewLayout& layout, const PreviewRenderSetup& setup, const JobFolder& folder) {
    std::vector<Option> options = layout.command.filterOptions;
    options.insert(options.end(), layout.command.pstopsOptions.begin(), layout.command.pstopsOptions.end());
    options.emplace_back("Collate", "True");
    ChainJob job;
    job.jobId = "0";
    job.user = "preview";
    job.title = "Layout preview";
    job.options = optionString(options);
    job.printer = "layout-preview";
    return conversionChain(*setup.app, folder, DocumentKind::PostScript, setup.samplePath, job);
}

// The environment of the Ghostscript that renders: a fixed path and locale, its folder as
// TMPDIR, and the sanitizers' settings an administrator gave the server.
std::vector<std::string> renderEnvironment() {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LANG=C",
                                    std::string("TMPDIR=") + JobFolder::kSeenByPrograms};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    return env;
}

// Ghostscript rendering the first sheet sides to PNG on its standard output, one image after
// another.
std::vector<ChildCommand> renderChain(const PreviewLayout& layout, const PreviewRenderSetup& setup,
                                      const JobFolder& folder) {
    return {{setup.app->gsPath,
             {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m",
              "-r" + std::to_string(kPreviewResolution), "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4",
              "-dLastPage=" + std::to_string(layout.sides), "-sstdout=%stderr", "-sOutputFile=%stdout", "-f", "-"},
             renderEnvironment(),
             folder.file("render.log"),
             true}};
}

// What went wrong with a chain, in words; empty when it ran to its end.
std::string chainProblem(const ChainResult& result, const std::vector<ChildCommand>& programs, const JobFolder& folder,
                         const char* what) {
    switch (result.outcome) {
        case ChainResult::Outcome::Done:
            return {};
        case ChainResult::Outcome::Canceled:
            return "the server stopped";
        case ChainResult::Outcome::TimedOut:
            return std::string(what) + " took too long";
        case ChainResult::Outcome::WriteFailed:
            return std::string(what) + " made more than the preview holds";
        case ChainResult::Outcome::Failed:
            break;
    }
    std::string why;
    for (const ChildCommand& program : programs)
        if (program.path == result.failedProgram) why = programError(folder, program);
    const std::string program = result.failedProgram.substr(result.failedProgram.rfind('/') + 1);
    return std::string(what) + " failed (" + program + ", exit status " + std::to_string(result.status) + ")" +
           (why.empty() ? std::string() : ": " + why);
}

// A sink that keeps what a chain writes, up to limit bytes.
std::function<bool(const char*, size_t)> collectInto(std::string& out, size_t limit) {
    return [&out, limit](const char* data, size_t size) {
        if (out.size() + size > limit) return false;
        out.append(data, size);
        return true;
    };
}

// A file of the server's own in folder, made new (never one that is there) with the content;
// its path, empty when it could not be written. Removed by the caller.
std::string writeNewFile(const std::string& folder, const std::string& content) {
    std::string path = folder + "/render-XXXXXX";
    const cf::UniqueFd file(::mkostemp(path.data(), O_CLOEXEC));
    if (!file) return {};
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t wrote = ::write(file.get(), content.data() + done, content.size() - done);
        if (wrote <= 0) {
            ::unlink(path.c_str());
            return {};
        }
        done += static_cast<size_t>(wrote);
    }
    return path;
}

// Reads a big-endian 32-bit number.
std::uint32_t bigEndian32(const char* at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

}  // namespace

std::string previewPostScript(std::string_view data) {
    size_t start = 0;
    size_t end = data.size();
    const size_t enter = data.find("@PJL ENTER LANGUAGE");
    if (enter != std::string_view::npos) {
        const size_t lineEnd = data.find('\n', enter);
        start = lineEnd == std::string_view::npos ? data.size() : lineEnd + 1;
        // The first universal exit after it ends the interpreter's job, as on the printer.
        const size_t exit = data.find("\x1b%-12345X", start);
        if (exit != std::string_view::npos) end = exit;
    }
    std::string postscript = "/VLOptions << /setVLoptions { pop } bind >> /ProcSet defineresource pop\n";
    postscript.append(data.substr(start, end - start));
    return postscript;
}

std::vector<std::string> splitPngStream(std::string_view stream, size_t max) {
    std::vector<std::string> images;
    size_t at = 0;
    while (images.size() < max && stream.size() - at >= kPngSignatureSize &&
           stream.compare(at, kPngSignatureSize, std::string_view(kPngSignature, kPngSignatureSize)) == 0) {
        size_t chunk = at + kPngSignatureSize;
        bool ended = false;
        // Each chunk: its length, its type, the data and a CRC; IEND closes the image.
        while (!ended && stream.size() - chunk >= 12) {
            const std::uint32_t length = bigEndian32(stream.data() + chunk);
            if (length > stream.size() - chunk - 12) break;
            ended = stream.compare(chunk + 4, 4, "IEND") == 0;
            chunk += 12 + length;
        }
        if (!ended) break;
        images.emplace_back(stream.substr(at, chunk - at));
        at = chunk;
    }
    return images;
}

PreviewRender renderLayoutPreview(const PreviewLayout& layout, const PreviewRenderSetup& setup,
                                  const std::function<bool()>& canceled) {
    PreviewRender render;
    if (!layout.command.error.empty()) {
        render.problem = "the defaults print no job: " + layout.command.error;
        return render;
    }
    if (const cf::UniqueFd sample(::open(setup.samplePath.c_str(), O_RDONLY | O_CLOEXEC)); !sample) {
        render.problem = "the sample document " + setup.samplePath + " cannot be read";
        return render;
    }
    const JobFolder folder(setup.workDir, 0);
    if (!folder.ok()) {
        render.problem = "no room for the preview in the server's folder";
        return render;
    }
    const ConversionAccount account = findConversionAccount(setup.app->conversionUser);
    if (!account.error.empty()) {
        render.problem = account.error;
        return render;
    }
    // The message files are made by the chain before the folder changes hands; the programs
    // then write only beneath it.
    if (account.switchUser && !folder.handTo(account.uid, account.gid)) {
        render.problem = "the preview's folder cannot be given to " + account.name;
        return render;
    }
    const cf::UniqueFd writeRules = writeOnlyBeneath(folder.descriptor());
    const ChildIdentity identity = {account.switchUser, account.uid, account.gid, folder.descriptor(),
                                    writeRules.get()};
    ChildLimits limits = setup.app->limits;
    limits.wallTime = std::min(limits.wallTime, kMaxRenderTime);

    std::string printerData;
    const ConversionChain chain = printChain(layout, setup, folder);
    const ChainResult printed = runChain(chain.programs, setup.samplePath, limits, identity,
                                         collectInto(printerData, kMaxPrinterData), canceled);
    render.problem = chainProblem(printed, chain.programs, folder, "printing the sample");
    if (!render.problem.empty()) return render;

    // The PostScript to render stays in the server's own folder, out of the programs' reach.
    const std::string postscript = writeNewFile(setup.workDir, previewPostScript(printerData));
    if (postscript.empty()) {
        render.problem = "no room for the preview in the server's folder";
        return render;
    }
    // Ghostscript renders in a folder of its own: nothing the first programs left there is met
    // again by the server.
    const JobFolder renderFolder(setup.workDir, 0);
    if (!renderFolder.ok() || (account.switchUser && !renderFolder.handTo(account.uid, account.gid))) {
        ::unlink(postscript.c_str());
        render.problem = "no room for the preview in the server's folder";
        return render;
    }
    const cf::UniqueFd renderRules = writeOnlyBeneath(renderFolder.descriptor());
    const ChildIdentity renderIdentity = {account.switchUser, account.uid, account.gid, renderFolder.descriptor(),
                                          renderRules.get()};
    std::string pictures;
    const std::vector<ChildCommand> renderer = renderChain(layout, setup, renderFolder);
    const ChainResult rendered =
        runChain(renderer, postscript, limits, renderIdentity, collectInto(pictures, kMaxPictureBytes), canceled);
    ::unlink(postscript.c_str());
    render.problem = chainProblem(rendered, renderer, renderFolder, "rendering the sample");
    if (!render.problem.empty()) return render;
    render.images = splitPngStream(pictures, static_cast<size_t>(layout.sides));
    if (render.images.empty()) render.problem = "Ghostscript rendered no sheet";
    return render;
}

}  // namespace vlprinterapp
