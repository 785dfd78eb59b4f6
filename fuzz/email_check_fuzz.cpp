// Feeds arbitrary texts to the login dialogs' two e-mail checks and compares
// each verdict with a model of its rule, written in another way than the check
// itself: the basic check as a scan with states, the sign-up check as a split
// of the address into its local part and the labels of its domain.
//
// The bytes are the basic check's UTF-8 text. For the sign-up check they are
// read twice as UTF-16: each byte as one code unit (so the fuzzer reaches the
// ASCII rules quickly) and little-endian pairs as code units (so every unit,
// surrogates included, occurs).
#include "account/email_check.h"
#include "fuzz_check.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The rule: a first "@" that is not the first character; a first "." after it
// that neither follows it directly nor ends the text; no "@" from that "." on.
bool basic_model(std::string_view text) {
    enum { before_at, after_at, after_dot } state = before_at;
    std::size_t at = 0, dot = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (state == before_at && c == '@') {
            if (i == 0)
                return false;
            at = i;
            state = after_at;
        } else if (state == after_at && c == '.') {
            dot = i;
            state = after_dot;
        } else if (state == after_dot && c == '@') {
            return false;
        }
    }
    return state == after_dot && dot != at + 1 && dot + 1 != text.size();
}

bool lower(char16_t c) {
    return c >= u'a' && c <= u'z';
}
bool digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

std::vector<std::u16string> split(const std::u16string& text, char16_t at) {
    std::vector<std::u16string> parts(1);
    for (char16_t c : text) {
        if (c == at)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// The sign-up rule, with capitals first made small: exactly one "@" with a
// local part before it that is not empty and holds none of ( ) [ ] ; : < > , ";
// a domain that starts with a letter, digit or "_" and holds a "."; its first
// label (up to the first ".") is otherwise free; the labels between the first
// and the last "." hold only letters and digits (empty ones too); the last
// label is letters only and not empty.
bool sign_up_model(std::u16string_view email) {
    std::u16string text(email);
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + (u'a' - u'A'));
    const std::vector<std::u16string> halves = split(text, u'@');
    if (halves.size() != 2)
        return false;
    const std::u16string& local = halves[0];
    const std::u16string& domain = halves[1];
    if (local.empty())
        return false;
    for (char16_t c : local)
        for (char16_t bad : std::u16string_view(u"()[];:<>,\""))
            if (c == bad)
                return false;
    if (domain.empty() || !(lower(domain[0]) || digit(domain[0]) || domain[0] == u'_'))
        return false;
    const std::vector<std::u16string> labels = split(domain, u'.');
    if (labels.size() < 2)
        return false;
    for (std::size_t i = 1; i + 1 < labels.size(); ++i)
        for (char16_t c : labels[i])
            if (!lower(c) && !digit(c))
                return false;
    const std::u16string& last = labels.back();
    if (last.empty())
        return false;
    for (char16_t c : last)
        if (!lower(c))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(account::basic_email_check(text) == basic_model(text));

    const std::u16string bytes(data, data + size);
    FUZZ_CHECK(account::sign_up_email_check(bytes) == sign_up_model(bytes));
    std::u16string units(size / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    FUZZ_CHECK(account::sign_up_email_check(units) == sign_up_model(units));
    return 0;
}
