// libFuzzer target for the two readers of the command line: number conversion and
// keyword matching. Each is held to a reading written another way, and the
// sanitizers watch every byte they touch.
#include "halvex.h"
#include "number.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

void check_number(const char *arg) {
    int value = 0;
    const bool read = read_number(arg, &value);

    char *end = nullptr;
    errno = 0;
    const long long wide = std::strtoll(arg, &end, 10);
    const bool fits = end != arg && errno != ERANGE && wide >= INT_MIN && wide <= INT_MAX;
    if (read != fits) std::abort();
    // Where the number fits, sscanf's "%d" is defined and must agree.
    int scanned = 0;
    if (read && (std::sscanf(arg, "%d", &scanned) != 1 || scanned != value)) std::abort();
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
