// The maker's usage-report server: hands out a one-time key and token, then
// takes a report enciphered with that key (AES-128-CBC, zero initial vector,
// zero padding) as upper-case hexadecimal followed by the token.
#pragma once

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

class UsageReportKeys {
  public:
    /// A fresh key (16 characters) and token (32 hexadecimal digits), remembered.
    std::pair<std::string, std::string> issue();
    /// Splits a field value into cipher hex and a known token (the token is
    /// the value's suffix) and forgets the token; the key, or nullopt.
    std::optional<std::string> redeem(std::string_view field, std::string& cipher_hex);

  private:
    std::mutex m_mutex;
    std::map<std::string, std::string> m_key_by_token;
};

/// Decodes one report field value: cipher hex + token -> "email,action".
std::optional<UsageReport> read_report(UsageReportKeys& keys, std::string_view field);

} // namespace sim
