// Certificates of the local service: a private CA and a server certificate it
// signs, made once in the data folder and reused on every later start, plus an
// unrelated "rogue" pair that no client trusts (to show certificate checks
// work), and the sealing certificate of completed documents, issued by the CA.
#pragma once

#include <string>
#include <vector>

namespace sim {

struct TlsFiles {
    std::string ca_file;   ///< PEM of the CA that clients trust
    std::string cert_file; ///< PEM of the server certificate
    std::string key_file;  ///< PEM of the server's private key
};

/// Makes (or reuses) `<dir>/ca.pem`, `<dir>/ca.key`, `<dir>/server.pem`,
/// `<dir>/server.key` with the server certificate's subject alternative names
/// DNS:localhost, IP:127.0.0.1 and each of `host_names`. Existing files are
/// kept as they are. Throws std::runtime_error when OpenSSL fails or a file
/// cannot be written.
TlsFiles ensure_tls_material(const std::string& dir, const std::vector<std::string>& host_names);

struct SealFiles {
    std::string cert_file; ///< PEM of the sealing certificate
    std::string key_file;  ///< PEM of its private key
};

/// Makes (or reuses) `<dir>/seal.pem` and `<dir>/seal.key`: the certificate
/// that seals completed documents, issued by the CA of `<dir>` (which
/// ensure_tls_material made). A seal the current CA did not issue is made
/// anew. Throws std::runtime_error like ensure_tls_material.
SealFiles ensure_sealing_material(const std::string& dir);

} // namespace sim
