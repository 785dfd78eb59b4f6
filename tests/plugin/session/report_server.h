// A stand-in for the maker's usage-report server on a free loopback port: hands
// out the key and token it is given and records every posted field "v".
#pragma once

#include <chrono>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

class ReportServer {
  public:
    using FirstHandler = std::function<void(httplib::Response&)>;

    /// Answers the first exchange with `first_answer`, or lets `first_handler`
    /// answer it when one is given (to stall or flood the client).
    explicit ReportServer(std::string first_answer, FirstHandler first_handler = {})
        : m_first_answer(std::move(first_answer)), m_first_handler(std::move(first_handler)) {
        m_server.Get("/desktop/reader/docusign.php",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         {
                             std::lock_guard lock(m_mutex);
                             m_first_queries.push_back(req.get_param_value("do"));
                         }
                         if (m_first_handler)
                             m_first_handler(res);
                         else
                             res.set_content(m_first_answer, "text/plain");
                     });
        m_server.Post("/desktop/reader/docusign.php",
                      [this](const httplib::Request& req, httplib::Response& res) {
                          std::lock_guard lock(m_mutex);
                          Post post;
                          post.has_expect = req.has_header("Expect");
                          post.multipart = req.is_multipart_form_data();
                          post.field = req.get_file_value("v").content;
                          m_posts.push_back(post);
                          res.set_content("ok", "text/plain");
                      });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // Bound and listening already: connections wait for the accept loop.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Stopping before the accept loop runs would leave it running: wait for it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!m_server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
    ~ReportServer() {
        m_server.stop();
        m_thread.join();
    }

    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/desktop/reader/docusign.php";
    }

    struct Post {
        bool has_expect = false;
        bool multipart = false;
        std::string field;
    };
    std::vector<Post> posts() {
        std::lock_guard lock(m_mutex);
        return m_posts;
    }
    std::vector<std::string> first_queries() {
        std::lock_guard lock(m_mutex);
        return m_first_queries;
    }

  private:
    httplib::Server m_server;
    std::string m_first_answer;
    FirstHandler m_first_handler;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Post> m_posts;
    std::vector<std::string> m_first_queries;
};

} // namespace qvtest
