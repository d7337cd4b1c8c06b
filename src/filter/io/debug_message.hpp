// The sink of the filter's diagnostic messages. It writes nothing: standard output carries only
// print data and CUPS reads standard error.
#pragma once

namespace vlfilter {

void vDebugMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vlfilter
