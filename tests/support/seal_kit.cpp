/*
 * Makes throwaway certificate authorities and signs PDFs with certificates they issue, so that
 * tests can check seals of many kinds. Sealing fetches or creates the named authority, issues a
 * fresh certificate from it with the wanted dates and usages, writes certificate and key as PEM
 * files into the kit's directory, and has the podofosign program do the signing. Other helpers
 * write a minimal PDF to seal and alter a file afterwards. Failures are reported as exceptions.
 */
#include "seal_kit.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace qv_test {

namespace {

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    // An empty value leaves the extension out, which lets the seal options drop a key usage
    // altogether.
    if (value.empty())
        return;
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The values refer to these certificates: "hash" is computed from the subject's public key,
    // and "keyid" is copied from the issuer's key identifier. Both must be in place before this
    // call.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext)
        throw std::runtime_error("bad certificate extension: " + value);
    // Adds a copy, so the extension is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* new_certificate(EVP_PKEY* key, const std::string& common_name, int serial, int from_days,
                      int to_days) {
    X509* cert = X509_new();
    // Versions count from zero, so 2 means X.509 version 3, the one that has extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // The offset is in seconds from now: -2 days becomes -172800, a start two days ago. The caller
    // still has to set the issuer, add extensions and sign.
    X509_gmtime_adj(X509_getm_notBefore(cert), static_cast<long>(from_days) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(to_days) * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    return cert;
}

template <typename Write> void write_pem(const std::filesystem::path& path, Write write) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f || !write(f)) {
        if (f)
            std::fclose(f);
        throw std::runtime_error("cannot write " + path.string());
    }
    std::fclose(f);
}

std::vector<char> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

SealKit::SealKit(std::filesystem::path dir) : m_dir(std::move(dir)) {
    std::filesystem::create_directories(m_dir);
}

SealKit::~SealKit() {
    for (auto& [name, a] : m_authorities) {
        X509_free(a.cert);
        EVP_PKEY_free(a.key);
    }
}

const SealKit::Authority& SealKit::authority(const std::string& name) {
    // The same name gives the same authority again, so all seals made under it chain to one PEM
    // file.
    if (auto it = m_authorities.find(name); it != m_authorities.end())
        return it->second;
    Authority a;
    a.key = EVP_RSA_gen(2048);
    if (!a.key)
        throw std::runtime_error("cannot make a CA key");
    a.cert = new_certificate(a.key, name + " Test CA", m_next_serial++, -2, 60);
    X509_set_issuer_name(a.cert, X509_get_subject_name(a.cert));
    add_extension(a.cert, a.cert, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(a.cert, a.cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(a.cert, a.cert, NID_subject_key_identifier, "hash");
    // The signature covers names and extensions, so it has to come after all of them.
    X509_sign(a.cert, a.key, EVP_sha256());
    a.pem = m_dir / (name + ".pem");
    write_pem(a.pem, [&](FILE* f) { return PEM_write_X509(f, a.cert) == 1; });
    // The map's copy holds the same pointers as `a`; the destructor frees them through the map.
    return m_authorities.emplace(name, a).first->second;
}

void SealKit::seal(const std::filesystem::path& in, const std::filesystem::path& out,
                   const SealOptions& options) {
    const Authority& ca = authority(options.ca);
    EVP_PKEY* key = EVP_RSA_gen(2048);
    if (!key)
        throw std::runtime_error("cannot make a sealing key");
    X509* cert = new_certificate(key, options.signer, m_next_serial++, options.valid_from_days,
                                 options.valid_to_days);
    X509_set_issuer_name(cert, X509_get_subject_name(ca.cert));
    add_extension(cert, ca.cert, NID_basic_constraints, "CA:FALSE");
    add_extension(cert, ca.cert, NID_key_usage, options.key_usage);
    add_extension(cert, ca.cert, NID_ext_key_usage, options.extended_key_usage);
    // Works because authority() gave the CA a subject key identifier; with "always", a CA without
    // one would make this fail.
    add_extension(cert, ca.cert, NID_authority_key_identifier, "keyid:always");
    X509_sign(cert, ca.key, EVP_sha256());

    // A new number for each seal keeps its PEM files from overwriting those of an earlier one.
    const int n = ++m_seals;
    const auto cert_pem = m_dir / ("seal-" + std::to_string(n) + ".pem");
    const auto key_pem = m_dir / ("seal-" + std::to_string(n) + ".key");
    write_pem(cert_pem, [&](FILE* f) { return PEM_write_X509(f, cert) == 1; });
    write_pem(key_pem, [&](FILE* f) {
        return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    });
    X509_free(cert);
    EVP_PKEY_free(key);

    std::vector<std::string> args = {"podofosign",     "-in",     in.string(),       "-out",
                                     out.string(),     "-cert",   cert_pem.string(), "-pkey",
                                     key_pem.string(), "-digest", "SHA256",          "-field-name",
                                     options.field};
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, which must stay alive and unchanged until
    // the program has been spawned.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "podofosign", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error(
            "podofosign is missing (scripts/deps.sh installs libpodofo-utils)");
    int status = 0;
    waitpid(pid, &status, 0);
    // A clean exit alone is not enough; the output file must exist as well.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !std::filesystem::exists(out))
        throw std::runtime_error("podofosign could not seal " + in.string());
}

void SealKit::write_pdf(const std::filesystem::path& path, const std::string& text) {
    // The text goes into a PDF string unescaped, so it should hold no backslash or unbalanced
    // parenthesis.
    const std::string content = "BT /F1 24 Tf 72 720 Td (" + text + ") Tj ET";
    // An object's number is its place in this list plus one, and references such as "4 0 R" rely
    // on that order.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // The table has one entry more than there are objects, because entry 0 is the head of the free
    // list.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char line[32];
        // Each entry must be exactly 20 bytes, hence the space before the newline. The header line
        // takes 9 bytes, so the first object is listed at 0000000009.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << out;
}

void SealKit::change_byte(const std::filesystem::path& path, const std::string& text) {
    std::vector<char> bytes = read_all(path);
    const std::string file(bytes.begin(), bytes.end());
    const auto at = file.find(text);
    if (at == std::string::npos)
        throw std::runtime_error("\"" + text + "\" is not in " + path.string());
    // Changes the first byte of the first match, and picks Y if it already is X, so the file
    // always differs. Its length stays the same, so no offset in the PDF moves.
    bytes[at] = bytes[at] == 'X' ? 'Y' : 'X';
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

} // namespace qv_test
