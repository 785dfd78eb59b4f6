#include "completed_document.h"

#include "pdf_section.h"
#include "pdf_text.h"
#include "private_files.h"
#include "util.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

namespace sim {
namespace {

namespace fs = std::filesystem;

// US Letter, the certificate page's size.
constexpr double kLetterWidth = 612;
constexpr double kLetterHeight = 792;
constexpr std::size_t kChunk = 1 << 20;

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

/// A page as it is shown: its crop box in user space and its rotation.
struct ShownBox {
    double x0 = 0, y0 = 0, x1 = kLetterWidth, y1 = kLetterHeight;
    int rotate = 0; ///< 0, 90, 180 or 270, clockwise

    double width() const { return rotate % 180 ? y1 - y0 : x1 - x0; }
    double height() const { return rotate % 180 ? x1 - x0 : y1 - y0; }
    /// The matrix from shown-page coordinates to user space, as "a b c d e f".
    std::string matrix() const {
        auto n = [](double v) { return pdf_number(v); };
        switch (rotate) {
        case 90:
            return "0 1 -1 0 " + n(x1) + " " + n(y0);
        case 180:
            return "-1 0 0 -1 " + n(x1) + " " + n(y1);
        case 270:
            return "0 -1 1 0 " + n(x0) + " " + n(y1);
        default:
            return "1 0 0 1 " + n(x0) + " " + n(y0);
        }
    }
};

ShownBox shown_box(QPDFPageObjectHelper& page) {
    ShownBox b;
    QPDFObjectHandle box = page.getCropBox(false, false);
    if (box.isRectangle()) {
        auto r = box.getArrayAsRectangle();
        b.x0 = std::min(r.llx, r.urx);
        b.x1 = std::max(r.llx, r.urx);
        b.y0 = std::min(r.lly, r.ury);
        b.y1 = std::max(r.lly, r.ury);
        QPDFObjectHandle media = page.getMediaBox(false);
        // What is shown is the crop box clipped to the media box.
        if (media.isRectangle()) {
            auto m = media.getArrayAsRectangle();
            b.x0 = std::max(b.x0, std::min(m.llx, m.urx));
            b.x1 = std::min(b.x1, std::max(m.llx, m.urx));
            b.y0 = std::max(b.y0, std::min(m.lly, m.ury));
            b.y1 = std::min(b.y1, std::max(m.lly, m.ury));
        }
        if (b.x1 - b.x0 < 1 || b.y1 - b.y0 < 1)
            b = ShownBox{};
    }
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (rotate.isInteger()) {
        const long long r = ((rotate.getIntValue() % 360) + 360) % 360;
        b.rotate = r % 90 == 0 ? static_cast<int>(r) : 0;
    }
    return b;
}

/// Counts the graphics states a page's content saves (q) and leaves unrestored.
class UnclosedSaves : public QPDFObjectHandle::TokenFilter {
  public:
    void handleToken(QPDFTokenizer::Token const& token) override {
        if (token.getType() != QPDFTokenizer::tt_word)
            return;
        if (token.getValue() == "q")
            ++m_depth;
        else if (token.getValue() == "Q" && m_depth > 0)
            --m_depth;
    }
    int depth() const { return m_depth; }

  private:
    int m_depth = 0;
};

int unclosed_saves(QPDFPageObjectHelper& page) {
    UnclosedSaves counter;
    try {
        page.filterContents(&counter);
    } catch (const std::exception&) {
        // Content that cannot be read is drawn as far as it goes; what it
        // leaves behind cannot be counted, and none is assumed.
        return 0;
    }
    return std::min(counter.depth(), 64);
}

/// A name for a new resource that the dictionary does not use yet.
std::string free_name(QPDFObjectHandle dict, const std::string& base) {
    std::string name = base;
    for (int i = 1; dict.isDictionary() && dict.hasKey(name); ++i)
        name = base + std::to_string(i);
    return name;
}

QPDFObjectHandle direct_copy(QPDFObjectHandle value) {
    if (value.isDictionary())
        return value.shallowCopy();
    if (value.isArray())
        return QPDFObjectHandle::newArray(value.getArrayAsVector());
    return value;
}

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string readable_time(std::int64_t when) {
    return when > 0 ? mark_date(when) : "-";
}

/// Text lines of the certificate page, each with its font and size.
struct CertificateLine {
    bool bold = false;
    double size = 10;
    std::string text;
    double gap_before = 0;
};

/// `text` broken at spaces into lines of at most `width` characters (a word
/// longer than that is cut).
std::vector<std::string> wrapped(const std::string& text, std::size_t width) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find(' ', i);
        std::string word = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
        i = end == std::string::npos ? text.size() : end + 1;
        while (word.size() > width) {
            if (!line.empty()) {
                lines.push_back(line);
                line.clear();
            }
            lines.push_back(word.substr(0, width));
            word.erase(0, width);
        }
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty() || lines.empty())
        lines.push_back(line);
    return lines;
}

std::vector<CertificateLine> certificate_lines(const CompletionFacts& f) {
    const int document_pages = f.document_pages;
    std::vector<CertificateLine> out;
    auto heading = [&](const std::string& text) { out.push_back({true, 12, text, 14}); };
    auto field = [&](const std::string& label, const std::string& value) {
        bool first = true;
        for (const auto& line : wrapped(label + ": " + value, 92)) {
            out.push_back({false, 10, first ? line : "    " + line, 0});
            first = false;
        }
    };
    out.push_back({true, 18, "Certificate Of Completion", 0});
    field("Envelope Id", upper(f.envelope_id));
    field("Subject", f.subject);
    field("Document Name", f.document_name);
    if (document_pages > 0)
        field("Document Pages", std::to_string(document_pages));
    field("Status", "Completed");
    field("Envelope Originator", f.sender_name + " (" + f.sender_email + ")");
    heading("Signer Events");
    for (const auto& s : f.signers) {
        field("Signer", s.name);
        field("Email", s.email);
        if (s.place || document_pages > 0)
            field("Signature",
                  "on page " + std::to_string(s.place ? s.place->page : document_pages));
        field("Signed", readable_time(s.signed_at));
        out.back().gap_before = 0;
        out.push_back({false, 4, "", 0});
    }
    heading("Envelope Summary Events");
    field("Envelope Sent", readable_time(f.sent));
    std::int64_t last_signed = 0;
    for (const auto& s : f.signers)
        last_signed = std::max(last_signed, s.signed_at);
    field("Signing Complete", readable_time(last_signed));
    field("Completed", readable_time(f.completed));
    return out;
}

/// The certificate page's content on a Letter page; `regular` and `bold`
/// are Helvetica resource names.
std::string certificate_operators(const CompletionFacts& f, const std::string& regular,
                                  const std::string& bold) {
    std::string ops = "q 0 g\n";
    double y = kLetterHeight - 72;
    bool first = true;
    for (const auto& line : certificate_lines(f)) {
        y -= line.gap_before + (first ? 0 : line.size * 1.35);
        first = false;
        if (y < 48)
            break; // the page is full: what remains is in the service's status answers
        if (line.text.empty())
            continue;
        ops += "BT " + (line.bold ? bold : regular) + " " + pdf_number(line.size) + " Tf 54 " +
               pdf_number(y) + " Td " + pdf_literal(win_ansi(line.text)) + " Tj ET\n";
        if (line.size >= 18) {
            y -= 10;
            ops += "0.6 G 0.8 w 54 " + pdf_number(y) + " m " + pdf_number(kLetterWidth - 54) + " " +
                   pdf_number(y) + " l S\n";
        }
    }
    return ops + "Q\n";
}

/// The stamp at the top left of a page shown `width` x `height` points.
std::string stamp_operators(const std::string& envelope_id, double height,
                            const std::string& font) {
    const double size = std::min(8.0, std::max(2.0, height / 12));
    return "q 0 g BT " + font + " " + pdf_number(size) + " Tf " + pdf_number(size * 1.25) + " " +
           pdf_number(height - size * 1.75) + " Td " +
           pdf_literal(win_ansi(envelope_stamp(envelope_id))) + " Tj ET Q\n";
}

std::string helvetica(const char* base_font) {
    return std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + base_font +
           " /Encoding /WinAnsiEncoding >>";
}

std::string random_id_string() {
    return "<" + random_hex(32) + ">";
}

/// The last "startxref" offset of a file and the form of the section there.
struct LastSection {
    std::uint64_t offset = 0;
    XrefForm form = XrefForm::table;
};

LastSection last_section(std::FILE* f, std::uint64_t size) {
    LastSection out;
    const std::uint64_t tail = std::min<std::uint64_t>(size, 4096);
    std::string buf(tail, '\0');
    if (fseeko(f, static_cast<off_t>(size - tail), SEEK_SET) != 0 ||
        std::fread(buf.data(), 1, buf.size(), f) != buf.size())
        throw std::runtime_error("cannot read the end of the original");
    const auto at = buf.rfind("startxref");
    if (at == std::string::npos)
        return out;
    std::size_t i = at + 9;
    while (i < buf.size() && std::isspace(static_cast<unsigned char>(buf[i])))
        ++i;
    std::uint64_t value = 0;
    bool digits = false;
    while (i < buf.size() && std::isdigit(static_cast<unsigned char>(buf[i]))) {
        value = value * 10 + static_cast<std::uint64_t>(buf[i] - '0');
        digits = true;
        ++i;
    }
    if (!digits || value >= size)
        return out;
    out.offset = value;
    char head[32] = {};
    if (fseeko(f, static_cast<off_t>(value), SEEK_SET) == 0) {
        const std::size_t n = std::fread(head, 1, sizeof head - 1, f);
        std::string_view h(head, n);
        const auto start = h.find_first_not_of(" \t\r\n\f");
        out.form = start != std::string_view::npos && h.substr(start, 4) == "xref"
                       ? XrefForm::table
                       : XrefForm::stream;
    }
    return out;
}

std::string seal_reason(const CompletionFacts& f) {
    return "Envelope " + upper(f.envelope_id) + " completed";
}

/// A field name no field of `fields` has: a document sealed before keeps
/// its own seal as a field of its own.
std::string free_field_name(QPDFObjectHandle fields, const std::string& base) {
    std::string name = base;
    for (int n = 2;; ++n) {
        bool taken = false;
        if (fields.isArray())
            for (auto& f : fields.getArrayAsVector())
                if (f.isDictionary() && f.getKey("/T").isString() &&
                    f.getKey("/T").getUTF8Value() == name)
                    taken = true;
        if (!taken)
            return name;
        name = base + " " + std::to_string(n);
    }
}

/// The signature field (merged with its invisible widget) of a seal.
QPDFObjectHandle seal_field(QPDF& pdf, QPDFObjectHandle page, QPDFObjectHandle signature,
                            const std::string& name) {
    QPDFObjectHandle field = QPDFObjectHandle::newDictionary();
    field.replaceKey("/Type", QPDFObjectHandle::newName("/Annot"));
    field.replaceKey("/Subtype", QPDFObjectHandle::newName("/Widget"));
    field.replaceKey("/FT", QPDFObjectHandle::newName("/Sig"));
    field.replaceKey("/T", QPDFObjectHandle::newUnicodeString(name));
    field.replaceKey("/V", signature);
    field.replaceKey("/Rect", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, 0, 0)));
    field.replaceKey("/F", QPDFObjectHandle::newInteger(132)); // print, locked
    field.replaceKey("/P", page);
    return pdf.makeIndirectObject(field);
}

/// Writes the sealed file: `prefix_size` bytes from `source` (the original,
/// or nothing), then the section.
void write_file(const std::string& out_file, std::FILE* source, std::uint64_t prefix_size,
                const std::string& header, PdfSection& section, std::size_t slot_at,
                const SignatureSlot& slot, const SealingIdentity& identity) {
    File out(open_private_file(out_file));
    PrefixSource prefix = [&](const std::function<void(const char*, std::size_t)>& sink) {
        if (!source) {
            sink(header.data(), header.size());
            return;
        }
        if (fseeko(source, 0, SEEK_SET) != 0)
            throw std::runtime_error("cannot read the original");
        std::string buf(kChunk, '\0');
        std::uint64_t left = prefix_size;
        while (left) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
            const std::size_t n = std::fread(buf.data(), 1, want, source);
            if (n == 0)
                break;
            sink(buf.data(), n);
            left -= n;
        }
    };
    write_sealed(out.get(), prefix_size, prefix, std::move(section.text()), slot_at, slot,
                 identity);
    if (std::fclose(out.release()) != 0)
        throw std::runtime_error("cannot write " + out_file);
}

} // namespace

std::string envelope_stamp(const std::string& envelope_id) {
    return "DocuSign Envelope ID: " + upper(envelope_id);
}

int make_completed_document(const std::string& original_file, const std::string& out_file,
                            const CompletionFacts& facts, CompletedForm form,
                            const SealingIdentity& identity) {
    File source(std::fopen(original_file.c_str(), "rb"));
    if (!source)
        throw std::runtime_error("cannot read " + original_file);
    const std::uint64_t size = fs::file_size(original_file);

    QPDF pdf;
    pdf.setSuppressWarnings(true);
    try {
        pdf.processFile(original_file.c_str());
    } catch (const std::exception& e) {
        throw PdfError(std::string("the document cannot be read: ") + e.what());
    }
    if (pdf.isEncrypted())
        throw PdfError("an encrypted document cannot be completed");
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    if (pages.empty())
        throw PdfError("the document has no pages");
    const LastSection last = last_section(source.get(), size);

    // Every object number comes from qpdf, so references between the new
    // objects and the changed ones agree.
    // A placeholder that is not null: qpdf leaves out dictionary entries that
    // refer to null. Each placeholder's body is written below, not unparsed.
    auto reserve = [&] { return pdf.makeIndirectObject(QPDFObjectHandle::newDictionary()); };
    QPDFObjectHandle font = reserve();
    QPDFObjectHandle open_state = reserve(); // "q" ahead of each changed page's content
    struct Written {
        QPDFObjectHandle handle;
        std::string body;
        bool stream;
    };
    std::vector<Written> streams;
    std::vector<QPDFObjectHandle> changed;

    const int count = static_cast<int>(pages.size());
    QPDFObjectHandle seal_page;
    for (int i = 0; i < count; ++i) {
        QPDFPageObjectHelper& page = pages[static_cast<std::size_t>(i)];
        const ShownBox box = shown_box(page);
        QPDFObjectHandle resources = direct_copy(page.getAttribute("/Resources", false));
        if (!resources.isDictionary())
            resources = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle fonts = direct_copy(resources.getKey("/Font"));
        if (!fonts.isDictionary())
            fonts = QPDFObjectHandle::newDictionary();
        const std::string font_name = free_name(fonts, "/QvHelvetica");

        std::string ops;
        if (facts.stamp_envelope_id)
            ops += stamp_operators(facts.envelope_id, box.height(), font_name);
        int stacked = 0;
        for (const auto& signer : facts.signers) {
            const bool here = signer.place ? signer.place->page == i + 1 : i == count - 1;
            if (!here)
                continue;
            if (signer.place && (signer.place->page < 1 || signer.place->page > count))
                continue;
            const MarkBox mark =
                mark_box(box.width(), box.height(), signer.place, signer.place ? 0 : stacked++);
            ops += mark_operators(signer.name, mark_date(signer.signed_at), mark, font_name);
            if (!seal_page.isInitialized())
                seal_page = page.getObjectHandle();
        }
        if (ops.empty())
            continue;

        QPDFObjectHandle object = page.getObjectHandle();
        const int unclosed = unclosed_saves(page);
        std::string tail = "\n";
        for (int k = 0; k < unclosed; ++k)
            tail += "Q\n";
        tail += "Q\nq " + box.matrix() + " cm\n" + ops + "Q\n";
        QPDFObjectHandle tail_stream = reserve();
        streams.push_back({tail_stream, tail, true});

        QPDFObjectHandle contents = QPDFObjectHandle::newArray();
        contents.appendItem(open_state);
        QPDFObjectHandle old = object.getKey("/Contents");
        if (old.isArray())
            for (auto& item : old.getArrayAsVector())
                contents.appendItem(item);
        else if (old.isStream())
            contents.appendItem(old);
        contents.appendItem(tail_stream);
        fonts.replaceKey(font_name, font);
        resources.replaceKey("/Font", fonts);
        object.replaceKey("/Contents", contents);
        object.replaceKey("/Resources", resources);
        changed.push_back(object);
    }
    if (!seal_page.isInitialized())
        seal_page = pages.back().getObjectHandle();

    QPDFObjectHandle root = pdf.getRoot();
    if (form == CompletedForm::with_certificate) {
        QPDFObjectHandle bold = reserve();
        QPDFObjectHandle cert_content = reserve();
        streams.push_back({bold, helvetica("Helvetica-Bold"), false});
        CompletionFacts told = facts;
        told.document_pages = count;
        std::string ops = certificate_operators(told, "/F1", "/F2");
        if (facts.stamp_envelope_id)
            ops += stamp_operators(facts.envelope_id, kLetterHeight, "/F1");
        streams.push_back({cert_content, ops, true});
        QPDFObjectHandle tree = root.getKey("/Pages");
        QPDFObjectHandle cert = QPDFObjectHandle::newDictionary();
        cert.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        cert.replaceKey("/Parent", tree);
        cert.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(
                                         0, 0, kLetterWidth, kLetterHeight)));
        QPDFObjectHandle cert_fonts = QPDFObjectHandle::newDictionary();
        cert_fonts.replaceKey("/F1", font);
        cert_fonts.replaceKey("/F2", bold);
        QPDFObjectHandle cert_resources = QPDFObjectHandle::newDictionary();
        cert_resources.replaceKey("/Font", cert_fonts);
        cert.replaceKey("/Resources", cert_resources);
        cert.replaceKey("/Contents", cert_content);
        cert = pdf.makeIndirectObject(cert);
        QPDFObjectHandle kids = direct_copy(tree.getKey("/Kids"));
        if (!kids.isArray())
            kids = QPDFObjectHandle::newArray();
        kids.appendItem(cert);
        QPDFObjectHandle old_count = tree.getKey("/Count");
        const long long pages_before = old_count.isInteger() ? old_count.getIntValue() : count;
        tree.replaceKey("/Kids", kids);
        tree.replaceKey("/Count", QPDFObjectHandle::newInteger(pages_before + 1));
        changed.push_back(tree);
        changed.push_back(cert);
    }

    // The seal: a signature field on the page of the first mark, listed in
    // the form of a new version of the catalog.
    QPDFObjectHandle signature = reserve();
    QPDFObjectHandle acro_form = direct_copy(root.getKey("/AcroForm"));
    if (!acro_form.isDictionary())
        acro_form = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle fields = direct_copy(acro_form.getKey("/Fields"));
    if (!fields.isArray())
        fields = QPDFObjectHandle::newArray();
    QPDFObjectHandle field =
        seal_field(pdf, seal_page, signature, free_field_name(fields, "DocuSign Seal"));
    QPDFObjectHandle annots = direct_copy(seal_page.getKey("/Annots"));
    if (!annots.isArray())
        annots = QPDFObjectHandle::newArray();
    annots.appendItem(field);
    seal_page.replaceKey("/Annots", annots);
    if (std::find_if(changed.begin(), changed.end(), [&](QPDFObjectHandle& h) {
            return h.getObjGen() == seal_page.getObjGen();
        }) == changed.end())
        changed.push_back(seal_page);
    fields.appendItem(field);
    acro_form.replaceKey("/Fields", fields);
    acro_form.replaceKey("/SigFlags", QPDFObjectHandle::newInteger(3));
    root.replaceKey("/AcroForm", acro_form);
    changed.push_back(root);
    changed.push_back(field);

    int highest = 0;
    for (const auto& [og, entry] : pdf.getXRefTable())
        highest = std::max(highest, og.getObj());
    highest = std::max(highest, static_cast<int>(pdf.getObjectCount()));
    QPDFObjectHandle trailer = pdf.getTrailer();
    if (trailer.getKey("/Size").isInteger())
        highest = std::max(highest, trailer.getKey("/Size").getIntValueAsInt() - 1);
    PdfSection section(size, highest + 1);

    section.add(font.getObjectID(), 0, helvetica("Helvetica"));
    section.add_stream(open_state.getObjectID(), "", "q\n");
    for (const auto& s : streams) {
        if (s.stream)
            section.add_stream(s.handle.getObjectID(), "", s.body);
        else
            section.add(s.handle.getObjectID(), 0, s.body);
    }
    for (QPDFObjectHandle& object : changed)
        section.add(object.getObjectID(), object.getGeneration(), object.unparseResolved());
    const SignatureSlot slot = signature_dictionary(
        identity.name(), seal_reason(facts), facts.completed ? facts.completed : now_seconds());
    const std::size_t slot_at = section.add(signature.getObjectID(), 0, slot.body);

    std::string trailer_entries = "/Root " + root.unparse();
    if (trailer.getKey("/Info").isIndirect())
        trailer_entries += " /Info " + trailer.getKey("/Info").unparse();
    QPDFObjectHandle id = trailer.getKey("/ID");
    const std::string first_id =
        id.isArray() && id.getArrayNItems() == 2 && id.getArrayItem(0).isString()
            ? id.getArrayItem(0).unparse()
            : random_id_string();
    trailer_entries += " /ID [" + first_id + " " + random_id_string() + "]";
    section.finish(last.form, trailer_entries, last.offset);
    write_file(out_file, source.get(), size, "", section, slot_at, slot, identity);
    return count;
}

void make_certificate_document(const std::string& out_file, const CompletionFacts& facts,
                               const SealingIdentity& identity) {
    const std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    PdfSection section(header.size(), 1);
    const int catalog = section.reserve(), tree = section.reserve(), page = section.reserve(),
              content = section.reserve(), regular = section.reserve(), bold = section.reserve(),
              field = section.reserve(), signature = section.reserve();
    section.add(catalog, 0,
                "<< /Type /Catalog /Pages " + pdf_ref(tree) + " /AcroForm << /Fields [" +
                    pdf_ref(field) + "] /SigFlags 3 >> >>");
    section.add(tree, 0, "<< /Type /Pages /Kids [" + pdf_ref(page) + "] /Count 1 >>");
    section.add(page, 0,
                "<< /Type /Page /Parent " + pdf_ref(tree) +
                    " /MediaBox [0 0 612 792] /Resources "
                    "<< /Font << /F1 " +
                    pdf_ref(regular) + " /F2 " + pdf_ref(bold) + " >> >> /Contents " +
                    pdf_ref(content) + " /Annots [" + pdf_ref(field) + "] >>");
    std::string ops = certificate_operators(facts, "/F1", "/F2");
    if (facts.stamp_envelope_id)
        ops += stamp_operators(facts.envelope_id, kLetterHeight, "/F1");
    section.add_stream(content, "", ops);
    section.add(regular, 0, helvetica("Helvetica"));
    section.add(bold, 0, helvetica("Helvetica-Bold"));
    section.add(field, 0,
                "<< /Type /Annot /Subtype /Widget /FT /Sig /T " + pdf_text_string("DocuSign Seal") +
                    " /V " + pdf_ref(signature) + " /Rect [0 0 0 0] /F 132 /P " + pdf_ref(page) +
                    " >>");
    const SignatureSlot slot = signature_dictionary(
        identity.name(), seal_reason(facts), facts.completed ? facts.completed : now_seconds());
    const std::size_t slot_at = section.add(signature, 0, slot.body);
    const std::string id = random_id_string();
    section.finish(XrefForm::table, "/Root " + pdf_ref(catalog) + " /ID [" + id + " " + id + "]",
                   std::nullopt);
    write_file(out_file, nullptr, header.size(), header, section, slot_at, slot, identity);
}

} // namespace sim
