// The output buffer, which the library's writers share; not for programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Bytes for a stream are gathered in one large buffer and leave it in few write calls.
// It holds bytes for one stream at a time. It fills to 128 KiB, or to 256 KiB for
// a large image whose pipe holds 1 MiB; pages never filled are never touched.
constexpr std::size_t output_capacity = std::size_t{1} << 17;
constexpr std::size_t output_capacity_max = std::size_t{1} << 18;
extern unsigned char output_data[output_capacity_max];
extern unsigned char *output_next; // where the next byte goes
extern std::FILE *output_stream;   // the stream the buffered bytes are for

// Where the buffer ends, less the bytes of the widest narrow row (64 pixels). The
// narrow-row path compares with it on every row, so it is kept in the form that
// comparison takes.
constexpr std::size_t narrow_row_bytes = 8;
extern unsigned char *output_narrow_end;

inline unsigned char *output_end() {
    return output_narrow_end + narrow_row_bytes;
}

// The stream whose narrow rows take the short raw path: set by a raw header, and
// cleared by a plain one or when the buffer turns to another stream. So it is
// always either null or the buffer's stream.
extern std::FILE *raw_rows_stream;

inline std::size_t output_room() {
    return static_cast<std::size_t>(output_end() - output_next);
}

// Writes out the buffer; a failed write ends the process with the system's reason.
void output_flush();

// Room left in the buffer, made nonzero by writing it out when it is full.
inline std::size_t output_space() {
    if (output_room() == 0) output_flush();
    return output_room();
}

// Makes the buffer serve this stream (or none), writing out what it held for another.
void output_select(std::FILE *file);

// Buffers bytes for the stream, writing out whenever the buffer fills.
void output_bytes(std::FILE *file, const void *bytes, std::size_t count);

// Readies the buffer's stream for an image of this many bytes.
void output_expect(std::uint64_t bytes);
