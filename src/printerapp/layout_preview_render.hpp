// SPDX-License-Identifier: Apache-2.0
// Rendering a layout preview: the sample document printed as a job with the layout's options
// (the job's own conversion chain, conversion_chain.hpp), the PostScript taken out of the printer data
// with the printer's resident procedure set stubbed, and the first sheet sides rendered to PNG by
// Ghostscript. Every program runs as a job's do: in a child process of a chain, as the conversion
// account, in a private folder it alone may write in, under the time and memory limits.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "printerapp/child_pipeline.hpp"
#include "printerapp/layout_preview_layout.hpp"

namespace vlprinterapp {

// The resolution of the pictures, dots per inch: an A4 sheet is 298 by 421 pixels.
inline constexpr int kPreviewResolution = 36;

struct AppContext;

// Where and how the programs of a preview run.
struct PreviewRenderSetup {
    const AppContext* app = nullptr;  // the programs, the limits, the conversion account, the stop
    std::string samplePath;           // the sample document (DSC PostScript)
    std::string workDir;              // the server's own folder, 0700: the render's folders and files
};

struct PreviewRender {
    std::vector<std::string> images;  // PNG, one a sheet side, at most the layout's sides
    std::string problem;              // why there are none, in words
};

// Prints the sample with the layout and renders its first sheet sides; canceled is asked as a
// job's chain asks it.
PreviewRender renderLayoutPreview(const PreviewLayout& layout, const PreviewRenderSetup& setup,
                                  const std::function<bool()>& canceled);

// The PostScript a printer would run from printer data: what lies between the end of the
// "@PJL ENTER LANGUAGE" line and the universal exit that follows it (all of it when there is no
// PJL header), behind a stand-in for the printer's resident VLOptions procedure set.
std::string previewPostScript(std::string_view printerData);

// The whole PNG images at the start of a stream of PNG images written one after another, at
// most max; a cut-off or damaged image ends the list.
std::vector<std::string> splitPngStream(std::string_view stream, size_t max);

}  // namespace vlprinterapp
