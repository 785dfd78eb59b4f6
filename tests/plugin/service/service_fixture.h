// What the service client's integration tests share: the local service, the
// demo member's credentials, a stand-in for the connection-check dialog, and
// a way to tell the outcome of an operation by its failure kind.
#pragma once

#include "platform/messages.h"
#include "service/connection_check.h"
#include "service/failures.h"
#include "service/operations.h"
#include "service/service_settings.h"
#include "sim_process.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qv_test {

inline constexpr const char* kDemoEmail = "demo@quarvel.example";
inline constexpr const char* kDemoPassword = "demo-pass-1";

/// Records what the operations post to the connection-check dialog.
class RecordingDialog : public platform::MessageTarget, public service::ConnectionCheck {
  public:
    platform::WindowHandle window() const override { return handle(); }
    void release() override { ++m_releases; }
    bool on_message(platform::MessageId message, platform::WParam, platform::LParam) override {
        m_messages.push_back(message);
        return true;
    }

    /// Delivers what was posted (this thread acts as the UI thread) and returns
    /// the names of the messages received so far.
    std::vector<std::string> received() {
        platform::drain_posted_messages();
        std::vector<std::string> names;
        for (auto m : m_messages) {
            if (m == platform::register_window_message("QUARVEL_CONNECTION_ESTABLISHED"))
                names.push_back("ESTABLISHED");
            else if (m == platform::register_window_message("QUARVEL_CONNECTION_TIME_OUT"))
                names.push_back("TIME_OUT");
            else
                names.push_back("other");
        }
        return names;
    }
    int releases() const { return m_releases; }

  private:
    std::vector<platform::MessageId> m_messages;
    int m_releases = 0;
};

/// How an operation ended.
enum class Ended {
    returned_true,
    returned_false,
    no_connection,
    invalid_credentials,
    plain_text,
    quarvel_exception
};

inline const char* ended_name(Ended e) {
    switch (e) {
    case Ended::returned_true:
        return "returned true";
    case Ended::returned_false:
        return "returned false";
    case Ended::no_connection:
        return "threw the no-connection text";
    case Ended::invalid_credentials:
        return "threw the invalid-credentials text";
    case Ended::plain_text:
        return "threw another plain text";
    case Ended::quarvel_exception:
        return "threw QuarvelException";
    }
    return "?";
}

struct Result {
    Ended ended;
    std::string text; ///< the thrown text or what()
};

inline Result run_operation(const std::function<bool()>& operation) {
    try {
        return {operation() ? Ended::returned_true : Ended::returned_false, ""};
    } catch (const char* text) {
        if (std::string(text) == service::kInternetConnectionRequired)
            return {Ended::no_connection, text};
        if (std::string(text) == service::kInvalidCredentials)
            return {Ended::invalid_credentials, text};
        return {Ended::plain_text, text};
    } catch (const service::QuarvelException& e) {
        return {Ended::quarvel_exception, e.what()};
    }
}

/// Each test starts with the service's settings in force, no armed faults and
/// the flags as after loading.
class ServiceTest : public testing::Test {
  protected:
    void SetUp() override {
        sim().reset_faults();
        m_settings = sim().settings_for_client();
        service::ServiceSettings::set_current(m_settings);
        service::connection_ok = true;
        service::first_login_pending = true;
        service::set_app_title_provider(nullptr);
    }
    static SimProcess& sim() { return SimProcess::shared(); }

    /// The WS-Security user name the flows use for the demo member.
    std::string api_user() const { return m_settings.integrator_key + kDemoEmail; }

    std::size_t logged(const std::string& operation) const {
        std::size_t n = 0;
        for (const auto& entry : sim().request_log())
            if (entry.value("operation", "") == operation)
                ++n;
        return n;
    }

    service::ServiceSettings m_settings;
};

} // namespace qv_test
