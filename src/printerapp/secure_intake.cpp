// SPDX-License-Identifier: Apache-2.0
#include "printerapp/secure_intake.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "printerapp/ipp_ticket.hpp"

namespace vlprinterapp {

namespace {

constexpr const char* kJobPassword = "job-password";
constexpr const char* kJobPasswordEncryption = "job-password-encryption";
constexpr size_t kMinDigits = 4;
constexpr size_t kMaxDigits = 8;

// The PIN of the last job request this thread's connection sent, until its job is made.
thread_local std::optional<std::string> pendingPin;

// What a request held under one attribute name, every instance of which is removed from it.
struct Taken {
    int count = 0;                     // how many attributes had the name
    std::optional<std::string> value;  // the first one's, when it is one string value
};

// The value of a single-valued octetString or text-like attribute; nullopt for anything else.
std::optional<std::string> stringValue(ipp_attribute_t* attr) {
    if (ippGetCount(attr) != 1) return std::nullopt;
    switch (ippGetValueTag(attr)) {
        case IPP_TAG_STRING: {
            int length = 0;
            const void* bytes = ippGetOctetString(attr, 0, &length);
            if (bytes == nullptr || length <= 0) return std::string();
            return std::string(static_cast<const char*>(bytes), static_cast<size_t>(length));
        }
        case IPP_TAG_TEXT:
        case IPP_TAG_NAME:
        case IPP_TAG_TEXTLANG:
        case IPP_TAG_NAMELANG:
        case IPP_TAG_KEYWORD: {
            const char* text = ippGetString(attr, 0, nullptr);
            return std::string(text != nullptr ? text : "");
        }
        default:
            return std::nullopt;
    }
}

Taken takeAll(ipp_t* request, const char* name) {
    Taken taken;
    while (ipp_attribute_t* attr = ippFindAttribute(request, name, IPP_TAG_ZERO)) {
        if (taken.count++ == 0) taken.value = stringValue(attr);
        ippDeleteAttribute(request, attr);
    }
    return taken;
}

bool isPin(const std::string& pin) {
    return pin.size() >= kMinDigits && pin.size() <= kMaxDigits &&
           std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool makesJob(ipp_op_t op) {
    return op == IPP_OP_PRINT_JOB || op == IPP_OP_PRINT_URI || op == IPP_OP_CREATE_JOB;
}

// Answers the request client-error-attributes-or-values-not-supported with the reason, naming
// the attributes refused in the unsupported group without their values. The document that
// follows a Print-Job is read and dropped first, as PAPPL does for the requests it refuses, so
// that the connection stays in step. PAPPL goes on with the request once the callback returns,
// but its answer is already sent: what PAPPL adds to it is not, and the request is left so that
// PAPPL makes nothing of it (a job request's copies 0 fails PAPPL's own check of the job
// attributes, a Print-Job has no document left, a Send-Document no last-document). Returns the
// status for the callback to return: go on.
http_status_t refuse(pappl_client_t* client, ipp_t* request, const std::string& why,
                     const std::vector<const char*>& names) {
    http_t* http = papplClientGetHTTP(client);
    if (httpGetState(http) == HTTP_STATE_POST_RECV) {
        char buffer[8192];
        while (httpRead2(http, buffer, sizeof(buffer)) > 0) {
        }
    }
    ipp_t* response = papplClientRespondIPP(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, "%s", why.c_str());
    for (const char* name : names)
        ippAddOutOfBand(response, IPP_TAG_UNSUPPORTED_GROUP, IPP_TAG_UNSUPPORTED_VALUE, name);
    papplClientRespond(client, HTTP_STATUS_OK, nullptr, "application/ipp", 0, ippLength(response));
    const ipp_op_t op = ippGetOperation(request);
    if (op == IPP_OP_SEND_DOCUMENT || op == IPP_OP_SEND_URI) {
        takeAll(request, "last-document");
    } else {
        takeAll(request, "copies");
        ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", 0);
    }
    return HTTP_STATUS_CONTINUE;
}

}  // namespace

http_status_t takeSecurePin(pappl_client_t* client, ipp_t* request) {
    pendingPin.reset();
    const Taken password = takeAll(request, kJobPassword);
    const Taken encryption = takeAll(request, kJobPasswordEncryption);
    const Taken vendor = takeAll(request, kVendorSecurePin);
    takeAll(request, kFormerSecureToken);
    takeAll(request, kSecurePrintMark);
    if (password.count == 0 && vendor.count == 0) return HTTP_STATUS_CONTINUE;

    std::vector<const char*> names;
    if (password.count != 0) names.push_back(kJobPassword);
    if (vendor.count != 0) names.push_back(kVendorSecurePin);
    const ipp_op_t op = ippGetOperation(request);
    // A PIN sent with a job's document would be lost to that job, which is refused. Another
    // operation's PIN belongs to no job: PAPPL would ignore it, and it goes unread.
    if (op == IPP_OP_SEND_DOCUMENT || op == IPP_OP_SEND_URI)
        return refuse(client, request,
                      "a secure print PIN goes with the request that makes the job (Print-Job or Create-Job)", names);
    if (!makesJob(op) && op != IPP_OP_VALIDATE_JOB) return HTTP_STATUS_CONTINUE;

    const std::string digits =
        "the secure print PIN must be " + std::to_string(kMinDigits) + " to " + std::to_string(kMaxDigits) + " digits";
    std::optional<std::string> pin;
    if (password.count != 0) {
        const bool plain = encryption.count == 0 || (encryption.value && *encryption.value == "none");
        if (!plain)
            return refuse(client, request,
                          "a hashed job-password cannot be typed on the printer's panel: send it with "
                          "job-password-encryption none",
                          names);
        if (password.count != 1 || !password.value)
            return refuse(client, request, digits + " (one job-password)", names);
        pin = password.value;
    }
    if (vendor.count != 0) {
        if (vendor.count != 1 || !vendor.value)
            return refuse(client, request, digits + " (vellora-secure-pin as one text value)", names);
        if (pin && *pin != *vendor.value)
            return refuse(client, request, "job-password and vellora-secure-pin differ", names);
        pin = vendor.value;
    }
    if (!isPin(*pin)) return refuse(client, request, digits, names);
    if (op == IPP_OP_VALIDATE_JOB) return HTTP_STATUS_CONTINUE;
    pendingPin = std::move(pin);
    ippAddBoolean(request, IPP_TAG_JOB, kSecurePrintMark, 1);
    return HTTP_STATUS_CONTINUE;
}

void keepSecurePin(SecurePinStore& store, int printerId, int jobId) {
    if (!pendingPin) return;
    store.keep(printerId, jobId, *pendingPin);
    std::fill(pendingPin->begin(), pendingPin->end(), '\0');
    pendingPin.reset();
}

}  // namespace vlprinterapp
