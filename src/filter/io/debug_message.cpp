#include "filter/io/debug_message.hpp"

namespace vlfilter {

// Diagnostics are discarded: standard output carries print data and standard error is the
// scheduler's log, which a successful job leaves empty.
void vDebugMessage(const char* /*format*/, ...) {}

}  // namespace vlfilter
