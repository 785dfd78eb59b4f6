// qv-seal-kit DIR: the sealed PDFs the end-to-end tests open, written into DIR:
//   ca.pem          the CA to trust (--trust-ca)
//   plain.pdf       no signature
//   sealed.pdf      sealed under ca.pem
//   changed.pdf     sealed.pdf with one byte of its page changed
//   untrusted.pdf   sealed under another CA (other.pem), which the host is not given
// and prints their paths as one JSON object.
#include "seal_kit.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qv-seal-kit DIR\n");
        return 2;
    }
    try {
        const std::filesystem::path dir = std::filesystem::absolute(argv[1]);
        qv_test::SealKit kit(dir);
        const auto plain = dir / "plain.pdf";
        qv_test::SealKit::write_pdf(plain, "Sealed text");
        kit.seal(plain, dir / "sealed.pdf", {});
        std::filesystem::copy_file(dir / "sealed.pdf", dir / "changed.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
        qv_test::SealKit::change_byte(dir / "changed.pdf", "Sealed text");
        qv_test::SealKit::SealOptions other;
        other.ca = "other";
        kit.seal(plain, dir / "untrusted.pdf", other);
        std::printf("{\"ca\": \"%s\", \"plain\": \"%s\", \"sealed\": \"%s\", \"changed\": \"%s\", "
                    "\"untrusted\": \"%s\"}\n",
                    kit.authority("ca").pem.c_str(), plain.c_str(), (dir / "sealed.pdf").c_str(),
                    (dir / "changed.pdf").c_str(), (dir / "untrusted.pdf").c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qv-seal-kit: %s\n", e.what());
        return 1;
    }
}
