// The maker's usage-report server: hands out a one-time key and token, then
// takes a report enciphered with that key (AES-128-CBC, zero initial vector,
// zero padding) as upper-case hexadecimal followed by the token.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

struct UsageReport {
    std::string email;
    std::string action;
};

/// Deciphers AES-128-CBC cipher text (zero IV, no padding removal) with a key
/// of up to 16 bytes (shorter keys are padded with zero bytes), then strips
/// the trailing zero bytes. nullopt when the length is not whole blocks.
std::optional<std::string> decipher_report(std::string_view cipher, std::string_view key);
/// Upper-case hexadecimal to bytes; nullopt for an odd length or a foreign character.
std::optional<std::string> decode_hex_upper(std::string_view hex);

/// The keys handed out and not yet used. A key is good once, for a limited
/// time: one never redeemed is forgotten when it expires, so clients that
/// fetch keys and never report cost nothing lasting.
class UsageReportKeys {
  public:
    explicit UsageReportKeys(std::chrono::seconds lifetime = std::chrono::minutes(10))
        : m_lifetime(lifetime.count()) {}

    /// A fresh key (16 characters) and token (32 hexadecimal digits),
    /// remembered from `now` (seconds) for the lifetime.
    std::pair<std::string, std::string> issue(std::int64_t now);
    /// Splits a field value into cipher hex and a known, unexpired token (the
    /// token is the value's suffix) and forgets the token; the key, or nullopt.
    std::optional<std::string> redeem(std::string_view field, std::string& cipher_hex,
                                      std::int64_t now);
    /// The number of keys remembered.
    std::size_t pending() const;

  private:
    struct Issued {
        std::string key;
        std::int64_t expires = 0;
    };
    /// Forgets the keys expired by `now`; the caller holds the lock.
    void forget_expired(std::int64_t now);

    const std::int64_t m_lifetime;
    mutable std::mutex m_mutex;
    std::map<std::string, Issued> m_by_token;
    std::deque<std::pair<std::int64_t, std::string>> m_by_expiry; ///< in issue order
};

/// Decodes one report field value: cipher hex + token -> "email,action".
std::optional<UsageReport> read_report(UsageReportKeys& keys, std::string_view field,
                                       std::int64_t now);

} // namespace sim
