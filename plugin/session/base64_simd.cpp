// The SSSE3 and AVX2 Base64 encoders. They are compiled for their instruction
// set function by function (target attributes), so the module as a whole still
// runs on any x86-64 processor; encode_base64_into picks one at run time.
//
// Each block of 3n input bytes is turned into 4n sextets with one byte shuffle
// and two multiplies (the multiplies act as per-lane variable shifts), then the
// sextets are translated to alphabet characters with a 16-entry offset table:
// every alphabet range (A-Z, a-z, 0-9, "+", "/") is a constant offset from the
// sextet value, and a saturating subtract plus one compare pick the range.
#include "session/text_encoding.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QV_BASE64_X86 1
#endif

namespace session::detail {

#ifdef QV_BASE64_X86

namespace {

__attribute__((target("ssse3"))) inline __m128i reshuffle_128(__m128i in) {
    // Bytes a b c of each group land as the 32-bit word [b a c b] (little
    // endian: b, a, c, b in memory order), so each sextet can be moved into its
    // own byte by masks and shifts.
    in = _mm_shuffle_epi8(in, _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
    // Sextets 0 and 2: isolate, then shift right by 10 and 6 through a
    // high-half multiply by 2^6 and 2^10.
    const __m128i t0 = _mm_and_si128(in, _mm_set1_epi32(0x0FC0FC00));
    const __m128i t1 = _mm_mulhi_epu16(t0, _mm_set1_epi32(0x04000040));
    // Sextets 1 and 3: isolate, then shift left by 4 and 8 through a low-half
    // multiply by 2^4 and 2^8.
    const __m128i t2 = _mm_and_si128(in, _mm_set1_epi32(0x003F03F0));
    const __m128i t3 = _mm_mullo_epi16(t2, _mm_set1_epi32(0x01000010));
    return _mm_or_si128(t1, t3);
}

__attribute__((target("ssse3"))) inline __m128i translate_128(__m128i sextets) {
    // Index 0: a-z (26..51), 1..10: 0-9 (52..61), 11: "+", 12: "/", 13: A-Z.
    __m128i index = _mm_subs_epu8(sextets, _mm_set1_epi8(51));
    const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), sextets);
    index = _mm_or_si128(index, _mm_and_si128(upper, _mm_set1_epi8(13)));
    const __m128i offsets =
        _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                      '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm_add_epi8(_mm_shuffle_epi8(offsets, index), sextets);
}

__attribute__((target("avx2"))) inline __m256i reshuffle_256(__m256i in) {
    in =
        _mm256_shuffle_epi8(in, _mm256_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1,
                                                10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1));
    const __m256i t0 = _mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00));
    const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
    const __m256i t2 = _mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0));
    const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(t1, t3);
}

__attribute__((target("avx2"))) inline __m256i translate_256(__m256i sextets) {
    __m256i index = _mm256_subs_epu8(sextets, _mm256_set1_epi8(51));
    const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), sextets);
    index = _mm256_or_si256(index, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
    const __m256i offsets =
        _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                         'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    return _mm256_add_epi8(_mm256_shuffle_epi8(offsets, index), sextets);
}

// 24 input bytes (12 per 128-bit lane, read as two 16-byte loads at +0 and
// +12) to 32 output characters.
__attribute__((target("avx2"))) inline void encode_block_256(const unsigned char* in, char* out) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), translate_256(reshuffle_256(both)));
}

} // namespace

__attribute__((target("ssse3"))) std::size_t encode_base64_ssse3(const unsigned char* bytes,
                                                                 std::size_t count, char* out) {
    std::size_t i = 0;
    char* o = out;
    // A 16-byte load consumes 12 bytes; stop while 16 remain readable.
    for (; count - i >= 16; i += 12, o += 16) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), translate_128(reshuffle_128(in)));
    }
    o += encode_base64_tail(bytes + i, count - i, o);
    return static_cast<std::size_t>(o - out);
}

__attribute__((target("avx2"))) std::size_t encode_base64_avx2(const unsigned char* bytes,
                                                               std::size_t count, char* out) {
    std::size_t i = 0;
    char* o = out;
    // Four blocks per round keeps several independent shuffle chains in flight.
    // The last load of a block reads 4 bytes past the 24 it consumes.
    for (; count - i >= 4 * 24 + 4; i += 4 * 24, o += 4 * 32) {
        encode_block_256(bytes + i, o);
        encode_block_256(bytes + i + 24, o + 32);
        encode_block_256(bytes + i + 48, o + 64);
        encode_block_256(bytes + i + 72, o + 96);
    }
    for (; count - i >= 28; i += 24, o += 32)
        encode_block_256(bytes + i, o);
    o += encode_base64_tail(bytes + i, count - i, o);
    return static_cast<std::size_t>(o - out);
}

bool cpu_has_ssse3() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

bool cpu_has_avx2() {
    // The run-time check also covers the operating system's support for the
    // 256-bit register state.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#else

// Other processors: the vector entry points exist for the tests' sake and are
// never chosen.
std::size_t encode_base64_ssse3(const unsigned char* bytes, std::size_t count, char* out) {
    return encode_base64_scalar(bytes, count, out);
}
std::size_t encode_base64_avx2(const unsigned char* bytes, std::size_t count, char* out) {
    return encode_base64_scalar(bytes, count, out);
}
bool cpu_has_ssse3() {
    return false;
}
bool cpu_has_avx2() {
    return false;
}

#endif

} // namespace session::detail
