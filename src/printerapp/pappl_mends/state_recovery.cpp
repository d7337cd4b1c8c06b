// SPDX-License-Identifier: Apache-2.0
// Mends of how PAPPL 1.3.1 saves and loads its state, so that a server that died (a crash,
// SIGKILL) starts again with every job of its history, none shown printing for ever, none
// printed twice, no job number given twice and no document left in the spool. See
// pappl_mends.hpp.
//
// The records, in a folder of the state folder:
// - "numbers": the highest job number each printer gave, written whole (aside, then renamed)
//   each time a job is made, before its client learns the number;
// - "pP-jJ.printing" while job J of printer P prints, renamed "pP-jJ.ended" (holding the job's
//   state) once it ended, and removed once a saved state holds that end.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "printerapp/pappl_mends/pappl_mends.hpp"

namespace vlprinterapp {

namespace {

namespace fs = std::filesystem;

struct JobRecords {
    std::mutex mutex;
    std::string folder;                 // empty: no records are kept (not a server)
    std::map<int, int> highestNumbers;  // by printer
};

JobRecords& records() {
    static JobRecords* kept = new JobRecords;  // never destroyed: job threads outlive exit
    return *kept;
}

std::string recordName(int printerId, int jobId, const char* kind) {
    return "p" + std::to_string(printerId) + "-j" + std::to_string(jobId) + "." + kind;
}

// Printer and job of a record's file name, and its kind; false when the name is not a record's.
bool parseRecordName(const std::string& name, int& printerId, int& jobId, std::string& kind) {
    char suffix[16] = {};
    if (std::sscanf(name.c_str(), "p%d-j%d.%15s", &printerId, &jobId, suffix) != 3) return false;
    kind = suffix;
    return printerId > 0 && jobId > 0 && (kind == "printing" || kind == "ended");
}

// Writes text to path whole: aside, then renamed over it.
bool writeWhole(const std::string& path, const std::string& text) {
    const std::string aside = path + ".new";
    {
        std::ofstream out(aside, std::ios::trunc);
        out << text;
        if (!out.flush()) return false;
    }
    return ::rename(aside.c_str(), path.c_str()) == 0;
}

std::map<int, int> readNumbers(const std::string& path) {
    std::map<int, int> numbers;
    std::ifstream in(path);
    int printerId = 0;
    int jobId = 0;
    while (in >> printerId >> jobId)
        if (printerId > 0 && jobId > 0) numbers[printerId] = std::max(numbers[printerId], jobId);
    return numbers;
}

// A "Job" or "<Printer" line of the state file, as PAPPL writes it: the directive, then
// name="value" pairs with backslashes before backslashes and quotes.
struct StateLine {
    std::vector<std::pair<std::string, std::string>> values;

    static StateLine parse(const std::string& text) {
        StateLine line;
        size_t at = 0;
        while (at < text.size()) {
            while (at < text.size() && text[at] == ' ') ++at;
            const size_t equals = text.find("=\"", at);
            if (equals == std::string::npos) break;
            std::string name = text.substr(at, equals - at);
            std::string value;
            at = equals + 2;
            while (at < text.size() && text[at] != '"') {
                if (text[at] == '\\' && at + 1 < text.size()) ++at;
                value += text[at++];
            }
            ++at;
            line.values.emplace_back(std::move(name), std::move(value));
        }
        return line;
    }
    const std::string* find(const std::string& name) const {
        for (const auto& [key, value] : values)
            if (key == name) return &value;
        return nullptr;
    }
    void set(const std::string& name, const std::string& value) {
        for (auto& [key, old] : values)
            if (key == name) {
                old = value;
                return;
            }
        values.emplace_back(name, value);
    }
    void erase(const std::string& name) {
        values.erase(std::remove_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; }),
                     values.end());
    }
    std::string text(const std::string& directive) const {
        std::string out = directive;
        for (const auto& [name, value] : values) {
            out += " " + name + "=\"";
            for (const char c : value) {
                if (c == '\\' || c == '"') out += '\\';
                out += c;
            }
            out += '"';
        }
        return out;
    }
};

int number(const std::string* text) {
    return text != nullptr ? std::atoi(text->c_str()) : 0;
}

void setCrashMessage(pappl_job_t* job, void* data) {
    const auto& crashed = *static_cast<const std::set<std::pair<int, int>>*>(data);
    const int printerId = papplPrinterGetID(papplJobGetPrinter(job));
    if (crashed.count({printerId, papplJobGetID(job)}) == 0) return;
    papplJobSetMessage(job, "Aborted: the server ended while the job printed.");
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Aborted: the server ended while the job printed; not printed again.");
}

struct RecoveryPass {
    const StateRecovery* recovery;
};

void recoverPrinter(pappl_printer_t* printer, void* data) {
    const StateRecovery& recovery = *static_cast<RecoveryPass*>(data)->recovery;
    std::set<std::pair<int, int>> crashed(recovery.abortedJobs.begin(), recovery.abortedJobs.end());
    papplPrinterIterateAllJobs(printer, setCrashMessage, &crashed, 1, 0);
}

}  // namespace

void startJobRecords(const std::string& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    JobRecords& kept = records();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    kept.folder = folder;
    kept.highestNumbers = readNumbers(folder + "/numbers");
}

void noteJobNumber(pappl_printer_t* printer, pappl_job_t* job) {
    JobRecords& kept = records();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.folder.empty() || printer == nullptr || job == nullptr) return;
    int& highest = kept.highestNumbers[papplPrinterGetID(printer)];
    if (papplJobGetID(job) <= highest) return;
    highest = papplJobGetID(job);
    std::string text;
    for (const auto& [printerId, jobId] : kept.highestNumbers)
        text += std::to_string(printerId) + " " + std::to_string(jobId) + "\n";
    writeWhole(kept.folder + "/numbers", text);
}

PrintingJobRecord::PrintingJobRecord(int printerId, int jobId) : printerId_(printerId), jobId_(jobId) {
    JobRecords& kept = records();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.folder.empty()) return;
    path_ = kept.folder + "/" + recordName(printerId, jobId, "printing");
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        path_.clear();
    else
        ::close(fd);
}

PrintingJobRecord::~PrintingJobRecord() {
    if (path_.empty()) return;
    pappl_system_t* system = runningSystem();
    pappl_printer_t* printer =
        system != nullptr ? papplSystemFindPrinter(system, nullptr, printerId_, nullptr) : nullptr;
    pappl_job_t* job = printer != nullptr ? papplPrinterFindJob(printer, jobId_) : nullptr;
    const int state = job != nullptr ? static_cast<int>(papplJobGetState(job)) : 0;
    const std::string ended = fs::path(path_).replace_extension(".ended").string();
    std::ofstream(path_, std::ios::trunc) << state << "\n";
    ::rename(path_.c_str(), ended.c_str());
}

std::vector<std::string> endedJobRecords() {
    std::vector<std::string> ended;
    JobRecords& kept = records();
    std::string folder;
    {
        const std::lock_guard<std::mutex> lock(kept.mutex);
        folder = kept.folder;
    }
    if (folder.empty()) return ended;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".ended") ended.push_back(entry.path().string());
    return ended;
}

namespace {

// Whether the spool holds the attribute file PAPPL keeps for a job still to print.
bool hasAttributeFile(const std::string& spoolDir, int printerId, int jobId) {
    char prefix[32];
    std::snprintf(prefix, sizeof(prefix), "p%05dj%09d-", printerId, jobId);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(spoolDir, ec))
        if (entry.path().extension() == ".ipp" && entry.path().filename().string().rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace

StateRecovery repairStateFile(const std::string& stateFile, const std::string& spoolDir) {
    StateRecovery recovery;
    JobRecords& kept = records();
    std::string folder;
    std::map<int, int> highest;
    {
        const std::lock_guard<std::mutex> lock(kept.mutex);
        folder = kept.folder;
        highest = kept.highestNumbers;
    }
    // What the records say of the jobs that printed: still printing, or ended in a state.
    std::map<std::pair<int, int>, int> printed;  // 0: still printing
    std::error_code ec;
    std::vector<fs::path> recordFiles;
    if (!folder.empty()) {
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            int printerId = 0;
            int jobId = 0;
            std::string kind;
            if (!parseRecordName(entry.path().filename().string(), printerId, jobId, kind)) continue;
            recordFiles.push_back(entry.path());
            int state = 0;
            if (kind == "ended") std::ifstream(entry.path()) >> state;
            printed[{printerId, jobId}] = state;
        }
    }

    // The state file holds what the records say once it is repaired.
    struct RemoveRecords {
        const std::vector<fs::path>& files;
        ~RemoveRecords() {
            std::error_code ignored;
            for (const fs::path& file : files) fs::remove(file, ignored);
        }
    } removeRecords{recordFiles};
    std::ifstream in(stateFile);
    if (!in) return recovery;
    std::ostringstream out;
    bool changed = false;
    int printerId = 0;
    const std::string now = std::to_string(std::time(nullptr));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("<Printer ", 0) == 0) {
            printerId = number(StateLine::parse(line.substr(9, line.size() - 10)).find("id"));
        } else if (line == "</Printer>") {
            printerId = 0;
        } else if (printerId > 0 && line.rfind("NextJobId ", 0) == 0) {
            const int next = std::atoi(line.c_str() + 10);
            if (highest.count(printerId) != 0 && highest[printerId] >= next) {
                line = "NextJobId " + std::to_string(highest[printerId] + 1);
                changed = true;
            }
        } else if (printerId > 0 && line.rfind("Job ", 0) == 0) {
            StateLine job = StateLine::parse(line.substr(4));
            const int jobId = number(job.find("id"));
            const int state = job.find("state") != nullptr ? number(job.find("state")) : IPP_JSTATE_PENDING;
            // PAPPL stops reading the printer at a job without any of these.
            for (const auto& [name, fallback] : {std::pair<const char*, const char*>{"name", ""},
                                                 {"username", "unknown"},
                                                 {"format", "application/octet-stream"}})
                if (job.find(name) == nullptr) job.set(name, fallback);
            const auto record = printed.find({printerId, jobId});
            if (state <= IPP_JSTATE_PROCESSING && record != printed.end() && record->second >= IPP_JSTATE_CANCELED) {
                // It ended before the state was saved again.
                job.set("state", std::to_string(record->second));
                job.erase("filename");
                if (job.find("completed") == nullptr) job.set("completed", now);
            } else if (state == IPP_JSTATE_PROCESSING ||
                       (state <= IPP_JSTATE_PROCESSING &&
                        (record != printed.end() || !hasAttributeFile(spoolDir, printerId, jobId)))) {
                job.set("state", std::to_string(IPP_JSTATE_ABORTED));
                job.set("state_reasons", std::to_string(PAPPL_JREASON_ABORTED_BY_SYSTEM));
                job.set("completed", now);
                job.erase("filename");
                recovery.abortedJobs.emplace_back(printerId, jobId);
            }
            const std::string repaired = job.text("Job");
            changed = changed || repaired != line;
            line = repaired;
        }
        out << line << "\n";
    }
    in.close();
    if (changed && !writeWhole(stateFile, out.str())) recovery.abortedJobs.clear();
    return recovery;
}

void recoverAfterLoad(pappl_system_t* system, const std::string& spoolDir, const StateRecovery& recovery) {
    RecoveryPass pass{&recovery};
    papplSystemIteratePrinters(system, recoverPrinter, &pass);
    // A document of no job still to print (its job aborted above, or made after the last save)
    // is removed: PAPPL never looks at it again.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(spoolDir, ec)) {
        int printerId = 0;
        int jobId = 0;
        if (!entry.is_regular_file(ec) ||
            std::sscanf(entry.path().filename().c_str(), "p%5dj%9d-", &printerId, &jobId) != 2)
            continue;
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, printerId, nullptr);
        pappl_job_t* job = printer != nullptr ? papplPrinterFindJob(printer, jobId) : nullptr;
        if (job == nullptr || papplJobGetState(job) > IPP_JSTATE_PROCESSING) fs::remove(entry.path(), ec);
    }
}

}  // namespace vlprinterapp
