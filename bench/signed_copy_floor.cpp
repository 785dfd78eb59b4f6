// The least fetching and showing a signed copy can take once the signer has
// pressed Close: the two exchanges the plug-in makes (RequestStatusEx, then
// RequestPDFWithCert), with the very request bytes its writers produce, on one
// kept connection that starts with a new TCP connection and TLS handshake, as
// the plug-in's worker thread makes one; the answer's Base64 decoded into a
// temporary file in the copy's folder as it arrives, synced and renamed to the
// copy's name, the folder synced; then poppler opening the file as the
// desktop host does on open (the file read into memory, the document parsed,
// its first page looked up). Rendering page 1 at the host window's width is
// timed too, apart: the host draws its pages after it reports the document
// open, so that work is in neither figure of the comparison.
//
// usage: bench_signed_copy_floor --settings FILE [--email ADDRESS] [--tls resumed|full]
//        [--width PIXELS] [--warm-pdf FILE]
//   FILE is the plug-in's settings file (service host, port, CA file, the texts
//   the requests carry); the password comes from $QV_BENCH_PASSWORD (default:
//   the demo member's). --tls resumed (the default) offers the TLS session of
//   the previous connection, as libcurl's shared session cache lets the
//   plug-in's new connection do; --tls full never does.
//
// It connects once to warm up (and keeps that TLS session), prints "ready",
// then makes one round per line read from standard input:
//   ENVELOPE_ID <TAB> PATH_OF_THE_COPY
// and answers each with one line:
//   connect_ms=… status_ms=… pdf_ms=… keep_ms=… name_ms=… open_ms=… floor_ms=… render_ms=…
//   bytes=… resumed=0|1 pages=…
// floor_ms is connect + status + pdf + keep + open; name_ms is the part of keep
// after the file's sync (the rename and the folder's sync). A round that fails prints
// "error=…". The copy's path must not exist yet (the file is never replaced).
// It ends when standard input closes.
#include "floor_connection.h"
#include "service/service_settings.h"
#include "service/soap_writer.h"

#include <array>
#include <cairo.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poppler.h>
#include <stdexcept>
#include <string>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace floor_net;
namespace fs = std::filesystem;

struct Options {
    std::string settings_file;
    std::string email = "demo@quarvel.example";
    std::string password = "demo-pass-1";
    bool resume = true;
    int width = 1100;
    std::string warm_pdf;
};

// Decodes the text of the answer's PDFBytes element into a file as it comes:
// white space and character references ("&#13;") are skipped, each four
// Base64 characters become three bytes.
class PdfBytesToFile {
  public:
    explicit PdfBytesToFile(int fd) : m_fd(fd) { m_out.reserve(kOut); }

    void feed(std::string_view piece) {
        for (char ch : piece) {
            switch (m_state) {
            case State::before:
                m_tail.push_back(ch);
                if (m_tail.size() > kOpen.size())
                    m_tail.erase(0, 1);
                if (m_tail == kOpen)
                    m_state = State::inside;
                break;
            case State::inside:
                if (ch == '<') {
                    m_state = State::after;
                } else if (ch == '&') {
                    m_state = State::reference;
                } else {
                    const signed char v = value(ch);
                    if (v >= 0) {
                        m_quad = (m_quad << 6) | static_cast<unsigned>(v);
                        if (++m_count == 4) {
                            put(static_cast<char>(m_quad >> 16));
                            put(static_cast<char>(m_quad >> 8));
                            put(static_cast<char>(m_quad));
                            m_count = 0;
                            m_quad = 0;
                        }
                    }
                }
                break;
            case State::reference:
                if (ch == ';')
                    m_state = State::inside;
                break;
            case State::after:
                break;
            }
        }
    }

    /// Whether the first bytes written were "%PDF-".
    bool starts_like_a_pdf() const { return m_head == "%PDF-"; }

    // Writes what is left; the number of document bytes.
    std::uint64_t finish() {
        if (m_state != State::after)
            fail("the answer holds no whole PDFBytes element");
        // "xx==" leaves two characters (one byte), "xxx=" three (two bytes).
        if (m_count == 2) {
            put(static_cast<char>(m_quad >> 4));
        } else if (m_count == 3) {
            put(static_cast<char>(m_quad >> 10));
            put(static_cast<char>(m_quad >> 2));
        }
        flush();
        return m_written;
    }

  private:
    enum class State { before, inside, reference, after };
    static constexpr std::size_t kOut = 256 * 1024;
    static constexpr std::string_view kOpen = "<PDFBytes>";

    static signed char value(char c) {
        if (c >= 'A' && c <= 'Z')
            return static_cast<signed char>(c - 'A');
        if (c >= 'a' && c <= 'z')
            return static_cast<signed char>(c - 'a' + 26);
        if (c >= '0' && c <= '9')
            return static_cast<signed char>(c - '0' + 52);
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    }
    void put(char c) {
        m_out.push_back(c);
        if (m_out.size() == kOut)
            flush();
    }
    void flush() {
        if (m_head.size() < 5)
            m_head.append(m_out, 0, std::min<std::size_t>(5 - m_head.size(), m_out.size()));
        std::size_t done = 0;
        while (done < m_out.size()) {
            const ssize_t n = ::write(m_fd, m_out.data() + done, m_out.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail_errno("write");
            done += static_cast<std::size_t>(n);
        }
        m_written += m_out.size();
        m_out.clear();
    }

    int m_fd;
    State m_state = State::before;
    std::string m_tail;
    unsigned m_quad = 0;
    int m_count = 0;
    std::string m_out;
    std::string m_head;
    std::uint64_t m_written = 0;
};

std::string random_tag() {
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        fail_errno("getrandom");
    std::string tag;
    for (unsigned char b : bytes)
        tag.push_back("abcdefghijklmnopqrstuvwxyz0123456789"[b % 36]);
    return tag;
}

void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail_errno("open " + folder.string());
    if (::fsync(fd) != 0 && errno != EINVAL)
        fail_errno("fsync " + folder.string());
    ::close(fd);
}

std::vector<unsigned char> read_whole(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail_errno("open " + path.string());
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        fail_errno("fstat");
    std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail_errno("read " + path.string());
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return bytes;
}

// A document as the host opens one: its bytes in memory, parsed, page 1 found.
struct OpenDocument {
    std::vector<unsigned char> bytes;
    PopplerDocument* pdf = nullptr;
    PopplerPage* page = nullptr;
    int pages = 0;
    ~OpenDocument() {
        if (page)
            g_object_unref(page);
        if (pdf)
            g_object_unref(pdf);
    }
};

void open_document(const fs::path& path, OpenDocument& doc) {
    doc.bytes = read_whole(path);
    GBytes* gb = g_bytes_new_static(doc.bytes.data(), doc.bytes.size());
    GError* error = nullptr;
    doc.pdf = poppler_document_new_from_bytes(gb, nullptr, &error);
    g_bytes_unref(gb);
    if (!doc.pdf) {
        const std::string text = error ? error->message : "not a PDF";
        if (error)
            g_error_free(error);
        fail("poppler: " + text);
    }
    doc.pages = poppler_document_get_n_pages(doc.pdf);
    doc.page = poppler_document_get_page(doc.pdf, 0);
    if (!doc.page)
        fail("poppler: no first page");
}

// Page 1 drawn as the host's page view draws it: fit to the view's width less
// a margin of 12 pixels each side, on white, into an image of that size.
void render_first_page(OpenDocument& doc, int width) {
    double pw = 0, ph = 0;
    poppler_page_get_size(doc.page, &pw, &ph);
    const double scale = std::max(0.05, (width - 24.0) / pw);
    const int height = std::max(1, static_cast<int>(ph * scale + 24));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.82, 0.83, 0.85);
    cairo_paint(cr);
    cairo_translate(cr, 12, 12);
    cairo_scale(cr, scale, scale);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, pw, ph);
    cairo_fill(cr);
    poppler_page_render(doc.page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

struct Floor {
    Options options;
    service::ServiceSettings settings;
    addrinfo* addresses = nullptr;
    std::unique_ptr<TlsClient> tls;
    std::string user; // the API user name, as the plug-in forms it

    std::string request(std::string_view operation, const std::string& envelope_id) const {
        const service::UsernameToken token{user, options.password, settings.ws_nonce};
        std::string body;
        if (operation == "RequestStatusEx")
            service::write_soap_request(body, token, service::RequestStatusExBody{envelope_id},
                                        settings);
        else
            service::write_soap_request(body, token, service::RequestPdfBody{envelope_id, true},
                                        settings);
        return wire_request(settings, operation, body);
    }

    // One round; its line of figures.
    std::string round(const std::string& envelope_id, const fs::path& copy) {
        // The requests are written before the clock starts: the plug-in writes
        // its own on the worker too, but in microseconds.
        const std::string status_request = request("RequestStatusEx", envelope_id);
        const std::string pdf_request = request("RequestPDFWithCert", envelope_id);
        const fs::path folder = copy.parent_path().empty() ? fs::path(".") : copy.parent_path();

        const auto t0 = Clock::now();
        Connection c(addresses, *tls, settings.service_host, options.resume);
        const auto t1 = Clock::now();

        c.send(status_request);
        std::string status_text;
        const int status = read_answer(c, [&](std::string_view p) { status_text.append(p); });
        if (status != 200 || status_text.find("<Status>Completed</Status>") == std::string::npos)
            fail("the envelope is not Completed (HTTP " + std::to_string(status) + ")");
        const auto t2 = Clock::now();

        const fs::path temporary = folder / (".quarvel-signed-" + random_tag() + ".part");
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0)
            fail_errno("create " + temporary.string());
        std::uint64_t bytes = 0;
        bool pdf_head = false;
        try {
            c.send(pdf_request);
            PdfBytesToFile out(fd);
            const int pdf_status = read_answer(c, [&](std::string_view p) { out.feed(p); });
            if (pdf_status != 200)
                fail("RequestPDFWithCert: HTTP " + std::to_string(pdf_status));
            bytes = out.finish();
            pdf_head = out.starts_like_a_pdf();
        } catch (...) {
            ::close(fd);
            ::unlink(temporary.c_str());
            throw;
        }
        const auto t3 = Clock::now();

        if (!pdf_head) {
            ::close(fd);
            ::unlink(temporary.c_str());
            fail("the document is not a PDF");
        }
        if (::fsync(fd) != 0 || ::close(fd) != 0) {
            ::unlink(temporary.c_str());
            fail_errno("fsync");
        }
        const auto synced = Clock::now();
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, copy.c_str(), RENAME_NOREPLACE) !=
            0) {
            ::unlink(temporary.c_str());
            fail_errno("rename to " + copy.string());
        }
        sync_folder(folder);
        const auto t4 = Clock::now();

        OpenDocument doc;
        open_document(copy, doc);
        const auto t5 = Clock::now();
        render_first_page(doc, options.width);
        const auto t6 = Clock::now();

        char line[512];
        std::snprintf(line, sizeof line,
                      "connect_ms=%.2f status_ms=%.2f pdf_ms=%.2f keep_ms=%.2f name_ms=%.2f "
                      "open_ms=%.2f floor_ms=%.2f render_ms=%.2f bytes=%llu resumed=%d pages=%d",
                      ms_between(t0, t1), ms_between(t1, t2), ms_between(t2, t3),
                      ms_between(t3, t4), ms_between(synced, t4), ms_between(t4, t5),
                      ms_between(t0, t5), ms_between(t5, t6),
                      static_cast<unsigned long long>(bytes), c.resumed() ? 1 : 0, doc.pages);
        return line;
    }

    // A first connection before the rounds: the name resolved, the CA loaded,
    // a TLS session kept (the plug-in's Sign exchanges leave one in its cache),
    // the service's code paths and poppler's fonts warm.
    void warm_up() {
        Connection c(addresses, *tls, settings.service_host, false);
        c.send(request("RequestStatusEx", "00000000-0000-4000-8000-000000000000"));
        read_answer(c, [](std::string_view) {});
        if (!options.warm_pdf.empty()) {
            OpenDocument doc;
            open_document(options.warm_pdf, doc);
            render_first_page(doc, options.width);
        }
    }
};

[[noreturn]] void usage() {
    std::cerr << "usage: bench_signed_copy_floor --settings FILE [--email ADDRESS] "
                 "[--tls resumed|full] [--width PIXELS] [--warm-pdf FILE]\n";
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    Floor floor;
    Options& o = floor.options;
    if (const char* p = std::getenv("QV_BENCH_PASSWORD"))
        o.password = p;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            usage();
        const std::string value = argv[++i];
        if (a == "--settings")
            o.settings_file = value;
        else if (a == "--email")
            o.email = value;
        else if (a == "--tls" && (value == "resumed" || value == "full"))
            o.resume = value == "resumed";
        else if (a == "--width")
            o.width = std::max(100, std::atoi(value.c_str()));
        else if (a == "--warm-pdf")
            o.warm_pdf = value;
        else
            usage();
    }
    if (o.settings_file.empty())
        usage();
    try {
        floor.settings = service::ServiceSettings::load(
            o.settings_file, service::ServiceSettings::MissingFile::is_an_error);
        floor.user = floor.settings.integrator_key + o.email;
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        const std::string port = std::to_string(floor.settings.service_port);
        if (const int r = ::getaddrinfo(floor.settings.service_host.c_str(), port.c_str(), &hints,
                                        &floor.addresses);
            r != 0)
            fail("cannot resolve " + floor.settings.service_host + ": " + gai_strerror(r));
        floor.tls = std::make_unique<TlsClient>(floor.settings.ca_file);
        floor.warm_up();
    } catch (const std::exception& e) {
        std::cerr << "bench_signed_copy_floor: " << e.what() << "\n";
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        const std::size_t tab = line.find('\t');
        std::string answer;
        try {
            if (tab == std::string::npos)
                fail("a round needs ENVELOPE_ID<TAB>PATH");
            answer = floor.round(line.substr(0, tab), fs::path(line.substr(tab + 1)));
        } catch (const std::exception& e) {
            answer = std::string("error=") + e.what();
        }
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
    }
    ::freeaddrinfo(floor.addresses);
    return 0;
}
