// Feeds arbitrary answers to the readers of the completed-document operations.
//  - RequestPDF's streaming reader gives the same outcome (what it decoded,
//    whether it found the element, whether and how it refused) however the
//    answer is cut into pieces; and for an answer an XML parser reads, with no
//    declarations, it decodes exactly the Base64 text of the first PDFBytes
//    element, as OpenSSL decodes it.
//  - The Base64 decoder accepts a text exactly when it is Base64 with white
//    space, and then gives OpenSSL's bytes.
//  - RequestStatusEx's reader, for any status and text, returns or refuses.
#include "fuzz_check.h"
#include "service/answers.h"
#include "service/base64_stream.h"
#include "service/failure.h"
#include "service/pdf_answer.h"

#include <cstdint>
#include <cstring>
#include <openssl/evp.h>
#include <pugixml.hpp>
#include <string>
#include <vector>

namespace {

using namespace service;

class Collect : public platform::ByteSink {
  public:
    void write(std::string_view bytes) override { text.append(bytes); }
    std::string text;
};

struct Outcome {
    PdfAnswerReader::Document found = PdfAnswerReader::Document::none;
    std::string decoded;
    bool refused = false;
    bool operator==(const Outcome&) const = default;
};

Outcome read_in_pieces(std::string_view answer, const std::vector<std::size_t>& cuts) {
    Collect out;
    PdfAnswerReader reader(out);
    reader.begin(200);
    Outcome o;
    try {
        std::size_t at = 0;
        for (std::size_t cut : cuts) {
            cut = std::min(std::max(cut, at), answer.size());
            reader.write(answer.substr(at, cut - at));
            at = cut;
        }
        reader.write(answer.substr(at));
        o.found = reader.document();
    } catch (const OperationFailed& e) {
        FUZZ_CHECK(e.failure().kind == FailureKind::refused);
        o.refused = true;
    }
    o.decoded = out.text;
    return o;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// OpenSSL's decoding of a Base64 text with its white space taken out and its
// missing padding added; false when OpenSSL refuses it.
bool openssl_decode(std::string_view text, std::string& out) {
    std::string plain;
    for (char c : text)
        if (!is_space(c))
            plain.push_back(c);
    while (plain.size() % 4 != 0)
        plain.push_back('=');
    std::size_t padding = 0;
    while (padding < plain.size() && plain[plain.size() - 1 - padding] == '=')
        ++padding;
    out.assign(plain.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(plain.data()),
                                  static_cast<int>(plain.size()));
    if (n < 0 || static_cast<std::size_t>(n) < padding)
        return false;
    out.resize(static_cast<std::size_t>(n) - padding); // each "=" stands for one byte less
    return true;
}

// A declaration ("<!DOCTYPE", "<!ENTITY"...): markup other than comments and
// CDATA sections that starts with "<!".
bool has_declaration(std::string_view answer) {
    for (std::size_t at = answer.find("<!"); at != std::string_view::npos;
         at = answer.find("<!", at + 2)) {
        const std::string_view rest = answer.substr(at + 2);
        if (!rest.starts_with("--") && !rest.starts_with("[CDATA["))
            return true;
    }
    return false;
}

bool local_name_is(const pugi::xml_node& node, std::string_view name) {
    std::string_view full = node.name();
    const std::size_t colon = full.rfind(':');
    return (colon == std::string_view::npos ? full : full.substr(colon + 1)) == name;
}

void check_base64(std::string_view text) {
    Collect out;
    Base64StreamDecoder decoder(out);
    bool accepted = true;
    try {
        decoder.feed(text);
        decoder.finish();
    } catch (const Base64Error&) {
        accepted = false;
    }
    // The decoder's alphabet and padding rules, written out plainly.
    std::string plain;
    bool form = true;
    for (char c : text) {
        if (is_space(c))
            continue;
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!letter && c != '=')
            form = false;
        plain.push_back(c);
    }
    const std::size_t first_pad = plain.find('=');
    if (first_pad != std::string::npos) {
        const std::size_t pads = plain.size() - first_pad;
        form = form && plain.find_first_not_of('=', first_pad) == std::string::npos &&
               first_pad % 4 >= 2 && first_pad % 4 + pads <= 4;
    } else {
        form = form && plain.size() % 4 != 1;
    }
    FUZZ_CHECK(accepted == form);
    if (accepted) {
        std::string expected;
        FUZZ_CHECK(openssl_decode(text, expected));
        FUZZ_CHECK(out.text == expected);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const std::string answer(reinterpret_cast<const char*>(data) + 3, size - 3);
    check_base64(answer);

    const Outcome whole = read_in_pieces(answer, {});
    std::vector<std::size_t> cuts;
    const std::size_t step = data[0] % 7 + 1;
    for (std::size_t at = data[1]; at < answer.size(); at += step)
        cuts.push_back(at);
    FUZZ_CHECK(read_in_pieces(answer, cuts) == whole);
    FUZZ_CHECK(read_in_pieces(answer, {static_cast<std::size_t>(data[2]) * answer.size() / 255}) ==
               whole);

    // Against an XML parser, for answers without declarations (whose internal
    // subsets a streaming scan does not read) and without zero bytes (where
    // the parser stops reading).
    if (!has_declaration(answer) && answer.find('\0') == std::string::npos) {
        pugi::xml_document document;
        if (document.load_buffer(answer.data(), answer.size(),
                                 pugi::parse_default | pugi::parse_pi | pugi::parse_comments,
                                 pugi::encoding_utf8)) {
            pugi::xml_node element = document.find_node([](const pugi::xml_node& node) {
                return node.type() == pugi::node_element && local_name_is(node, "PDFBytes");
            });
            if (!element) {
                FUZZ_CHECK(!whole.refused && whole.found == PdfAnswerReader::Document::none);
            } else {
                std::string text;
                bool markup_inside = false;
                for (pugi::xml_node child = element.first_child(); child;
                     child = child.next_sibling()) {
                    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
                        text += child.value();
                    else if (child.type() == pugi::node_element || child.type() == pugi::node_pi)
                        markup_inside = true;
                }
                std::string expected;
                Collect probe;
                Base64StreamDecoder decoder(probe);
                bool base64 = true;
                try {
                    decoder.feed(text);
                    decoder.finish();
                } catch (const Base64Error&) {
                    base64 = false;
                }
                if (markup_inside || !base64) {
                    FUZZ_CHECK(whole.refused);
                } else {
                    FUZZ_CHECK(!whole.refused);
                    FUZZ_CHECK(whole.found == PdfAnswerReader::Document::whole);
                    FUZZ_CHECK(openssl_decode(text, expected));
                    FUZZ_CHECK(whole.decoded == expected);
                }
            }
        }
    }

    // RequestStatusEx: a value or a refusal, nothing else.
    for (const int status : {200, 500}) {
        try {
            const EnvelopeStatus s = read_request_status_ex_answer({status, answer});
            FUZZ_CHECK(status == 200);
            (void)s;
        } catch (const OperationFailed& e) {
            FUZZ_CHECK(e.failure().kind == FailureKind::refused);
            FUZZ_CHECK(!e.failure().reason.empty());
        }
    }
    return 0;
}
