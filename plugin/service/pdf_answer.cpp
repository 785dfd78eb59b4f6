#include "service/pdf_answer.h"

#include "service/failure.h"
#include "service/soap_transport.h"

#include <algorithm>
#include <cstring>

namespace service {
namespace {

// Longest markup whose text is looked at: a tag's name and attributes, the
// body of a reference. Longer ones are skipped, not stored.
constexpr std::size_t kMarkupLimit = 256;
constexpr std::size_t kReferenceLimit = 12;

constexpr std::string_view kComment = "!--";
constexpr std::string_view kCdata = "![CDATA[";
constexpr std::string_view kElement = "PDFBytes";

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The element name a tag's text starts with, without its namespace prefix.
std::string_view local_name(std::string_view tag) {
    std::size_t end = 0;
    while (end < tag.size() && !is_space(tag[end]) && tag[end] != '/')
        ++end;
    std::string_view name = tag.substr(0, end);
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool starts_as(std::string_view markup, std::string_view what) {
    return what.substr(0, markup.size()) == markup;
}

} // namespace

PdfAnswerReader::PdfAnswerReader(platform::ByteSink& document) : m_decoder(document) {
    m_markup.reserve(kMarkupLimit);
}

void PdfAnswerReader::begin(int status) {
    m_status = status;
    m_began = true;
}

void PdfAnswerReader::write(std::string_view bytes) {
    if (m_kept.size() < kKeptBytes)
        m_kept.append(bytes.substr(0, kKeptBytes - m_kept.size()));
    // Only a good answer carries the document; an error answer is judged by
    // its first bytes alone.
    if (m_began && m_status != 200)
        return;
    scan(bytes);
}

PdfAnswerReader::Document PdfAnswerReader::document() const {
    switch (m_state) {
    case State::text:
    case State::tag:
        return Document::none;
    case State::after:
        return Document::whole;
    default:
        return Document::cut_off;
    }
}

void PdfAnswerReader::not_base64(const std::string& why) const {
    throw OperationFailed(FailureKind::refused,
                          "DocuSign's answer holds a document that is not Base64 text (" + why +
                              ").");
}

void PdfAnswerReader::decode(std::string_view text) {
    try {
        m_decoder.feed(text);
    } catch (const Base64Error& e) {
        not_base64(e.what());
    }
}

void PdfAnswerReader::end_of_element() {
    try {
        m_decoder.finish();
    } catch (const Base64Error& e) {
        not_base64(e.what());
    }
    m_state = State::after;
}

// A tag before the element has ended: the element's start tag opens the
// document's text (or, written as an empty element, is the whole document).
void PdfAnswerReader::outer_tag_ended() {
    std::string_view tag = m_markup;
    m_state = State::text;
    if (m_special || tag.empty() || tag.front() == '/' || tag.front() == '?' ||
        tag.front() == '!' || local_name(tag) != kElement)
        return;
    while (!tag.empty() && is_space(tag.back()))
        tag.remove_suffix(1);
    if (!tag.empty() && tag.back() == '/') {
        end_of_element();
        return;
    }
    m_state = State::content;
}

// One character of markup inside the element: its end tag, a CDATA section or
// a comment may stand there; an element may not.
void PdfAnswerReader::inner_markup(char c) {
    if (!m_markup.empty() && m_markup.front() == '/') {
        if (c != '>') {
            if (m_markup.size() >= kMarkupLimit)
                not_base64("an overlong end tag");
            m_markup.push_back(c);
            return;
        }
        std::string_view name = std::string_view(m_markup).substr(1);
        while (!name.empty() && is_space(name.back()))
            name.remove_suffix(1);
        if (name.find_first_of(" \t\r\n/") != std::string_view::npos ||
            local_name(name) != kElement)
            not_base64("the end tag of another element");
        end_of_element();
        return;
    }
    m_markup.push_back(c);
    if (m_markup == kComment) {
        m_state = State::comment;
        m_closers = 0;
    } else if (m_markup == kCdata) {
        m_state = State::cdata;
        m_closers = 0;
    } else if (m_markup.front() != '/' && !starts_as(m_markup, kComment) &&
               !starts_as(m_markup, kCdata)) {
        not_base64("an element inside it");
    }
}

void PdfAnswerReader::scan(std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        switch (m_state) {
        case State::after:
            return;
        case State::text: {
            const void* lt = std::memchr(p, '<', static_cast<std::size_t>(end - p));
            if (!lt)
                return;
            p = static_cast<const char*>(lt) + 1;
            m_state = State::tag;
            m_markup.clear();
            m_quote = 0;
            m_special = false;
            m_closers = 0;
            break;
        }
        case State::tag: {
            const char c = *p++;
            if (m_special) {
                // A comment ends at "-->", a CDATA section at "]]>", a
                // processing instruction at "?>".
                const char closer = m_markup.front() == '?' ? '?' : m_markup[1] == '-' ? '-' : ']';
                const int needed = closer == '?' ? 1 : 2;
                if (c == '>' && m_closers >= needed)
                    outer_tag_ended();
                else
                    m_closers = c == closer ? m_closers + 1 : 0;
                break;
            }
            if (m_quote) {
                if (c == m_quote)
                    m_quote = 0;
            } else if (c == '"' || c == '\'') {
                m_quote = c;
            } else if (c == '>') {
                outer_tag_ended();
                break;
            }
            if (m_markup.size() < kMarkupLimit)
                m_markup.push_back(c);
            if (m_markup == "?" || m_markup == kComment || m_markup == kCdata) {
                m_special = true;
                m_quote = 0;
                m_closers = 0;
            }
            break;
        }
        case State::content: {
            const std::size_t left = static_cast<std::size_t>(end - p);
            const char* lt = static_cast<const char*>(std::memchr(p, '<', left));
            const char* stop = lt ? lt : end;
            const char* amp =
                static_cast<const char*>(std::memchr(p, '&', static_cast<std::size_t>(stop - p)));
            if (amp)
                stop = amp;
            decode(std::string_view(p, static_cast<std::size_t>(stop - p)));
            p = stop;
            if (p < end) {
                m_markup.clear();
                m_state = *p == '&' ? State::reference : State::inner_tag;
                ++p;
            }
            break;
        }
        case State::reference: {
            const char c = *p++;
            if (c != ';') {
                if (m_markup.size() >= kReferenceLimit)
                    not_base64("an overlong reference");
                m_markup.push_back(c);
                break;
            }
            const std::string reference = "&" + m_markup + ";";
            const std::string character = decode_xml_text(reference);
            if (character == reference)
                not_base64("the reference " + reference);
            m_state = State::content;
            decode(character);
            break;
        }
        case State::inner_tag:
            inner_markup(*p++);
            break;
        case State::cdata: {
            if (m_closers == 0) {
                const char* bracket = static_cast<const char*>(
                    std::memchr(p, ']', static_cast<std::size_t>(end - p)));
                const char* stop = bracket ? bracket : end;
                decode(std::string_view(p, static_cast<std::size_t>(stop - p)));
                p = stop;
                if (p == end)
                    break;
            }
            const char c = *p++;
            if (c == ']') {
                ++m_closers;
            } else if (c == '>' && m_closers == 2) {
                m_state = State::content;
                m_closers = 0;
            } else {
                // The brackets were text after all, and "]" is no Base64.
                not_base64("\"]\" in a CDATA section");
            }
            if (m_closers > 2)
                not_base64("\"]\" in a CDATA section");
            break;
        }
        case State::comment: {
            const char c = *p++;
            if (c == '>' && m_closers >= 2)
                m_state = State::content;
            else
                m_closers = c == '-' ? m_closers + 1 : 0;
            break;
        }
        }
    }
}

} // namespace service
