#include "pack.h"

#ifdef HALVEX_PACK_X86
#include <immintrin.h>
#endif

#ifdef HALVEX_PACK_X86

bool pack_avx2_runs() {
    return __builtin_cpu_supports("avx2");
}

namespace {

void store32(unsigned char *out, std::uint32_t bits) {
    std::memcpy(out, &bits, sizeof bits);
}

// Reverses the samples within each group of eight, moving each one's bit to the top
// of its byte on the way, where movemask gathers it: first the four words, then the
// two bytes of each word.
inline std::uint16_t pack16_sse2(const unsigned char *samples) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(samples));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1b), 0x1b);
    v = _mm_or_si128(_mm_slli_epi16(v, 15), _mm_srli_epi16(v, 1));
    return static_cast<std::uint16_t>(_mm_movemask_epi8(v));
}

__attribute__((target("avx2"))) inline std::uint32_t
pack32_avx2(const unsigned char *samples, __m256i reverse) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(samples));
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_slli_epi16(_mm256_shuffle_epi8(v, reverse), 7)));
}

} // namespace

// Sixteen samples a step with the instructions every x86-64 has.
void pack_sse2(const unsigned char *samples, std::size_t count, unsigned char *out) {
    for (; count >= 16; count -= 16, samples += 16, out += 2) {
        const std::uint16_t bits = pack16_sse2(samples);
        std::memcpy(out, &bits, sizeof bits);
    }
    pack_by_multiply(samples, count, out);
}

// Thirty-two samples a step where the processor has AVX2, four steps a turn.
__attribute__((target("avx2"))) void pack_avx2(const unsigned char *samples,
                                               std::size_t count, unsigned char *out) {
    const __m256i reverse =
        _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4,
                         3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    for (; count >= 128; count -= 128, samples += 128, out += 16) {
        store32(out, pack32_avx2(samples, reverse));
        store32(out + 4, pack32_avx2(samples + 32, reverse));
        store32(out + 8, pack32_avx2(samples + 64, reverse));
        store32(out + 12, pack32_avx2(samples + 96, reverse));
    }
    for (; count >= 32; count -= 32, samples += 32, out += 4)
        store32(out, pack32_avx2(samples, reverse));
    pack_sse2(samples, count, out);
}

#endif

void pack_samples(const unsigned char *samples, std::size_t count, unsigned char *out) {
#ifdef HALVEX_PACK_X86
    if (count > pack_narrow)
        return pack_avx2_runs() ? pack_avx2(samples, count, out)
                                : pack_sse2(samples, count, out);
#endif
    pack_by_multiply(samples, count, out);
}
