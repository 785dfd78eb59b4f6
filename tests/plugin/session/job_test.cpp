// The job runner: a job ends exactly once, its reply runs on the UI thread for a
// live owner only, what its work threw becomes one typed failure, cancelling and
// the unload's close end it, and an exchange started on the UI thread is refused.
#include "platform/backend.h"
#include "platform/http.h"
#include "service/failures.h"
#include "service/operations.h"
#include "session/job.h"
#include "session/text_encoding.h"
#include "session_fixture.h"
#include "tests/support/logged.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using service::FailureKind;
using session::Done;
using session::JobControl;
using session::JobResult;

class Jobs : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::backend();
        // An earlier test's module unload closed the jobs; no module loads here.
        session::reopen_jobs();
    }
    void TearDown() override {
        EXPECT_TRUE(qvtest::wait_for_jobs());
        platform::drain_posted_messages();
        session::reopen_jobs();
    }
};

TEST_F(Jobs, TheReplyRunsOnceOnTheUiThreadWithTheWorksValue) {
    qvtest::MessageRecorder owner;
    const auto ui_thread = std::this_thread::get_id();
    auto work_thread = std::make_shared<std::thread::id>();
    int replies = 0;
    std::thread::id reply_thread;
    int value = 0;
    session::start_job<int>(
        "test", owner.handle(),
        [work_thread](const JobControl&) {
            *work_thread = std::this_thread::get_id();
            return 42;
        },
        [&](JobResult<int> result) {
            ++replies;
            reply_thread = std::this_thread::get_id();
            ASSERT_TRUE(result.ok());
            value = result.value();
        });
    ASSERT_TRUE(qvtest::wait_for([&] { return replies > 0; }));
    ASSERT_TRUE(qvtest::wait_for_jobs());
    platform::drain_posted_messages();
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(reply_thread, ui_thread);
    EXPECT_NE(*work_thread, ui_thread) << "the work runs on a worker";
}

struct ThrownCase {
    const char* name;
    std::function<void()> throw_it;
    FailureKind kind;
    std::string reason;
};

void PrintTo(const ThrownCase& c, std::ostream* os) {
    *os << c.name;
}

class WhatWasThrown : public Jobs, public ::testing::WithParamInterface<ThrownCase> {};

TEST_P(WhatWasThrown, BecomesItsFailureKindWithItsReason) {
    qvtest::MessageRecorder owner;
    std::optional<service::Failure> failure;
    session::start_job<Done>(
        "test", owner.handle(),
        [throw_it = GetParam().throw_it](const JobControl&) -> Done {
            throw_it();
            return {};
        },
        [&](JobResult<Done> result) {
            ASSERT_FALSE(result.ok());
            failure = result.failure();
        });
    ASSERT_TRUE(qvtest::wait_for([&] { return failure.has_value(); }));
    EXPECT_EQ(failure->kind, GetParam().kind);
    EXPECT_EQ(failure->reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WhatWasThrown,
    ::testing::Values(
        ThrownCase{"NoConnection", [] { throw service::kInternetConnectionRequired; },
                   FailureKind::connection_lost, service::kInternetConnectionRequired},
        ThrownCase{"InvalidCredentials", [] { throw service::kInvalidCredentials; },
                   FailureKind::invalid_credentials, service::kInvalidCredentials},
        ThrownCase{"RefusedSignUp", [] { throw "The member email and user name already exists."; },
                   FailureKind::declined, "The member email and user name already exists."},
        ThrownCase{"ServiceReason", [] { throw service::QuarvelException("Envelope refused."); },
                   FailureKind::refused, "Envelope refused."},
        ThrownCase{"Unreadable", [] { throw session::DocumentReadError("gone.pdf: missing"); },
                   FailureKind::document_unreadable, "gone.pdf: missing"},
        ThrownCase{"Transport", [] { throw platform::HttpError(7, "connection refused"); },
                   FailureKind::connection_lost, "connection refused"},
        ThrownCase{
            "Typed",
            [] { throw service::OperationFailed(FailureKind::file_not_written, "/x: full"); },
            FailureKind::file_not_written, "/x: full"},
        ThrownCase{"Bug", [] { throw std::logic_error("bug"); }, FailureKind::unexpected, "bug"},
        ThrownCase{"Anything", [] { throw 7; }, FailureKind::unexpected, ""}));

TEST_F(Jobs, AGoneOwnerGetsNoReplyAndTheReplyIsLetGoOnTheUiThread) {
    auto owner = std::make_unique<qvtest::MessageRecorder>();
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto held = std::make_shared<int>(1); // what the reply holds
    std::weak_ptr<int> watch = held;
    bool replied = false;
    session::start_job<int>(
        "test", owner->handle(),
        [release](const JobControl&) {
            while (!*release)
                std::this_thread::yield();
            return 1;
        },
        [&replied, held](JobResult<int>) { replied = true; });
    held.reset();
    owner.reset(); // the window goes while the work runs
    release->store(true);
    ASSERT_TRUE(qvtest::wait_for_jobs());
    platform::drain_posted_messages();
    EXPECT_FALSE(replied);
    EXPECT_TRUE(watch.expired());
}

TEST_F(Jobs, ACancelledJobEndsOnceAsCancelledAndTheUnloadDropsEveryReply) {
    qvtest::MessageRecorder owner;
    std::vector<FailureKind> ends;
    auto job_work = [](const JobControl& control) {
        while (!control.cancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Done{};
    };
    session::Job job =
        session::start_job<Done>("test", owner.handle(), job_work, [&](JobResult<Done> result) {
            ends.push_back(result.failure().kind);
        });
    job.cancel();
    ASSERT_TRUE(qvtest::wait_for([&] { return !ends.empty(); }));
    ASSERT_TRUE(qvtest::wait_for_jobs());
    platform::drain_posted_messages();
    EXPECT_EQ(ends, std::vector<FailureKind>{FailureKind::cancelled});

    // The unload cancels what runs and nobody hears of it.
    ends.clear();
    session::start_job<Done>("test", owner.handle(), job_work, [&](JobResult<Done> result) {
        ends.push_back(result.failure().kind);
    });
    EXPECT_EQ(session::running_jobs(), 1);
    EXPECT_TRUE(session::close_jobs(std::chrono::seconds(10)));
    platform::drain_posted_messages();
    EXPECT_TRUE(ends.empty());
}

TEST_F(Jobs, WaitingForAJobEndsWhenItsOwnerDies) {
    auto owner = std::make_unique<qvtest::MessageRecorder>();
    platform::post_unbound_task([&] { owner.reset(); });
    auto release = std::make_shared<std::atomic<bool>>(false);
    const auto result =
        session::run_job_and_wait<int>("test", owner->handle(), [release](const JobControl&) {
            while (!*release)
                std::this_thread::yield();
            return 1;
        });
    EXPECT_FALSE(result.has_value());
    release->store(true);
}

TEST_F(Jobs, AnExchangeStartedOnTheUiThreadIsRefusedAndOnAWorkerItIsNot) {
    qvtest::SilentService service;
    qvtest::ScopedSettings settings(qvtest::loopback_settings(service.port()));
    const int before = platform::exchanges_refused_on_ui_thread();
    std::string account;
    // Refused at once: the silent service would otherwise hold it for seconds.
    const std::string log = qv_test::logged_by([&] {
        EXPECT_THROW(service::call_login("a@b.c", "pw", false, nullptr, account), const char*);
    });
    EXPECT_EQ(platform::exchanges_refused_on_ui_thread(), before + 1);
    EXPECT_NE(
        log.find("quarvel-docusign: an exchange with 127.0.0.1:" + std::to_string(service.port()) +
                 " was started on the UI thread and refused\n"),
        std::string::npos)
        << log;

    qvtest::MessageRecorder owner;
    std::optional<service::Failure> failure;
    session::start_job<Done>(
        "test", owner.handle(),
        [](const JobControl&) {
            std::string id;
            service::call_login("a@b.c", "pw", false, nullptr, id);
            return Done{};
        },
        [&](JobResult<Done> result) { failure = result.failure(); });
    service.stop(); // the worker's exchange fails as a lost connection
    ASSERT_TRUE(qvtest::wait_for([&] { return failure.has_value(); }, std::chrono::seconds(20)));
    EXPECT_EQ(failure->kind, FailureKind::connection_lost);
    EXPECT_EQ(platform::exchanges_refused_on_ui_thread(), before + 1);
}

} // namespace
