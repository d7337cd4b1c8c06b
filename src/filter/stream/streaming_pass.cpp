#include "filter/stream/streaming_pass.hpp"

#include <cstring>

#include "filter/io/output_writers.hpp"

// Placeholder until the full pass lands: copies every line unchanged and notes binary sections.
void vSupportedMainNotBinaryMode(char* line, char* /*workBuffer*/, char* /*featureKeyword*/, char** /*argv*/,
                                 int /*numOptions*/, cups_option_t* /*options*/, size_t lineLength,
                                 const JobSettings& settings, StreamState& state, FILE* out) {
    vWrappedFwrite(line, 1, lineLength, out, settings.spool);
    if (std::strstr(line, "%%BeginBinary") != nullptr) state.bBinary = 1;
}
