// SPDX-License-Identifier: Apache-2.0
// Test stand-in for the wake-up application. Writes its argument count and arguments, one to a
// line, then what its standard input and output are and which other descriptors it inherited, to
// the file named by $VLQUILL_WAKEUP_RECORD (complete or not at all). It prints a line on its
// standard output, which must not reach the print data, and exits with status 7, which the
// filter must ignore.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Where descriptor fd leads ("closed" when it is not open).
std::string target(int fd) {
    char link[4096];
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    return n < 0 ? "closed" : std::string(link, static_cast<size_t>(n));
}

// The targets of every open descriptor above standard error, each followed by a space.
std::string inheritedDescriptors() {
    std::string list;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return "unknown";
    while (const dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd <= 2 || fd == ::dirfd(dir)) continue;
        list += target(fd) + " ";
    }
    ::closedir(dir);
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string descriptors =
        "stdin " + target(0) + "\nstdout " + target(1) + "\ninherited " + inheritedDescriptors() + "\n";
    const char* record = std::getenv("VLQUILL_WAKEUP_RECORD");
    if (record != nullptr) {
        const std::string partial = std::string(record) + ".partial";
        if (FILE* f = std::fopen(partial.c_str(), "w")) {
            std::fprintf(f, "%d\n", argc);
            for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
            std::fputs(descriptors.c_str(), f);
            std::fclose(f);
            std::rename(partial.c_str(), record);
        }
    }
    std::fputs("wake-up helper output\n", stdout);
    return 7;
}
