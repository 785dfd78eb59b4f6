#include "util.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace sim {
namespace {

void random_bytes(unsigned char* out, std::size_t n) {
    if (RAND_bytes(out, static_cast<int>(n)) != 1)
        throw std::runtime_error("no random bytes from OpenSSL");
}

} // namespace

std::string random_hex(std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string bytes((count + 1) / 2, '\0');
    random_bytes(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    std::string out;
    out.reserve(count);
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    out.resize(count);
    return out;
}

std::string random_guid() {
    std::string h = random_hex(32);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-4" + h.substr(13, 3) + "-a" + h.substr(17, 3) +
           "-" + h.substr(20, 12);
}

std::string random_alnum(std::size_t count) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    out.reserve(count);
    while (out.size() < count) {
        unsigned char b;
        random_bytes(&b, 1);
        if (b < 248) // 248 = 4 * 62: keeps the choice uniform
            out += alphabet[b % 62];
    }
    return out;
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string iso_time(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
    return buf;
}

std::optional<std::int64_t> parse_iso_time(std::string_view text) {
    auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
        if (at + n > text.size())
            return std::nullopt;
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            v = v * 10 + (text[i] - '0');
        }
        return v;
    };
    auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2), hour = digits(11, 2),
         minute = digits(14, 2), second = digits(17, 2);
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' ||
        text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' || *month < 1 ||
        *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        ++at;
        const std::size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == first)
            return std::nullopt;
    }
    std::int64_t offset = 0;
    if (at < text.size()) {
        if (text[at] == 'Z' && at + 1 == text.size()) {
        } else if ((text[at] == '+' || text[at] == '-') && at + 6 == text.size() &&
                   text[at + 3] == ':') {
            auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
            if (!oh || !om || *oh > 14 || *om > 59)
                return std::nullopt;
            offset = (text[at] == '+' ? 1 : -1) * (*oh * 3600 + *om * 60);
        } else {
            return std::nullopt;
        }
    }
    std::tm tm{};
    tm.tm_year = *year - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *day;
    tm.tm_hour = *hour;
    tm.tm_min = *minute;
    tm.tm_sec = *second;
    return static_cast<std::int64_t>(timegm(&tm)) - offset;
}

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

namespace {

const std::array<signed char, 256>& base64_table() {
    static const std::array<signed char, 256> table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(a[i])] = static_cast<signed char>(i);
        return t;
    }();
    return table;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

std::size_t base64_decoded_size(std::string_view text) {
    std::size_t chars = 0, pad = 0;
    for (char c : text) {
        if (is_space(c))
            continue;
        ++chars;
        if (c == '=')
            ++pad;
    }
    return chars / 4 * 3 - (pad > 2 ? 2 : pad);
}

Base64Decoder::Base64Decoder(Sink sink, std::size_t buffer)
    : m_sink(std::move(sink)), m_out(std::max<std::size_t>(buffer, 3), '\0') {}

void Base64Decoder::flush() {
    if (m_used > 0)
        m_sink(std::string_view(m_out.data(), m_used));
    m_used = 0;
}

bool Base64Decoder::feed(std::string_view text) {
    if (m_failed)
        return false;
    const auto& table = base64_table();
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        // Fast path: whole quads without white space or padding, which is
        // all of a document's Base64 but its last quad. It stops short of the
        // last eight characters, which may hold the padding.
        if (m_have == 0 && m_pad == 0) {
            char* o = m_out.data() + m_used;
            const char* room_end = m_out.data() + m_out.size();
            while (end - p >= 8 && room_end - o >= 3) {
                int a = table[static_cast<unsigned char>(p[0])],
                    b = table[static_cast<unsigned char>(p[1])],
                    c = table[static_cast<unsigned char>(p[2])],
                    d = table[static_cast<unsigned char>(p[3])];
                if ((a | b | c | d) < 0)
                    break;
                std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) |
                                  (std::uint32_t(c) << 6) | std::uint32_t(d);
                o[0] = static_cast<char>(v >> 16);
                o[1] = static_cast<char>(v >> 8);
                o[2] = static_cast<char>(v);
                o += 3;
                p += 4;
            }
            m_used = static_cast<std::size_t>(o - m_out.data());
            if (m_out.size() - m_used < 3) {
                flush();
                continue;
            }
            if (p == end)
                break;
        }
        const char ch = *p++;
        if (is_space(ch))
            continue;
        if (ch == '=') {
            ++m_pad;
            continue;
        }
        const signed char v = table[static_cast<unsigned char>(ch)];
        if (m_pad || v < 0) {
            m_failed = true; // data after padding, or a foreign character
            return false;
        }
        m_acc = (m_acc << 6) | static_cast<std::uint32_t>(v);
        if (++m_have == 4) {
            if (m_out.size() - m_used < 3)
                flush();
            m_out[m_used++] = static_cast<char>((m_acc >> 16) & 0xff);
            m_out[m_used++] = static_cast<char>((m_acc >> 8) & 0xff);
            m_out[m_used++] = static_cast<char>(m_acc & 0xff);
            m_acc = 0;
            m_have = 0;
        }
    }
    return true;
}

bool Base64Decoder::finish() {
    if (m_failed || m_have == 1 || m_pad > 2 || (m_have == 0 && m_pad) ||
        (m_have && m_have + m_pad != 4)) {
        m_failed = true;
        return false;
    }
    if (m_out.size() - m_used < 2)
        flush();
    if (m_have == 2)
        m_out[m_used++] = static_cast<char>((m_acc >> 4) & 0xff);
    else if (m_have == 3) {
        m_out[m_used++] = static_cast<char>((m_acc >> 10) & 0xff);
        m_out[m_used++] = static_cast<char>((m_acc >> 2) & 0xff);
    }
    m_have = 0;
    m_acc = 0;
    flush();
    return true;
}

std::optional<std::string> base64_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    Base64Decoder decoder([&out](std::string_view bytes) { out.append(bytes); },
                          std::min<std::size_t>(text.size() / 4 * 3 + 3, std::size_t{1} << 20));
    if (!decoder.feed(text) || !decoder.finish())
        return std::nullopt;
    return out;
}

std::string base64_encode(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace sim
