// SPDX-License-Identifier: Apache-2.0
// The layout previews of the printers: pictures of the first sheets of a sample document printed
// with a printer's defaults, rendered in the background one at a time and kept in a small cache
// (in memory, and in the server's state folder, 0700, so that they outlive a restart). Asking
// for a preview never waits for a render: it gets what is there, the previous pictures of the
// printer while new ones are made.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "printerapp/layout_preview_layout.hpp"
#include "printerapp/layout_preview_render.hpp"

namespace vlprinterapp {

// What a printer's preview shows now.
struct PreviewPictures {
    enum class State { Ready, Rendering, Failed } state = State::Rendering;
    std::string key;      // the key of the pictures (the layout's when ready, else the previous ones')
    size_t count = 0;     // how many pictures (one a sheet side), 0 when there are none yet
    std::string problem;  // when failed: why
};

class LayoutPreviews {
public:
    LayoutPreviews();
    ~LayoutPreviews();
    LayoutPreviews(const LayoutPreviews&) = delete;
    LayoutPreviews& operator=(const LayoutPreviews&) = delete;

    // Where the pictures are kept (a folder the server made 0700) and how renders run. Until
    // this is called no render starts.
    void configure(const std::string& cacheDir, const PreviewRenderSetup& setup);

    // The pictures of the printer's layout; when they are not made yet, asks for them in the
    // background and hands back the printer's previous ones.
    PreviewPictures pictures(int printerId, const PreviewLayout& layout);
    // One picture (number from 1) of the pictures under key; empty when there is none.
    std::string picture(const std::string& key, int number);

    // Ends the render under way and the background thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vlprinterapp
