#include "bitmap.h"

#include <halvex.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// Each row loop is a function of its own, out of main: there the compiler takes the
// loop for code run once and would not inline the library's per-row call into it.
//
// Row r of the checkerboard is the samples r & 1 onwards of one pattern 0 1 0 1 ...
// a sample longer than the row, so the pattern is filled once, as a solid row is.
[[gnu::noinline]] void write_gray_rows(std::FILE *out, int cols, int rows) {
    // Whole 0 1 pairs, counted so that even the widest row's count fits an int.
    const int pairs = cols / 2 + 1;
    unsigned char *pattern = pm_allocrow(pairs, 2);
    const auto samples = 2 * static_cast<std::size_t>(pairs);
    for (std::size_t c = 0; c < samples; ++c)
        pattern[c] = static_cast<unsigned char>(c & 1);
    std::size_t start = 0;
    for (int r = rows; r > 0; --r) {
        pbm_writepbmrow(out, pattern + start, cols, 0);
        start ^= 1;
    }
}

[[gnu::noinline]] void write_solid_rows(std::FILE *out, int cols, int rows,
                                        unsigned char color) {
    unsigned char *row = pm_allocrow(cols, 1);
    // Every row is the same and the library only reads it: filled once.
    std::memset(row, color, static_cast<std::size_t>(cols));
    for (int r = rows; r > 0; --r)
        pbm_writepbmrow(out, row, cols, 0);
}

} // namespace

void write_bitmap(const bitmap_request &request) {
    pbm_writepbminit(stdout, request.cols, request.rows, 0);
    if (request.gray)
        write_gray_rows(stdout, request.cols, request.rows);
    else
        write_solid_rows(stdout, request.cols, request.rows, request.color);
    pm_close(stdout);
}
