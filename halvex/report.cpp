#include "halvex.h"
#include "internal.h"

#include <cstdarg>
#include <cstdlib>

void pm_usage(const char *usage) {
    std::fprintf(stderr, "usage: %s %s\n", halvex_program_name, usage);
    std::exit(1);
}

void pm_error(const char *format, ...) {
    std::fprintf(stderr, "%s: ", halvex_program_name);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::exit(1);
}
