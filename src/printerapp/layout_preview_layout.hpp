// SPDX-License-Identifier: Apache-2.0
// The layout a printer's defaults give a job: the ticket the layout preview prints the sample
// document with, the key its pictures are kept under and the caption that says in words what the
// pictures show. Only the defaults that change how the pages land on the sheets take part; the
// preview never prints held, stored or secure, and never with a PIN.
#pragma once

#include <string>

#include "printerapp/job_ticket.hpp"

namespace vlprinterapp {

// The most sheet sides a preview shows (the first tiles of a poster).
inline constexpr int kMaxPreviewSides = 4;

struct PreviewLayout {
    JobTicket ticket;               // the defaults but trays, copies, PIN, e-mail, job name and user
    FilterCommand command;          // what the ticket becomes; command.error set when it prints nothing
    std::string key;                // the same for every set of defaults that lays the sample out alike
    std::string caption;            // "4 pages a sheet, left to right, then down"
    int sides = 1;                  // sheet sides shown: 2 for two-sided and booklets, the first tiles of a poster
    bool heldOutputMethod = false;  // the defaults print proof, stored or secure: the preview prints at once
};

// The layout of a ticket made from a printer's defaults: the settings that show on no picture
// dropped, the output method normal and no PIN. sampleTag names the sample document's version (its
// size and time), so that a new sample makes new pictures.
PreviewLayout previewLayoutFor(const JobTicket& defaults, const std::string& sampleTag);

// The caption of a layout ticket.
std::string layoutCaption(const JobTicket& ticket);

}  // namespace vlprinterapp
