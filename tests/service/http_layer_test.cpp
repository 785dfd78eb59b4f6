// The HTTP layer against a real TLS server on loopback: what goes on the wire,
// how answers are cut, and that every transport failure is one HttpError.
#include "platform/http.h"
#include "tests/service/tls_test_server.h"

#include <algorithm>
#include <array>
#include <condition_variable>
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

// Runs one whole exchange in a fixed order: headers before the send, status and answer after it.
// The pieces in body are views, so their texts must live until send returns; the literals and
// local strings the tests pass do. A transport failure leaves as the exception of whichever step
// met it, so callers wrap the whole call in EXPECT_THROW.
Outcome post(const HttpSessionOptions& options, int port, std::string_view headers,
             std::vector<std::string_view> body) {
    HttpSession session(options);
    auto connection = session.connect("localhost", port);
    auto request = connection->open_post_request("api/3.0/api.asmx");
    request->add_request_headers(headers);
    request->send(body);
    Outcome out;
    out.status = request->query_status_code();
    // One byte more than the longest answer kept, which leaves room for the terminating zero.
    std::array<char, HttpRequest::kMaxAnswerBytes + 1> buffer;
    // Filled with a letter so that the zero found at buffer[n] below can only have been written by
    // read; a zeroed buffer would pass without it.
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
    // Covers the spellings a caller may use: with and without a space after the colon, a name
    // given twice, and a last line without a line break. The length of 11 is the sum of the body
    // pieces, 2 + 0 + 5 + 4, so the empty piece must add nothing.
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
    // Fatal, because seen[0] below needs an entry; exactly one also shows that the request was not
    // sent twice.
    ASSERT_EQ(seen.size(), 1u);
    const auto& r = seen[0];
    EXPECT_EQ(r.method, "POST");
    // The path was given without a leading slash; the layer has to add it.
    EXPECT_EQ(r.path, "/api/3.0/api.asmx");
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(r.body, "abcdefghijk");
    // The first value given for a name wins; the later Content-Type is not added.
    EXPECT_EQ(count_header(r.headers, "Content-Type"), 1u);
    EXPECT_EQ(r.get_header_value("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(count_header(r.headers, "Host"), 1u);
    // The given Host replaces the one made from the address: the connection went to localhost, yet
    // the server sees only service.example.
    EXPECT_EQ(r.get_header_value("Host"), "service.example");
    EXPECT_EQ(r.get_header_value("SOAPAction"), "\"https://x/API/3.0/Op\"");
    EXPECT_EQ(r.get_header_value("Content-Length"), "11");
    // Headers the caller did not give must not be added by the layer.
    EXPECT_EQ(count_header(r.headers, "User-Agent"), 0u);
    EXPECT_EQ(count_header(r.headers, "Expect"), 0u);
}

TEST(HttpLayer, KeepsTheFirst6000BytesOfALongAnswerWithoutFailing) {
    std::string long_answer;
    // Running numbers instead of one repeated letter, so a chunk lost, doubled or out of order
    // inside the kept part changes the text.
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
    // What connect returns is a temporary here and ends with this statement, so the request must
    // stay usable without the caller holding the connection.
    auto request = session.connect("localhost", server.port())->open_post_request("p");
    request->send({});
    char small[5];
    // Five bytes hold four characters and the zero. The other six characters are not kept for
    // later: the second read gives 0 and leaves an empty string.
    EXPECT_EQ(request->read(small, sizeof small), 4u);
    EXPECT_STREQ(small, "0123");
    EXPECT_EQ(request->read(small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
}

// An error status is an answer, not a transport failure: nothing is thrown, and the body that came
// with the 500 stays readable.
TEST(HttpLayer, ReportsTheServersStatus) {
    TlsTestServer server([](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("<fault/>", "text/xml");
    });
    Outcome out = post(options_for(server.ca_file()), server.port(), "", {"body"});
    EXPECT_EQ(out.status, 500);
    EXPECT_EQ(out.answer, "<fault/>");
}

// No server is needed, since connect and open_post_request must succeed without one. A status of
// 200 therefore proves an exchange only after send has returned.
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
    // The handshake fails before any HTTP is sent, so neither headers nor body reach a server that
    // is not vouched for.
    EXPECT_TRUE(server.seen().empty());
}

TEST(HttpLayerFailures, HostNameMustMatchTheCertificate) {
    // Trusted certificate, but made out to another name than the one connected to.
    TlsTestServer server(
        [](const httplib::Request&, httplib::Response& res) {
            res.set_content("should not be reached", "text/plain");
        },
        "DNS:service.example");
    // The CA file is the server's own, which leaves the name as the only reason to refuse. The
    // steps are written out instead of using post to pin the failure to send: a throw from connect
    // or open_post_request would fail the test.
    HttpSession session(options_for(server.ca_file()));
    auto request = session.connect("localhost", server.port())->open_post_request("p");
    EXPECT_THROW(request->send({}), platform::HttpError);
}

TEST(HttpLayerFailures, SilentServerIsGivenUpAfterTheStallLimit) {
    // Declared before the server, so they are destroyed after it; its handler uses them by
    // reference.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    TlsTestServer server([&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(m);
        // The predicate catches a release set before the wait began as well as spurious wakeups.
        // The 30 seconds lie far above the 1 second stall limit, so the client gives up first, and
        // they still end the handler if it is never released.
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
        res.set_content("late", "text/plain");
    });
    HttpSessionOptions o = options_for(server.ca_file());
    o.stall_timeout = std::chrono::milliseconds(1000);
    EXPECT_THROW(post(o, server.port(), "", {"x"}), platform::HttpError);
    {
        std::lock_guard lock(m);
        // Lets the handler finish now instead of sitting out its 30 seconds.
        release = true;
    }
    cv.notify_all();
}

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
                // An exception leaving a thread function would end the whole program; caught here,
                // a failed exchange shows as a total below 6 * 5 = 30.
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

} // namespace
