// SPDX-License-Identifier: Apache-2.0
// The layout preview in the web interface: a printer's Printing Defaults page and home page show
// the pictures of its layout preview with their caption. PAPPL makes those pages itself, so a
// small script in the footer fetches the preview's part of the page (the printer's
// "layout-preview" resource) and puts it in; the part asks again until a render under way ends.
// The pictures are resources of their own.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace vlprinterapp {

struct AppContext;

// Adds the printer's preview resources (and the script, once for the server).
void addLayoutPreviewPages(pappl_printer_t* printer, AppContext& app);

// The footer HTML with the script that shows the preview.
std::string footerWithLayoutPreview(const char* footer);

}  // namespace vlprinterapp
