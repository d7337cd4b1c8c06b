// SPDX-License-Identifier: Apache-2.0
#include "printerapp/quality_checks.hpp"

namespace vlprinterapp {

namespace {

// Whether op makes a job or asks whether one could be made.
bool asksForJob(ipp_op_t op) {
    return op == IPP_OP_PRINT_JOB || op == IPP_OP_PRINT_URI || op == IPP_OP_CREATE_JOB || op == IPP_OP_VALIDATE_JOB;
}

// The keyword of a print-quality value, or its number when it has none.
std::string qualityName(int quality) {
    return ippEnumString("print-quality", quality);
}

}  // namespace

bool acceptPrintQuality(ipp_t* request, ipp_t* response) {
    if (request == nullptr || response == nullptr || !asksForJob(ippGetOperation(request))) return true;
    if (ippGetStatusCode(response) != IPP_STATUS_OK) return true;
    ipp_attribute_t* attr = ippFindAttribute(request, "print-quality", IPP_TAG_ZERO);
    // Other syntax PAPPL refuses itself.
    if (attr == nullptr || ippGetValueTag(attr) != IPP_TAG_ENUM || ippGetCount(attr) != 1) return true;
    const int quality = ippGetInteger(attr, 0);
    if (quality == kOnlyPrintQuality) return true;
    ipp_attribute_t* fidelity = ippFindAttribute(request, "ipp-attribute-fidelity", IPP_TAG_BOOLEAN);
    if (fidelity == nullptr || !ippGetBoolean(fidelity, 0)) {
        // Without fidelity the job prints with the quality the printer has, as IPP substitutes.
        // (The answer's groups are PAPPL's to order from here: none is added to it.)
        ippSetInteger(request, &attr, 0, kOnlyPrintQuality);
        return true;
    }
    // The operation group first: the unsupported group comes after it.
    ippSetStatusCode(response, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES);
    ippAddStringf(response, IPP_TAG_OPERATION, IPP_TAG_TEXT, "status-message", nullptr,
                  "Unsupported print-quality value: %s; this printer prints normal only.",
                  qualityName(quality).c_str());
    ipp_attribute_t* copy = ippCopyAttribute(response, attr, 0);
    ippSetGroupTag(response, &copy, IPP_TAG_UNSUPPORTED_GROUP);
    return false;
}

std::string printQualityDefaultProblem(int quality) {
    if (quality == 0 || quality == kOnlyPrintQuality) return {};
    return "print-quality \"" + qualityName(quality) + "\" is not supported";
}

}  // namespace vlprinterapp
