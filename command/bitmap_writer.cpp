#include "bitmap.h"

#include <halvex.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// Written as a plain xor of the column's parity so that the compiler vectorizes it.
void fill_gray(unsigned char *row, std::size_t cols, unsigned char start) {
    for (std::size_t c = 0; c < cols; ++c)
        row[c] = static_cast<unsigned char>(start ^ (c & 1));
}

} // namespace

void write_bitmap(const bitmap_request &request) {
    pbm_writepbminit(stdout, request.cols, request.rows, 0);
    unsigned char *row = pm_allocrow(request.cols, 1);
    const auto cols = static_cast<std::size_t>(request.cols);

    if (request.gray) {
        unsigned char row_start = 0;
        for (int r = 0; r < request.rows; ++r) {
            fill_gray(row, cols, row_start);
            row_start = static_cast<unsigned char>(1 - row_start);
            pbm_writepbmrow(stdout, row, request.cols, 0);
        }
    } else {
        for (int r = 0; r < request.rows; ++r) {
            std::memset(row, request.color, cols);
            pbm_writepbmrow(stdout, row, request.cols, 0);
        }
    }
    pm_close(stdout);
}
