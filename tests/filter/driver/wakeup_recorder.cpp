// Test stand-in for the wake-up application. Writes its argument count and arguments, one to a
// line, to the file named by $VLQUILL_WAKEUP_RECORD (complete or not at all), prints a line on
// its standard output, which must not reach the print data, and exits with status 7, which the
// filter must ignore.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* record = std::getenv("VLQUILL_WAKEUP_RECORD");
    if (record != nullptr) {
        const std::string partial = std::string(record) + ".partial";
        if (FILE* f = std::fopen(partial.c_str(), "w")) {
            std::fprintf(f, "%d\n", argc);
            for (int i = 0; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
            std::fclose(f);
            std::rename(partial.c_str(), record);
        }
    }
    std::fputs("wake-up helper output\n", stdout);
    return 7;
}
