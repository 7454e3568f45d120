#include "halvex.h"
#include "internal.h"

#include <cstdarg>
#include <cstdlib>

void print_usage_line(std::FILE *stream, const char *usage) {
    std::fprintf(stream, "usage: %.*s %s\n", static_cast<int>(halvex_program_name.size()),
                 halvex_program_name.data(), usage);
}

void pm_usage(const char *usage) {
    print_usage_line(stderr, usage);
    std::exit(1);
}

void pm_error(const char *format, ...) {
    std::fprintf(stderr, "%.*s: ", static_cast<int>(halvex_program_name.size()),
                 halvex_program_name.data());
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(1);
}
