// A document's signatures as the host reads them: PDFs sealed by podofosign
// under test CAs, checked against the issuers a host trusts.
#include "runtime/signatures.h"
#include "seal_kit.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <unistd.h>

namespace {

using qv_test::SealKit;
using qvhost::ByteRangeCoverage;
using qvhost::CertificateTrust;
using qvhost::SignatureReason;
using qvhost::SignatureState;

// The check takes bytes and not a path, so the tests can also hand it a buffer that never was a
// file.
std::shared_ptr<const std::vector<unsigned char>> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<const std::vector<unsigned char>>(std::istreambuf_iterator<char>(in),
                                                              std::istreambuf_iterator<char>());
}

// The random number and the process id keep test runs going on at the same time out of each
// other's directories.
std::filesystem::path temp_dir() {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               ("qv-seal-test-" + std::to_string(rd()) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Each test gets a directory and a kit of its own, so it may alter its files freely. Only the CA
// named "ca" is loaded as trusted; whatever is sealed under another CA of the kit has an unknown
// issuer.
class SignaturesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_dir = temp_dir();
        m_kit = std::make_unique<SealKit>(m_dir);
        m_plain = m_dir / "plain.pdf";
        SealKit::write_pdf(m_plain, "Sealed text");
        m_trusted = qvhost::TrustedIssuers::load({m_kit->authority("ca").pem});
    }
    // The kit works in m_dir, so it is released before the directory is removed. A failing removal
    // is ignored and does not fail the test.
    void TearDown() override {
        m_kit.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    // Always seals the untouched m_plain, so each result carries one signature however often this
    // is called. A second seal on a sealed file needs m_kit->seal directly.
    std::filesystem::path sealed(const std::string& name,
                                 const SealKit::SealOptions& options = {}) {
        const auto out = m_dir / name;
        m_kit->seal(m_plain, out, options);
        return out;
    }
    // ASSERT cannot be used in a function that returns a value, so a missing report is recorded as
    // a failure and replaced by an empty one. Callers therefore assert the number of entries
    // before they index into them.
    qvhost::SignatureReport check(const std::filesystem::path& path) {
        auto report = qvhost::check_signatures(read_file(path), *m_trusted);
        EXPECT_TRUE(report.has_value()) << path;
        return report.value_or(qvhost::SignatureReport{});
    }

    std::filesystem::path m_dir;
    std::unique_ptr<SealKit> m_kit;
    std::filesystem::path m_plain;
    std::shared_ptr<const qvhost::TrustedIssuers> m_trusted;
};

// The digest and the signer's trust are told apart: a change of the document is
// "changed" whoever signed it; an intact document by an untrusted or unsuitable
// certificate cannot be verified.
TEST_F(SignaturesTest, SealedFilesGiveTheirState) {
    SealKit::SealOptions untrusted;
    untrusted.ca = "other";
    SealKit::SealOptions expired;
    // Validity runs from 20 days ago until yesterday, while the seal is made now, so the
    // certificate had already expired at signing.
    expired.valid_from_days = -20;
    expired.valid_to_days = -1;
    SealKit::SealOptions no_signing_usage;
    // The key usage is limited to encrypting keys and leaves out signing.
    no_signing_usage.key_usage = "critical,keyEncipherment";
    SealKit::SealOptions server_only;
    server_only.extended_key_usage = "serverAuth";
    SealKit::SealOptions document_signing;
    // Given as a dotted object identifier, where the one above has a short name. It shows that an
    // extended key usage does not rule out a certificate as such; what matters is which usage it
    // names.
    document_signing.extended_key_usage = "1.3.6.1.5.5.7.3.36";

    // The altered files are made ahead of the table because they need a step after sealing; the
    // rows can seal the others in place.
    const auto changed = sealed("changed.pdf");
    SealKit::change_byte(changed, "Sealed text");
    const auto appended = sealed("appended.pdf");
    // Append mode leaves the sealed bytes as they are, so the digest still matches and only the
    // coverage of the file suffers. The stream is a temporary, closed at the end of the statement,
    // so the bytes are on file before check() reads them.
    std::ofstream(appended, std::ios::binary | std::ios::app) << "\n% written after sealing\n";
    const auto untrusted_changed = sealed("untrusted-changed.pdf", untrusted);
    SealKit::change_byte(untrusted_changed, "Sealed text");

    // State and trust are expected separately because neither follows from the other: a digest
    // mismatch leaves the trust unchecked, while appended bytes give "changed" with a trusted
    // certificate. Only the rows sealed under "other" override the issuer.
    struct Case {
        std::string name;
        std::filesystem::path file;
        SignatureState state;
        SignatureReason reason;
        CertificateTrust trust;
        const char* issuer = "ca Test CA";
    };
    const Case cases[] = {
        {"sealed under the trusted CA", sealed("sealed.pdf"), SignatureState::valid,
         SignatureReason::none, CertificateTrust::trusted},
        {"one byte of the page changed", changed, SignatureState::changed,
         SignatureReason::digest_mismatch, CertificateTrust::not_checked},
        {"bytes written after the seal", appended, SignatureState::changed,
         SignatureReason::appended_after_signing, CertificateTrust::trusted},
        {"sealed under a CA the host does not trust", sealed("untrusted.pdf", untrusted),
         SignatureState::unverifiable, SignatureReason::unknown_issuer,
         CertificateTrust::unknown_issuer, "other Test CA"},
        {"changed, by an untrusted signer", untrusted_changed, SignatureState::changed,
         SignatureReason::digest_mismatch, CertificateTrust::not_checked, "other Test CA"},
        {"sealing certificate expired", sealed("expired.pdf", expired),
         SignatureState::unverifiable, SignatureReason::outside_validity,
         CertificateTrust::outside_validity},
        {"certificate whose key may not sign", sealed("no-signing.pdf", no_signing_usage),
         SignatureState::unverifiable, SignatureReason::not_for_signing,
         CertificateTrust::not_for_signing},
        {"certificate only for TLS servers", sealed("server.pdf", server_only),
         SignatureState::unverifiable, SignatureReason::not_for_signing,
         CertificateTrust::not_for_signing},
        {"certificate for document signing", sealed("document-signing.pdf", document_signing),
         SignatureState::valid, SignatureReason::none, CertificateTrust::trusted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto report = check(c.file);
        // Stops the whole test, not just this row, since entries[0] below would be out of range on
        // an empty report.
        ASSERT_EQ(report.entries.size(), 1u);
        const auto& e = report.entries[0];
        EXPECT_EQ(e.state, c.state) << qvhost::state_name(e.state);
        EXPECT_EQ(e.reason, c.reason) << qvhost::reason_name(e.reason);
        EXPECT_EQ(e.trust, c.trust) << qvhost::trust_name(e.trust);
        EXPECT_EQ(e.signer, "Quarvel Test Seal");
        EXPECT_EQ(e.field, "Seal");
        // The issuer's name is expected in every row, also where the certificate's trust was not
        // checked.
        EXPECT_EQ(e.issuer, c.issuer);
        ASSERT_TRUE(e.signing_time.has_value());
        // The seals were made moments ago; ten minutes either way leave room for a slow run and
        // still catch a wrong time zone or unit.
        EXPECT_LT(std::abs(*e.signing_time - static_cast<std::int64_t>(std::time(nullptr))), 600);
    }
}

TEST_F(SignaturesTest, UnsignedDocumentHasNoSignatures) {
    EXPECT_TRUE(check(m_plain).entries.empty());
}

TEST_F(SignaturesTest, BytesThatAreNoPdfGiveNoReport) {
    // A PDF header with nothing after it. The missing report keeps "could not be read" apart from
    // "has no signatures", which is a report with no entries.
    const auto junk = std::make_shared<const std::vector<unsigned char>>(
        std::vector<unsigned char>{'%', 'P', 'D', 'F', '-', '1', '.', '7', '\n'});
    EXPECT_FALSE(qvhost::check_signatures(junk, *m_trusted).has_value());
}

// A file sealed twice: the first seal covers the file as it was then, so what
// the second added is a change after the first; the second covers it all. Each
// check of the same signer's certificate gives the same answer (poppler's own
// certificate status does not: it reads NSS's last error).
TEST_F(SignaturesTest, SecondSealMakesTheFirstOneChangedAndStaysValid) {
    const auto once = sealed("once.pdf");
    const auto twice = m_dir / "twice.pdf";
    SealKit::SealOptions second;
    // The second signature needs a field name of its own; it also tells the two entries apart in
    // the report.
    second.field = "Second";
    m_kit->seal(once, twice, second);
    for (int round = 0; round < 2; ++round) {
        const auto report = check(twice);
        ASSERT_EQ(report.entries.size(), 2u);
        EXPECT_EQ(report.entries[0].field, "Seal");
        EXPECT_EQ(report.entries[0].state, SignatureState::changed);
        EXPECT_EQ(report.entries[0].reason, SignatureReason::appended_after_signing);
        // The first seal's digest still matches its own range, so its certificate is judged
        // although the state is "changed".
        EXPECT_EQ(report.entries[0].trust, CertificateTrust::trusted);
        EXPECT_EQ(report.entries[1].field, "Second");
        EXPECT_EQ(report.entries[1].state, SignatureState::valid);
    }
}

TEST_F(SignaturesTest, IssuersFromUnreadableFilesAreNamedAndTheRestLoaded) {
    // One file does not exist, one exists but holds no certificate, and the good one comes last,
    // so loading has to go on past both failures to reach it.
    std::string error;
    auto issuers = qvhost::TrustedIssuers::load(
        {m_dir / "missing.pem", m_plain, m_kit->authority("ca").pem}, &error);
    EXPECT_NE(error.find("missing.pem"), std::string::npos) << error;
    EXPECT_NE(error.find("plain.pdf"), std::string::npos) << error;
    EXPECT_EQ(error.find("ca.pem"), std::string::npos) << error;
    // An error text without ca.pem does not prove that the CA was loaded; a seal found valid under
    // it does.
    const auto report = qvhost::check_signatures(read_file(sealed("sealed.pdf")), *issuers);
    ASSERT_TRUE(report && report->entries.size() == 1);
    EXPECT_EQ(report->entries[0].state, SignatureState::valid);
}

// The signed range must be the whole file but for the signature's own value:
// a range that claims the file while its gap holds more than the value, or
// leaves bytes out, is not taken for a seal of the whole document.
TEST(SignatureRange, CoverageOfTheFile) {
    // In this text "<" is at 19 and ">" at 26, so lt is 19, gt is 27 and the size is 32. The only
    // gap allowed is 19 to 26, the hex value with its angle brackets.
    const std::string text = "%PDF-1.7 /Contents <0a1B2c> rest";
    const std::vector<unsigned char> file(text.begin(), text.end());
    const auto size = static_cast<std::int64_t>(file.size());
    const std::int64_t lt = static_cast<std::int64_t>(text.find('<'));
    const std::int64_t gt = static_cast<std::int64_t>(text.find('>')) + 1;
    struct Case {
        const char* name;
        // Pairs of start and end offsets, the end exclusive, not the offset and length pairs of a
        // PDF's ByteRange: the whole file is {0, 19, 27, 32}.
        std::vector<std::int64_t> bounds;
        ByteRangeCoverage expected;
    };
    // Bounds that form no ordered pairs within the file are unreadable: 42 lies beyond 32, and 27
    // before 19 is out of order. Well-formed bounds that leave out the wrong bytes are incomplete:
    // {0, 18, 27, 32} also skips the space before "<", {0, 2, 5, 32} skips "DF-", and the three
    // parts skip byte 29. A correct gap with an early end, here 29, is told apart as bytes_after,
    // since content added after signing looks like that.
    const Case cases[] = {
        {"whole file but the value", {0, lt, gt, size}, ByteRangeCoverage::whole_file},
        {"ends before the last byte", {0, lt, gt, size - 3}, ByteRangeCoverage::bytes_after},
        {"starts after the first byte", {1, lt, gt, size}, ByteRangeCoverage::incomplete},
        {"gap wider than the value", {0, lt - 1, gt, size}, ByteRangeCoverage::incomplete},
        {"gap narrower than the value", {0, lt + 1, gt, size}, ByteRangeCoverage::incomplete},
        {"gap holds no hex value", {0, 2, 5, size}, ByteRangeCoverage::incomplete},
        {"three parts", {0, lt, gt, gt + 2, gt + 3, size}, ByteRangeCoverage::incomplete},
        {"beyond the file", {0, lt, gt, size + 10}, ByteRangeCoverage::unreadable},
        {"negative", {-5, lt, gt, size}, ByteRangeCoverage::unreadable},
        {"parts out of order", {0, gt, lt, size}, ByteRangeCoverage::unreadable},
        {"no range", {}, ByteRangeCoverage::unreadable},
        {"odd count", {0, lt, gt}, ByteRangeCoverage::unreadable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qvhost::byte_range_coverage(c.bounds, file), c.expected) << c.name;
}

// What the bar says, in both languages: signer, time and the state with its
// reason; a name is shown as it is, never read as a placeholder.
TEST(SignatureTexts, LinesInEnglishAndGerman) {
    qvhost::SignatureEntry entry;
    // The "%2" looks like a placeholder of the text templates. It must come out unchanged, so a
    // filled-in name may not be searched for placeholders again.
    entry.signer = "Ann %2 Lee";
    entry.issuer = "Quarvel Local CA";
    entry.signing_time = 1767225600; // 2026-01-01T00:00:00Z
    struct Case {
        SignatureState state;
        SignatureReason reason;
        // Windows language ids: 1033 is English (United States), 1031 German (Germany).
        int language;
        // Fragments and not whole lines: the expected text stops at the bracket before the signing
        // time, so the test does not fix how the date is written.
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {SignatureState::valid,
         SignatureReason::none,
         1033,
         {"Signed by Ann %2 Lee (",
          "the signature is valid and the document has not been changed"}},
        {SignatureState::valid,
         SignatureReason::none,
         1031,
         {"Signiert von Ann %2 Lee (", "Die Signatur ist gültig"}},
        {SignatureState::changed,
         SignatureReason::digest_mismatch,
         1033,
         {"the document was changed after it was signed (its content differs"}},
        {SignatureState::changed,
         SignatureReason::appended_after_signing,
         1031,
         {"Das Dokument wurde nach dem Signieren verändert (nach dem Signieren wurde Inhalt"}},
        {SignatureState::unverifiable,
         SignatureReason::unknown_issuer,
         1033,
         {"the signature cannot be verified (",
          "from an issuer that is not trusted: Quarvel Local CA)"}},
        {SignatureState::unverifiable,
         SignatureReason::unknown_issuer,
         1031,
         {"Die Signatur kann nicht geprüft werden (",
          "nicht vertrauenswürdigen Aussteller: Quarvel Local CA)"}},
        {SignatureState::unverifiable,
         SignatureReason::range_incomplete,
         1031,
         {"die Signatur deckt nicht das ganze Dokument ab"}},
    };
    // One entry serves all rows; only state and reason change, while signer, issuer and time stay
    // as set above.
    for (const auto& c : cases) {
        entry.state = c.state;
        entry.reason = c.reason;
        const std::string line = qvhost::signature_text(entry, c.language);
        for (const auto& part : c.parts)
            EXPECT_NE(line.find(part), std::string::npos) << line << "\n  lacks: " << part;
    }

    // A missing name and a missing time each have a wording of their own in both languages. The
    // state is set back to valid because the last row left it unverifiable. The issuer stays, so
    // the certificate line can still name it.
    entry.signer.clear();
    entry.signing_time.reset();
    entry.state = SignatureState::valid;
    EXPECT_NE(
        qvhost::signature_text(entry, 1033).find("Signed by an unknown signer (date unknown)"),
        std::string::npos);
    EXPECT_NE(qvhost::signature_text(entry, 1031)
                  .find("Signiert von einem unbekannten Unterzeichner (Datum unbekannt)"),
              std::string::npos);
    EXPECT_EQ(qvhost::certificate_text(entry, 1031),
              "Zertifikat von einem unbekannten Unterzeichner, ausgestellt von Quarvel Local CA");
}

TEST(SignatureTexts, AutomationShapeGivesUtcTimeAndNames) {
    qvhost::SignatureReport report;
    qvhost::SignatureEntry e;
    e.field = "Seal";
    e.signer = "Seal";
    e.signing_time = 1767225600;
    e.state = SignatureState::unverifiable;
    e.reason = SignatureReason::unknown_issuer;
    e.trust = CertificateTrust::unknown_issuer;
    e.issuer = "X";
    report.entries.push_back(e);
    // push_back stored a copy, so the first entry keeps its time and the second differs from it
    // only in having none.
    e.signing_time.reset();
    report.entries.push_back(e);
    const auto j = qvhost::signatures_json(report, 1033);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0]["time"], "2026-01-01T00:00:00Z");
    // The key must be there with a null value: `j` is const, and indexing a const object with a
    // missing key is not allowed.
    EXPECT_TRUE(j[1]["time"].is_null());
    EXPECT_EQ(j[0]["state"], "unverifiable");
    EXPECT_EQ(j[0]["reason"], "unknown_issuer");
    EXPECT_EQ(j[0]["certificate"]["trust"], "unknown_issuer");
    EXPECT_EQ(j[0]["certificate"]["issuer"], "X");
    // The text is the same line signature_text gives for that language, while state, reason and
    // trust are fixed names a script can compare.
    EXPECT_EQ(j[0]["text"], qvhost::signature_text(report.entries[0], 1033));
}

} // namespace
