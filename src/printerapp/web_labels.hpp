// SPDX-License-Identifier: Apache-2.0
// The English labels the web interface shows for the vendor options.
#pragma once

#include <pappl/pappl.h>

namespace vlprinterapp {

// Adds the English labels of the vendor options and their values (where PAPPL's own, the keyword
// capitalized, reads badly) to PAPPL's localization for the web interface (no language listed:
// see the mend). PAPPL keeps the text without copying it: the table's strings last.
void addLabels(pappl_system_t* system);

}  // namespace vlprinterapp
