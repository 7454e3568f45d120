#include "pack.h"

#include <bit>
#include <cstdint>
#include <cstring>

#ifdef HALVEX_PACK_X86
#include <immintrin.h>
#endif

namespace {

// Eight samples as one little-endian word, the first sample in the low byte.
std::uint64_t load8(const unsigned char *samples) {
    std::uint64_t word;
    std::memcpy(&word, samples, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// With each byte 0 or 1, the multiply moves sample i to bit 63 - i; the partial
// products fall on distinct bits, so no carry disturbs the top byte.
unsigned char pack8(std::uint64_t word) {
    return static_cast<unsigned char>((word * 0x8040201008040201u) >> 56);
}

#ifdef HALVEX_PACK_X86
bool use_avx2 = false;
#endif

} // namespace

void pack_by_multiply(const unsigned char *samples, std::size_t count,
                      unsigned char *out) {
    for (; count >= 8; count -= 8, samples += 8)
        *out++ = pack8(load8(samples));
    if (count > 0) {
        unsigned char tail[8] = {};
        std::memcpy(tail, samples, count);
        *out = pack8(load8(tail));
    }
}

#ifdef HALVEX_PACK_X86

// Sixteen samples a step with the instructions every x86-64 has.
void pack_sse2(const unsigned char *samples, std::size_t count, unsigned char *out) {
    for (; count >= 16; count -= 16, samples += 16, out += 2) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples));
        // Reverse the samples within each group of eight: the words first, then
        // the two bytes of each word, moving each sample's bit to the top of its
        // byte on the way, where movemask gathers it.
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1b), 0x1b);
        v = _mm_or_si128(_mm_slli_epi16(v, 15), _mm_srli_epi16(v, 1));
        const auto bits = static_cast<std::uint16_t>(_mm_movemask_epi8(v));
        std::memcpy(out, &bits, sizeof bits);
    }
    pack_by_multiply(samples, count, out);
}

// Thirty-two samples a step where the processor has AVX2.
__attribute__((target("avx2"))) void pack_avx2(const unsigned char *samples,
                                               std::size_t count, unsigned char *out) {
    const __m256i reverse =
        _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4,
                         3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    for (; count >= 32; count -= 32, samples += 32, out += 4) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(samples));
        v = _mm256_slli_epi16(_mm256_shuffle_epi8(v, reverse), 7);
        const auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
        std::memcpy(out, &bits, sizeof bits);
    }
    pack_sse2(samples, count, out);
}

bool pack_avx2_runs() {
    return __builtin_cpu_supports("avx2");
}

void pack_choose() {
    use_avx2 = pack_avx2_runs();
}

void pack_samples(const unsigned char *samples, std::size_t count, unsigned char *out) {
    if (count < 16) return pack_by_multiply(samples, count, out);
    if (use_avx2) return pack_avx2(samples, count, out);
    pack_sse2(samples, count, out);
}

#else

void pack_choose() {}

void pack_samples(const unsigned char *samples, std::size_t count, unsigned char *out) {
    pack_by_multiply(samples, count, out);
}

#endif
