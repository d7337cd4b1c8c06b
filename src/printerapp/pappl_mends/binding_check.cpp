// SPDX-License-Identifier: Apache-2.0
// Whether the mends of PAPPL are in place (see pappl_mends.hpp): the PAPPL release loaded is the
// one they were made for, and each function the program defines in a library's place is the one
// libpappl's calls reach, while the program's own calls on reach the library's definition.
// Built into the program with the interposed functions.
#include <dlfcn.h>
#include <pappl/pappl.h>

#include <fstream>
#include <iterator>

#include "printerapp/pappl_mends/pappl_mends.hpp"

namespace vlprinterapp {

namespace {

// The file of the shared object that holds address, empty when none does.
std::string objectOf(const void* address) {
    Dl_info info{};
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

// The PAPPL release of the libpappl loaded: 1.3.1 has no call that tells it, but its Server
// header text, "Unknown PAPPL/VERSION CUPS IPP/2.0", is in the library as it was built.
std::string loadedPapplVersion() {
    const std::string library = objectOf(reinterpret_cast<const void*>(&papplSystemCreate));
    std::ifstream in(library, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr const char kMark[] = "Unknown PAPPL/";
    const size_t at = bytes.find(kMark);
    if (at == std::string::npos) return {};
    const size_t start = at + sizeof(kMark) - 1;
    const size_t end = bytes.find(' ', start);
    return end == std::string::npos || end - start > 16 ? std::string() : bytes.substr(start, end - start);
}

struct Interposed {
    const char* name;
    const char* library;  // the file name the library's own definition is in starts so
};

// What is wrong with one interposed function's binding; empty when nothing is.
std::string bindingProblem(const Interposed& function, const std::string& program) {
    const void* reached = ::dlsym(RTLD_DEFAULT, function.name);
    if (reached == nullptr || objectOf(reached) != program)
        return std::string(function.name) + " of this program is not the one libpappl's calls reach (" +
               (reached != nullptr ? objectOf(reached) : std::string("none")) + ")";
    const void* next = ::dlsym(RTLD_NEXT, function.name);
    const std::string where = objectOf(next);
    const size_t slash = where.rfind('/');
    const std::string file = slash == std::string::npos ? where : where.substr(slash + 1);
    // A sanitizer's runtime, loaded before the libraries, puts its own definition in between
    // and calls on to the library's.
    bool expected = file.rfind(function.library, 0) == 0;
    for (const char* runtime : {"libasan.so", "libtsan.so", "liblsan.so"})
        expected = expected || file.rfind(runtime, 0) == 0;
    if (next == nullptr || where == program || !expected)
        return std::string(function.name) + " of this program does not reach the library's own definition (" +
               (where.empty() ? std::string("none") : where) + ")";
    return {};
}

}  // namespace

std::string papplMendsProblem() {
    const std::string version = loadedPapplVersion();
    if (version != VLQUILL_PAPPL_VERSION)
        return "this program mends PAPPL " VLQUILL_PAPPL_VERSION ", but the PAPPL loaded is " +
               (version.empty() ? std::string("of a release it cannot tell") : version);
    // Every function interposed.cpp and admin_mends.cpp define in a library's place.
    const Interposed functions[] = {
        {"httpRead2", "libcups.so"},
        {"httpWrite2", "libcups.so"},
        {"pthread_create", "libc.so"},
        {"ippCopyAttribute", "libcups.so"},
        {"ippNewResponse", "libcups.so"},
        {"ippAddIntegers", "libcups.so"},
        {"ippAddStrings", "libcups.so"},
        {"_papplJobValidateDocumentAttributes", "libpappl.so"},
        {"_papplJobCopyDocumentData", "libpappl.so"},
        {"_papplClientFlushDocumentData", "libpappl.so"},
        {"cupsRasterReadHeader2", "libcups.so"},
        {"papplDeviceAddScheme2", "libpappl.so"},
        {"papplLogJob", "libpappl.so"},
        {"_papplLogAttributes", "libpappl.so"},
        {"_papplMainloopAddOptions", "libpappl.so"},
        {"papplJobGetName", "libpappl.so"},
        {"papplJobGetUsername", "libpappl.so"},
        {"_papplJobCopyAttributesNoLock", "libpappl.so"},
        {"papplSystemHashPassword", "libpappl.so"},
        {"papplClientIsValidForm", "libpappl.so"},
        {"papplPrinterSetDriverDefaults", "libpappl.so"},
        {"papplClientGetLocString", "libpappl.so"},
        {"papplClientRespondIPP", "libpappl.so"},
        {"_papplPrinterCopyAttributesNoLock", "libpappl.so"},
        {"_papplMainloopShowOptions", "libpappl.so"},
        {"papplClientHTMLPuts", "libpappl.so"},
        {"papplClientGetForm", "libpappl.so"},
        {"papplSystemSetLogLevel", "libpappl.so"},
    };
    const std::string program = objectOf(reinterpret_cast<const void*>(&papplMendsProblem));
    for (const Interposed& function : functions)
        if (std::string problem = bindingProblem(function, program); !problem.empty()) return problem;
    // PAPPL registers its own schemes when first asked about a device; its file scheme must come
    // through the mended registration.
    (void)papplDeviceIsSupported("socket://localhost");
    if (!fileCreationDeferred()) return "PAPPL's file device scheme was registered without its mend";
    return {};
}

}  // namespace vlprinterapp
