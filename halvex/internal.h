// What the library's files share among themselves; not for programs.
#pragma once

#include <cstddef>
#include <cstdio>

// The name that prefixes every message, set by pbm_init.
extern const char *halvex_program_name;

// Image bytes are gathered in one large buffer and leave it in few write calls.
// It holds bytes for one stream at a time.
constexpr std::size_t output_capacity = std::size_t{1} << 17;
extern unsigned char output_data[output_capacity];
extern std::size_t output_used;
extern std::FILE *output_stream;

// Writes out the buffer; a failed write ends the process with the system's reason.
void output_flush();

// Makes the buffer serve this stream, writing out what it held for another.
inline void output_select(std::FILE *file) {
    if (file != output_stream) {
        output_flush();
        output_stream = file;
    }
}

// Room left in the buffer, made nonzero by writing it out when it is full.
inline std::size_t output_room() {
    if (output_used == output_capacity) output_flush();
    return output_capacity - output_used;
}

void output_bytes(std::FILE *file, const void *bytes, std::size_t count);
