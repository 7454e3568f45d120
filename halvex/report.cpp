/*
 * Prints a message to stderr and exits with status 1, so neither function returns.
 */
#include "halvex.h"
#include "program.h"

#include <cstdarg>
#include <cstdlib>

void pm_usage(const char *usage) {
    // "%.*s" reads its precision as an int, so size() cannot be passed uncast.
    const auto length = static_cast<int>(halvex_program_name.size());
    const char *name = halvex_program_name.data();
    std::fprintf(stderr, "usage: %.*s %s\nTry '%.*s -help' for more information.\n",
                 length, name, usage, length, name);
    std::exit(1);
}

void pm_error(const char *format, ...) {
    std::fprintf(stderr, "%.*s: ", static_cast<int>(halvex_program_name.size()),
                 halvex_program_name.data());
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    // The line ends here, so formats need no newline.
    std::fputc('\n', stderr);
    std::exit(1);
}
