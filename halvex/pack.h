// Packing of samples (one byte each, 0 or 1) into raw PBM bits: eight samples to a
// byte, the leftmost in the most significant bit, the unused low bits of the last
// byte 0. Each writes (count + 7) / 8 bytes to out.
#pragma once

#include <cstddef>

// Picks the widest packer this processor runs; called once before packing.
void pack_choose();

void pack_samples(const unsigned char *samples, std::size_t count, unsigned char *out);

// The packers themselves, for tests that hold each to the same result.
void pack_by_multiply(const unsigned char *samples, std::size_t count,
                      unsigned char *out);
#if defined(__x86_64__) || defined(__i386__)
#define HALVEX_PACK_X86 1
void pack_sse2(const unsigned char *samples, std::size_t count, unsigned char *out);
void pack_avx2(const unsigned char *samples, std::size_t count, unsigned char *out);
bool pack_avx2_runs();
#endif
