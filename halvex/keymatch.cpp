#include "halvex.h"

#include <cstring>

namespace {

// ASCII only, so that the locale can never change what a keyword means.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

int pm_keymatch(const char *str, const char *keyword, int minchars) {
    if (str[0] == '-' && str[1] == '-') ++str;
    const std::size_t length = std::strlen(str);
    if (length < static_cast<std::size_t>(minchars < 0 ? 0 : minchars)) return 0;
    if (length > std::strlen(keyword)) return 0;
    for (std::size_t i = 0; i < length; ++i)
        if (lower(str[i]) != lower(keyword[i])) return 0;
    return 1;
}
