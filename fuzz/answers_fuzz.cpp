// Feeds arbitrary answers (a status and an answer text) to the answer handling
// of the eight service operations, the code each operation runs right after its
// exchange, and checks every outcome against a small model of what each
// operation takes out of an answer.
//
// Input: byte 0 picks the operation (low 3 bits), Login's user-name flag (bit 3)
// and NewAccount's message buffer size (high 4 bits); byte 1 picks the status;
// the rest is the answer text.
#include "fuzz_check.h"
#include "service/answers.h"
#include "service/failures.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace {

using service::QuarvelException;
using service::SoapAnswer;

// --- the model: plain index loops over the answer text ---

std::size_t first_at(std::string_view text, std::string_view what, std::size_t from = 0) {
    if (what.size() > text.size())
        return std::string_view::npos;
    for (std::size_t i = from; i + what.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < what.size() && text[i + k] == what[k])
            ++k;
        if (k == what.size())
            return i;
    }
    return std::string_view::npos;
}

// The text between the end of the first start tag and the first end tag; none
// when either is missing or the end tag comes first.
std::optional<std::string> element(std::string_view text, std::string_view start,
                                   std::string_view end) {
    std::size_t s = first_at(text, start);
    std::size_t e = first_at(text, end);
    if (s == std::string_view::npos || e == std::string_view::npos || e < s + start.size())
        return std::nullopt;
    return std::string(text.substr(s + start.size(), e - s - start.size()));
}

// Everything after the last ">" that lies between the first "<ErrorReason" and
// the first "</ErrorReason>".
std::optional<std::string> error_reason(std::string_view text) {
    std::size_t s = first_at(text, "<ErrorReason");
    std::size_t e = first_at(text, "</ErrorReason>");
    if (s == std::string_view::npos || e == std::string_view::npos || e < s)
        return std::nullopt;
    for (std::size_t i = e; i > s; --i)
        if (text[i - 1] == '>')
            return std::string(text.substr(i, e - i));
    return std::nullopt;
}

std::string unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, 5) == "&amp;") {
            out += '&';
            i += 5;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The text an XML text node stands for: at each "&" whose ";" comes within the
// next eleven characters, the five named entities and character references
// ("#" and 1 to 8 decimal digits, "#x" and 1 to 8 hexadecimal digits) naming a
// character other than zero or a surrogate, up to U+10FFFF, are replaced by
// that character in UTF-8; everything else stays as it is.
std::string decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t end = std::string_view::npos;
        if (text[i] == '&')
            for (std::size_t k = i + 1; k < text.size() && k <= i + 11; ++k)
                if (text[k] == ';') {
                    end = k;
                    break;
                }
        if (end == std::string_view::npos) {
            out += text[i];
            continue;
        }
        const std::string_view body = text.substr(i + 1, end - i - 1);
        std::uint64_t code = 0;
        if (body == "amp")
            code = '&';
        else if (body == "lt")
            code = '<';
        else if (body == "gt")
            code = '>';
        else if (body == "quot")
            code = '"';
        else if (body == "apos")
            code = '\'';
        else if (body.size() >= 2 && body[0] == '#') {
            const bool hex = body[1] == 'x';
            const std::string_view digits = body.substr(hex ? 2 : 1);
            bool ok = !digits.empty() && digits.size() <= 8;
            for (char c : digits) {
                const char* set = hex ? "0123456789abcdef" : "0123456789";
                const char lower = (c >= 'A' && c <= 'F' && hex) ? static_cast<char>(c + 32) : c;
                const char* at = lower ? std::strchr(set, lower) : nullptr;
                if (!at) {
                    ok = false;
                    break;
                }
                code = code * (hex ? 16 : 10) + static_cast<std::uint64_t>(at - set);
            }
            if (!ok || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                code = 0;
        }
        if (code == 0) {
            out += text[i];
            continue;
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        i = end;
    }
    return out;
}

// --- outcomes ---

struct Plain {
    const char* text;
};
struct Raised {
    std::string message;
};
struct Value {
    std::string text;
};
struct Nothing {};
using Outcome = std::variant<Value, Nothing, Plain, Raised>;

template <typename F> Outcome run(F&& f) {
    try {
        return f();
    } catch (const QuarvelException& e) {
        return Raised{e.what()};
    } catch (const char* text) {
        return Plain{text};
    }
}

bool same(const Outcome& a, const Outcome& b) {
    if (a.index() != b.index())
        return false;
    if (auto* x = std::get_if<Value>(&a))
        return x->text == std::get<Value>(b).text;
    // A message is read through what(), up to its first zero byte (an answer
    // may hold zero bytes; what a user is shown ends at the first).
    if (auto* x = std::get_if<Raised>(&a))
        return std::strcmp(x->message.c_str(), std::get<Raised>(b).message.c_str()) == 0;
    if (auto* x = std::get_if<Plain>(&a))
        return std::strcmp(x->text, std::get<Plain>(b).text) == 0;
    return true;
}

std::string shown(const Outcome& o) {
    if (auto* x = std::get_if<Value>(&o))
        return "value [" + x->text + "]";
    if (auto* x = std::get_if<Raised>(&o))
        return "raised [" + x->message + "]";
    if (auto* x = std::get_if<Plain>(&o))
        return std::string("plain [") + x->text + "]";
    return "nothing";
}

// What an error answer becomes: its reason, else the operation's fallback.
Outcome service_error(const SoapAnswer& a, bool quote_answer) {
    // An empty reason says nothing, so it counts as none.
    if (auto reason = error_reason(a.text); reason && !reason->empty())
        return Raised{decoded(*reason)};
    if (quote_answer)
        return Raised{a.text + ". " + service::unsupported_characters_text()};
    return Raised{"DocuSign could not complete the request (HTTP status " +
                  std::to_string(a.status) + ") and gave no reason."};
}

Outcome required(std::optional<std::string> v, const char* what) {
    if (!v)
        return Raised{std::string("The DocuSign answer holds no ") + what + "."};
    return Value{*v};
}

constexpr std::size_t kMessageSizes[16] = {300, 0,  1,  2,  3,   10,  11,  59,
                                           60,  64, 65, 66, 100, 299, 301, 4096};

constexpr int kStatuses[] = {0, 100, 199, 201, 204, 301, 400, 401, 404, 500, 502, 503, -1, 65536};

void check_operation(unsigned op, bool want_user_name, std::size_t message_size,
                     const SoapAnswer& a) {
    const bool ok_status = a.status == 200;
    Outcome got, want;
    std::string refusal;
    // NewAccount's message buffer: a heap block of exactly the given size, so a
    // write past it is caught. It outlives the comparison below, which reads
    // the refusal text thrown as this buffer.
    std::unique_ptr<char[]> buffer(message_size ? new char[message_size] : nullptr);
    switch (op) {
    case 0: { // Login
        got = run([&]() -> Outcome {
            service::LoginAnswer r = service::read_login_answer(a, want_user_name, nullptr);
            return Value{r.account_id + '\n' + r.user_name};
        });
        if (!ok_status) {
            want = Plain{service::kInvalidCredentials};
            break;
        }
        auto id = element(a.text, "<AccountID>", "</AccountID>");
        auto name = want_user_name ? element(a.text, "<UserName>", "</UserName>")
                                   : std::optional<std::string>("");
        if (!id || !name)
            want = Plain{service::kInvalidCredentials};
        else
            want = Value{*id + '\n' + *name};
        break;
    }
    case 1: // CreateEnvelope
        got = run([&]() -> Outcome { return Value{service::read_create_envelope_answer(a)}; });
        want = ok_status ? required(element(a.text, "<EnvelopeID>", "</EnvelopeID>"), "envelope ID")
                         : service_error(a, true);
        break;
    case 2: { // SendEnvelope
        got = run([&]() -> Outcome {
            service::SendEnvelopeAnswer r = service::read_send_envelope_answer(a);
            return Value{r.user_name + '\n' + r.email};
        });
        if (!ok_status) {
            want = service_error(a, false);
            break;
        }
        auto name = element(a.text, "<UserName>", "</UserName>");
        auto email = element(a.text, "<Email>", "</Email>");
        if (!name)
            want = required(name, "user name");
        else if (!email)
            want = required(email, "e-mail address");
        else
            want = Value{*name + '\n' + *email};
        break;
    }
    case 3: // RequestSenderToken
        got = run([&]() -> Outcome { return Value{service::read_request_sender_token_answer(a)}; });
        if (!ok_status) {
            want = service_error(a, false);
        } else {
            auto url = element(a.text, "<RequestSenderTokenResult>", "</RequestSenderTokenResult>");
            want = url ? Outcome{Value{unescaped(*url)}} : required(url, "sender address");
        }
        break;
    case 4: // RequestRecipientToken
        got = run(
            [&]() -> Outcome { return Value{service::read_request_recipient_token_answer(a)}; });
        want = ok_status ? required(element(a.text, "<RequestRecipientTokenResult>",
                                            "</RequestRecipientTokenResult>"),
                                    "signing address")
                         : service_error(a, false);
        break;
    case 5: // RequestEnvelope
        got = run([&]() -> Outcome {
            auto name = service::read_request_envelope_answer(a);
            return name ? Outcome{Value{*name}} : Outcome{Nothing{}};
        });
        if (!ok_status) {
            want = service_error(a, false);
        } else {
            auto name = element(a.text, "<UserName>", "</UserName>");
            want = name ? Outcome{Value{*name}} : Outcome{Nothing{}};
        }
        break;
    case 6: // GetAuthenticationToken
        got = run([&]() -> Outcome {
            auto url = service::read_get_authentication_token_answer(a);
            return url ? Outcome{Value{*url}} : Outcome{Nothing{}};
        });
        if (!ok_status) {
            want = service_error(a, false);
        } else {
            auto url = element(a.text, "<GetAuthenticationTokenResult>",
                               "</GetAuthenticationTokenResult>");
            want = url ? Outcome{Value{unescaped(*url)}} : Outcome{Nothing{}};
        }
        break;
    case 7: { // NewAccount
        std::span<char> message(buffer.get(), message_size);
        got = run([&]() -> Outcome {
            service::read_new_account_answer(a, message);
            return Value{"signed up"};
        });
        if (auto* plain = std::get_if<Plain>(&got)) {
            // The refusal is thrown as the buffer itself, zero-terminated inside it.
            FUZZ_CHECK(message_size > 0 && plain->text == buffer.get());
            FUZZ_CHECK(std::memchr(buffer.get(), 0, message_size) != nullptr);
        }
        if (!ok_status) {
            want = service_error(a, true);
            break;
        }
        auto success = element(a.text, "<Success>", "</Success>");
        if (success && !success->empty() && (*success)[0] == 't') {
            want = Value{"signed up"};
            break;
        }
        auto code = element(a.text, "<ErrorCode>", "</ErrorCode>");
        std::string text;
        if (!code)
            text = "DocuSign: the sign-up was refused without an error code.";
        else if (*code == "Member_Email_And_User_Name_Awaiting_Activation")
            text = "To activate your DocuSign account please check your email.";
        else if (*code == "Member_Email_And_User_Name_Already_Exists_For_This_Account")
            text = "The member email and user name already exists for this account.";
        else
            text = "DocuSign: " + decoded(code->substr(0, 259));
        if (message_size == 0) {
            want = Raised{text};
        } else {
            // The buffer holds the message, cut to fit.
            refusal = text.substr(0, message_size - 1);
            want = Plain{refusal.c_str()};
        }
        break;
    }
    }
    if (!same(got, want))
        std::fprintf(stderr, "got %s\nwant %s\n", shown(got).c_str(), shown(want).c_str());
    FUZZ_CHECK(same(got, want));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const unsigned op = data[0] & 7;
    const bool want_user_name = (data[0] & 8) != 0;
    const std::size_t message_size = kMessageSizes[data[0] >> 4];
    SoapAnswer answer;
    if (data[1] < 128)
        answer.status = 200;
    else if (data[1] < 192)
        answer.status = 500;
    else
        answer.status = kStatuses[data[1] % std::size(kStatuses)];
    answer.text.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
    check_operation(op, want_user_name, message_size, answer);
    return 0;
}
