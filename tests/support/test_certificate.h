// A key pair and a self-signed certificate for loopback test servers, written
// as a PEM file a client can take as its CA file.
#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <string>

namespace qv_test {

/// A key pair and self-signed certificate, also written as a PEM file a client
/// can take as its CA file.
class TestCertificate {
  public:
    // alt_names uses OpenSSL's extension syntax, and a client that checks host names needs its
    // server's name or address in it. Signing comes after every field and extension is set,
    // because the signature covers them all.
    explicit TestCertificate(const char* alt_names = "DNS:localhost,IP:127.0.0.1") {
        m_key = EVP_EC_gen("P-256");
        m_cert = X509_new();
        if (!m_key || !m_cert)
            throw std::runtime_error("cannot make a test key");
        // The field counts from zero, so 2 means X.509 version 3, the version that allows
        // extensions.
        X509_set_version(m_cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(m_cert), static_cast<long>(next_serial()));
        // Offsets are in seconds from now: valid since an hour ago, which tolerates small clock
        // differences, and for one day ahead.
        X509_gmtime_adj(X509_getm_notBefore(m_cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(m_cert), 86400);
        X509_set_pubkey(m_cert, m_key);
        X509_NAME* name = X509_get_subject_name(m_cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
        // Issuer equal to subject, with the certificate's own key signing it, makes it
        // self-signed.
        X509_set_issuer_name(m_cert, name);
        add_extension(NID_subject_alt_name, alt_names);
        add_extension(NID_basic_constraints, "critical,CA:TRUE");
        X509_sign(m_cert, m_key, EVP_sha256());

        char dir_template[] = "/tmp/qv-cert-XXXXXX";
        if (!mkdtemp(dir_template))
            throw std::runtime_error("cannot make a temporary folder");
        m_dir = dir_template;
        m_pem_path = m_dir + "/ca.pem";
        FILE* f = std::fopen(m_pem_path.c_str(), "w");
        if (!f)
            throw std::runtime_error("cannot write the CA file");
        // The file holds the certificate alone; the private key stays in memory and is reached
        // through key().
        PEM_write_X509(f, m_cert);
        std::fclose(f);
    }
    ~TestCertificate() {
        X509_free(m_cert);
        EVP_PKEY_free(m_key);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    TestCertificate(const TestCertificate&) = delete;
    TestCertificate& operator=(const TestCertificate&) = delete;

    // Both pointers stay owned by this object and are freed with it.
    X509* cert() const { return m_cert; }
    EVP_PKEY* key() const { return m_key; }
    const std::string& pem_path() const { return m_pem_path; }

  private:
    // Certificates made in one process share an issuer name, so different serials keep them
    // distinguishable.
    static int next_serial() {
        static std::atomic<int> serial{1};
        return serial++;
    }
    void add_extension(int nid, const char* value) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        // The certificate is passed as both issuer and subject, as it signs itself.
        X509V3_set_ctx(&ctx, m_cert, m_cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(m_cert, ext, -1);
        // X509_add_ext stores a copy, so the original is freed here.
        X509_EXTENSION_free(ext);
    }

    EVP_PKEY* m_key = nullptr;
    X509* m_cert = nullptr;
    std::string m_dir;
    std::string m_pem_path;
};

} // namespace qv_test
