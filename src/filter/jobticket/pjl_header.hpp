// Expansion of the customization templates into PJL header lines and PS feature replacements.
#pragma once

#include <cups/cups.h>

#include "filter/io/output_sink.hpp"
#include "filter/jobticket/customization_tables.hpp"

namespace vlfilter {

// Writes the PJL entry lines of the job header in serial order (0..999, load order within one).
void WritePJLHeader_TypeGeneral(char** argv, int numOptions, cups_option_t* options, OutputSink& out,
                                const OssFilterTables& tables);

// Writes the text of an entry for the option value; 0 when a text was written, -1 otherwise.
int iCreatePjlDetail(const OssFilterTables& tables, int iSyntaxCount, const char* value, const SyntaxItem* first,
                     int numOptions, cups_option_t* options, OutputSink& out);

}  // namespace vlfilter
