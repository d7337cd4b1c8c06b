// SPDX-License-Identifier: Apache-2.0
// The command-line client checks selectors against its own list before sending; that list must
// be the one the service answers.
#include <gtest/gtest.h>

#include <string>

#include "service/protocol/service_protocol.hpp"
#include "service/xpc/client_cli.hpp"

namespace {

TEST(ServiceSelectors, TheClientListsExactlyTheSelectorsTheServiceAnswers) {
    ServiceExportedObject object;
    for (std::string_view selector : xpc::kServiceSelectors) {
        // An empty request lacks every marker: each method answers it without doing anything.
        int replies = 0;
        EXPECT_TRUE(object.invoke(selector, "", [&](const std::string&) { ++replies; })) << selector;
        EXPECT_EQ(replies, 1) << selector;
    }
    EXPECT_FALSE(object.invoke("pdeSnmpGet:", "", [](const std::string&) {}));
}

}  // namespace
