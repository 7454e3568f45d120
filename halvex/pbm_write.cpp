#include "halvex.h"
#include "internal.h"
#include "pack.h"

#include <cstdio>

namespace {

// Any row. One longer than the room left goes in parts of whole bytes, so that only
// the last part has a partial byte.
[[gnu::noinline]] void write_row(std::FILE *file, const unsigned char *row, int cols) {
    if (cols <= 0) return;
    auto count = static_cast<std::size_t>(cols);
    output_select(file);
    for (;;) {
        if (output_room() == 0) output_flush();
        const std::size_t room = output_room();
        if ((count + 7) / 8 <= room) {
            pack_samples(row, count, output_next);
            output_next += (count + 7) / 8;
            return;
        }
        pack_samples(row, room * 8, output_next);
        output_next += room;
        row += room * 8;
        count -= room * 8;
    }
}

} // namespace

void pbm_writepbminit(std::FILE *file, int cols, int rows, int forceplain) {
    (void)forceplain;
    char header[32];
    const int length = std::snprintf(header, sizeof header, "P4\n%d %d\n", cols, rows);
    output_bytes(file, header, static_cast<std::size_t>(length));
}

void pbm_writepbmrow(std::FILE *file, const unsigned char *row, int cols,
                     int forceplain) {
    (void)forceplain;
    // A narrow row that fits the room left is the whole per-row cost of a tall image:
    // it is packed here, with no call, so that this stays small enough to inline.
    if (cols > 0 && cols <= static_cast<int>(pack_narrow) && file == output_stream &&
        output_next <= output_data + (output_capacity - pack_narrow / 8)) {
        const auto count = static_cast<std::size_t>(cols);
        pack_by_multiply(row, count, output_next);
        output_next += (count + 7) / 8;
        return;
    }
    write_row(file, row, cols);
}
