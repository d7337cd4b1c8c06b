// SPDX-License-Identifier: Apache-2.0
// The finishing templates as a job names them: by keyword or by the PPD choice CUPS makes of it,
// each becoming the vendor settings it stands for.
#include "printerapp/finishing_templates.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using vlprinterapp::applyFinishingTemplate;
using vlprinterapp::JobTicket;

// Each name goes through applyFinishingTemplate into a ticket, and the case's predicate then reads
// back what it must have set.
TEST(FinishingTemplates, KeywordsAndTheirPpdChoicesSetTheirFeatures) {
    struct Case {
        const char* sent;
        // A predicate rather than one expected value, since CoversBlank has to set both covers.
        std::function<bool(const JobTicket&)> set;
    };
    const Case cases[] = {
        {"booklet-maker", [](const JobTicket& t) { return t.bookletMaker; }},
        {"BookletMaker", [](const JobTicket& t) { return t.bookletMaker; }},
        {"BookletRightBinding", [](const JobTicket& t) { return t.booklet == "right-binding"; }},
        {"poster-2x2", [](const JobTicket& t) { return t.poster == "2x2"; }},
        {"Poster2x2", [](const JobTicket& t) { return t.poster == "2x2"; }},
        {"CoverFrontPrinted", [](const JobTicket& t) { return t.frontCover.type == "print-front"; }},
        {"cover-back-printed-both-sides", [](const JobTicket& t) { return t.backCover.type == "print-both"; }},
        {"CoversBlank",
         [](const JobTicket& t) { return t.frontCover.type == "print-none" && t.backCover.type == "print-none"; }},
        {"InterleaveBlank", [](const JobTicket& t) { return t.interleave == "blank"; }},
    };
    for (const Case& c : cases) {
        // A new ticket for each name, so a field set by an earlier template cannot satisfy a later
        // check.
        JobTicket ticket;
        EXPECT_TRUE(applyFinishingTemplate(c.sent, ticket)) << c.sent;
        EXPECT_TRUE(c.set(ticket)) << c.sent;
    }
    JobTicket ticket;
    EXPECT_TRUE(applyFinishingTemplate("none", ticket));
    // Names match whole and with their case: "Poster2X2" fails though "Poster2x2" is taken, and
    // neither a longer name nor the bare "Cover" will do.
    for (const char* unknown : {"staple-top-left", "coverfrontprinted", "Poster2X2", "CoverFrontPrintedX", "Cover"})
        EXPECT_FALSE(applyFinishingTemplate(unknown, ticket)) << unknown;
    // This ticket went through "none" and every refused name, so neither may have left a booklet
    // or poster behind.
    EXPECT_FALSE(ticket.bookletMaker);
    EXPECT_EQ(ticket.poster, "");
}

}  // namespace
