// libFuzzer target for the two readers of the command line: number conversion and
// keyword matching. Each is held to a reading written another way, and the
// sanitizers watch every byte they touch.
#include "halvex.h"
#include "number.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// The number "%d" reads, by another route than the command's: blanks skipped, one
// '+' allowed, then std::from_chars, which reads an optional '-' and the digits
// and says when the value does not fit an int.
bool reference_number(const char *arg, int *value) {
    while (std::isspace(static_cast<unsigned char>(*arg)))
        ++arg;
    if (*arg == '+') {
        ++arg;
        if (*arg == '-') return false;
    }
    const char *end = arg + std::strlen(arg);
    const auto [stop, error] = std::from_chars(arg, end, *value);
    return stop != arg && error == std::errc{};
}

void check_number(const char *arg) {
    int value = 0, expected = 0;
    const bool read = read_number(arg, &value);
    if (read != reference_number(arg, &expected)) std::abort();
    if (!read) return;
    if (value != expected) std::abort();
    // Where the number fits, sscanf's "%d" is defined and must agree.
    int scanned = 0;
    if (std::sscanf(arg, "%d", &scanned) != 1 || scanned != value) std::abort();
}

void check_keywords(const char *arg) {
    for (const char *keyword : {"-white", "-black", "-gray", "-grey"}) {
        const char *word = std::strncmp(arg, "--", 2) == 0 ? arg + 1 : arg;
        const std::size_t length = std::strlen(word);
        const bool prefix = length >= 2 && length <= std::strlen(keyword) &&
                            strncasecmp(word, keyword, length) == 0;
        if ((pm_keymatch(arg, keyword, 2) != 0) != prefix) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // An argument is a C string: it ends at the first NUL.
    const std::string arg(reinterpret_cast<const char *>(data), size);
    check_number(arg.c_str());
    check_keywords(arg.c_str());
    return 0;
}
