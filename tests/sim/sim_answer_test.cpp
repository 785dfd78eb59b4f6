// The local service's servers answer a request given as bytes, through the same
// routes they serve on their ports, without a socket: what the fuzz target of
// the request handling relies on.
#include "sim_options.h"
#include "sim_server.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace {

namespace fs = std::filesystem;
using Server = sim::SimServer::Server;

class SimAnswer : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "qv-sim-answer-XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        m_dir = t;
        m_server = std::make_unique<sim::SimServer>(sim::parse_options({"--data", m_dir}));
        std::ifstream file(nlohmann::json::parse(m_server->ready_json())["control_secret_file"]
                               .get<std::string>());
        std::getline(file, m_secret);
    }
    void TearDown() override {
        m_server.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    std::string m_dir;
    std::unique_ptr<sim::SimServer> m_server;
    std::string m_secret;
};

TEST_F(SimAnswer, EachServerAnswersThroughItsRoutes) {
    const std::string first = m_server->answer(
        Server::usage_reports, "GET /desktop/reader/docusign.php?do=first HTTP/1.1\r\n\r\n");
    EXPECT_EQ(first.rfind("HTTP/1.1 200", 0), 0u) << first;
    EXPECT_NE(first.find("\r\n\r\n"), std::string::npos);

    const std::string reports = m_server->answer(
        Server::https,
        "GET /_sim/usage_reports HTTP/1.1\r\nX-Sim-Control-Secret: " + m_secret + "\r\n\r\n");
    EXPECT_EQ(reports.rfind("HTTP/1.1 200", 0), 0u) << reports;
    EXPECT_EQ(reports.substr(reports.size() - 2), "[]");

    const std::string unknown =
        m_server->answer(Server::return_pages, "GET /nowhere HTTP/1.1\r\n\r\n");
    EXPECT_EQ(unknown.rfind("HTTP/1.1 404", 0), 0u) << unknown;
}

TEST_F(SimAnswer, AMalformedRequestIsRefused) {
    const std::string answer = m_server->answer(Server::https, "NOT A REQUEST\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
}

} // namespace
