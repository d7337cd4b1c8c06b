// SPDX-License-Identifier: Apache-2.0
// The options a job is printed with besides those it carries: the PPD's choices for the options it
// leaves out, the copy count of the command line, and the standard IPP names (job-password,
// collation, the input slot) put on the model's own keys.
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>

#include <string>
#include <vector>

namespace vlfilter {

// One option to add to the job's options, or whose value to replace.
struct OptionValue {
    std::string name;
    std::string value;
    bool operator==(const OptionValue&) const = default;
};

// The options to add to or replace in the job's own, in the order they are to be applied, for a
// PPD marked with its defaults and the job's options (ppd may be null) and the copies argument of
// the filter's command line (argv[4]; may be null):
// - job-password (with job-password-encryption absent or "none") asks for secure print with
//   that PIN (OutputMethod, VLSecurePIN), whatever the job's own output method says;
// - every option the PPD declares and the job does not carry takes the PPD's marked choice,
//   which holds the queue's defaults and the standard options CUPS maps onto the PPD's (a
//   custom option's "Custom" and "None" are no value and stay unset);
// - the copy count: argv[4] when above 1, else the dialog's copy key when given, else 1;
// - VLCollate, when not given: Collate, else multiple-document-handling (collated unless
//   "separate-documents-uncollated-copies"); left out when neither is known;
// - the body's tray: VLInputSlot given alone selects the InputSlot as well; otherwise
//   VLInputSlot takes InputSlot's value;
// - a booklet turns its sheets on the edge its Binding asks for (short unless "Long").
std::vector<OptionValue> resolvedOptionValues(int numOptions, cups_option_t* options, ppd_file_t* ppd,
                                              const char* copies);

// The copy count of the filter's copies argument: its decimal value when it is one from 1 to
// 9999 and nothing else, else 1.
int iCopiesArgument(const char* copies);

}  // namespace vlfilter
