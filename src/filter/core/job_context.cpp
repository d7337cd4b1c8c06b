// SPDX-License-Identifier: Apache-2.0
#include "filter/core/job_context.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "filter/io/job_end_signals.hpp"

namespace vlfilter {

CupsOptionArray::CupsOptionArray(const char* text) {
    count_ = cupsParseOptions(text, 0, &options_);
}

void CupsOptionArray::remove(const char* name) {
    count_ = cupsRemoveOption(name, count_, &options_);
}

CupsOptionArray::CupsOptionArray(CupsOptionArray&& other) noexcept
    : count_(std::exchange(other.count_, 0)), options_(std::exchange(other.options_, nullptr)) {}

CupsOptionArray& CupsOptionArray::operator=(CupsOptionArray&& other) noexcept {
    if (this != &other) {
        if (options_ != nullptr) cupsFreeOptions(count_, options_);
        count_ = std::exchange(other.count_, 0);
        options_ = std::exchange(other.options_, nullptr);
    }
    return *this;
}

CupsOptionArray::~CupsOptionArray() {
    if (options_ != nullptr) cupsFreeOptions(count_, options_);
}

// The PPD interface of libcups 2.4 is marked deprecated but is the interface of a PPD driver;
// only these calls are exempt from the deprecation warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

PpdFile::PpdFile(PpdFile&& other) noexcept : ppd_(std::exchange(other.ppd_, nullptr)) {}

PpdFile& PpdFile::operator=(PpdFile&& other) noexcept {
    if (this != &other) reset(std::exchange(other.ppd_, nullptr));
    return *this;
}

PpdFile::~PpdFile() {
    reset();
}

void PpdFile::reset(ppd_file_t* ppd) {
    if (ppd_ != nullptr) ppdClose(ppd_);
    ppd_ = ppd;
}

#pragma GCC diagnostic pop

// The clean-up order of a job: tables, spool files (closed; they have no names), options, PPD.
JobContext::~JobContext() {
    if (tablesLoaded) ossFilterFreePsPjlTables(tables);
    vCloseSpoolFile(spool);
    vRemoveSpoolFiles(spool);
    options = JobOptions{};
    rawOptions = CupsOptionArray{};
    ppd.reset();
}

void JobInputs::setOptions(const char* optionString) {
    rawOptions = CupsOptionArray(optionString);
    options = readJobOptions(rawOptions.count(), rawOptions.options());
}

void JobInputs::setOption(const char* name, const char* value) {
    rawOptions.add(name, value);
    options = readJobOptions(rawOptions.count(), rawOptions.options());
}

void JobInputs::addOptions(const std::vector<OptionValue>& values) {
    for (const OptionValue& value : values) rawOptions.add(value.name.c_str(), value.value.c_str());
    options = readJobOptions(rawOptions.count(), rawOptions.options());
}

void JobInputs::removeOption(const char* name) {
    rawOptions.remove(name);
    options = readJobOptions(rawOptions.count(), rawOptions.options());
}

void JobReporter::reportWarning(const char* message) {
    if (messages == nullptr) return;
    std::fprintf(messages, "WARNING: %s\n", message);
    std::fflush(messages);
}

// The lines are gathered and written some hundred at a time: the message stream is unbuffered
// as a rule, and a job of thousands of sheets would otherwise cost a write for each.
void JobReporter::reportSheetsPrinted(long count) {
    char lines[8192];
    size_t used = 0;
    for (long sheet = 0; sheet < count; ++sheet) {
        ++sheetsReported;
        if (messages == nullptr) continue;
        const int n = std::snprintf(lines + used, sizeof lines - used, "PAGE: %d %d\n", sheetsReported, printerCopies);
        if (n > 0) used += std::min(static_cast<size_t>(n), sizeof lines - 1 - used);
        if (sizeof lines - used < 64) {
            std::fwrite(lines, 1, used, messages);
            used = 0;
        }
    }
    if (messages == nullptr) return;
    std::fwrite(lines, 1, used, messages);
    std::fflush(messages);
}

void JobReporter::reportJobError(const char* message) {
    if (jobErrorReported || messages == nullptr) return;
    jobErrorReported = true;
    const char* prefix = std::strncmp(message, "ERROR: ", 7) == 0 ? "" : "ERROR: ";
    // A signal that ends the job waits until the line is out, and then adds no second one.
    JobEndSignalsHeld held;
    std::fprintf(messages, "%s%s\n", prefix, message);
    std::fflush(messages);
    if (messages == stderr) vNoteJobErrorLineWritten();
}

}  // namespace vlfilter
