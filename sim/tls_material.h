// Certificates of the local service: a private CA and a server certificate it
// signs, made once in the data folder and reused on every later start, plus an
// unrelated "rogue" pair that no client trusts (to show certificate checks work).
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

} // namespace sim
