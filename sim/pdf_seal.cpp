/*
 * Signs a PDF with a detached CMS signature while writing it out. signature_dictionary makes a
 * dictionary with blank room for the byte range and the signature; the caller places it in the
 * section appended to the original, and write_sealed fills both in. The order is fixed: the byte
 * range is written first because it is itself signed, then everything outside the hexadecimal
 * string is digested, and the signature goes into its room last. SealingIdentity owns the key and
 * the certificates and must outlive the call.
 */
#include "pdf_seal.h"

#include "pdf_text.h"

#include <memory>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdexcept>

namespace sim {
namespace {

// Room for the DER signature: the signer's and the CA's certificates and the
// signed attributes take about 1.5 KB with P-256 keys; twice that is kept free.
constexpr std::size_t kSignatureBytes = 8192;

// Adds the oldest error in OpenSSL's queue for this thread, if there is one, to the message.
[[noreturn]] void fail(const std::string& what) {
    unsigned long code = ERR_get_error();
    char buf[256] = {};
    if (code)
        ERR_error_string_n(code, buf, sizeof buf);
    throw std::runtime_error("seal: " + what + (code ? std::string(": ") + buf : ""));
}

// Works for keys and certificates alike, as OpenSSL's PEM readers share this argument shape. The
// caller owns the result.
template <typename T, typename Read> T* read_pem(const std::string& path, Read read) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        fail("cannot read " + path);
    T* v = read(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!v)
        fail("cannot read " + path);
    return v;
}

struct CmsFree {
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
};
// Frees the list but not the certificates in it, because the CA certificate still belongs to the
// identity.
struct CertStackFree {
    void operator()(STACK_OF(X509) * p) const { sk_X509_free(p); }
};

void write_all(std::FILE* out, const char* data, std::size_t size) {
    if (size && std::fwrite(data, 1, size, out) != size)
        throw std::runtime_error("seal: cannot write the document");
}

} // namespace

SealingIdentity::SealingIdentity(const std::string& key_file, const std::string& cert_file,
                                 const std::string& ca_file) {
    m_key = read_pem<EVP_PKEY>(key_file, PEM_read_PrivateKey);
    try {
        m_cert = read_pem<X509>(cert_file, PEM_read_X509);
        m_ca = read_pem<X509>(ca_file, PEM_read_X509);
    } catch (...) {
        // A constructor that throws gets no destructor call, so what was already read is freed
        // here. The CA certificate is read last and needs no release.
        X509_free(m_cert);
        EVP_PKEY_free(m_key);
        throw;
    }
    char cn[256] = {};
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(m_cert), NID_commonName, cn, sizeof cn) > 0)
        m_name = cn;
}

SealingIdentity::~SealingIdentity() {
    X509_free(m_ca);
    X509_free(m_cert);
    EVP_PKEY_free(m_key);
}

// The offsets in the slot count from the start of the body; write_sealed adds the place where the
// body was put.
SignatureSlot signature_dictionary(std::string_view name, std::string_view reason,
                                   std::int64_t when) {
    SignatureSlot slot;
    std::string& b = slot.body;
    b = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange ";
    slot.byte_range_at = b.size();
    // Four numbers of up to twenty digits fit; the rest is padded with spaces.
    slot.byte_range_size = 2 + 4 * 21;
    b += "[" + std::string(slot.byte_range_size - 2, ' ') + "]";
    b += " /Contents ";
    slot.contents_at = b.size();
    // Two hexadecimal digits a byte plus the angle brackets: 2 + 2 * 8192 = 16386 characters.
    slot.contents_size = 2 + 2 * kSignatureBytes;
    b += "<" + std::string(2 * kSignatureBytes, '0') + ">";
    b += " /Name " + pdf_text_string(name) + " /Reason " + pdf_text_string(reason) + " /M " +
         pdf_literal(pdf_date(when)) + " >>";
    return slot;
}

void write_sealed(std::FILE* out, std::uint64_t prefix_size, const PrefixSource& prefix,
                  std::string section, std::size_t slot_at, const SignatureSlot& slot,
                  const SealingIdentity& identity) {
    const std::size_t contents_at = slot_at + slot.contents_at;
    if (contents_at + slot.contents_size > section.size())
        throw std::runtime_error("seal: the signature dictionary is not inside the section");
    // These are offsets in the finished file. With a prefix of 1000 bytes, contents_at 200 and a
    // section of 17000, the gap runs from 1200 to 17586 and the range reads [0 1200 17586 414].
    const std::uint64_t gap_start = prefix_size + contents_at;
    const std::uint64_t gap_end = gap_start + slot.contents_size;
    const std::uint64_t total = prefix_size + section.size();
    std::string range = "[0 " + std::to_string(gap_start) + " " + std::to_string(gap_end) + " " +
                        std::to_string(total - gap_end) + "]";
    // Pads with spaces inside the bracket to the reserved 86 characters, so the replacement moves
    // no later byte and the offsets just computed stay true.
    range.insert(range.size() - 1, slot.byte_range_size - range.size(), ' ');
    section.replace(slot_at + slot.byte_range_at, slot.byte_range_size, range);

    std::unique_ptr<STACK_OF(X509), CertStackFree> chain(sk_X509_new_null());
    if (!chain || !sk_X509_push(chain.get(), identity.ca()))
        fail("cannot list the CA certificate");
    // CMS_PARTIAL leaves the structure open so that the signer and the data can be added later,
    // CMS_BINARY keeps line endings from being translated, and CMS_DETACHED leaves the document
    // out of the signature.
    const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP;
    std::unique_ptr<CMS_ContentInfo, CmsFree> cms(
        CMS_sign(nullptr, nullptr, chain.get(), nullptr, flags));
    if (!cms)
        fail("cannot start the signature");
    if (!CMS_add1_signer(cms.get(), identity.cert(), identity.key(), EVP_sha256(), flags))
        fail("cannot add the signer");
    // The digest of the content is taken as it streams through; detached
    // content goes nowhere else.
    BIO* digest = CMS_dataInit(cms.get(), nullptr);
    if (!digest)
        fail("cannot start the digest");
    std::unique_ptr<BIO, decltype(&BIO_free_all)> digest_owner(digest, BIO_free_all);
    // Writes and digests the same bytes in one pass. BIO_write takes an int length, hence the
    // pieces of at most 1 << 30 bytes.
    auto both = [&](const char* data, std::size_t size) {
        write_all(out, data, size);
        while (size) {
            const int n = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
            if (BIO_write(digest, data, n) != n)
                fail("cannot digest the document");
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    };
    std::uint64_t given = 0;
    prefix([&](const char* data, std::size_t size) {
        given += size;
        both(data, size);
    });
    // The byte range was computed from prefix_size, so a prefix of any other length would make its
    // offsets wrong.
    if (given != prefix_size)
        throw std::runtime_error("seal: the original changed while it was read");
    both(section.data(), contents_at);
    // The hexadecimal string itself is written after the signature is known.
    const std::size_t after = contents_at + slot.contents_size;
    if (BIO_write(digest, section.data() + after, static_cast<int>(section.size() - after)) !=
        static_cast<int>(section.size() - after))
        fail("cannot digest the document");
    if (!CMS_dataFinal(cms.get(), digest))
        fail("cannot sign the document");
    unsigned char* der = nullptr;
    const int der_size = i2d_CMS_ContentInfo(cms.get(), &der);
    if (der_size <= 0)
        fail("cannot encode the signature");
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> der_owner(
        der, [](unsigned char* p) { OPENSSL_free(p); });
    // Has to come before the digits are filled in, or a longer signature would run over the
    // closing bracket and the text after it.
    if (static_cast<std::size_t>(der_size) > kSignatureBytes)
        throw std::runtime_error("seal: the signature is larger than its room");
    static const char hex[] = "0123456789ABCDEF";
    for (int i = 0; i < der_size; ++i) {
        // The + 1 steps over the opening bracket. A first byte of 0x30 puts "3" and "0" at offsets
        // 1 and 2; room left over keeps its zeros.
        section[contents_at + 1 + 2 * i] = hex[der[i] >> 4];
        section[contents_at + 2 + 2 * i] = hex[der[i] & 15];
    }
    // Completes the file from the opening bracket on; the tail was digested above but not yet
    // written.
    write_all(out, section.data() + contents_at, section.size() - contents_at);
    // Buffered output can fail as late as this, so the flush is checked before the document counts
    // as written.
    if (std::fflush(out) != 0)
        throw std::runtime_error("seal: cannot write the document");
}

} // namespace sim
