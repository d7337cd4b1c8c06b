// SPDX-License-Identifier: Apache-2.0
#include "printerapp/conversion_account.hpp"

#include <fcntl.h>
#include <linux/landlock.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vlprinterapp {

namespace {

// Landlock's right to truncate files (ABI 3, Linux 6.2), newer than Debian 12's kernel headers.
constexpr __u64 kLandlockTruncate = 1ULL << 14;

// The password entry of an account, looked up thread-safely; false when there is none.
bool lookUp(const std::string& name, ConversionAccount& account) {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    for (;;) {
        passwd entry = {};
        passwd* found = nullptr;
        const int error = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1U << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr) return false;
        account.uid = entry.pw_uid;
        account.gid = entry.pw_gid;
        account.name = name;
        return true;
    }
}

}  // namespace

ConversionAccount findConversionAccount(const std::string& configured) {
    ConversionAccount account;
    if (::geteuid() != 0) {
        account.uid = ::geteuid();
        account.gid = ::getegid();
        return account;
    }
    account.switchUser = true;
    const std::vector<std::string> names =
        configured.empty() ? std::vector<std::string>{kConversionAccount, kFallbackConversionAccount}
                           : std::vector<std::string>{configured};
    for (const std::string& name : names) {
        if (!lookUp(name, account)) continue;
        // root's group would open to the programs whatever is readable by that group.
        if (account.uid == 0 || account.gid == 0)
            account.error = "the conversion account " + name + " is root or in root's group";
        return account;
    }
    account.error = configured.empty() ? std::string("neither the account ") + kConversionAccount + " nor " +
                                             kFallbackConversionAccount + " exists to run the conversion as"
                                       : "the conversion account " + configured + " does not exist";
    return account;
}

cf::UniqueFd writeOnlyBeneath(int folder) {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) return {};
    __u64 writes = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                   LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                   LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                   LANDLOCK_ACCESS_FS_MAKE_SYM;
    __u64 fileWrites = LANDLOCK_ACCESS_FS_WRITE_FILE;
    if (abi >= 2) writes |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3) {
        writes |= kLandlockTruncate;
        fileWrites |= kLandlockTruncate;
    }
    // Only the first field: the rights on files; reads, execution and the network stay free.
    landlock_ruleset_attr attributes = {};
    attributes.handled_access_fs = writes;
    cf::UniqueFd rules(
        static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof(attributes.handled_access_fs), 0)));
    if (!rules) return {};
    landlock_path_beneath_attr beneath = {};
    beneath.allowed_access = writes;
    beneath.parent_fd = folder;
    if (::syscall(SYS_landlock_add_rule, rules.get(), LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0) return {};
    // Programs open /dev/null to throw output away (the filter gives it to the wake-up helper).
    const cf::UniqueFd devNull(::open("/dev/null", O_PATH | O_CLOEXEC));
    beneath.allowed_access = fileWrites;
    beneath.parent_fd = devNull.get();
    if (!devNull || ::syscall(SYS_landlock_add_rule, rules.get(), LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0)
        return {};
    return rules;
}

}  // namespace vlprinterapp
