#include "filter/stream/direct_path.hpp"

namespace vlfilter {

// The N-up rewriting of pictwpstops output is not there yet: every line passes as it is.
void vSupportedMainNupAndRotate180Pictwpstops(const char* /*line*/, char* /*workBuffer*/, JobContext& /*ctx*/,
                                              OutputSink& /*out*/) {}

// The N-up rewriting of cgpdftops output is not there yet: every line passes as it is.
void vSupportedMainNupAndRotate180Cgpdftops(const char* /*line*/, JobContext& /*ctx*/, OutputSink& /*out*/) {}

}  // namespace vlfilter
