// The local service's PDF work without a server: page images of pages and
// images of every size, the completed document of unusual originals (rotated
// and cropped pages, content that leaves its graphics state changed, names
// that need escaping) checked with poppler's tools, and answers whose
// document bytes are encoded as they are sent.
#include "completed_document.h"
#include "pdf_pages.h"
#include "signature_mark.h"
#include "signing_flow.h"
#include "soap_service.h"
#include "tls_material.h"
#include "util.h"

#include <cairo.h>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace qv_test {
namespace {

// Pixels are stored row after row without gaps, so pixel (x, y) is at y * width + x. An image that
// could not be decoded keeps width and height 0 and has no pixels.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels; ///< ARGB

    /// The darkest grey level (0 black, 255 white) in a box of the image,
    /// given in fractions of its width and height.
    int darkest(double x0, double y0, double x1, double y1) const {
        // A box that covers no whole pixel leaves this at 255, so an empty image reads as blank
        // white.
        int least = 255;
        // Fractions are cut down to whole pixels and the end is exclusive. With a height of 792,
        // the range 0 to 0.03 covers rows 0 to 22, and an end of 1 stops just inside the image.
        for (int y = static_cast<int>(y0 * height); y < static_cast<int>(y1 * height); ++y)
            for (int x = static_cast<int>(x0 * width); x < static_cast<int>(x1 * width); ++x) {
                const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
                // The plain mean of red, green and blue, with the alpha byte ignored: pure red
                // gives 255 / 3 = 85.
                const int grey = ((p >> 16 & 255) + (p >> 8 & 255) + (p & 255)) / 3;
                least = std::min(least, grey);
            }
        return least;
    }
};

// Cairo calls this repeatedly while it decodes. The closure is a view of the bytes not read yet,
// and removing what was copied is what keeps the position between calls.
cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
    auto* text = static_cast<std::string_view*>(closure);
    // Cairo expects exactly `length` bytes, so a short rest is an error and not a partial read. A
    // cut-off PNG therefore fails to decode.
    if (text->size() < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, text->data(), length);
    text->remove_prefix(length);
    return CAIRO_STATUS_SUCCESS;
}

// Returns a 0 x 0 image on failure instead of throwing, so callers check the size before they rely
// on the content.
Image decode_png(const std::string& png) {
    std::string_view rest = png;
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read_png, &rest);
    Image image;
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
        image.width = cairo_image_surface_get_width(s);
        image.height = cairo_image_surface_get_height(s);
        // Cairo may pad its rows, so a row starts at y * stride bytes, not at y * 4 * width. The
        // copy drops that padding.
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                image.pixels.push_back(
                    *reinterpret_cast<const std::uint32_t*>(data + y * stride + 4 * x));
    }
    // Cairo hands back an error surface, not null, when decoding fails, so this call is right on
    // both paths.
    cairo_surface_destroy(s);
    return image;
}

/// A one-page PDF whose page shows one grey-scale image of `w` x `h` black
/// pixels over the whole page of `page_w` x `page_h` points.
std::string image_pdf(int w, int h, double page_w, double page_h) {
    // A zero byte is a black sample in 8-bit DeviceGray. As the data holds nothing but zeros, it
    // cannot contain an `EI` that would end the inline image early.
    const std::string pixels(static_cast<std::size_t>(w) * h, '\0');
    TestPage page;
    page.width = page_w;
    page.height = page_h;
    // An image fills the unit square of PDF space, so the matrix scales that square to the page's
    // width and height whatever the pixel counts are.
    page.content = "q " + std::to_string(page_w) + " 0 0 " + std::to_string(page_h) +
                   " 0 0 cm BI /W " + std::to_string(w) + " /H " + std::to_string(h) +
                   " /CS /G /BPC 8 ID " + pixels + " EI Q";
    return test_pdf({page});
}

// --- page images ------------------------------------------------------------

struct PageImageCase {
    // Becomes part of the test's name, so it must be unique in the suite and made of letters and
    // digits.
    const char* name;
    // The image's size is in pixels and the page's in points. They are independent, so a case can
    // pair a huge image with an ordinary page.
    int image_w, image_h;
    double page_w, page_h;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures.
// Without it the struct would be shown as raw bytes.
void PrintTo(const PageImageCase& c, std::ostream* os) {
    *os << c.name;
}

class SimPageImages : public ::testing::TestWithParam<PageImageCase> {};

TEST_P(SimPageImages, AreDrawnAtABoundedSizeWithTheirContent) {
    const PageImageCase& c = GetParam();
    TempFolder dir;
    const std::string file =
        dir.write("page.pdf", image_pdf(c.image_w, c.image_h, c.page_w, c.page_h));
    const auto png = sim::render_pdf_page_png(file, 1);
    ASSERT_TRUE(png);
    const Image image = decode_png(*png);
    // Stops here when nothing could be decoded, since the ratio below divides by the height.
    ASSERT_GT(image.width, 0);
    // The longer side is the bounded one. HugePage, 14400 points a side, must be drawn at no more
    // than 1600 / 14400 = 1/9 pixel per point.
    EXPECT_LE(std::max(image.width, image.height), 1600);
    // Sides are whole pixels, so the ratio can only be near the page's own, such as 612 / 792 =
    // 0.773 for LetterPage.
    EXPECT_NEAR(double(image.width) / image.height, c.page_w / c.page_h, 0.02);
    // The image covers the whole page, so its middle must be nearly black. A page drawn without
    // its image would read 255 there.
    EXPECT_LT(image.darkest(0.4, 0.4, 0.6, 0.6), 64) << "the page's image is not drawn";
}

// Image height, page size and page shape are varied separately. The 40000 rows of the tall image
// exceed the 32767 a cairo image surface can have, while its page stays an ordinary 612 x 792.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimPageImages,
    ::testing::Values(PageImageCase{"LetterPage", 100, 100, 612, 792},
                      // Taller than a cairo surface can be: the large documents' case.
                      PageImageCase{"ImageTallerThanCairoAllows", 2, 40000, 612, 792},
                      PageImageCase{"HugePage", 100, 100, 14400, 14400},
                      PageImageCase{"TallNarrowPage", 10, 100, 100, 5000},
                      PageImageCase{"TinyPage", 4, 4, 20, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the completed document of unusual originals ------------------------

class SimMadeDocument : public ::testing::Test {
  protected:
    // Runs before each test with a folder of its own, so keys and documents are not shared between
    // tests. The TLS material is made first, in the same keys folder from which the identity is
    // then given ca.pem.
    void SetUp() override {
        const std::string keys = (dir.path / "keys").string();
        sim::ensure_tls_material(keys, {});
        const sim::SealFiles seal = sim::ensure_sealing_material(keys);
        identity =
            std::make_unique<sim::SealingIdentity>(seal.key_file, seal.cert_file, keys + "/ca.pem");
        // Default facts for tests that do not care about them. A test may change `facts` until it
        // calls complete(), which reads them at that moment.
        facts.envelope_id = "0a1b2c3d-4e5f-4a6b-a7c8-9d0e1f2a3b4c";
        facts.subject = "Please sign";
        facts.document_name = "Quarvel PDF";
        facts.sender_name = "Demo Signer";
        facts.sender_email = "demo@quarvel.example";
        facts.sent = 1714557600;
        facts.completed = 1714558000;
        facts.signers.push_back({"Demo Signer", "demo@quarvel.example", 1714558000, {}});
    }

    /// The completed form of `original`, written to the folder.
    std::string complete(const std::string& original, sim::CompletedForm form) {
        // Each call writes the same two file names, so a test must read an earlier result before
        // it calls this again.
        const std::string in = dir.write("original.pdf", original);
        const std::string out = (dir.path / "completed.pdf").string();
        sim::make_completed_document(in, out, facts, form, *identity);
        return out;
    }

    /// Page `page` as pdftoppm draws it (crop box, rotation), decoded.
    Image drawn(const std::string& file, int page) {
        const std::string n = std::to_string(page);
        const std::string prefix = (dir.path / "drawn").string();
        // At 72 dots per inch one pixel is one point. With -singlefile the output is exactly the
        // prefix plus .png, without a page number, which is the name opened below.
        run_command("pdftoppm -q -cropbox -png -singlefile -r 72 -f " + n + " -l " + n + " '" +
                    file + "' '" + prefix + "'");
        std::FILE* f = std::fopen((prefix + ".png").c_str(), "rb");
        std::string png;
        char buf[65536];
        // A missing file skips the loop and leaves `png` empty, which decode_png turns into a 0 x
        // 0 image.
        while (f && !std::feof(f))
            png.append(buf, std::fread(buf, 1, sizeof buf, f));
        if (f)
            std::fclose(f);
        return decode_png(png);
    }

    // Declared before the identity and so destroyed after it.
    TempFolder dir;
    // A pointer because the identity can be built only in SetUp, once its key files exist.
    std::unique_ptr<sim::SealingIdentity> identity;
    sim::CompletionFacts facts;
};

struct ShownCase {
    const char* name;
    int rotate;
    // Left, bottom, right and top in unrotated page space. {50, 60, 560, 740} is 510 x 680 points
    // and, turned by 90 degrees, is shown as 680 x 510.
    std::optional<std::vector<double>> crop;
    std::string content;
};

void PrintTo(const ShownCase& c, std::ostream* os) {
    *os << c.name;
}

// The fixture already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class SimStampPosition : public SimMadeDocument, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(SimStampPosition, StampIsTopLeftAndMarkBottomRightOfThePageAsShown) {
    const ShownCase& c = GetParam();
    TestPage page;
    page.rotate = c.rotate;
    page.crop = c.crop;
    page.content = c.content;
    const std::string original = dir.write("before.pdf", test_pdf({page}));
    // Decoded into memory at once, because the next drawn() call writes to the same PNG name.
    const Image before = drawn(original, 1);
    const std::string file = complete(test_pdf({page}), sim::CompletedForm::combined);
    const Image after = drawn(file, 1);
    // Completing must leave crop box and rotation alone, or the shown page would change size.
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.height, before.height);
    // Top left: the stamp; bottom right: the mark; the other corners stay blank.
    EXPECT_EQ(before.darkest(0, 0, 0.3, 0.03), 255);
    // Boxes are fractions of the page as shown, so the same numbers serve every rotation and crop.
    EXPECT_LT(after.darkest(0, 0, 0.3, 0.03), 128) << "no stamp at the top left";
    EXPECT_LT(after.darkest(0.6, 0.85, 1, 1), 128) << "no mark at the bottom right";
    // No ink at all is allowed here, so a stamp or mark placed without regard to the rotation
    // shows up in these corners.
    EXPECT_EQ(after.darkest(0.7, 0, 1, 0.05), 255) << "ink at the top right";
    EXPECT_EQ(after.darkest(0, 0.9, 0.3, 1), 255) << "ink at the bottom left";
    EXPECT_NE(pdfsig(file).find("Signature is Valid."), std::string::npos);
}

// In the last case two `q` are never closed and a matrix stays active. A stamp meant for (50, 700)
// would land at (300 + 5, 300 + 70) = (305, 370), a tenth of its size, unless the state is
// restored first.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimStampPosition,
    ::testing::Values(ShownCase{"Upright", 0, std::nullopt, ""},
                      ShownCase{"Rotated90Cropped", 90, std::vector<double>{50, 60, 560, 740}, ""},
                      ShownCase{"Rotated180", 180, std::nullopt, ""},
                      ShownCase{"Rotated270Cropped", 270, std::vector<double>{20, 30, 600, 700},
                                ""},
                      // Content that leaves a scaled, unrestored graphics state behind.
                      ShownCase{"ContentLeavesItsStateChanged", 0, std::nullopt,
                                "q 0.1 0 0 0.1 300 300 cm q 1 0 0 rg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimMadeDocument, NamesThatNeedEscapingKeepTheContentAndTheSealSound) {
    // Parentheses and backslash delimit and escape PDF literal strings. The doubled backslash is
    // C++ notation for a single one.
    facts.subject = "Contract (draft) \\ final";
    // The first name mixes those characters with a non-ASCII letter. The second is Cyrillic with
    // combining accents, and the test looks for that signer by e-mail address.
    facts.signers = {{"Anne (O'Brien) \\ Müller", "anne@quarvel.example", 1714558000, {}},
                     {"Ива́н Петро́в", "ivan@quarvel.example", 1714558001, {}}};
    const std::string file = complete(test_pdf({TestPage{}}), sim::CompletedForm::with_certificate);
    EXPECT_NE(pdfsig(file).find("Signature is Valid."), std::string::npos);
    // The original has one page, so the certificate follows as page 2.
    const std::string certificate = page_text(file, 2);
    EXPECT_NE(certificate.find("Anne (O'Brien) \\ Müller"), std::string::npos) << certificate;
    EXPECT_NE(certificate.find("Contract (draft) \\ final"), std::string::npos) << certificate;
    EXPECT_NE(certificate.find("ivan@quarvel.example"), std::string::npos) << certificate;
    // Both marks are on the last page, the second above the first.
    const std::string page = page_text(file, 1);
    EXPECT_NE(page.find("Anne (O'Brien) \\ Müller"), std::string::npos) << page;
    EXPECT_NE(page.find("Page text"), std::string::npos) << page;
}

TEST_F(SimMadeDocument, ADocumentSealedBeforeKeepsItsSealBesideTheNewOne) {
    // The first result is read back whole before the second complete() call, which overwrites both
    // files.
    const std::string once = complete(test_pdf({TestPage{}}), sim::CompletedForm::combined);
    std::FILE* f = std::fopen(once.c_str(), "rb");
    std::string bytes;
    char buf[65536];
    while (f && !std::feof(f))
        bytes.append(buf, std::fread(buf, 1, sizeof buf, f));
    if (f)
        std::fclose(f);
    const std::string twice = complete(bytes, sim::CompletedForm::combined);
    const std::string report = pdfsig(twice);
    // Signature 2 present and 3 absent means exactly two seals.
    EXPECT_NE(report.find("Signature #2"), std::string::npos) << report;
    EXPECT_EQ(report.find("Signature #3"), std::string::npos) << report;
    std::size_t valid = 0;
    // Counts the verdicts, as a single find could not tell one valid seal from two. A seal covers
    // the bytes it was made over, so rewriting them while adding the second would invalidate the
    // first.
    for (auto at = report.find("Signature is Valid."); at != std::string::npos;
         at = report.find("Signature is Valid.", at + 1))
        ++valid;
    EXPECT_EQ(valid, 2u) << report;
    // Field names must differ within a document, so the second seal's field gets a number.
    EXPECT_NE(report.find("Field Name: DocuSign Seal 2"), std::string::npos) << report;
}

TEST_F(SimMadeDocument, RefusesOriginalsItCannotComplete) {
    struct Refused {
        const char* what;
        std::string bytes;
    };
    // The cut-off case keeps the PDF header but loses the end, where a PDF's cross-reference data
    // is found.
    for (const Refused& r : {Refused{"not a PDF", "hello"}, Refused{"no pages", test_pdf({})},
                             Refused{"cut off", test_pdf({TestPage{}}).substr(0, 200)}}) {
        EXPECT_THROW(complete(r.bytes, sim::CompletedForm::combined), std::runtime_error) << r.what;
    }
}

// --- answers encoded as they are sent ---------------------------------------

TEST(SimStreamedAnswer, AnyPieceIsThatOfTheWholeText) {
    TempFolder dir;
    std::string expected = "<a>";
    sim::SoapAnswer answer;
    answer.body = "<a>";
    // Sizes 0 to 4 meet every Base64 ending: 1 byte ends in two `=`, 2 bytes in one, 3 in none.
    // The largest, 100001, leaves a remainder of 2 and makes one file far longer than the pieces
    // asked for, except the largest ones.
    for (std::size_t size : {0u, 1u, 2u, 3u, 4u, 1000u, 100001u}) {
        std::string bytes;
        for (std::size_t i = 0; i < size; ++i)
            bytes += static_cast<char>((i * 7919 + size) & 0xFF);
        const std::string path = dir.write("f" + std::to_string(size), bytes);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        // The first number is the place in `body` where the encoded file belongs, so the entry
        // must be added before the closing tag. The first file sits at 3, after `<a>`, and the
        // second at 8, after `</b0>`.
        answer.files.push_back({answer.body.size(),
                                std::shared_ptr<std::FILE>(f, [](std::FILE* p) { std::fclose(p); }),
                                size});
        // Only the expected text gets the Base64; the answer's body holds just the tags around it.
        expected += sim::base64_encode(bytes) + "</b" + std::to_string(size) + ">";
        answer.body += "</b" + std::to_string(size) + ">";
    }
    ASSERT_EQ(answer.length(), expected.size());
    EXPECT_EQ(answer.text(), expected);
    // 997 leaves 1 when divided by 4, so successive offsets shift against the four-character
    // Base64 groups. The lengths go from less than a group to several files at once, and near the
    // end substr shortens the expected piece.
    for (std::size_t offset = 0; offset < expected.size(); offset += 997)
        for (std::size_t max : {1u, 3u, 4u, 5u, 4096u, 70000u}) {
            const std::string piece = answer.piece(offset, max);
            ASSERT_EQ(piece, expected.substr(offset, max)) << offset << " " << max;
        }
}

/// Fonts are looked up once for the whole program; what fontconfig and
/// cairo keep for it is let go at the end, as the service does at its own.
class FontCaches : public ::testing::Environment {
  public:
    // GoogleTest calls this once, after the last test, when nothing draws text any more.
    void TearDown() override { sim::release_font_caches(); }
};
// Initialising this constant registers the environment before main runs the tests. GoogleTest owns
// the object and deletes it, so it must not be deleted here.
const auto* const kFontCaches = ::testing::AddGlobalTestEnvironment(new FontCaches);

} // namespace
} // namespace qv_test
