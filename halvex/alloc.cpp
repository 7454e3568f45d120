#include "halvex.h"

#include <cstdint>
#include <cstdlib>

unsigned char *pm_allocrow(int cols, int size) {
    if (cols < 0 || size < 0)
        pm_error("cannot allocate a row of %d x %d bytes", cols, size);
    // Two ints multiply exactly in 64 bits; whether that fits a size_t is the question.
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(cols) * static_cast<std::uint64_t>(size);
    void *row = nullptr;
    if (bytes <= SIZE_MAX)
        row = std::malloc(bytes > 0 ? static_cast<std::size_t>(bytes) : 1);
    if (row == nullptr)
        pm_error("out of memory allocating a row of %llu bytes",
                 static_cast<unsigned long long>(bytes));
    return static_cast<unsigned char *>(row);
}
