// SPDX-License-Identifier: Apache-2.0
#include "printerapp/web_labels.hpp"

#include <string>

#include "printerapp/pappl_mends/pappl_mends.hpp"
#include "printerapp/vendor_options.hpp"

namespace vlprinterapp {

void addLabels(pappl_system_t* system) {
    // The string is static because PAPPL keeps the pointer it gets below; it is built once, on the
    // first call.
    static const std::string labels = vendorLabelStrings() + "\"number-up\" = \"Pages per sheet\";\n";
    addStringsUnlisted(system, "/vlquill/en.strings", "en", labels.c_str());
}

}  // namespace vlprinterapp
