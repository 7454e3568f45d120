// Every packer gives the bytes of a plain bit-by-bit packing, at every length up to
// a few vector steps, and writes nothing past its last byte.
#include "pack.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using packer = void (*)(const unsigned char *, std::size_t, unsigned char *);

std::vector<unsigned char> packed_bit_by_bit(const std::vector<unsigned char> &samples) {
    std::vector<unsigned char> bytes((samples.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0) bytes[i / 8] |= static_cast<unsigned char>(0x80 >> (i % 8));
    return bytes;
}

void expect_packs_like_bits(packer pack, const char *name) {
    std::mt19937 random(12345);
    for (std::size_t count = 0; count <= 300; ++count) {
        // Exactly count samples on the heap, so that a sanitizer sees any read past.
        std::vector<unsigned char> samples(count);
        for (unsigned char &s : samples)
            s = static_cast<unsigned char>(random() & 1);
        const std::vector<unsigned char> expected = packed_bit_by_bit(samples);
        std::vector<unsigned char> out(expected.size() + 8, 0xa5);
        pack(samples.data(), count, out.data());
        ASSERT_EQ(std::vector<unsigned char>(out.data(), out.data() + expected.size()),
                  expected)
            << name << ", " << count << " samples";
        for (std::size_t i = expected.size(); i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xa5) << name << " wrote past its end at " << count;
    }
}

TEST(pack, by_multiply) {
    expect_packs_like_bits(pack_by_multiply, "multiply");
}

TEST(pack, chosen_for_the_processor) {
    expect_packs_like_bits(pack_samples, "chosen");
}

#ifdef HALVEX_PACK_X86
TEST(pack, sse2) {
    expect_packs_like_bits(pack_sse2, "sse2");
}

TEST(pack, avx2) {
    if (!pack_avx2_runs()) GTEST_SKIP() << "this processor has no AVX2";
    expect_packs_like_bits(pack_avx2, "avx2");
}
#endif

} // namespace
