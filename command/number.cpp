#include "number.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

bool read_number(const char *text, int *value) {
    // strtol in base 10 reads exactly the subject sequence of "%d", and unlike
    // sscanf it reports a number that does not fit.
    char *end = nullptr;
    errno = 0;
    const long number = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || number < INT_MIN || number > INT_MAX)
        return false;
    *value = static_cast<int>(number);
    return true;
}
