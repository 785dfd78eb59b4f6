// The seal of a completed document: one PDF signature (/Adobe.PPKLite,
// /adbe.pkcs7.detached) whose /ByteRange covers the whole file but the
// signature's own hexadecimal string, made with OpenSSL CMS by the service's
// sealing key. The file is written in one pass: its bytes are digested as
// they are written, so a large original is read once and never held whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace sim {

/// The sealing key, its certificate and the CA certificate that issued it.
class SealingIdentity {
  public:
    /// Reads the three PEM files; throws std::runtime_error.
    SealingIdentity(const std::string& key_file, const std::string& cert_file,
                    const std::string& ca_file);
    ~SealingIdentity();
    SealingIdentity(const SealingIdentity&) = delete;
    SealingIdentity& operator=(const SealingIdentity&) = delete;

    EVP_PKEY* key() const { return m_key; }
    X509* cert() const { return m_cert; }
    X509* ca() const { return m_ca; }
    /// The certificate's common name, as the signature names its signer.
    const std::string& name() const { return m_name; }

  private:
    EVP_PKEY* m_key = nullptr;
    X509* m_cert = nullptr;
    X509* m_ca = nullptr;
    std::string m_name;
};

/// A signature dictionary with room for the signature: its text and where
/// in it the /ByteRange array and the /Contents hexadecimal string (its
/// angle brackets included) are.
struct SignatureSlot {
    std::string body;
    std::size_t byte_range_at = 0;
    std::size_t byte_range_size = 0;
    std::size_t contents_at = 0;
    std::size_t contents_size = 0;
};

/// The signature dictionary of a seal made at `when` by `name` for `reason`.
SignatureSlot signature_dictionary(std::string_view name, std::string_view reason,
                                   std::int64_t when);

/// Hands the bytes before the section, in order, to the sink it is given.
using PrefixSource =
    std::function<void(const std::function<void(const char* data, std::size_t size)>& sink)>;

/// Writes a sealed file to `out`: the `prefix_size` bytes of `prefix`, then
/// `section`, in which the signature dictionary `slot` starts at `slot_at`
/// (as PdfSection::add answered). Its /ByteRange and /Contents are filled
/// in. Throws std::runtime_error when OpenSSL or a write fails, or when the
/// prefix is not as long as said.
void write_sealed(std::FILE* out, std::uint64_t prefix_size, const PrefixSource& prefix,
                  std::string section, std::size_t slot_at, const SignatureSlot& slot,
                  const SealingIdentity& identity);

} // namespace sim
