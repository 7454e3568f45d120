#include "halvex.h"
#include "internal.h"
#include "pack.h"

#include <cstdio>

void pbm_writepbminit(std::FILE *file, int cols, int rows, int forceplain) {
    (void)forceplain;
    pack_choose();
    char header[32];
    const int length = std::snprintf(header, sizeof header, "P4\n%d %d\n", cols, rows);
    output_bytes(file, header, static_cast<std::size_t>(length));
}

void pbm_writepbmrow(std::FILE *file, const unsigned char *row, int cols,
                     int forceplain) {
    (void)forceplain;
    if (cols <= 0) return;
    output_select(file);
    auto count = static_cast<std::size_t>(cols);
    // Most rows fit whole; a row longer than the room left goes in parts of whole
    // bytes, so that only the last part has a partial byte.
    for (;;) {
        const std::size_t room = output_room();
        if ((count + 7) / 8 <= room) {
            pack_samples(row, count, output_data + output_used);
            output_used += (count + 7) / 8;
            return;
        }
        pack_samples(row, room * 8, output_data + output_used);
        output_used += room;
        row += room * 8;
        count -= room * 8;
    }
}
