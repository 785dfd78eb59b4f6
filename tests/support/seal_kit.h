// Sealed PDFs for tests: certificate authorities made with OpenSSL, sealing
// certificates they issue, and PDFs sealed with them by podofosign (PoDoFo's
// signing tool: an adbe.pkcs7.detached signature over the whole file).
//
//     qv_test::SealKit kit(dir);
//     kit.write_pdf(dir / "plain.pdf", "Sealed text");
//     kit.seal(dir / "plain.pdf", dir / "sealed.pdf", {});          // under "ca"
//     kit.authority("ca").pem                                        // trust this
//     qv_test::SealKit::change_byte(dir / "sealed.pdf", "Sealed text");
#pragma once

#include <filesystem>
#include <map>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace qv_test {

class SealKit {
  public:
    /// Writes its files into `dir` (made when missing).
    explicit SealKit(std::filesystem::path dir);
    ~SealKit();
    SealKit(const SealKit&) = delete;
    SealKit& operator=(const SealKit&) = delete;

    struct Authority {
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        std::filesystem::path pem; ///< its certificate, <dir>/<name>.pem
    };
    /// The CA called `name` (its common name "<name> Test CA"), made on first use.
    const Authority& authority(const std::string& name);

    struct SealOptions {
        std::string ca = "ca";
        std::string signer = "Quarvel Test Seal"; ///< the sealing certificate's common name
        /// The certificate's keyUsage and extendedKeyUsage extensions (empty: none).
        std::string key_usage = "critical,digitalSignature,nonRepudiation";
        std::string extended_key_usage;
        /// Its validity, in days from now.
        int valid_from_days = -1;
        int valid_to_days = 30;
        std::string field = "Seal"; ///< the signature field's name
    };
    /// Seals `in` into `out` with a new certificate issued under `options.ca`.
    /// Throws std::runtime_error when podofosign fails.
    void seal(const std::filesystem::path& in, const std::filesystem::path& out,
              const SealOptions& options);

    /// A one-page PDF showing `text` (uncompressed, so the text stays findable).
    static void write_pdf(const std::filesystem::path& path, const std::string& text);
    /// Changes one byte of `text` where it appears in the file (the page's
    /// content, inside what a seal covers). Throws when the text is not there.
    static void change_byte(const std::filesystem::path& path, const std::string& text);

  private:
    std::filesystem::path m_dir;
    std::map<std::string, Authority> m_authorities;
    int m_next_serial = 100;
    int m_seals = 0;
};

} // namespace qv_test
