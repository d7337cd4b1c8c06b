// SPDX-License-Identifier: Apache-2.0
// Who the programs of a job's conversion run as, and where they may write. A server run as root
// runs them as an unprivileged account (the package's own, else lp, or the one the server option
// conversion-user names), never as root; a server run as a plain user runs them as itself. Either
// way they write only in the job's folder where the kernel offers Landlock.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/cf/unique_fd.hpp"
#include "printerapp/child_pipeline.hpp"

namespace vlprinterapp {

// The system account the package makes for conversions, and the one used when it is missing.
inline constexpr const char* kConversionAccount = "_vlquill";
inline constexpr const char* kFallbackConversionAccount = "lp";

// The account a job's programs run as.
struct ConversionAccount {
    bool switchUser = false;  // the server is root: the programs take uid and gid
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    std::string error;  // not empty: there is no account fit to run them, and the job must not run
};

// Looks the account up (before any fork: the lookup is not async-signal-safe). configured is the
// conversion-user server option, empty when it was not given.
ConversionAccount findConversionAccount(const std::string& configured);

// A Landlock ruleset that lets a program write only beneath the folder (and to /dev/null), to
// hand to ChildIdentity::writeRules; an empty descriptor where the kernel offers no Landlock.
cf::UniqueFd writeOnlyBeneath(int folder);

}  // namespace vlprinterapp
