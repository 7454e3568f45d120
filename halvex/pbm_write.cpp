#include "halvex.h"
#include "output.h"
#include "pack.h"
#include "program.h"

#include <cstdio>

namespace {

static_assert(narrow_row_bytes == pack_narrow / 8);

// The plain form's lines hold at most this many samples.
constexpr std::size_t plain_line = 70;

// A row as '0' and '1' characters, a line for every 70 of them.
void write_plain_row(const unsigned char *row, std::size_t count) {
    while (count > 0) {
        const std::size_t part = count < plain_line ? count : plain_line;
        if (output_room() < part + 1) output_flush();
        for (std::size_t i = 0; i < part; ++i)
            output_next[i] = static_cast<unsigned char>('0' + row[i]);
        output_next[part] = '\n';
        output_next += part + 1;
        row += part;
        count -= part;
    }
}

// A raw row longer than the room left goes in parts of whole bytes, so that only
// the last part has a partial byte.
void write_raw_row(const unsigned char *row, std::size_t count) {
    for (;;) {
        const std::size_t room = output_space();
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

[[gnu::noinline]] void write_row(std::FILE *file, const unsigned char *row, int cols,
                                 int forceplain) {
    if (cols <= 0) return;
    output_select(file);
    if (forceplain != 0 || halvex_plain)
        write_plain_row(row, static_cast<std::size_t>(cols));
    else
        write_raw_row(row, static_cast<std::size_t>(cols));
}

} // namespace

void pbm_writepbminit(std::FILE *file, int cols, int rows, int forceplain) {
    const bool plain = forceplain != 0 || halvex_plain;
    char header[32];
    const int length = std::snprintf(header, sizeof header, "%s\n%d %d\n",
                                     plain ? "P1" : "P4", cols, rows);
    output_bytes(file, header, static_cast<std::size_t>(length));
    raw_rows_stream = plain ? nullptr : file;
    // A row is a character a sample and a newline a line in the plain form, a bit a
    // sample in the raw one; the product of two ints fits 64 bits. The stream is
    // readied for the whole image, header included.
    const auto width = static_cast<std::uint64_t>(cols > 0 ? cols : 0);
    const std::uint64_t row =
        plain ? width + (width + plain_line - 1) / plain_line : (width + 7) / 8;
    output_expect(static_cast<std::uint64_t>(length) +
                  row * static_cast<std::uint64_t>(rows > 0 ? rows : 0));
}

void pbm_writepbmrow(std::FILE *file, const unsigned char *row, int cols,
                     int forceplain) {
    // A narrow raw row that fits the room left is the whole per-row cost of a tall
    // image: it is packed here, with no call, so that this stays small enough to
    // inline.
    if (file == raw_rows_stream && forceplain == 0 && cols > 0 &&
        cols <= static_cast<int>(pack_narrow) && output_next <= output_narrow_end) {
        const auto count = static_cast<std::size_t>(cols);
        pack_by_multiply(row, count, output_next);
        output_next += (count + 7) / 8;
        return;
    }
    write_row(file, row, cols, forceplain);
}
