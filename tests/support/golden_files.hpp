// SPDX-License-Identifier: Apache-2.0
// The golden-file harness of the filter's process tests: the built filter run as CUPS runs it
// on a fixture document, its output compared byte for byte with an expected file. With
// VLQUILL_UPDATE_GOLDEN set the expected file is written instead (review the difference before
// keeping it).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_support.hpp"

namespace vltest {

// Runs the built filter on document with the model's PPD, root as its system root and spool as
// its TMPDIR, as job 42 with these options.
inline ProcessResult runBuiltFilter(const std::string& root, const std::string& spool, const std::string& options,
                                    const std::string& document) {
    ProcessOptions process;
    process.env["PPD"] = sourceDir() + "/model/540/VELLORA-540.ppd";
    process.env["VLQUILL_SYSTEM_ROOT"] = root;
    process.env["TMPDIR"] = spool;
    const std::string filter = binaryDir() + "/src/filter/driver/psToVLQuillPS";
    return runProcess({filter, "42", "user", "title", "1", options, document}, process);
}

// Expects output to be the expected file's content; writes the file first under
// VLQUILL_UPDATE_GOLDEN.
inline void expectGoldenFile(const std::string& output, const std::string& expectedPath) {
    if (std::getenv("VLQUILL_UPDATE_GOLDEN") != nullptr) writeFile(expectedPath, output);
    EXPECT_EQ(output, readFile(expectedPath)) << "compare with " << expectedPath;
}

// The test name of a golden case: its name with '-' turned into '_'.
template <typename Case>
std::string goldenCaseName(const ::testing::TestParamInfo<Case>& param) {
    std::string name = param.param.name;
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
}

}  // namespace vltest
