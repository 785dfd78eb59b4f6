// The answer of RequestPDF and RequestPDFWithCert read as it streams in: the
// document's Base64 text, the PDFBytes element, is found by a small incremental
// scan of the XML and decoded into a sink piece by piece, so neither the answer
// nor the document is ever held whole. Everything before the document is kept
// only up to the first kKeptBytes of the answer, which is all an error answer
// needs for its reason.
#pragma once

#include "platform/http.h"
#include "service/base64_stream.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace service {

class PdfAnswerReader final : public platform::AnswerSink {
  public:
    /// Bytes of the answer kept for its error reason.
    static constexpr std::size_t kKeptBytes = 6000;

    /// What the answer held, once it is complete.
    enum class Document {
        none,    ///< no PDFBytes element (or the status was not 200)
        cut_off, ///< the answer ended inside the element
        whole,   ///< the element ended; its bytes are all in the sink
    };

    /// The decoded document goes to `document`.
    explicit PdfAnswerReader(platform::ByteSink& document);

    void begin(int status) override;
    /// Throws OperationFailed{refused} when the element holds something that
    /// is not Base64 text; what the document sink throws passes through.
    void write(std::string_view bytes) override;

    int status() const { return m_status; }
    /// The first kKeptBytes of the answer.
    const std::string& kept() const { return m_kept; }
    Document document() const;
    /// Bytes decoded into the sink.
    std::uint64_t document_bytes() const { return m_decoder.decoded_bytes(); }

  private:
    enum class State {
        text,      ///< between tags, before the element
        tag,       ///< inside a tag (or declaration, comment...) before the element
        content,   ///< the element's text
        reference, ///< an entity or character reference in the element's text
        inner_tag, ///< markup inside the element: its end tag, CDATA or a comment
        cdata,     ///< a CDATA section inside the element
        comment,   ///< a comment inside the element
        after,     ///< the element has ended; the rest is not looked at
    };

    void scan(std::string_view bytes);
    void outer_tag_ended();
    void inner_markup(char c);
    void decode(std::string_view text);
    void end_of_element();
    [[noreturn]] void not_base64(const std::string& why) const;

    Base64StreamDecoder m_decoder;
    int m_status = 0;
    bool m_began = false;
    std::string m_kept;
    State m_state = State::text;
    std::string m_markup;   ///< the tag or reference being read (bounded)
    char m_quote = 0;       ///< the quote a tag's attribute value is in
    bool m_special = false; ///< the outer markup is a comment, CDATA or declaration
    int m_closers = 0;      ///< "]" or "-" just seen in a CDATA section or comment
};

} // namespace service
