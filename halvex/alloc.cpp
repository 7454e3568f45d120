#include "halvex.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Rows live until the process ends. Each block starts with a link to the block
// handed out before it and the newest is held here, so every row stays reachable
// and leak checkers see memory in use, not memory lost.
void *rows_held = nullptr;
constexpr std::size_t link_size = alignof(std::max_align_t);

} // namespace

unsigned char *pm_allocrow(int cols, int size) {
    if (cols < 0 || size < 0)
        pm_error("cannot allocate a row of %d x %d bytes", cols, size);
    // Two ints multiply exactly in 64 bits; whether that fits a size_t is the question.
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(cols) * static_cast<std::uint64_t>(size);
    void *block = nullptr;
    if (bytes <= SIZE_MAX - link_size)
        block = std::malloc(static_cast<std::size_t>(bytes) + link_size);
    if (block == nullptr)
        pm_error("out of memory allocating a row of %llu bytes",
                 static_cast<unsigned long long>(bytes));
    std::memcpy(block, &rows_held, sizeof rows_held);
    rows_held = block;
    return static_cast<unsigned char *>(block) + link_size;
}
