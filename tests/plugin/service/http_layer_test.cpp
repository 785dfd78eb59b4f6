// The HTTP layer against a real TLS server on loopback: what goes on the wire,
// how answers are cut, and that every transport failure is one HttpError.
#include "platform/http.h"
#include "tests/plugin/service/tls_test_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::HttpRequest;
using platform::HttpSession;
using platform::HttpSessionOptions;
using qv_test::TlsTestServer;

HttpSessionOptions options_for(const std::string& ca_file) {
    HttpSessionOptions o;
    o.connect_timeout = std::chrono::milliseconds(10000);
    o.stall_timeout = std::chrono::milliseconds(10000);
    o.ca_file = ca_file;
    return o;
}

struct Outcome {
    int status = 0;
    std::string answer;
};

Outcome post(const HttpSessionOptions& options, int port, std::string_view headers,
             std::vector<std::string_view> body) {
    HttpSession session(options);
    auto connection = session.connect("localhost", port);
    auto request = connection->open_post_request("api/3.0/api.asmx");
    request->add_request_headers(headers);
    request->send(body);
    Outcome out;
    out.status = request->query_status_code();
    std::array<char, HttpRequest::kMaxAnswerBytes + 1> buffer;
    buffer.fill('x');
    std::size_t n = request->read(buffer.data(), buffer.size());
    EXPECT_EQ(buffer[n], '\0');
    out.answer.assign(buffer.data(), n);
    return out;
}

std::size_t count_header(const httplib::Headers& headers, const std::string& name) {
    return headers.count(name);
}

TEST(HttpLayer, SendsExactlyTheHeaderBlockAndBodyPieces) {
    TlsTestServer server([](const httplib::Request&, httplib::Response& res) {
        res.set_content("<ok/>", "text/xml");
    });
    const std::string block = "Content-Type: text/xml; charset=utf-8\n"
                              "Content-Length:11\n"
                              "SOAPAction:\"https://x/API/3.0/Op\"\n"
                              "Host:service.example\n"
                              "Content-Type: text/plain";
    Outcome out =
        post(options_for(server.ca_file()), server.port(), block, {"ab", "", "cdefg", "hijk"});
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.answer, "<ok/>");

    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    const auto& r = seen[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/3.0/api.asmx");
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(r.body, "abcdefghijk");
    // The first value given for a name wins; the later Content-Type is not added.
    EXPECT_EQ(count_header(r.headers, "Content-Type"), 1u);
    EXPECT_EQ(r.get_header_value("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(count_header(r.headers, "Host"), 1u);
    EXPECT_EQ(r.get_header_value("Host"), "service.example");
    EXPECT_EQ(r.get_header_value("SOAPAction"), "\"https://x/API/3.0/Op\"");
    EXPECT_EQ(r.get_header_value("Content-Length"), "11");
    EXPECT_EQ(count_header(r.headers, "User-Agent"), 0u);
    EXPECT_EQ(count_header(r.headers, "Expect"), 0u);
}

TEST(HttpLayer, KeepsTheFirst6000BytesOfALongAnswerWithoutFailing) {
    std::string long_answer;
    for (int i = 0; long_answer.size() < 50000; ++i)
        long_answer += std::to_string(i) + ",";
    TlsTestServer server([&](const httplib::Request&, httplib::Response& res) {
        res.set_content(long_answer, "text/xml");
    });
    Outcome out = post(options_for(server.ca_file()), server.port(), "Content-Length:1", {"x"});
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.answer, long_answer.substr(0, 6000));
}

TEST(HttpLayer, ReadIsBoundedByTheCallersBufferAndHappensOnce) {
    TlsTestServer server([](const httplib::Request&, httplib::Response& res) {
        res.set_content("0123456789", "text/plain");
    });
    HttpSession session(options_for(server.ca_file()));
    auto request = session.connect("localhost", server.port())->open_post_request("p");
    request->send({});
    char small[5];
    EXPECT_EQ(request->read(small, sizeof small), 4u);
    EXPECT_STREQ(small, "0123");
    EXPECT_EQ(request->read(small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
}

TEST(HttpLayer, ReportsTheServersStatus) {
    TlsTestServer server([](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("<fault/>", "text/xml");
    });
    Outcome out = post(options_for(server.ca_file()), server.port(), "", {"body"});
    EXPECT_EQ(out.status, 500);
    EXPECT_EQ(out.answer, "<fault/>");
}

TEST(HttpLayer, UnsentRequestCountsAs200) {
    HttpSession session(options_for(""));
    auto request = session.connect("localhost", 1)->open_post_request("p");
    EXPECT_EQ(request->query_status_code(), 200);
}

TEST(HttpLayerFailures, RefusedConnectionIsAnHttpError) {
    const int port = qv_test::unused_port();
    EXPECT_THROW(post(options_for(""), port, "", {"x"}), platform::HttpError);
}

TEST(HttpLayerFailures, CertificateNotVouchedForByTheCaFileIsAnHttpError) {
    TlsTestServer server([](const httplib::Request&, httplib::Response& res) {
        res.set_content("should not be reached", "text/plain");
    });
    qv_test::TestCertificate other; // a CA that did not sign the server's certificate
    EXPECT_THROW(post(options_for(other.pem_path()), server.port(), "", {"x"}),
                 platform::HttpError);
    EXPECT_TRUE(server.seen().empty());
}

TEST(HttpLayerFailures, HostNameMustMatchTheCertificate) {
    // Trusted certificate, but made out to another name than the one connected to.
    TlsTestServer server(
        [](const httplib::Request&, httplib::Response& res) {
            res.set_content("should not be reached", "text/plain");
        },
        "DNS:service.example");
    HttpSession session(options_for(server.ca_file()));
    auto request = session.connect("localhost", server.port())->open_post_request("p");
    EXPECT_THROW(request->send({}), platform::HttpError);
}

// Holds a server's answer back until the test ends (or a generous deadline),
// so a silent or slow server never outlives the test.
class Gate {
  public:
    ~Gate() { open(); }
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_cv.notify_all();
    }
    /// Waits up to `limit`; true once the gate is open.
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return m_open; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A server that says nothing, and one that answers two bytes every quarter of a
// second: the first is given up once the stall limit has passed, the second,
// which never stalls, by the exchange's deadline.
TEST(HttpLayer, ConcurrentExchangesShareTheCacheSafely) {
    TlsTestServer server([](const httplib::Request& req, httplib::Response& res) {
        res.set_content("echo:" + req.body, "text/plain");
    });
    const HttpSessionOptions o = options_for(server.ca_file());
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const std::string body = std::to_string(t) + "-" + std::to_string(i);
                try {
                    Outcome out = post(o, server.port(), "", {body});
                    if (out.status == 200 && out.answer == "echo:" + body)
                        ++good;
                } catch (const platform::HttpError&) {
                }
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(good.load(), 30);
}

TEST(HttpLayerFailures, SilenceEndsAtTheStallLimitAndATrickleAtTheDeadline) {
    struct Case {
        const char* name;
        bool trickle;
        milliseconds stall;
        milliseconds deadline;
        milliseconds expected;
    };
    const Case cases[] = {
        {"silent", false, milliseconds(1500), milliseconds(20000), milliseconds(1500)},
        {"trickle", true, milliseconds(1000), milliseconds(2500), milliseconds(2500)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Gate gate;
        TlsTestServer server([&](const httplib::Request&, httplib::Response& res) {
            if (!c.trickle) {
                gate.wait(milliseconds(30000));
                res.set_content("late", "text/plain");
                return;
            }
            res.set_chunked_content_provider("text/xml", [&](std::size_t, httplib::DataSink& sink) {
                // Paced by the gate's time-out; the gate opens when the test ends.
                if (gate.wait(milliseconds(250)) || !sink.write("ab", 2)) {
                    sink.done();
                    return false;
                }
                return true;
            });
        });
        HttpSessionOptions o = options_for(server.ca_file());
        o.stall_timeout = c.stall;
        o.total_timeout = c.deadline;
        const auto start = Clock::now();
        EXPECT_THROW(post(o, server.port(), "", {"x"}), platform::HttpError);
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
        EXPECT_GE(took, c.expected - milliseconds(100));
        EXPECT_LE(took, c.expected + milliseconds(700));
        gate.open(); // lets the server's handler end before the server stops
    }
}

TEST(HttpLayerFailures, TheErrorNamesTheStepTheHostAndPort) {
    const int port = qv_test::unused_port();
    try {
        post(options_for(""), port, "", {"x"});
        ADD_FAILURE() << "no error";
    } catch (const platform::HttpError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("connection refused"), std::string::npos) << text;
        EXPECT_NE(text.find("localhost:" + std::to_string(port)), std::string::npos) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    }
}

// Plain HTTP for the usage report: a GET whose answer is kept only up to a
// small limit, and a form POST.
class PlainServer {
  public:
    PlainServer() {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!m_server.is_running() && Clock::now() < deadline)
            std::this_thread::yield();
    }
    ~PlainServer() {
        m_server.stop();
        m_thread.join();
    }
    httplib::Server& server() { return m_server; }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

  private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

platform::HttpPlainOptions plain_options(std::size_t max_answer) {
    platform::HttpPlainOptions o;
    o.connect_timeout = milliseconds(5000);
    o.total_timeout = milliseconds(20000);
    o.max_answer_bytes = max_answer;
    return o;
}

TEST(HttpPlain, AnEndlessAnswerIsCutAtTheLimitAndNotReadFurther) {
    PlainServer plain;
    std::atomic<std::size_t> sent{0};
    plain.server().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, 'x');
            if (sent > (std::size_t(1) << 30) || !sink.write(chunk.data(), chunk.size())) {
                sink.done();
                return false;
            }
            sent += chunk.size();
            return true;
        });
    });
    platform::HttpAnswer answer =
        platform::http_get(plain.url("/endless?do=first"), plain_options(4096));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, std::string(4096, 'x'));
    // The server may fill the socket buffers before it notices; nothing like the
    // gigabyte it would go on sending.
    EXPECT_LT(sent.load(), std::size_t(64) << 20);
}

TEST(HttpPlain, FormPostCarriesOneFieldAndNoExpectation) {
    PlainServer plain;
    std::mutex m;
    std::string field, expect, query;
    bool multipart = false;
    plain.server().Get("/r", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m);
        query = req.get_param_value("do");
        res.set_content("K\r\nT", "text/plain");
    });
    plain.server().Post("/r", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m);
        multipart = req.is_multipart_form_data();
        field = req.get_file_value("v").content;
        expect = req.get_header_value("Expect");
        res.set_content("ok", "text/plain");
    });
    EXPECT_EQ(platform::http_get(plain.url("/r?do=first"), plain_options(100)).body, "K\r\nT");
    const std::string value(3000, 'v'); // large enough for a library to want 100-continue
    platform::HttpAnswer answer =
        platform::http_post_form(plain.url("/r"), "v", value, plain_options(100));
    EXPECT_EQ(answer.status, 200);
    std::lock_guard lock(m);
    EXPECT_EQ(query, "first");
    EXPECT_TRUE(multipart);
    EXPECT_EQ(field, value);
    EXPECT_EQ(expect, "");
}

TEST(HttpPlain, ACancelledExchangeEndsPromptly) {
    Gate gate, entered;
    PlainServer plain;
    plain.server().Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
        entered.open();
        gate.wait(milliseconds(30000));
        res.set_content("late", "text/plain");
    });
    std::atomic<bool> cancel{false};
    platform::HttpPlainOptions o = plain_options(100);
    o.cancel = &cancel;
    std::thread canceller([&] {
        EXPECT_TRUE(entered.wait(milliseconds(10000)));
        cancel = true;
    });
    const auto start = Clock::now();
    EXPECT_THROW(platform::http_get(plain.url("/silent"), o), platform::HttpError);
    EXPECT_LT(Clock::now() - start, milliseconds(10000)) << "not cut short by the cancellation";
    canceller.join();
    gate.open();
}

// Streamed answers: the status first, then the body in the pieces it arrives
// in, none of it kept by the layer.
class RecordingSink : public platform::AnswerSink {
  public:
    void begin(int status) override {
        ++begins;
        this->status = status;
        began_before_body = body.empty();
    }
    void write(std::string_view bytes) override {
        if (begins == 0)
            wrote_before_begin = true;
        body.append(bytes);
        ++pieces;
        if (on_write)
            on_write(body.size());
    }
    int begins = 0;
    int status = 0;
    bool began_before_body = false;
    bool wrote_before_begin = false;
    std::string body;
    int pieces = 0;
    std::function<void(std::size_t)> on_write;
};

platform::StreamEnd post_streamed(const HttpSessionOptions& options, int port,
                                  std::string_view headers, std::vector<std::string_view> body,
                                  platform::AnswerSink& sink,
                                  const std::atomic<bool>* cancel = nullptr) {
    HttpSession session(options);
    auto request = session.connect("localhost", port)->open_post_request("api/3.0/api.asmx");
    request->add_request_headers(headers);
    const platform::StreamEnd end = request->send_streamed(body, sink, cancel);
    char buffer[16];
    EXPECT_EQ(request->read(buffer, sizeof buffer), 0u) << "a streamed answer was kept too";
    return end;
}

TEST(HttpStreamed, SendsTheSameBytesAsAKeptExchange) {
    TlsTestServer server([](const httplib::Request&, httplib::Response& res) {
        res.set_content("<ok/>", "text/xml");
    });
    const std::string block = "Content-Type: text/xml; charset=utf-8\n"
                              "Content-Length:11\n"
                              "SOAPAction:\"https://x/API/3.0/RequestPDF\"\n"
                              "Host:service.example";
    post(options_for(server.ca_file()), server.port(), block, {"ab", "cdefg", "hijk"});
    RecordingSink sink;
    EXPECT_EQ(post_streamed(options_for(server.ca_file()), server.port(), block,
                            {"ab", "cdefg", "hijk"}, sink),
              platform::StreamEnd::completed);
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].version, seen[0].version);
    EXPECT_EQ(seen[1].path, seen[0].path);
    EXPECT_EQ(seen[1].body, seen[0].body);
    // The server adds the connection's own addresses; the rest came from the client.
    auto sent_headers = [](httplib::Headers headers) {
        for (const char* name : {"LOCAL_ADDR", "LOCAL_PORT", "REMOTE_ADDR", "REMOTE_PORT"})
            headers.erase(name);
        return headers;
    };
    EXPECT_EQ(sent_headers(seen[1].headers), sent_headers(seen[0].headers));
}

TEST(HttpStreamed, HandsALongAnswerOverWholeInPiecesStatusFirst) {
    struct Case {
        const char* name;
        int status;
        std::size_t length;
        bool chunked;
    };
    const Case cases[] = {
        {"long chunked answer", 200, 3u << 20, true},
        {"long answer with a length", 200, 3u << 20, false},
        {"error answer", 500, 9000, false},
        {"empty answer", 200, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer(c.length, '\0');
        for (std::size_t i = 0; i < answer.size(); ++i)
            answer[i] = static_cast<char>('a' + (i * 7919) % 26);
        TlsTestServer server([&](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            if (!c.chunked) {
                res.set_content(answer, "text/xml");
                return;
            }
            res.set_chunked_content_provider(
                "text/xml", [&](std::size_t offset, httplib::DataSink& sink) {
                    const std::size_t n = std::min<std::size_t>(100000, answer.size() - offset);
                    sink.write(answer.data() + offset, n);
                    if (offset + n == answer.size())
                        sink.done();
                    return true;
                });
        });
        RecordingSink sink;
        EXPECT_EQ(post_streamed(options_for(server.ca_file()), server.port(), "", {"x"}, sink),
                  platform::StreamEnd::completed);
        EXPECT_EQ(sink.begins, 1);
        EXPECT_EQ(sink.status, c.status);
        EXPECT_TRUE(sink.began_before_body);
        EXPECT_FALSE(sink.wrote_before_begin);
        EXPECT_TRUE(sink.body == answer) << sink.body.size() << " bytes of " << answer.size();
        if (c.length > 1000000) {
            EXPECT_GT(sink.pieces, 10) << "the answer was not handed over as it arrived";
        }
    }
}

TEST(HttpStreamed, WhatTheSinkThrowsComesOutAndStopsTheTransfer) {
    std::atomic<std::size_t> sent{0};
    TlsTestServer server([&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, 'x');
            if (sent > (std::size_t(1) << 30) || !sink.write(chunk.data(), chunk.size())) {
                sink.done();
                return false;
            }
            sent += chunk.size();
            return true;
        });
    });
    struct DiskFull : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    RecordingSink sink;
    sink.on_write = [](std::size_t total) {
        if (total > 200000)
            throw DiskFull("no space left");
    };
    EXPECT_THROW(post_streamed(options_for(server.ca_file()), server.port(), "", {"x"}, sink),
                 DiskFull);
    EXPECT_LT(sent.load(), std::size_t(64) << 20);
}

// A server that sends a little now and then, never the end: the cancel flag
// ends the exchange as cancelled, not as a failure, both while nothing arrives
// and while the sink is busy.
TEST(HttpStreamed, ARaisedCancelFlagEndsItAsCancelled) {
    for (const bool busy_sink : {false, true}) {
        SCOPED_TRACE(busy_sink ? "busy sink" : "idle line");
        Gate gate;
        std::atomic<bool> started{false};
        TlsTestServer server([&](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/xml", [&](std::size_t, httplib::DataSink& sink) {
                started = true;
                if (gate.wait(milliseconds(busy_sink ? 1 : 400)) || !sink.write("ab", 2)) {
                    sink.done();
                    return false;
                }
                return true;
            });
        });
        std::atomic<bool> cancel{false};
        RecordingSink sink;
        if (busy_sink)
            sink.on_write = [](std::size_t) { std::this_thread::sleep_for(milliseconds(5)); };
        std::thread canceller([&] {
            while (!started)
                std::this_thread::sleep_for(milliseconds(10));
            std::this_thread::sleep_for(milliseconds(300));
            cancel = true;
        });
        HttpSessionOptions o = options_for(server.ca_file());
        o.total_timeout = milliseconds(20000);
        const auto start = Clock::now();
        EXPECT_EQ(post_streamed(o, server.port(), "", {"x"}, sink, &cancel),
                  platform::StreamEnd::cancelled);
        EXPECT_LT(Clock::now() - start, milliseconds(10000)) << "not cut short by the cancellation";
        canceller.join();
        gate.open();
    }
}

TEST(HttpStreamed, TransportFailuresAreStillHttpErrors) {
    const int port = qv_test::unused_port();
    RecordingSink sink;
    std::atomic<bool> cancel{false};
    EXPECT_THROW(post_streamed(options_for(""), port, "", {"x"}, sink, &cancel),
                 platform::HttpError);
    EXPECT_EQ(sink.begins, 0);
}

// A body source that gives a known text in pieces of at most `piece` bytes,
// and after `fail_after` bytes throws, or claims more than it gives.
class PatternSource final : public platform::ByteSource {
  public:
    enum class End { whole, throws, short_of_its_size };
    PatternSource(std::size_t length, std::size_t piece, End end, std::size_t fail_after = 0)
        : m_length(length), m_piece(piece), m_end(end), m_fail_after(fail_after) {}
    static char at(std::size_t i) { return static_cast<char>('A' + (i * 7 + i / 13) % 26); }
    std::string text() const {
        std::string t;
        for (std::size_t i = 0; i < m_length; ++i)
            t.push_back(at(i));
        return t;
    }
    std::uint64_t size() const override { return m_length; }
    std::size_t read(char* buffer, std::size_t room) override {
        if (m_end != End::whole && m_given >= m_fail_after) {
            if (m_end == End::throws)
                throw std::domain_error("the source broke");
            return 0;
        }
        std::size_t n = std::min({room, m_piece, m_length - m_given});
        if (m_end != End::whole)
            n = std::min(n, m_fail_after - m_given);
        for (std::size_t i = 0; i < n; ++i)
            buffer[i] = at(m_given + i);
        m_given += n;
        return n;
    }

  private:
    std::size_t m_length, m_piece;
    End m_end;
    std::size_t m_fail_after;
    std::size_t m_given = 0;
};

// A source between texts goes out byte for byte, read in whatever pieces it
// gives; a source that throws or ends short of its size never lets the body
// go out whole, and each of these ends the way the caller can tell apart.
TEST(HttpLayer, BodySourcesGoOutAsTheyAreReadAndTheirFailuresEndTheExchange) {
    using End = PatternSource::End;
    struct Case {
        const char* name;
        std::size_t length;
        std::size_t piece;
        End end;
        std::size_t fail_after;
    };
    const Case cases[] = {
        {"SmallPieces", 70001, 7, End::whole, 0},
        {"LargerThanTheTransportsBuffer", 3 << 20, 1 << 20, End::whole, 0},
        {"Empty", 0, 1, End::whole, 0},
        {"ThrowsMidWay", 1 << 20, 4096, End::throws, 300000},
        {"EndsShortOfItsSize", 1 << 20, 4096, End::short_of_its_size, 300000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsTestServer server([](const httplib::Request&, httplib::Response& res) {
            res.set_content("<ok/>", "text/xml");
        });
        PatternSource source(c.length, c.piece, c.end, c.fail_after);
        const std::array<platform::BodyPart, 3> body{platform::BodyPart("<head>"),
                                                     platform::BodyPart(source),
                                                     platform::BodyPart("</head>")};
        const std::string whole = "<head>" + source.text() + "</head>";
        HttpSession session(options_for(server.ca_file()));
        auto request = session.connect("localhost", server.port())->open_post_request("p");
        request->add_request_headers("Content-Type: text/xml");
        switch (c.end) {
        case End::whole: {
            request->send_parts(body);
            EXPECT_EQ(request->query_status_code(), 200);
            const auto seen = server.seen();
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_TRUE(seen[0].body == whole) << seen[0].body.size() << " of " << whole.size();
            break;
        }
        case End::throws:
            EXPECT_THROW(request->send_parts(body), std::domain_error);
            EXPECT_TRUE(server.seen().empty());
            break;
        case End::short_of_its_size:
            EXPECT_THROW(request->send_parts(body), platform::HttpError);
            EXPECT_TRUE(server.seen().empty());
            break;
        }
    }
}

} // namespace
