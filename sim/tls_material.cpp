#include "tls_material.h"

#include "private_files.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace sim {
namespace {

namespace fs = std::filesystem;

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free_all(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;
using Bio = std::unique_ptr<BIO, BioFree>;

[[noreturn]] void fail(const std::string& what) {
    unsigned long code = ERR_get_error();
    char buf[256] = {};
    if (code)
        ERR_error_string_n(code, buf, sizeof buf);
    throw std::runtime_error("TLS material: " + what + (code ? std::string(": ") + buf : ""));
}

Pkey make_key() {
    // P-256 keys are made in a millisecond, so every fresh test data folder
    // gets its own CA without slowing the start.
    Pkey key(EVP_EC_gen("P-256"));
    if (!key)
        fail("cannot make a key");
    return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext)
        fail("cannot make extension " + value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

/// What a certificate is for.
enum class CertKind {
    ca,     ///< the local CA
    server, ///< the HTTPS server
    seal,   ///< the seal of completed documents
};

Cert make_cert(EVP_PKEY* key, const std::string& common_name, X509* issuer_cert,
               EVP_PKEY* issuer_key, CertKind kind, const std::string& alt_names) {
    Cert cert(X509_new());
    if (!cert)
        fail("cannot make a certificate");
    X509_set_version(cert.get(), 2);
    unsigned char serial_bytes[16];
    if (RAND_bytes(serial_bytes, sizeof serial_bytes) != 1)
        fail("no random bytes");
    serial_bytes[0] &= 0x7f; // serial numbers are positive
    BIGNUM* bn = BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 825);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(
        name, "O", MBSTRING_UTF8,
        reinterpret_cast<const unsigned char*>("Quarvel DocuSign local service"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    X509* issuer = issuer_cert ? issuer_cert : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer));
    switch (kind) {
    case CertKind::ca:
        add_ext(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
        break;
    case CertKind::server:
        add_ext(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(cert.get(), issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        add_ext(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
        add_ext(cert.get(), issuer, NID_subject_alt_name, alt_names);
        break;
    case CertKind::seal:
        // A document-signing certificate: signatures and non-repudiation;
        // e-mail protection is the usage PDF signature checkers look for.
        add_ext(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(cert.get(), issuer, NID_key_usage, "critical,digitalSignature,nonRepudiation");
        add_ext(cert.get(), issuer, NID_ext_key_usage, "emailProtection");
        break;
    }
    add_ext(cert.get(), issuer, NID_subject_key_identifier, "hash");
    if (issuer_cert)
        add_ext(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(cert.get(), issuer_key, EVP_sha256()))
        fail("cannot sign the certificate");
    return cert;
}

void write_key(const fs::path& path, EVP_PKEY* key) {
    // The key is for this machine's user only, from its first byte on.
    FILE* f = open_private_file(path.string());
    bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    if (!ok)
        fail("cannot write " + path.string());
}

void write_cert(const fs::path& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        fail("cannot write " + path.string());
    bool ok = PEM_write_X509(f, cert) == 1;
    std::fclose(f);
    if (!ok)
        fail("cannot write " + path.string());
}

Pkey read_key(const fs::path& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        fail("cannot read " + path.string());
    Pkey key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    if (!key)
        fail("cannot read " + path.string());
    return key;
}

Cert read_cert(const fs::path& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        fail("cannot read " + path.string());
    Cert cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    if (!cert)
        fail("cannot read " + path.string());
    return cert;
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool looks_like_ip(const std::string& name) {
    return !name.empty() && name.find_first_not_of("0123456789.") == std::string::npos;
}

} // namespace

TlsFiles ensure_tls_material(const std::string& dir, const std::vector<std::string>& host_names) {
    fs::path base(dir);
    make_private_dir(base.string());
    for (const char* key : {"ca.key", "server.key"})
        if (fs::exists(base / key))
            ensure_private_file((base / key).string());
    TlsFiles files{(base / "ca.pem").string(), (base / "server.pem").string(),
                   (base / "server.key").string()};

    Pkey ca_key;
    Cert ca_cert;
    if (fs::exists(base / "ca.pem") && fs::exists(base / "ca.key")) {
        ca_key = read_key(base / "ca.key");
        ca_cert = read_cert(base / "ca.pem");
    } else {
        ca_key = make_key();
        ca_cert = make_cert(ca_key.get(), "Quarvel DocuSign local CA", nullptr, ca_key.get(),
                            CertKind::ca, "");
        write_key(base / "ca.key", ca_key.get());
        write_cert(base / "ca.pem", ca_cert.get());
        fs::remove(base / "server.pem");
    }

    std::string alt = "DNS:localhost,IP:127.0.0.1";
    for (const auto& name : host_names) {
        if (name.empty() || name == "localhost" || name == "127.0.0.1")
            continue;
        alt += (looks_like_ip(name) ? ",IP:" : ",DNS:") + name;
    }
    // The server certificate is made again when the names it must cover change.
    bool current = fs::exists(base / "server.pem") && fs::exists(base / "server.key") &&
                   read_text(base / "server.names") == alt;
    if (!current) {
        Pkey key = make_key();
        Cert cert = make_cert(key.get(), host_names.empty() ? "localhost" : host_names.front(),
                              ca_cert.get(), ca_key.get(), CertKind::server, alt);
        write_key(base / "server.key", key.get());
        write_cert(base / "server.pem", cert.get());
        std::ofstream(base / "server.names", std::ios::binary) << alt;
    }
    return files;
}

SealFiles ensure_sealing_material(const std::string& dir) {
    fs::path base(dir);
    SealFiles files{(base / "seal.pem").string(), (base / "seal.key").string()};
    if (fs::exists(base / "seal.key"))
        ensure_private_file(files.key_file);
    Pkey ca_key = read_key(base / "ca.key");
    Cert ca_cert = read_cert(base / "ca.pem");
    // Kept while it is the current CA's: a CA made anew issues a new seal.
    if (fs::exists(base / "seal.pem") && fs::exists(base / "seal.key")) {
        Cert seal = read_cert(base / "seal.pem");
        if (X509_verify(seal.get(), X509_get0_pubkey(ca_cert.get())) == 1)
            return files;
        ERR_clear_error();
    }
    Pkey key = make_key();
    Cert cert = make_cert(key.get(), "DocuSign local service seal", ca_cert.get(), ca_key.get(),
                          CertKind::seal, "");
    write_key(base / "seal.key", key.get());
    write_cert(base / "seal.pem", cert.get());
    return files;
}

} // namespace sim
