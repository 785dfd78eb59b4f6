// The portable Base64 encoder, and the tail encoder the vector ones finish with.
#include "session/text_encoding.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace session::detail {

namespace {

// Every 12-bit value maps to the two alphabet characters of its two sextets, so
// one lookup produces two output characters. The table is a compile-time
// constant (8 KiB of read-only data): nothing runs at module load.
struct PairTable {
    char pairs[4096][2];
};

constexpr PairTable make_pair_table() {
    PairTable table{};
    for (unsigned v = 0; v < 4096; ++v) {
        table.pairs[v][0] = k_base64_alphabet[v >> 6];
        table.pairs[v][1] = k_base64_alphabet[v & 0x3F];
    }
    return table;
}

constexpr PairTable k_pair_table = make_pair_table();

inline void put_group(std::uint32_t group, char* out) {
    std::memcpy(out, k_pair_table.pairs[group >> 12], 2);
    std::memcpy(out + 2, k_pair_table.pairs[group & 0xFFF], 2);
}

inline std::uint64_t load_be64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return v;
}

} // namespace

std::size_t encode_base64_tail(const unsigned char* bytes, std::size_t count, char* out) {
    std::size_t i = 0;
    char* o = out;
    for (; count - i >= 3; i += 3, o += 4)
        put_group(std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2],
                  o);
    const std::size_t left = count - i;
    if (left == 1) {
        const unsigned a = bytes[i];
        o[0] = k_base64_alphabet[a >> 2];
        o[1] = k_base64_alphabet[(a & 0x03) << 4];
        o[2] = k_base64_pad;
        o[3] = k_base64_pad;
        o += 4;
    } else if (left == 2) {
        const unsigned a = bytes[i];
        const unsigned b = bytes[i + 1];
        o[0] = k_base64_alphabet[a >> 2];
        o[1] = k_base64_alphabet[((a & 0x03) << 4) | (b >> 4)];
        o[2] = k_base64_alphabet[(b & 0x0F) << 2];
        o[3] = k_base64_pad;
        o += 4;
    }
    return static_cast<std::size_t>(o - out);
}

std::size_t encode_base64_scalar(const unsigned char* bytes, std::size_t count, char* out) {
    std::size_t i = 0;
    char* o = out;
    // Two groups per 8-byte load; the load reads 2 bytes past the 6 it uses, so
    // it stops while 8 bytes remain readable.
    while (count - i >= 14) {
        const std::uint64_t x = load_be64(bytes + i);
        const std::uint64_t y = load_be64(bytes + i + 6);
        put_group(static_cast<std::uint32_t>(x >> 40), o);
        put_group(static_cast<std::uint32_t>(x >> 16) & 0xFFFFFF, o + 4);
        put_group(static_cast<std::uint32_t>(y >> 40), o + 8);
        put_group(static_cast<std::uint32_t>(y >> 16) & 0xFFFFFF, o + 12);
        i += 12;
        o += 16;
    }
    o += encode_base64_tail(bytes + i, count - i, o);
    return static_cast<std::size_t>(o - out);
}

} // namespace session::detail
