#pragma once
// A figure a test reports (cases swept, cycles checked): printed, and appended as one
// line to the file that QUILLET_FIGURES names, from which scripts/test.sh adds it to its
// summary.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillet::test {

inline void report_figure(const std::string& line) {
    std::printf("%s\n", line.c_str());
    if (const char* path = std::getenv("QUILLET_FIGURES"); path && *path) {
        if (std::FILE* file = std::fopen(path, "a")) {
            std::fprintf(file, "%s\n", line.c_str());
            std::fclose(file);
        }
    }
}

}  // namespace quillet::test
