#include "bitmap.h"

#include <halvex.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// The sample at column c is start ^ (c & 1). Written 64 columns a block, the
// block's pattern is a constant that the compiler stores with a few vector writes.
void fill_gray(unsigned char *row, std::size_t cols, unsigned char start) {
    constexpr std::size_t block = 64;
    std::size_t c = 0;
    for (; c + block <= cols; c += block)
        for (std::size_t k = 0; k < block; ++k)
            row[c + k] = static_cast<unsigned char>(start ^ (k & 1));
    for (; c < cols; ++c)
        row[c] = static_cast<unsigned char>(start ^ (c & 1));
}

// Each row loop is a function of its own, out of main: there the compiler takes the
// loop for code run once and would not inline the library's per-row call into it.
[[gnu::noinline]] void write_gray_rows(std::FILE *out, unsigned char *row, int cols,
                                       int rows) {
    unsigned char row_start = 0;
    for (int r = rows; r > 0; --r) {
        fill_gray(row, static_cast<std::size_t>(cols), row_start);
        row_start = static_cast<unsigned char>(1 - row_start);
        pbm_writepbmrow(out, row, cols, 0);
    }
}

[[gnu::noinline]] void write_solid_rows(std::FILE *out, unsigned char *row, int cols,
                                        int rows, unsigned char color) {
    // Every row is the same and the library only reads it: filled once.
    std::memset(row, color, static_cast<std::size_t>(cols));
    for (int r = rows; r > 0; --r)
        pbm_writepbmrow(out, row, cols, 0);
}

} // namespace

void write_bitmap(const bitmap_request &request) {
    pbm_writepbminit(stdout, request.cols, request.rows, 0);
    unsigned char *row = pm_allocrow(request.cols, 1);
    if (request.gray)
        write_gray_rows(stdout, row, request.cols, request.rows);
    else
        write_solid_rows(stdout, row, request.cols, request.rows, request.color);
    pm_close(stdout);
}
