// SPDX-License-Identifier: Apache-2.0
// Internal interface of the customization table loader: the built-in category list, the
// login-name option key and a loader over an already parsed property list (tests, fuzzing).
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "filter/jobticket/customization_tables.hpp"
#include "platform/cf/cf_value.hpp"

namespace vlfilter::detail {

// The option that carries the user's login name; templates fall back to the job owner for it.
inline constexpr char kLoginNameOptionKey[] = "com.vellora.printers.loginName";

// One category of the built-in list: its name and its entry names, in order.
struct BuiltInCategory {
    std::string_view cfName;
    std::span<const std::string_view> pszEntries;
};

// The categories used when the file has no "Reserve" with a "PDEName".
extern const std::array<BuiltInCategory, 8> stDictEntries;

// Loads the tables from a parsed customization property list (the file's root). Same results
// as ossFilterCreatePsPjlTables: 0 when it has a "PDL_Compornents" dictionary, else -1 with the
// tables untouched.
int ossFilterCreatePsPjlTablesFromPlist(OssFilterTables& tables, const cf::ValueRef& root);

}  // namespace vlfilter::detail
