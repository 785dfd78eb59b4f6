// The host runtime as a plug-in sees it: every call goes through the entry getter.
#include "hostapi/host_ops.h"
#include "runtime/headless_host.h"
#include "runtime/text.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <csignal>
#include <cstring>
#include <fstream>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <random>
#include <sys/resource.h>
#include <thread>

namespace {

using qvhost::HeadlessHost;
using qvhost::HeadlessOptions;

namespace ops = hostapi::ops;

// The op is passed as an empty tag: only its type is used, to supply category, selector and the
// function signature for the cast. A missing entry is recorded as a test failure but null is still
// returned, because the fatal ASSERT macros cannot be used in a function that returns a value.
// Calling the result of a failed lookup would therefore crash.
template <typename Op> typename Op::Fn fn(Op) {
    void* p = qvhost::HostRuntime::get_entry(Op::category, Op::selector, nullptr);
    EXPECT_NE(p, nullptr) << "(" << Op::category << ", " << Op::selector << ")";
    return reinterpret_cast<typename Op::Fn>(p);
}

// Combines a random number with the process id, so test processes running in parallel do not share
// a directory. The caller owns the directory and has to remove it.
std::filesystem::path temp_dir() {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               ("qvhost-test-" + std::to_string(rd()) + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

/// A one-page PDF filled with one colour, written with cairo.
void write_pdf(const std::filesystem::path& path, double r, double g, double b, bool xfa = false) {
    // The page measures 32 by 32 points, deliberately unlike the 24 by 24 bitmap it is later
    // rendered into.
    cairo_surface_t* s = cairo_pdf_surface_create(path.c_str(), 32, 32);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Finishing makes cairo write out the rest of the PDF, so the file is complete before anything
    // is appended to it below.
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    if (xfa) {
        // Enough of an XFA form for the host's kind query, which looks for the key.
        std::ofstream out(path, std::ios::app | std::ios::binary);
        // The leading percent sign makes this a PDF comment. A parser skips it and the document
        // still opens, while a search through the raw bytes finds the key.
        out << "\n% /AcroForm << /XFA 12 0 R >>\n";
    }
}

// Gives each test a directory of its own, created before the body runs and removed afterwards, so
// fixed names such as letter.pdf can be reused between tests.
class RuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override { m_dir = temp_dir(); }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not throw, so a directory that cannot be removed
        // does not fail the test.
        std::filesystem::remove_all(m_dir, ec);
    }
    std::filesystem::path m_dir;
};

// ---- strings ---------------------------------------------------------------------
TEST(HostStrings, WideStringOperations) {
    HeadlessHost host;
    auto create = fn(ops::wide_string_create_from);
    auto destroy = fn(ops::wide_string_destroy);
    auto compare = fn(ops::wide_string_compare);
    auto right = fn(ops::wide_string_right);
    auto buffer = fn(ops::wide_string_buffer);
    auto set = fn(ops::wide_string_set);
    auto empty = fn(ops::wide_string_create);

    // The literal has 17 characters and the count is 16.
    QvWideString* s = create(u"C:\\docs\\form.fcdX", 16); // length cuts the trailing X
    EXPECT_EQ(compare(s, u"C:\\docs\\form.fcd"), 0);
    // A text that is one character shorter must not compare equal, which rules out a comparison
    // that stops at the shorter string.
    EXPECT_NE(compare(s, u"C:\\docs\\form.fc"), 0);

    struct Case {
        int n;
        const char16_t* expected;
    };
    // The string has 16 characters. A count of 3 takes the last three, zero and negative counts
    // give an empty string, and 100 is cut down to the whole string.
    for (const Case& c :
         {Case{3, u"fcd"}, Case{0, u""}, Case{-2, u""}, Case{100, u"C:\\docs\\form.fcd"}}) {
        QvWideString* out = empty();
        // The result goes into a string the caller has already created, so the caller also
        // destroys it. The source is left unchanged and is used again in the next round.
        right(s, c.n, out);
        EXPECT_EQ(std::u16string(buffer(out)), std::u16string(c.expected)) << "n=" << c.n;
        destroy(out);
    }
    set(s, u"neu");
    EXPECT_EQ(std::u16string(buffer(s)), u"neu");
    destroy(s);
}

// Two operations encode to UTF-8 and must agree: to_utf8 takes the source first, from_wide takes
// the destination first.
TEST(HostStrings, Utf8EncodingOfWideStrings) {
    HeadlessHost host;
    auto create = fn(ops::wide_string_create_from);
    auto to_utf8 = fn(ops::wide_string_to_utf8);
    auto from_wide = fn(ops::byte_string_from_wide);
    auto bcreate = fn(ops::byte_string_create);
    auto blen = fn(ops::byte_string_length);
    auto bbuf = fn(ops::byte_string_buffer);
    auto bdestroy = fn(ops::byte_string_destroy);
    auto destroy = fn(ops::wide_string_destroy);

    struct Case {
        std::u16string wide;
        std::string utf8;
    };
    // The rows cover one to four bytes per character. U+20AC becomes three bytes, and the pair for
    // U+1F600 joins into one sequence of four. A surrogate without its partner cannot be encoded
    // and becomes U+FFFD, which is ef bf bd.
    const Case cases[] = {
        {u"", ""},
        {u"demo@quarvel.example,Login", "demo@quarvel.example,Login"},
        {u"Gr\u00fc\u00dfe", "Gr\xc3\xbc\xc3\x9f"
                             "e"},
        {u"\u20ac", "\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},            // a surrogate pair
        {std::u16string(1, u'\xD800'), "\xef\xbf\xbd"}, // a lone surrogate
    };
    for (const auto& c : cases) {
        // The length counts UTF-16 units, not characters, so the emoji is passed as 2.
        QvWideString* w = create(c.wide.c_str(), static_cast<int>(c.wide.size()));
        QvByteString* b = bcreate();
        to_utf8(w, b);
        // This check takes the length from the byte string, while the one on the second string
        // relies on the terminating zero. Together they show that both the length and the
        // terminator are right.
        EXPECT_EQ(std::string(bbuf(b), static_cast<std::size_t>(blen(b))), c.utf8);
        QvByteString* b2 = bcreate();
        from_wide(b2, w);
        EXPECT_EQ(std::string(bbuf(b2)), c.utf8);
        bdestroy(b2);
        bdestroy(b);
        destroy(w);
    }
}

// Four threads each create, fill, read and destroy 2000 strings, 8000 in all, so a string store
// without proper locking has a good chance of failing here. The entries are looked up once, before
// the threads start.
TEST(HostStrings, WorkersUseStringsConcurrently) {
    HeadlessHost host;
    auto create = fn(ops::wide_string_create_from);
    auto destroy = fn(ops::wide_string_destroy);
    auto title = fn(ops::app_title);
    auto buffer = fn(ops::wide_string_buffer);
    std::vector<std::thread> threads;
    // Atomic because all four workers may count a mismatch at the same time. The total is checked
    // after the join, when no worker can still change it.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // The string starts empty, so the text compared below can only have come from the
                // title call.
                QvWideString* s = create(u"", 0);
                title(s);
                if (std::u16string(buffer(s)) != u"Quarvel Reader")
                    ++wrong;
                destroy(s);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// ---- cipher -----------------------------------------------------------------------
std::vector<unsigned char> hex(const std::string& h) {
    std::vector<unsigned char> out;
    // Each step turns two digits into one byte, so "2b7e" gives 0x2b and 0x7e. A single digit left
    // over at the end is ignored.
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(HostCipher, MatchesAes128CbcTestVector) {
    HeadlessHost host;
    auto set_key = fn(ops::cipher_set_key);
    auto set_iv = fn(ops::cipher_set_iv);
    auto encipher = fn(ops::cipher_encipher);
    // NIST SP 800-38A, F.2.1 CBC-AES128.Encrypt, first two blocks.
    const auto key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const auto iv = hex("000102030405060708090a0b0c0d0e0f");
    const auto plain = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    const auto expected = hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2");

    // The caller provides the memory for the cipher state, zeroed before the key is set. The
    // cipher calls receive only this pointer, and there is nothing to release apart from the
    // vector.
    std::vector<unsigned char> context(QV_CIPHER_CONTEXT_SIZE, 0);
    // The key goes in before the initialisation vector, and both before the first block is
    // enciphered.
    set_key(context.data(), 16, key.data(), 16);
    set_iv(context.data(), iv.data());
    std::vector<unsigned char> out(plain.size());
    // 32 bytes make two blocks. The second one matches only if it was chained to the ciphertext of
    // the first.
    encipher(context.data(), out.data(), plain.data(), static_cast<int>(plain.size()));
    EXPECT_EQ(out, expected);

    // Two calls of one block each continue the same chain.
    std::vector<unsigned char> ctx2(QV_CIPHER_CONTEXT_SIZE, 0);
    set_key(ctx2.data(), 16, key.data(), 16);
    set_iv(ctx2.data(), iv.data());
    std::vector<unsigned char> split(32);
    // After this call the context must hold the first ciphertext block, because the next call
    // needs it as its chaining value.
    encipher(ctx2.data(), split.data(), plain.data(), 16);
    // The state lives in the block itself: a moved copy carries on where it left off.
    std::vector<unsigned char> moved = ctx2;
    // Overwriting the old block shows that the copy holds no pointer back into it. If it did, the
    // second half of the result would be wrong.
    std::fill(ctx2.begin(), ctx2.end(), 0xAA);
    encipher(moved.data(), split.data() + 16, plain.data() + 16, 16);
    EXPECT_EQ(split, expected);
}

// Complements the published vector with a longer message, using OpenSSL as an independent
// implementation to compare with.
TEST(HostCipher, AgreesWithOpenSslForZeroIvAndRandomData) {
    HeadlessHost host;
    auto set_key = fn(ops::cipher_set_key);
    auto set_iv = fn(ops::cipher_set_iv);
    auto encipher = fn(ops::cipher_encipher);
    // The fixed seed gives the same key and data on every run, so a failure can be repeated.
    std::mt19937 gen(7);
    unsigned char key[16];
    for (auto& k : key)
        k = static_cast<unsigned char>(gen());
    // 160 bytes are ten whole blocks, as CBC without padding requires.
    std::vector<unsigned char> plain(160);
    for (auto& p : plain)
        p = static_cast<unsigned char>(gen());
    const unsigned char zero_iv[16] = {};

    std::vector<unsigned char> context(QV_CIPHER_CONTEXT_SIZE, 0);
    set_key(context.data(), 16, key, 16);
    set_iv(context.data(), zero_iv);
    std::vector<unsigned char> ours(plain.size());
    encipher(context.data(), ours.data(), plain.data(), static_cast<int>(plain.size()));

    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    ASSERT_EQ(EVP_EncryptInit_ex(c, EVP_aes_128_cbc(), nullptr, key, zero_iv), 1);
    // With padding off and whole blocks as input, the update call already delivers all the
    // ciphertext, so no final call follows.
    EVP_CIPHER_CTX_set_padding(c, 0);
    std::vector<unsigned char> theirs(plain.size());
    int n = 0;
    ASSERT_EQ(EVP_EncryptUpdate(c, theirs.data(), &n, plain.data(), static_cast<int>(plain.size())),
              1);
    EVP_CIPHER_CTX_free(c);
    EXPECT_EQ(ours, theirs);
}

TEST(HostCipher, UnkeyedOrWrongKeyLengthWritesZerosInsteadOfGarbage) {
    HeadlessHost host;
    auto set_key = fn(ops::cipher_set_key);
    auto encipher = fn(ops::cipher_encipher);
    std::vector<unsigned char> context(QV_CIPHER_CONTEXT_SIZE, 0);
    // The bytes that are not listed are zero. What matters here is the length of 32, which does
    // not fit the 16 passed to set_key along with it.
    const unsigned char key[32] = {1, 2, 3};
    set_key(context.data(), 16, key, 32);
    // The output is filled with 0x55 and the input with 0x41, so zeros in the result must have
    // been written by the call and are neither leftovers nor copied plaintext.
    std::vector<unsigned char> plain(32, 0x41), out(32, 0x55);
    encipher(context.data(), out.data(), plain.data(), 32);
    EXPECT_EQ(out, std::vector<unsigned char>(32, 0));
}

// ---- images ------------------------------------------------------------------------
struct PngClient {
    // Stands in for the plug-in's data source. The host gets a pointer to it as the client and
    // hands it back to each callback, and the counter shows when the host lets go of it.
    std::vector<unsigned char> bytes;
    int releases = 0;
};

// Random access read: copies count bytes starting at offset and answers 1. The answer 0 means
// failure and leaves the destination untouched.
int png_read(void* client, void* destination, std::uint32_t offset, std::uint32_t count) {
    auto* c = static_cast<PngClient*>(client);
    if (offset + count > c->bytes.size())
        return 0;
    std::memcpy(destination, c->bytes.data() + offset, count);
    return 1;
}
std::uint32_t png_size(void* client) {
    return static_cast<std::uint32_t>(static_cast<PngClient*>(client)->bytes.size());
}
void png_release(void* client) {
    // Only counts and frees nothing, because the client is a local variable of the test.
    ++static_cast<PngClient*>(client)->releases;
}

// The colour is given as 0xRRGGBBAA, the order gdk_pixbuf_fill expects.
std::vector<unsigned char> make_png(int w, int h, guint32 rgba) {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
    gdk_pixbuf_fill(pb, rgba);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pb, &buffer, &size, "png", nullptr, nullptr);
    // The bytes are copied into a vector because the buffer from GdkPixbuf has to be given back
    // with g_free.
    std::vector<unsigned char> out(buffer, buffer + size);
    g_free(buffer);
    g_object_unref(pb);
    return out;
}

TEST(HostImages, DecodesPngThroughFileReadObjectAndReleasesClientOnce) {
    HeadlessHost host;
    // The fill colour is opaque, with an alpha of ff.
    PngClient client{make_png(32, 16, 0x3366ccff)};
    QvFileReadRecord record{20, &client, &png_read, &png_size, &png_release};
    QvFileRead* object = fn(ops::file_read_create)(&record);
    QvImage* image = fn(ops::image_from_png)(object);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 32);
    EXPECT_EQ(image->height, 16);
    // The decoded pixel is 0xRRGGBB: 0x3366ccff loses its alpha byte and becomes 0x3366cc, with
    // nothing set in the top byte.
    EXPECT_EQ(image->pixels[5], 0x3366ccu);
    // Decoding must not release the client. That happens when the read object is released, so the
    // object could still be read after decoding.
    EXPECT_EQ(client.releases, 0);
    fn(ops::file_read_release)(object);
    EXPECT_EQ(client.releases, 1);
    // The image is released after its source, so it must not depend on the read object staying
    // alive.
    fn(ops::image_release)(image);
}

TEST(HostImages, BytesThatAreNoPngGiveNoImage) {
    HeadlessHost host;
    PngClient client{{'n', 'o', 't', ' ', 'p', 'n', 'g'}};
    QvFileReadRecord record{20, &client, &png_read, &png_size, &png_release};
    QvFileRead* object = fn(ops::file_read_create)(&record);
    // A failed decode returns null and leaves the read object with the caller, who still has to
    // release it.
    EXPECT_EQ(fn(ops::image_from_png)(object), nullptr);
    fn(ops::file_read_release)(object);
    EXPECT_EQ(client.releases, 1);
}

// Walks the whole chain a plug-in uses: bytes to stream, stream to document, document to page, and
// page to a device that draws into the bitmap.
TEST_F(RuntimeTest, RendersPdfPageToFillA24By24Bitmap) {
    HeadlessHost host;
    const auto pdf = m_dir / "red.pdf";
    write_pdf(pdf, 1, 0, 0);
    std::ifstream in(pdf, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    QvImage* bitmap = fn(ops::image_create)();
    ASSERT_EQ(fn(ops::image_size)(bitmap, 24, 24, 0x220), 1);
    // White first, so a pixel that the renderer misses is not counted as red.
    fn(ops::image_fill_rgb)(bitmap, 0xFFFFFF);
    QvRenderDevice* dev = fn(ops::render_device_create)(bitmap);
    QvPdfStream* stream =
        fn(ops::pdf_stream_create)(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    bytes.assign(bytes.size(), 0); // the stream keeps its own copy
    QvPdfDocument* doc = fn(ops::pdf_document_open)(stream);
    ASSERT_NE(doc, nullptr);
    QvPdfPage* page = fn(ops::pdf_page_open)(doc, 0);
    ASSERT_NE(page, nullptr);
    // Page indexes start at zero, so in a one-page document index 1 is already out of range and
    // gives null.
    EXPECT_EQ(fn(ops::pdf_page_open)(doc, 1), nullptr);
    // The target rectangle starts at 0, 0 and is 24 by 24, so the page of 32 by 32 points has to
    // be scaled down rather than cut off.
    EXPECT_EQ(fn(ops::render_device_render)(dev, page, 0, 0, 24, 24, 0), 1);
    int red = 0;
    // The mask drops the top byte, so the count does not depend on what the renderer leaves there.
    for (auto p : bitmap->pixels)
        red += (p & 0xFFFFFF) == 0xFF0000;
    EXPECT_EQ(red, 24 * 24) << "the page must cover the whole bitmap";
    // Everything is released in the reverse order of its creation, so no object loses something it
    // was built on.
    fn(ops::pdf_page_release)(page);
    fn(ops::pdf_document_release)(doc);
    fn(ops::pdf_stream_release)(stream);
    fn(ops::render_device_release)(dev);
    fn(ops::image_release)(bitmap);
}

TEST(HostImages, OnlyTheRgbFormatIsAccepted) {
    HeadlessHost host;
    QvImage* bitmap = fn(ops::image_create)();
    // Sizing reports a refusal as 0 and success as 1. The second call uses the accepted format, so
    // only its negative width can be the reason for refusal.
    EXPECT_EQ(fn(ops::image_size)(bitmap, 24, 24, 0x118), 0);
    EXPECT_EQ(fn(ops::image_size)(bitmap, -1, 24, 0x220), 0);
    fn(ops::image_release)(bitmap);
}

// ---- language loader ------------------------------------------------------------
class LanguageTest : public RuntimeTest {
  protected:
    // Lays out the resources where the loader looks for them: for libquarvel_docusign.so, in
    // quarvel_docusign.res/lang beside it. The library file itself is never created, since its
    // path is enough. The German file holds only id 6001, which leaves the other ids to the
    // English fallback.
    void SetUp() override {
        // The base class has to run first, because it creates the directory that the paths below
        // are built on.
        RuntimeTest::SetUp();
        m_module = m_dir / "libquarvel_docusign.so";
        std::filesystem::create_directories(m_dir / "quarvel_docusign.res" / "lang");
        std::ofstream(m_dir / "quarvel_docusign.res" / "lang" / "en.json")
            << R"({"strings": {"6001": "DocuSign", "6036": "Gr\u00fc\u00dfe \u20ac", "7000": "only english"},
                  "dialogs": {"6002": {"caption": "Login", "controls": {"1": "OK", "6035": "Email"}}}})";
        std::ofstream(m_dir / "quarvel_docusign.res" / "lang" / "de.json")
            << R"({"strings": {"6001": "DocuSign DE"}})";
    }
    std::filesystem::path m_module;
};

TEST_F(LanguageTest, StringSizesAreUtf16BytesWithoutTerminator) {
    HeadlessHost host;
    QvLoader* loader = fn(ops::loader_create)(m_module.c_str());
    auto text = fn(ops::loader_string);
    struct Case {
        int id;
        std::u16string expected;
    };
    for (const Case& c : {Case{6001, u"DocuSign"}, Case{6036, u"Gr\u00fc\u00dfe \u20ac"}}) {
        // With a null buffer the call only reports the size. "DocuSign" has 8 units, so the answer
        // is 16 bytes.
        const int size = text(loader, c.id, nullptr);
        EXPECT_EQ(size, static_cast<int>(c.expected.size() * 2)) << c.id;
        // The buffer is two units longer than the text and filled with 0xFFFF. For "DocuSign" that
        // makes 10 units, and the one at index 8 must still be 0xFFFF after the call, which proves
        // that no terminator is written.
        std::vector<char16_t> buffer(static_cast<std::size_t>(size) / 2 + 2, u'\xFFFF');
        EXPECT_EQ(text(loader, c.id, buffer.data()), size);
        EXPECT_EQ(std::u16string(buffer.data(), c.expected.size()), c.expected);
        EXPECT_EQ(buffer[c.expected.size()], u'\xFFFF') << "nothing written past the text";
    }
    // An unknown id yields 0, the same as the size of an empty text.
    EXPECT_EQ(text(loader, 4242, nullptr), 0);
    fn(ops::loader_release)(loader);
}

TEST_F(LanguageTest, GermanFallsBackToEnglishForMissingIds) {
    HeadlessHost host;
    QvLoader* loader = fn(ops::loader_create)(m_module.c_str());
    fn(ops::loader_set_language)(loader, qvhost::language_german);
    std::vector<char16_t> buf(64, 0);
    const int n = fn(ops::loader_string)(loader, 6001, buf.data());
    // The result has no terminator, so the string is built from the returned byte count: 22 bytes
    // are 11 units.
    EXPECT_EQ(std::u16string(buf.data(), static_cast<std::size_t>(n) / 2), u"DocuSign DE");
    // Id 7000 exists only in the English file. "only english" has 12 characters, which makes 24
    // bytes.
    EXPECT_EQ(fn(ops::loader_string)(loader, 7000, nullptr), 24);
    fn(ops::loader_release)(loader);
}

void on_language_changed_counter();
// A global, because the callback takes no arguments and so has no other way to reach the test's
// state. The test has to reset it before use.
int g_language_changes = 0;
void on_language_changed_counter() {
    ++g_language_changes;
}

TEST_F(LanguageTest, LanguageChangeCallsThePluginCallback) {
    HeadlessHost host;
    g_language_changes = 0;
    QvLanguageRecord record{};
    record.size = 72;
    record.on_language_changed = &on_language_changed_counter;
    fn(ops::app_register_language)(&record);
    // The language is English until it is set. The numbers are Windows language identifiers, 1033
    // for US English and 1031 for German.
    EXPECT_EQ(fn(ops::app_language)(), 1033);
    host.set_language(qvhost::language_german);
    EXPECT_EQ(fn(ops::app_language)(), 1031);
    host.set_language(qvhost::language_german); // no change, no call
    EXPECT_EQ(g_language_changes, 1);
}

// ---- tabs --------------------------------------------------------------------
struct DestroyCounter {
    // Passed as the listener's context pointer, so both callbacks find the counter of their own
    // test without a global.
    int destroyed = 0;
    int resized = 0;
};
void count_destroy(void* ctx) {
    ++static_cast<DestroyCounter*>(ctx)->destroyed;
}
void count_resize(void* ctx, int, int) {
    ++static_cast<DestroyCounter*>(ctx)->resized;
}
int tab_callback() {
    return 1;
}

TEST(HostTabs, ClosingATabFiresOnDestroyExactlyOnce) {
    HeadlessHost host;
    auto make = fn(ops::wide_string_create_from);
    // A length of -1 takes the text up to its terminator, as the full title in the closing event
    // confirms.
    QvWideString* title = make(u"[online] a.pdf", -1);
    QvTabRecord record{12, 0, &tab_callback};
    QvHostWindow* window = fn(ops::app_open_tab)(title, 1, &record);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->native_container, nullptr); // headless
    DestroyCounter counter;
    // The context pointer is kept by the window and handed to both callbacks, so the counter has
    // to outlive the tab.
    window->set_listener(window, &count_resize, &count_destroy, &counter);
    int w = 0, h = 0;
    window->get_client_size(window, &w, &h);
    // Even without a native container the window reports a usable width, which a plug-in needs for
    // its layout.
    EXPECT_GT(w, 0);

    QvTabManager* manager = fn(ops::tab_manager)();
    // Called right after opening, this yields the id of the new tab. The host's own list must show
    // the same id.
    const QvTabId id = fn(ops::tab_last)(manager);
    ASSERT_EQ(host.open_plugin_tabs().size(), 1u);
    EXPECT_EQ(host.open_plugin_tabs()[0]->id, id);
    fn(ops::tab_close)(manager, id);
    EXPECT_EQ(counter.destroyed, 1);
    fn(ops::tab_close)(manager, id); // closing again is a no-op
    // The tab is closed through the plug-in's operation and through the host. Neither may fire the
    // callback again or log a second closing event.
    host.close_tab(id);
    EXPECT_EQ(counter.destroyed, 1);
    EXPECT_TRUE(host.open_plugin_tabs().empty());
    ASSERT_EQ(host.events_named("tab_closed").size(), 1u);
    EXPECT_EQ(host.events_named("tab_closed")[0]["title"], "[online] a.pdf");
    fn(ops::wide_string_destroy)(title);
}

// The tab manager reports only the last opened tab, so a plug-in must ask for the id straight
// after opening. Tabs opened without a callback record get an id too.
TEST(HostTabs, TabIdentifierIsTheLastOpened) {
    HeadlessHost host;
    QvWideString* title = fn(ops::wide_string_create_from)(u"t", 1);
    fn(ops::app_open_tab)(title, 1, nullptr);
    const QvTabId first = fn(ops::tab_last)(fn(ops::tab_manager)());
    fn(ops::app_open_tab)(title, 0, nullptr);
    const QvTabId second = fn(ops::tab_last)(fn(ops::tab_manager)());
    EXPECT_NE(first, second);
    EXPECT_TRUE(host.close_tab(second));
    // Closing the second tab must leave the first one registered and open.
    EXPECT_NE(host.runtime().find_tab(first), nullptr);
    EXPECT_TRUE(host.runtime().find_tab(first)->open);
    fn(ops::wide_string_destroy)(title);
}

// ---- documents -----------------------------------------------------------------
std::vector<std::string> g_doc_events;
void doc_activated(QvDocument* d) {
    // A null document is recorded under its own name. An activation without a document would then
    // show up in the event list, where the test expects none.
    g_doc_events.push_back(d ? "activated" : "activated-none");
}
void doc_opened(QvDocument*) {
    g_doc_events.push_back("opened");
}

TEST_F(RuntimeTest, DocumentQueriesAndEvents) {
    HeadlessHost host;
    // The list is global because the callbacks get only the document. It is cleared here so that
    // nothing from an earlier test remains.
    g_doc_events.clear();
    // Value initialisation leaves the callbacks that are not set at null.
    QvDocumentEventRecord record{};
    record.size = 164;
    record.on_document_activated = &doc_activated;
    record.on_document_opened = &doc_opened;
    fn(ops::app_register_document_events)(&record);

    write_pdf(m_dir / "plain.pdf", 1, 1, 1);
    write_pdf(m_dir / "form.pdf", 1, 1, 1, /*xfa=*/true);
    EXPECT_EQ(fn(ops::app_active_document)(), nullptr);
    ASSERT_NE(host.open_document(m_dir / "plain.pdf"), nullptr);
    ASSERT_NE(host.open_document(m_dir / "form.pdf"), nullptr);
    // For each file the opened event comes first, then the activation. Opening a file also makes
    // it the active document.
    EXPECT_EQ(g_doc_events,
              (std::vector<std::string>{"opened", "activated", "opened", "activated"}));

    QvDocument* active = fn(ops::app_active_document)();
    ASSERT_NE(active, nullptr);
    // The kind is 1 for the file with the appended XFA key. The plain file, activated at the end,
    // answers 0.
    EXPECT_EQ(fn(ops::document_kind)(active), 1);
    QvWideString* path = fn(ops::wide_string_create)();
    fn(ops::document_path)(active, path);
    EXPECT_EQ(std::u16string(fn(ops::wide_string_buffer)(path)),
              qvhost::to_utf16((m_dir / "form.pdf").string()));
    fn(ops::document_path_read)(active);
    fn(ops::wide_string_destroy)(path);

    EXPECT_EQ(fn(ops::document_modified)(active), 0);
    // Editing sets the modified flag and a successful save clears it, both seen through the
    // plug-in's query.
    EXPECT_TRUE(host.edit_active_document());
    EXPECT_EQ(fn(ops::document_modified)(active), 1);
    EXPECT_TRUE(host.save_active_document());
    EXPECT_EQ(fn(ops::document_modified)(active), 0);

    // The first tab belongs to plain.pdf, which was opened first, so activating it changes the
    // active document back.
    host.activate_tab(host.tabs()[0]->id);
    EXPECT_EQ(fn(ops::document_kind)(fn(ops::app_active_document)()), 0);
}

TEST_F(RuntimeTest, NotAPdfIsRefused) {
    HeadlessHost host;
    std::ofstream(m_dir / "x.pdf") << "hello";
    std::string error;
    EXPECT_EQ(host.open_document(m_dir / "x.pdf", &error), nullptr);
    EXPECT_NE(error.find("not a PDF"), std::string::npos);
    EXPECT_EQ(host.open_document(m_dir / "missing.pdf", &error), nullptr);
}

// Files that are no readable PDF are refused with the reason, and no tab opens.
TEST_F(RuntimeTest, BrokenFilesAreRefusedWithTheirReason) {
    enum class Made { file, nothing, folder };
    struct Case {
        const char* name;
        Made made;
        const char* content;
        const char* reason;
    };
    // The second row begins with a valid PDF signature but has no objects behind it, so checking
    // the header alone would let it through. A missing file and a folder share one reason, because
    // neither can be read at all.
    const Case cases[] = {
        {"plain.pdf", Made::file, "hello", "not a PDF"},
        {"header-only.pdf", Made::file, "%PDF-1.7\n%garbage without any objects\n", "not a PDF"},
        {"missing.pdf", Made::nothing, nullptr, "cannot be read"},
        {"folder.pdf", Made::folder, nullptr, "cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case, so the check for an empty tab list is not affected by the case
        // before.
        HeadlessHost host;
        if (c.made == Made::file)
            std::ofstream(m_dir / c.name, std::ios::binary) << c.content;
        else if (c.made == Made::folder)
            std::filesystem::create_directory(m_dir / c.name);
        std::string error;
        EXPECT_EQ(host.open_document(m_dir / c.name, &error), nullptr);
        // The message has to name the file as well as the reason, so a user can tell which one was
        // refused.
        EXPECT_NE(error.find(c.name), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(host.tabs().empty());
    }
}

// Reads the file in binary mode. A file that cannot be opened gives an empty string and no error.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A save that cannot write the whole file (here: the file size limit, as a full
// disk would) reports failure, leaves the file on disk as it was and keeps the
// document's changes.
TEST_F(RuntimeTest, FailedSaveReportsFailureAndLeavesTheFileAlone) {
    HeadlessHost host;
    const auto path = m_dir / "letter.pdf";
    write_pdf(path, 0.2, 0.4, 0.6);
    ASSERT_NE(host.open_document(path), nullptr);
    ASSERT_TRUE(host.edit_active_document());
    const std::string on_disk = "what the disk held before the save";
    // Replaced after the document was opened, so the disk and the document differ and a save that
    // touched the file would show. It has to happen before the limit is lowered, because the text
    // is longer than 16 bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << on_disk;

    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default SIGXFSZ ends the process. When it is ignored, the write fails with an error that
    // the save can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise it again
    // afterwards.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool saved = host.runtime().save_active_document(&error);
    // Limit and signal handler are restored before the first check, because they apply to the
    // whole process, including any report file the test run writes.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(saved);
    EXPECT_NE(error.find("letter.pdf"), std::string::npos) << error;
    EXPECT_EQ(file_bytes(path), on_disk);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".saving"));
    // The flag must survive the failed save, otherwise the tab would later close without asking
    // and the changes would be lost.
    EXPECT_TRUE(host.runtime().active_document()->modified);
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir))
        left.push_back(entry.path().filename());
    // Compares the full directory listing, so a temporary file is found whatever its name.
    EXPECT_EQ(left, std::vector<std::filesystem::path>{"letter.pdf"}) << "no temporary file stays";
}

// What a save does to the file system around the document: it writes nothing but
// the document (a link planted where a temporary file might go is not followed),
// the document keeps its permissions, and a document opened through a symbolic
// link is saved into the link's target while the link stays a link.
TEST_F(RuntimeTest, SaveReplacesOnlyTheDocumentAndKeepsItsMode) {
    namespace fs = std::filesystem;
    enum class Setup { planted_link, private_mode, document_is_link };
    struct Case {
        const char* what;
        Setup setup;
    };
    const Case cases[] = {
        {"a link planted at <doc>.saving", Setup::planted_link},
        {"a document only its owner may read", Setup::private_mode},
        {"a document opened through a symbolic link", Setup::document_is_link},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each setup gets its own directory, named 0, 1 or 2 after its enum value, so the entries
        // counted at the end belong to that case alone.
        const fs::path dir = m_dir / std::to_string(static_cast<int>(c.setup));
        fs::create_directories(dir);
        const fs::path real = dir / "letter.pdf";
        write_pdf(real, 0.2, 0.4, 0.6);
        const std::string written = file_bytes(real);
        fs::path opened = real;
        // Exists in all three cases, though only the planted link points to it. Its content shows
        // whether a save wrote through that link.
        const fs::path victim = dir / "victim.txt";
        std::ofstream(victim, std::ios::binary) << "not to be overwritten";
        switch (c.setup) {
        case Setup::planted_link:
            fs::create_symlink(victim, real.string() + ".saving");
            break;
        case Setup::private_mode:
            fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
            break;
        case Setup::document_is_link:
            opened = dir / "link.pdf";
            // The target is relative and resolves against the link's own directory. The later
            // check compares this exact text, so a link recreated with an absolute path would
            // fail.
            fs::create_symlink("letter.pdf", opened);
            break;
        }
        // Taken before the save and compared afterwards, because a file that replaces the original
        // would otherwise get default permissions.
        const fs::perms mode_before = fs::status(real).permissions();
        HeadlessHost host;
        ASSERT_NE(host.open_document(opened), nullptr);
        // The host has already loaded the original bytes. Changing the file now means they can
        // only reappear if the save really wrote them.
        std::ofstream(real, std::ios::binary | std::ios::trunc) << "changed on disk";
        ASSERT_TRUE(host.edit_active_document());
        std::string error;
        ASSERT_TRUE(host.runtime().save_active_document(&error)) << error;

        EXPECT_EQ(file_bytes(real), written);
        EXPECT_EQ(file_bytes(victim), "not to be overwritten");
        EXPECT_EQ(fs::status(real).permissions(), mode_before);
        // symlink_status does not follow links, so this also fails if the save had put a link in
        // the document's place.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(real)));
        if (c.setup == Setup::document_is_link) {
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(opened))) << "the link stays a link";
            EXPECT_EQ(fs::read_symlink(opened), "letter.pdf");
        }
        std::size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(dir)) {
            (void)entry;
            ++entries;
        }
        // letter.pdf and victim.txt make two entries. The planted link and link.pdf each add a
        // third in their own case.
        const std::size_t expected = c.setup == Setup::planted_link       ? 3u
                                     : c.setup == Setup::document_is_link ? 3u
                                                                          : 2u;
        EXPECT_EQ(entries, expected) << "no temporary file stays";
    }
}

// Closing a tab whose document has unsaved changes asks first, as GNOME
// applications do; each answer has its own outcome.
TEST_F(RuntimeTest, ClosingAModifiedDocumentAsks) {
    struct Case {
        const char* what;
        int answer;
        bool closes;
        bool written;
    };
    // The answers are dialog button numbers: 6 saves and closes, 7 closes and drops the changes, 2
    // keeps the tab open. Closing the box itself gives 0 and counts as cancel, so nothing is lost
    // by dismissing it.
    const Case cases[] = {
        {"save", 6, true, true},
        {"close without saving", 7, true, false},
        {"cancel", 2, false, false},
        {"the box's close button", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HeadlessHost host;
        const auto path = m_dir / "letter.pdf";
        write_pdf(path, 0.2, 0.4, 0.6);
        qvhost::Document* d = host.open_document(path);
        ASSERT_NE(d, nullptr);
        // The id is kept so that the checks after closing need no document pointer.
        const QvTabId tab = d->tab->id;
        // A marker on disk: if it is still there at the end, nothing was saved.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "changed on disk";
        // The answer is queued beforehand, because the call that closes the tab asks and acts on
        // the reply before it returns.
        host.set_message_box_answers({c.answer});
        host.clear_message_boxes();
        // Unchanged, it closes without a question.
        ASSERT_TRUE(host.edit_active_document());
        EXPECT_EQ(host.runtime().close_tab_asking(tab), c.closes);
        const auto boxes = host.message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].type, QV_MB_QUESTION | 3);
        EXPECT_NE(qvhost::to_utf8(boxes[0].text).find("letter.pdf"), std::string::npos);
        // A closed tab can still be found by its id. It is marked as not open, so the flag has to
        // be checked and not just the pointer.
        EXPECT_EQ(host.runtime().find_tab(tab)->open, !c.closes);
        EXPECT_EQ(file_bytes(path) != "changed on disk", c.written);
    }
    // Starts over with a fresh host and a document that was never edited. No answer is queued,
    // since no box is expected.
    HeadlessHost host;
    write_pdf(m_dir / "clean.pdf", 0, 0, 0);
    qvhost::Document* d = host.open_document(m_dir / "clean.pdf");
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(host.runtime().close_tab_asking(d->tab->id));
    EXPECT_TRUE(host.message_boxes().empty()) << "an unchanged document closes unasked";
}

// ---- message boxes -----------------------------------------------------------------
TEST(HostMessageBoxes, RecordedAndAnsweredInOrderFromAnyThread) {
    HeadlessHost host;
    auto box = fn(ops::message_box);
    // Only one answer is queued. The first box uses it up, and the second one falls back to 1, the
    // default for an information box.
    host.set_message_box_answers({2});
    EXPECT_EQ(box(u"Question?", QV_MB_QUESTION, u"Quarvel Reader", 0, 0), 2);
    int from_worker = 0;
    // Joined at once, so the plain int written by the worker can be read afterwards without a data
    // race.
    std::thread([&] {
        from_worker =
            box(u"Upload in progress. Please wait.", QV_MB_INFORMATION, u"Quarvel Reader", 0, 0);
    }).join();
    EXPECT_EQ(from_worker, 1);
    auto boxes = host.message_boxes();
    // Boxes from both threads end up in one list, in the order they were asked for.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].type, QV_MB_QUESTION);
    EXPECT_EQ(boxes[0].text, u"Question?");
    EXPECT_EQ(boxes[1].text, u"Upload in progress. Please wait.");
    EXPECT_EQ(boxes[1].caption, u"Quarvel Reader");
}

// Once the host ends nobody reads a box: one asked for then (the plug-in's answer
// to an exchange that ended after the quit) is neither shown nor reported, and
// answers as its close box would.
TEST(HostMessageBoxes, AskedForWhileTheHostEndsAreAnsweredUnseen) {
    struct Case {
        int type;
        int answer;
    };
    // Information and error boxes answer 1. Both question types answer 2, the cancelling reply, so
    // a plug-in that asks this late is not told to go ahead.
    const Case cases[] = {
        {QV_MB_INFORMATION, 1}, {QV_MB_ERROR, 1}, {QV_MB_QUESTION | 4, 2}, {QV_MB_QUESTION | 1, 2}};
    HeadlessHost host;
    // From here on boxes are neither recorded nor logged as events, which the two checks at the
    // end confirm. The host object itself still exists, so its operations can be called.
    host.runtime().begin_quit();
    auto box = fn(ops::message_box);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(
            box(u"DocuSign requires an Internet connection.", c.type, u"Quarvel Reader", 0, 0),
            c.answer);
    }
    EXPECT_TRUE(host.message_boxes().empty());
    EXPECT_TRUE(host.events_named("message_box").empty());
}

// ---- application queries ----------------------------------------------------------
TEST(HostApplication, EditionAndUiFormAnswers) {
    struct Case {
        qvhost::Edition edition;
        qvhost::UiForm form;
        const char16_t* title;
        int no_ui, ribbon;
        bool bar;
    };
    // The edition decides the title and the form decides the rest. With the form none, plug-ins
    // are told to show no interface, and only the ribbon form offers a ribbon bar.
    const Case cases[] = {
        {qvhost::Edition::reader, qvhost::UiForm::classic, u"Quarvel Reader", 0, 0, false},
        {qvhost::Edition::tessary, qvhost::UiForm::ribbon, u"Quarvel Tessary", 0, 1, true},
        {qvhost::Edition::reader, qvhost::UiForm::none, u"Quarvel Reader", 1, 0, false},
    };
    for (const auto& c : cases) {
        HeadlessOptions o;
        o.edition = c.edition;
        o.ui_form = c.form;
        // The operations take no host argument, so each case builds a host with its own options
        // and ends it before the next one starts.
        HeadlessHost host(o);
        QvWideString* s = fn(ops::wide_string_create)();
        fn(ops::app_title)(s);
        EXPECT_EQ(std::u16string(fn(ops::wide_string_buffer)(s)), c.title);
        fn(ops::wide_string_destroy)(s);
        EXPECT_EQ(fn(ops::app_no_plugin_ui)(), c.no_ui);
        EXPECT_EQ(fn(ops::app_has_ribbon)(), c.ribbon);
        EXPECT_EQ(fn(ops::app_toolkit)(), 0);
        QvRibbonBar* bar = fn(ops::app_ribbon_bar)();
        // Without a ribbon the bar is null, so a plug-in has to test for that before asking for
        // categories.
        EXPECT_EQ(bar != nullptr, c.bar);
        if (bar) {
            QvRibbonCategory* cat = fn(ops::ribbon_bar_category)(bar, "Ribbon_Category_Protect");
            ASSERT_NE(cat, nullptr);
            EXPECT_NE(fn(ops::ribbon_category_panel)(cat, "Protect_Panel_Signature"), nullptr);
            // Unknown names give null, for panels as well as for categories, and nothing is
            // created on demand.
            EXPECT_EQ(fn(ops::ribbon_category_panel)(cat, "Nope"), nullptr);
            EXPECT_EQ(fn(ops::ribbon_bar_category)(bar, "Nope"), nullptr);
        }
    }
}

TEST(HostApplication, UnknownOperationIsNull) {
    HeadlessHost host;
    // Calls get_entry directly, because the fn helper would record the expected null as a failure.
    // A plug-in can use this null to find out whether the host offers an operation.
    EXPECT_EQ(qvhost::HostRuntime::get_entry(20, 9999, nullptr), nullptr);
    EXPECT_EQ(qvhost::HostRuntime::get_entry(77, 0, nullptr), nullptr);
}

} // namespace
