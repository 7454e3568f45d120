// Packing of samples (one byte each, 0 or 1) into raw PBM bits: eight samples to a
// byte, the leftmost in the most significant bit, the unused low bits of the last
// byte 0. Each packer writes (count + 7) / 8 bytes to out.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The vector packers, on x86 processors that have at least SSE2.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define HALVEX_PACK_X86 1
#endif

// With each byte 0 or 1, the multiply moves sample i of a little-endian word to bit
// 63 - i; the partial products fall on distinct bits, so no carry disturbs the top
// byte.
inline unsigned char pack8(const unsigned char *samples) {
    std::uint64_t word;
    std::memcpy(&word, samples, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return static_cast<unsigned char>((word * 0x8040201008040201u) >> 56);
}

// A row shorter than eight samples, padded with white.
inline unsigned char pack_short(const unsigned char *samples, std::size_t count) {
    unsigned char padded[8] = {};
    for (std::size_t i = 0; i < count; ++i)
        padded[i] = samples[i];
    return pack8(padded);
}

// Eight samples a step. The last byte is packed from the row's last eight samples,
// shifted up past those the byte before took, so that nothing beyond the row is
// read and no separate step handles a partial byte.
inline void pack_by_multiply(const unsigned char *samples, std::size_t count,
                             unsigned char *out) {
    if (count < 8) {
        if (count > 0) *out = pack_short(samples, count);
        return;
    }
    const std::size_t before_last = (count - 1) / 8;
    for (std::size_t i = 0; i < before_last; ++i)
        out[i] = pack8(samples + 8 * i);
    out[before_last] =
        static_cast<unsigned char>(pack8(samples + count - 8) << ((0 - count) & 7));
}

// Up to this many samples the multiply is as quick as the vector packers.
constexpr std::size_t pack_narrow = 64;

// The widest packer this processor runs.
void pack_samples(const unsigned char *samples, std::size_t count, unsigned char *out);

#ifdef HALVEX_PACK_X86
void pack_sse2(const unsigned char *samples, std::size_t count, unsigned char *out);
void pack_avx2(const unsigned char *samples, std::size_t count, unsigned char *out);
bool pack_avx2_runs();
#endif
