/*
 * Decodes Base64 text that arrives in arbitrary pieces and passes the bytes to a sink in
 * buffer-sized blocks. A table classes each character. Whole groups of four go straight into the
 * buffer, while white space, padding and groups split between pieces go character by character
 * through state that survives from one feed() to the next. finish() must follow the last piece,
 * since it alone turns an incomplete last group into bytes and writes out a partly filled buffer.
 */
#include "service/base64_stream.h"

#include <cstring>
#include <string>

namespace service {
namespace {

// The three markers lie just above the sextet values 0 to 63, so bit 6 is set in each of them and
// in no sextet; feed() relies on this to test four characters at once.
constexpr std::uint8_t kSkip = 64; // white space
constexpr std::uint8_t kPad = 65;  // "="
constexpr std::uint8_t kBad = 66;  // anything else

struct DecodeTable {
    std::uint8_t value[256];
};

constexpr DecodeTable make_table() {
    DecodeTable t{};
    for (auto& v : t.value)
        v = kBad;
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::uint8_t i = 0; i < 64; ++i)
        t.value[static_cast<unsigned char>(alphabet[i])] = i;
    t.value[static_cast<unsigned char>(' ')] = kSkip;
    t.value[static_cast<unsigned char>('\t')] = kSkip;
    t.value[static_cast<unsigned char>('\r')] = kSkip;
    t.value[static_cast<unsigned char>('\n')] = kSkip;
    t.value[static_cast<unsigned char>('=')] = kPad;
    return t;
}

constexpr DecodeTable kTable = make_table();

} // namespace

void Base64StreamDecoder::fail(const char* what, char c) const {
    // Callers fail before counting the character, so the position is zero-based: for "AB*" the
    // message names character 2.
    std::string text = std::string(what) + " at character " + std::to_string(m_seen);
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte < 0x7f)
        text += std::string(" ('") + c + "')";
    else
        text += " (byte " + std::to_string(byte) + ")";
    throw Base64Error(text);
}

// Flushes before storing, not after, so a full buffer may stand until the next byte or the end of
// feed().
void Base64StreamDecoder::put(unsigned char byte) {
    if (m_used == m_buffer.size())
        flush();
    m_buffer[m_used++] = static_cast<char>(byte);
    ++m_decoded;
}

void Base64StreamDecoder::flush() {
    if (m_used == 0)
        return;
    const std::size_t n = m_used;
    m_used = 0; // a sink that throws does not get the same bytes twice
    m_out.write(std::string_view(m_buffer.data(), n));
}

void Base64StreamDecoder::feed(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // The common case: whole groups of four alphabet characters, straight
        // into the buffer.
        if (m_sextets == 0 && m_padding == 0) {
            // The buffer's 65536 bytes hold 21845 groups of three with one byte over; that last
            // byte is filled by put() below, which can split a group across two blocks.
            while (end - p >= 4 && m_buffer.size() - m_used >= 3) {
                const std::uint8_t a = kTable.value[p[0]], b = kTable.value[p[1]],
                                   c = kTable.value[p[2]], d = kTable.value[p[3]];
                if ((a | b | c | d) >= 64)
                    break;
                // For example "TWFu" gives 19, 22, 5 and 46, which join to 0x4D616E, the bytes
                // "Man".
                const std::uint32_t group = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) |
                                            (std::uint32_t(c) << 6) | d;
                char* out = m_buffer.data() + m_used;
                out[0] = static_cast<char>(group >> 16);
                out[1] = static_cast<char>(group >> 8);
                out[2] = static_cast<char>(group);
                m_used += 3;
                m_decoded += 3;
                m_seen += 4;
                p += 4;
            }
            if (p == end)
                break;
        }
        const unsigned char c = *p++;
        const std::uint8_t v = kTable.value[c];
        if (v == kSkip) {
            ++m_seen;
            continue;
        }
        if (v == kBad)
            fail("not a Base64 character", static_cast<char>(c));
        if (v == kPad) {
            // "=" stands third or fourth in a group, and a third "=" never.
            if (m_sextets + m_padding < 2 || m_sextets + m_padding >= 4)
                fail("misplaced padding", '=');
            ++m_padding;
            ++m_seen;
            continue;
        }
        if (m_padding > 0)
            fail("text after the padding", static_cast<char>(c));
        ++m_seen;
        m_group = (m_group << 6) | v;
        // Only a full group resets the count, which lets the fast loop take over again at a group
        // boundary.
        if (++m_sextets == 4) {
            put(static_cast<unsigned char>(m_group >> 16));
            put(static_cast<unsigned char>(m_group >> 8));
            put(static_cast<unsigned char>(m_group));
            m_group = 0;
            m_sextets = 0;
        }
    }
    if (m_used == m_buffer.size())
        flush();
}

void Base64StreamDecoder::finish() {
    // Leftover sextets hold more bits than whole bytes, and the surplus low bits are shifted away.
    // "TQ==" leaves 12 bits, 1232, and 1232 >> 4 is 77, "M"; "TWE=" leaves 18 bits and gives "Ma".
    switch (m_sextets) {
    case 0:
        break;
    case 1:
        throw Base64Error("the text ends with a single character of a group (character " +
                          std::to_string(m_seen) + ")");
    case 2:
        put(static_cast<unsigned char>(m_group >> 4));
        break;
    case 3:
        put(static_cast<unsigned char>(m_group >> 10));
        put(static_cast<unsigned char>(m_group >> 2));
        break;
    }
    m_group = 0;
    m_sextets = 0;
    flush();
}

} // namespace service
