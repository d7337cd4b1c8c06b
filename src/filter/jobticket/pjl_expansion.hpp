// SPDX-License-Identifier: Apache-2.0
// Internal interface of the template expansion behind the PJL header writer: value lookup with
// numbered parts, job-name normalization, the page-number list and hex-coded values, and the
// expansion of one template. Exposed for the tests.
#pragma once

#include <cups/cups.h>

#include <cstddef>
#include <cstdint>

#include "filter/io/output_sink.hpp"
#include "filter/jobticket/customization_tables.hpp"

namespace vlfilter::detail {

inline constexpr int kMaxTemplateArguments = 30;
inline constexpr size_t kArgumentValueSize = 1028;
inline constexpr size_t kJoinedPartsLimit = 4095;     // bytes of a value joined from numbered parts
inline constexpr size_t kPageNumberListLimit = 2047;  // bytes of the joined page-number list

// One option value fetched and decoded for a template.
struct ArgumentValue {
    int32_t iKind = 0;    // 0 plain, 1 hex-decoded, 2 hex-decoded raw bytes, 3 re-encoded hex
    int32_t iLength = 0;  // bytes of abValue that are inserted (at most kArgumentValueSize - 1)
    unsigned char abValue[kArgumentValueSize] = {};
};

// Fetches and decodes an option's value; false when the option is absent. Double quotes in the
// value become apostrophes and control characters spaces, so that it stays inside its line.
bool bWrappedCupsGetOption(const OssFilterTables& tables, const char* name, int numOptions, cups_option_t* options,
                           ArgumentValue* value);

// Whether name is listed in "JobTicketEncodeType", "JobTicketDesType" or "JobTicketAesType".
bool bEncodeType(const OssFilterTables& tables, const char* name);
bool bEncodeDesType(const OssFilterTables& tables, const char* name);
bool bEncodeAesType(const OssFilterTables& tables, const char* name);

// Converts templateLength bytes of a template: "\n" to a line feed, "%<digit>[<digit>]" to the
// placeholder "%s" (except right after "%"). The result is zero-terminated and never longer
// than convertedSize - 1 bytes.
void vSwapArgument(const char* tmpl, size_t templateLength, char* converted, size_t convertedSize);

// Writes count bytes as upper-case hex into value->abValue (as far as it holds, zero-terminated).
void vHex2Ascii(ArgumentValue* value, const unsigned char* bytes, size_t count);

// Expand one template item (syntax item or complex item); 0 when a text was written, else -1.
int iCreatePjlGeneral(const OssFilterTables& tables, const SyntaxItem& item, int numOptions, cups_option_t* options,
                      OutputSink& out, int count);
int iCreateComplexPjlGeneral(const OssFilterTables& tables, const ComplexItem& item, int numOptions,
                             cups_option_t* options, OutputSink& out, int count);

}  // namespace vlfilter::detail
