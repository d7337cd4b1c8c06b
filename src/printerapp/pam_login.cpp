// SPDX-License-Identifier: Apache-2.0
#include "printerapp/pam_login.hpp"

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace vlprinterapp {

namespace {

// Answers PAM's prompts: the user name where it echoes, the password where it does not.
int converse(int count, const pam_message** messages, pam_response** responses, void* data) {
    if (count <= 0) return PAM_CONV_ERR;
    // PAM hands back the pointer that pamPasses put in its pam_conv.
    const auto& credentials = *static_cast<const BasicCredentials*>(data);
    // PAM frees the array and each reply with free(), hence calloc and strdup rather than new. The
    // zeroed entries leave the reply null for message styles that ask for nothing.
    auto* replies = static_cast<pam_response*>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (replies == nullptr) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const int style = messages[i]->msg_style;
        if (style == PAM_PROMPT_ECHO_ON) replies[i].resp = ::strdup(credentials.user.c_str());
        if (style == PAM_PROMPT_ECHO_OFF) replies[i].resp = ::strdup(credentials.password.c_str());
    }
    *responses = replies;
    return PAM_SUCCESS;
}

// Owns a PAM transaction and ends it.
struct PamEnd {
    void operator()(pam_handle_t* handle) const { pam_end(handle, PAM_SUCCESS); }
};

}  // namespace

bool pamPasses(pappl_client_t* client, const PamService& service, const BasicCredentials& credentials) {
    // The conversation keeps a pointer to the caller's credentials, which converse only reads, so
    // the cast changes nothing. Both must outlive the PAM handle.
    pam_conv conversation = {converse, const_cast<BasicCredentials*>(&credentials)};
    pam_handle_t* raw = nullptr;
    const int started = service.confDir.empty()
                            ? pam_start(service.name.c_str(), credentials.user.c_str(), &conversation, &raw)
                            : pam_start_confdir(service.name.c_str(), credentials.user.c_str(), &conversation,
                                                service.confDir.c_str(), &raw);
    // Owned before the status is checked, so every return below ends the transaction.
    const std::unique_ptr<pam_handle_t, PamEnd> handle(raw);
    if (started != PAM_SUCCESS || !handle) return false;
    const char* host = papplClientGetHostName(client);
    int status = pam_set_item(handle.get(), PAM_RHOST, host != nullptr ? host : "");
    // Each step runs only if the one before succeeded. A correct password is not enough: an
    // expired account passes pam_authenticate but is turned down by pam_acct_mgmt.
    if (status == PAM_SUCCESS) status = pam_authenticate(handle.get(), PAM_SILENT);
    if (status == PAM_SUCCESS) status = pam_setcred(handle.get(), PAM_ESTABLISH_CRED | PAM_SILENT);
    if (status == PAM_SUCCESS) status = pam_acct_mgmt(handle.get(), PAM_SILENT);
    if (status != PAM_SUCCESS)
        papplLogClient(client, PAPPL_LOGLEVEL_INFO, "Basic authentication of '%s' failed: %s", credentials.user.c_str(),
                       pam_strerror(handle.get(), status));
    return status == PAM_SUCCESS;
}

bool userInGroup(const std::string& user, gid_t gid) {
    passwd entry = {};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // An unknown user gives a return of 0 with found null, so both are tested. The strings of
    // entry point into buffer, which must live as long as they are used.
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
    if (entry.pw_gid == gid) return true;
    std::array<gid_t, 64> groups{};
    int count = static_cast<int>(groups.size());
    // count goes in as the room in groups and comes back as the number of entries. A list longer
    // than 64 returns -1, and the answer is then no.
    if (getgrouplist(user.c_str(), entry.pw_gid, groups.data(), &count) < 0) return false;
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<size_t>(i)] == gid) return true;
    return false;
}

http_status_t basicCredentials(pappl_client_t* client, BasicCredentials& credentials) {
    const char* header = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION);
    if (header == nullptr || *header == '\0') return HTTP_STATUS_UNAUTHORIZED;
    if (std::strncmp(header, "Basic ", 6) != 0) return HTTP_STATUS_BAD_REQUEST;
    header += 6;
    while (std::isspace(static_cast<unsigned char>(*header)) != 0) ++header;
    std::array<char, 512> decoded{};
    int length = static_cast<int>(decoded.size());
    // length goes in as the buffer size and comes back as the number of decoded bytes.
    httpDecode64_2(decoded.data(), &length, header);
    const std::string pair(decoded.data(), static_cast<size_t>(std::max(length, 0)));
    const size_t colon = pair.find(':');
    // The first colon splits the pair, so a password may contain more: "ann:a:b" gives user "ann"
    // and password "a:b". An empty password passes here and is left to PAM.
    if (colon == std::string::npos || colon == 0) return HTTP_STATUS_BAD_REQUEST;
    credentials = {pair.substr(0, colon), pair.substr(colon + 1)};
    return HTTP_STATUS_CONTINUE;
}

}  // namespace vlprinterapp
