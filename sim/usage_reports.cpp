#include "usage_reports.h"

#include "util.h"

#include <memory>
#include <openssl/evp.h>

namespace sim {

std::optional<std::string> decode_hex_upper(std::string_view hex) {
    if (hex.size() % 2)
        return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = value(hex[i]), lo = value(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::optional<std::string> decipher_report(std::string_view cipher, std::string_view key) {
    if (cipher.size() % 16)
        return std::nullopt;
    unsigned char key_block[16] = {};
    for (std::size_t i = 0; i < key.size() && i < 16; ++i)
        key_block[i] = static_cast<unsigned char>(key[i]);
    unsigned char iv[16] = {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key_block, iv) != 1)
        return std::nullopt;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::string out(cipher.size() + 16, '\0');
    int n = 0, tail = 0;
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                          reinterpret_cast<const unsigned char*>(cipher.data()),
                          static_cast<int>(cipher.size())) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n, &tail) !=
            1)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(n + tail));
    while (!out.empty() && out.back() == '\0')
        out.pop_back();
    return out;
}

void UsageReportKeys::forget_expired(std::int64_t now) {
    while (!m_by_expiry.empty() && m_by_expiry.front().first <= now) {
        auto it = m_by_token.find(m_by_expiry.front().second);
        // A token redeemed earlier is gone already.
        if (it != m_by_token.end() && it->second.expires <= now)
            m_by_token.erase(it);
        m_by_expiry.pop_front();
    }
}

std::pair<std::string, std::string> UsageReportKeys::issue(std::int64_t now) {
    std::string key = random_alnum(16);
    std::string token = random_hex(32);
    std::lock_guard lock(m_mutex);
    forget_expired(now);
    m_by_token[token] = {key, now + m_lifetime};
    m_by_expiry.emplace_back(now + m_lifetime, token);
    return {key, token};
}

std::optional<std::string> UsageReportKeys::redeem(std::string_view field, std::string& cipher_hex,
                                                   std::int64_t now) {
    std::lock_guard lock(m_mutex);
    forget_expired(now);
    for (auto it = m_by_token.begin(); it != m_by_token.end(); ++it) {
        const std::string& token = it->first;
        if (field.size() >= token.size() && field.substr(field.size() - token.size()) == token) {
            cipher_hex = std::string(field.substr(0, field.size() - token.size()));
            std::string key = it->second.key;
            m_by_token.erase(it);
            return key;
        }
    }
    return std::nullopt;
}

std::size_t UsageReportKeys::pending() const {
    std::lock_guard lock(m_mutex);
    return m_by_token.size();
}

std::optional<UsageReport> read_report(UsageReportKeys& keys, std::string_view field,
                                       std::int64_t now) {
    std::string hex;
    auto key = keys.redeem(field, hex, now);
    if (!key)
        return std::nullopt;
    auto cipher = decode_hex_upper(hex);
    if (!cipher)
        return std::nullopt;
    auto plain = decipher_report(*cipher, *key);
    if (!plain)
        return std::nullopt;
    // The action word never holds a comma; an address might.
    auto comma = plain->rfind(',');
    if (comma == std::string::npos)
        return std::nullopt;
    return UsageReport{plain->substr(0, comma), plain->substr(comma + 1)};
}

} // namespace sim
