// SPDX-License-Identifier: Apache-2.0
// Expansion of the customization templates into PJL header lines and PS feature replacements.
#pragma once

#include <cups/cups.h>

#include <string_view>

#include "filter/io/output_sink.hpp"
#include "filter/jobticket/customization_tables.hpp"

namespace vlfilter {

// Writes the PJL entry lines of the job header in serial order (0..999, load order within one).
void WritePJLHeader_TypeGeneral(char** argv, int numOptions, cups_option_t* options, OutputSink& out,
                                const OssFilterTables& tables);

// Writes the text of an entry for the option value; 0 when a text was written, -1 otherwise.
int iCreatePjlDetail(const OssFilterTables& tables, int iSyntaxCount, const char* value, const SyntaxItem* first,
                     int numOptions, cups_option_t* options, OutputSink& out);

// The largest copy count a PPD's "*cupsMaxCopies" may allow.
inline constexpr int kLargestCopyCount = 999999;

// The copies the printer makes of every sheet by the PJL header lines given: the value of the
// last "@PJL SET COPIES = n" or "@PJL SET QTY = n" line, 1 when there is none (or it is not a
// number from 1 to kLargestCopyCount).
int iPjlCopyCount(std::string_view headerLines);

}  // namespace vlfilter
