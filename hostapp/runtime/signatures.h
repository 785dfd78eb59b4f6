// The signatures a PDF carries and what they say about the document.
//
// Two facts decide a signature's state, and they are kept apart:
//  - is the document as it was signed? poppler checks the signature's digest
//    over its signed byte range, and the range must be the whole file less the
//    signature's own value (bytes after it are a later change);
//  - is the signer trusted? the signer's certificate must chain to one of the
//    host's trusted issuers (the CA files it was given and the system's CAs) and
//    be meant for signing. OpenSSL checks the chain: poppler 22.12 reads NSS's
//    last error instead of the answer of its chain check, so its certificate
//    status depends on what failed before on the thread (a trusted chain comes
//    back as an error on the second check of the same signer).
//
// check_signatures() opens its own poppler documents, so it may run on any
// thread (one check at a time: poppler sets up its signature library on first
// use without a lock); the rest is plain data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

typedef struct _GCancellable GCancellable;
typedef struct x509_store_st X509_STORE;

namespace qvhost {

/// What a signature says about the document.
enum class SignatureState {
    valid,       ///< unchanged since signing, by a trusted signer
    changed,     ///< the document was changed after it was signed
    unverifiable ///< the signature could not be checked (the reason says why)
};

/// Why a signature is not valid (none for a valid one).
enum class SignatureReason {
    none,
    digest_mismatch,        ///< the signed bytes differ from what was signed
    appended_after_signing, ///< bytes follow the signed range (a later update)
    range_incomplete,       ///< the signed range leaves other parts of the file out
    range_unreadable,       ///< the signature's /ByteRange could not be read
    signature_invalid,      ///< the signature value itself does not verify
    decoding_error,         ///< the signature data (CMS) is malformed
    verification_failed,    ///< the check failed for another reason
    not_found,              ///< the signature's data is missing
    not_verified,           ///< poppler did not check the signature
    unsupported_format,     ///< a /SubFilter poppler cannot check
    unknown_issuer,         ///< the certificate chains to no trusted issuer
    outside_validity,       ///< the certificate is expired or not yet valid
    not_for_signing,        ///< the certificate's key usage rules out signing
    certificate_error,      ///< the certificate could not be checked
};

/// poppler's word on the signature value and digest (its PopplerSignatureStatus).
enum class PopplerVerdict {
    valid,
    invalid,
    digest_mismatch,
    decoding_error,
    generic_error,
    not_found,
    not_verified
};

/// How much of the file a signature's /ByteRange covers.
enum class ByteRangeCoverage {
    whole_file,  ///< every byte but the signature's own value `<hex>`
    bytes_after, ///< all of the file up to the signature's range, then more bytes
    incomplete,  ///< other bytes are left out
    unreadable   ///< no usable byte range
};

/// The signer's certificate against the trusted issuers.
enum class CertificateTrust {
    trusted,
    unknown_issuer,   ///< the chain ends at no trusted issuer
    outside_validity, ///< expired, or not yet valid
    not_for_signing,  ///< its key usage or extended key usage excludes signing documents
    error,            ///< no certificate, or it could not be checked
    not_checked       ///< not checked (the digest check failed first)
};

struct SignatureVerdict {
    SignatureState state = SignatureState::unverifiable;
    SignatureReason reason = SignatureReason::not_verified;
    bool operator==(const SignatureVerdict&) const = default;
};

/// The state from poppler's verdict, the range's coverage of the file and the
/// certificate's trust. A digest that matches over less than the whole file is
/// a document changed after signing (bytes after it) or one that cannot be
/// verified (other gaps); a changed document is reported as changed whoever
/// signed it. `format_supported` is false for a /SubFilter poppler cannot check.
SignatureVerdict classify_signature(PopplerVerdict verdict, ByteRangeCoverage coverage,
                                    CertificateTrust trust, bool format_supported = true);

/// The coverage of a signed range given as poppler's bounds [a, a+b, c, c+d]
/// (start and end of each signed part) over `file`: the parts must start at
/// the first byte, be parted by exactly the signature's value `<hex digits>`,
/// and end at the last byte (or before it: bytes_after).
ByteRangeCoverage byte_range_coverage(const std::vector<std::int64_t>& bounds,
                                      const std::vector<unsigned char>& file);

/// The issuers a host trusts for signatures: CA certificates from PEM files and
/// the system's CA store. Shared by the UI thread and the checking worker;
/// checking is thread-safe.
class TrustedIssuers {
  public:
    /// Loads every certificate of the PEM files (a file may hold several). A file
    /// that cannot be read, or holds no certificate, is named in `error` and the
    /// others are still loaded.
    static std::shared_ptr<const TrustedIssuers>
    load(const std::vector<std::filesystem::path>& ca_files, std::string* error = nullptr);
    ~TrustedIssuers();
    TrustedIssuers(const TrustedIssuers&) = delete;
    TrustedIssuers& operator=(const TrustedIssuers&) = delete;

    struct CertificateCheck {
        CertificateTrust trust = CertificateTrust::error;
        std::string subject; ///< the signer certificate's common name (else its DN)
        std::string issuer;  ///< its issuer's common name (else the DN)
        /// The CMS signingTime attribute, seconds since 1970 (UTC), when present.
        std::optional<std::int64_t> signing_time;
    };
    /// The signer certificate of a CMS/PKCS#7 signature (DER) against the
    /// trusted issuers, at the present time; the other certificates the
    /// signature carries may serve as intermediates.
    CertificateCheck check(const std::vector<unsigned char>& cms) const;

  private:
    TrustedIssuers();
    X509_STORE* m_store = nullptr;
};

/// One signature of a document.
struct SignatureEntry {
    std::string field;  ///< the signature field's full name
    std::string signer; ///< the signer's name (certificate common name); may be empty
    /// Signing time, seconds since 1970 (UTC); absent when the signature names none.
    std::optional<std::int64_t> signing_time;
    SignatureState state = SignatureState::unverifiable;
    SignatureReason reason = SignatureReason::not_verified;
    CertificateTrust trust = CertificateTrust::not_checked;
    std::string issuer; ///< the issuer of the signer's certificate
    bool operator==(const SignatureEntry&) const = default;
};

struct SignatureReport {
    std::vector<SignatureEntry> entries; ///< empty: the document carries no signature
};

/// Checks every signature of the PDF in `file` (the document's bytes as the
/// host read them; shared, as poppler may hold them a little past the call).
/// Fields that carry no signature yet are left out. Any thread, one check at a
/// time; nullopt when cancelled or when poppler cannot read the bytes.
std::optional<SignatureReport>
check_signatures(std::shared_ptr<const std::vector<unsigned char>> file,
                 const TrustedIssuers& issuers, GCancellable* cancellable = nullptr);

/// The seal bar's line for a signature in the language (1031 German, else
/// English): signer, signing time (local time) and state with its reason.
std::string signature_text(const SignatureEntry& entry, int language);
/// The line's tooltip: whose certificate it is and who issued it.
std::string certificate_text(const SignatureEntry& entry, int language);

/// "valid", "changed", "unverifiable"; the reason's and the trust's names.
const char* state_name(SignatureState state);
const char* reason_name(SignatureReason reason);
const char* trust_name(CertificateTrust trust);

/// The report as the automation protocol gives it: [{field, signer, time (ISO
/// 8601 UTC or null), state, reason, text, certificate: {trust, issuer, text}}].
nlohmann::json signatures_json(const SignatureReport& report, int language);

} // namespace qvhost
