// The usage report: after a successful login, sign-up, Sign or Send session
// start, the maker's report server is told which DocuSign e-mail address did
// what ("Login", "New", "Sign", "Send"). Two plain HTTP exchanges: the first
// fetches a one-time key and token, the second posts the report enciphered with
// that key (the host's block cipher) as the form field "v". They run on one
// sender thread, never on the thread that made the report.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace session {

/// Reports `action` for `email`: the report is queued and the call returns at
/// once; one sender thread sends the reports in the order they were made. Never
/// throws, shows nothing and changes no state. Does nothing for an e-mail
/// longer than 225 UTF-16 units or when the `usage_report_url` setting is empty.
void send_usage_report(std::u16string_view action, std::u16string_view email);

/// Waits until every report made so far has been sent or given up. False when
/// `limit` passed first.
bool wait_for_usage_reports(std::chrono::milliseconds limit);

/// Reports made and not yet sent or given up.
std::size_t usage_reports_pending();

/// Ends the sender (at module unload): the report in flight is abandoned, the
/// queued ones are dropped, and the sender thread is waited for at most
/// `limit`. True when it ended in time. A later report starts a new sender.
bool stop_usage_reports(std::chrono::milliseconds limit = std::chrono::seconds(2));

/// The first answer split at its first "\r\n": key before, token after. Without
/// the pair the whole answer is the key and the token is empty.
struct ReportKey {
    std::string key;
    std::string token;
};
ReportKey split_first_answer(std::string_view answer);

/// The 16-byte key block: at most the first 16 bytes of `key`, stopping at a
/// zero byte, padded with zero bytes.
std::string key_block(std::string_view key);

/// The report enciphered with the host's cipher (zero IV, zero padding to whole
/// 16-byte blocks), as upper-case hexadecimal text.
std::string encipher_report(std::string_view report_utf8, std::string_view key);

} // namespace session
