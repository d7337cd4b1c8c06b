// SPDX-License-Identifier: Apache-2.0
#include "printerapp/server_options.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vlprinterapp {

long long positiveOption(const char* value, long long fallback) {
    if (value == nullptr) return fallback;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old error would otherwise look
    // like a bad number.
    errno = 0;
    const long long number = std::strtoll(value, &end, 10);
    // "10x" fails on the character left over, an empty string on having no digits, and "0" and
    // "-5" on the sign test.
    if (errno != 0 || end == value || *end != '\0' || number <= 0) return -1;
    return number;
}

pappl_loglevel_t logLevel(const char* value) {
    if (value == nullptr) return PAPPL_LOGLEVEL_WARN;
    if (std::strcmp(value, "fatal") == 0) return PAPPL_LOGLEVEL_FATAL;
    if (std::strcmp(value, "error") == 0) return PAPPL_LOGLEVEL_ERROR;
    if (std::strcmp(value, "info") == 0) return PAPPL_LOGLEVEL_INFO;
    if (std::strcmp(value, "debug") == 0) return PAPPL_LOGLEVEL_DEBUG;
    return PAPPL_LOGLEVEL_WARN;
}

pappl_soptions_t serverOptions(const char* value, bool localOnly) {
    pappl_soptions_t options = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG |
                               PAPPL_SOPTIONS_WEB_SECURITY;
    if (localOnly) options |= PAPPL_SOPTIONS_NO_TLS;
    struct Word {
        const char* name;
        pappl_soptions_t bit;
        bool set;
    };
    // set tells whether the word turns its bit on or off: the two words for multi-queue and the
    // web interface clear bits that are on by default.
    const Word words[] = {
        {"dnssd-host", PAPPL_SOPTIONS_DNSSD_HOST, true}, {"no-multi-queue", PAPPL_SOPTIONS_MULTI_QUEUE, false},
        {"raw-socket", PAPPL_SOPTIONS_RAW_SOCKET, true}, {"no-web-interface", PAPPL_SOPTIONS_WEB_INTERFACE, false},
        {"web-log", PAPPL_SOPTIONS_WEB_LOG, true},       {"web-network", PAPPL_SOPTIONS_WEB_NETWORK, true},
        {"web-remote", PAPPL_SOPTIONS_WEB_REMOTE, true}, {"web-security", PAPPL_SOPTIONS_WEB_SECURITY, true},
        {"no-tls", PAPPL_SOPTIONS_NO_TLS, true}};
    std::string rest = value != nullptr ? value : "";
    // Words apply from left to right and unknown ones are ignored. "none" drops all options
    // gathered so far, so "none,web-remote" leaves web-remote alone, while "web-remote,none"
    // leaves nothing.
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string word = rest.substr(0, comma);
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        if (word == "none") options = PAPPL_SOPTIONS_NONE;
        for (const Word& known : words)
            if (word == known.name) options = known.set ? (options | known.bit) : (options & ~known.bit);
    }
    return options;
}

}  // namespace vlprinterapp
