// Signature checks off the UI thread: each report comes back on the UI thread,
// bound to its tab, and none comes for a tab that closed or a checker that is gone.
#include "runtime/headless_host.h"
#include "runtime/seal_checker.h"
#include "seal_kit.h"

#include <chrono>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using qv_test::SealKit;
using qvhost::SignatureState;

using Bytes = std::shared_ptr<const std::vector<unsigned char>>;

// Reads the whole file into one shared, immutable buffer, which the tests hand to several checks
// at once. A path that cannot be opened raises no error here: the stream yields no characters and
// the result is an empty vector, not a null pointer.
Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::make_shared<const std::vector<unsigned char>>(std::istreambuf_iterator<char>(in),
                                                              std::istreambuf_iterator<char>());
}

/// Runs the default main context (the UI thread's) until `done` or the deadline.
bool iterate_until(const std::function<bool()>& done, std::chrono::milliseconds deadline = 60s) {
    // The steady clock keeps the deadline right when the system time is set while a test waits.
    const auto until = std::chrono::steady_clock::now() + deadline;
    // `done` is asked before anything is dispatched, so a condition already met runs no sources.
    // FALSE makes the iteration return at once when nothing is ready; a blocking one could sleep
    // past the deadline if no source ever fired. The 1 ms sleep comes only after an idle
    // iteration, so queued replies are dispatched without a pause between them.
    while (!done() && std::chrono::steady_clock::now() < until)
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(1ms);
    // The loop ends on either condition, so the result is taken from `done` and not from the
    // clock.
    return done();
}

// One sealed file, the same with a byte changed, and an unsigned one.
class SealCheckerTest : public ::testing::Test {
  protected:
    // Runs once per suite, not per test, so the tests share these files and must not alter them.
    // HostSignaturesTest inherits it and is a suite of its own: the statics are then filled again,
    // with a new directory.
    static void SetUpTestSuite() {
        std::random_device rd;
        s_dir = std::filesystem::temp_directory_path() /
                ("qv-seal-checker-" + std::to_string(rd()) + "-" + std::to_string(::getpid()));
        s_kit = new SealKit(s_dir);
        // The steps build on each other: sealed.pdf is made from plain.pdf, and the byte is
        // changed in a copy so that sealed.pdf stays intact. The text put on the page is also what
        // change_byte gets to find the place to alter.
        SealKit::write_pdf(s_dir / "plain.pdf", "Sealed text");
        s_kit->seal(s_dir / "plain.pdf", s_dir / "sealed.pdf", {});
        std::filesystem::copy_file(s_dir / "sealed.pdf", s_dir / "changed.pdf");
        SealKit::change_byte(s_dir / "changed.pdf", "Sealed text");
        s_issuers = new std::shared_ptr<const qvhost::TrustedIssuers>(
            qvhost::TrustedIssuers::load({s_kit->authority("ca").pem}));
    }
    // Both objects are deleted while the test program still runs, not left to static destruction.
    // The error_code overload keeps a directory that cannot be removed from throwing out of the
    // teardown.
    static void TearDownTestSuite() {
        delete s_issuers;
        delete s_kit;
        std::error_code ec;
        std::filesystem::remove_all(s_dir, ec);
    }
    static std::filesystem::path file(const char* name) { return s_dir / name; }
    static std::shared_ptr<const qvhost::TrustedIssuers> issuers() { return *s_issuers; }

    // An arrival with empty `states` is the report of an unsigned document; a missing report has
    // no arrival at all.
    struct Arrival {
        QvTabId tab;
        std::thread::id thread;
        std::vector<SignatureState> states;
    };
    // The callback holds `this`, so a checker using it must go before the fixture does; the tests
    // ensure that by keeping their checkers as locals. It appends to m_arrivals without a lock,
    // which is right only because reports are delivered on the thread that runs the test. Only the
    // states are copied, so nothing refers to the report after the call.
    qvhost::SealChecker::Done recorder() {
        return [this](QvTabId tab, const qvhost::SignatureReport& report) {
            Arrival a{tab, std::this_thread::get_id(), {}};
            for (const auto& e : report.entries)
                a.states.push_back(e.state);
            m_arrivals.push_back(a);
        };
    }
    bool arrived(QvTabId tab) const {
        for (const auto& a : m_arrivals)
            if (a.tab == tab)
                return true;
        return false;
    }

    std::vector<Arrival> m_arrivals;
    inline static std::filesystem::path s_dir;
    inline static SealKit* s_kit = nullptr;
    inline static std::shared_ptr<const qvhost::TrustedIssuers>* s_issuers = nullptr;
};

TEST_F(SealCheckerTest, EachTabsReportArrivesOnceOnTheUiThread) {
    const Bytes sealed = read_file(file("sealed.pdf"));
    const Bytes changed = read_file(file("changed.pdf"));
    const Bytes plain = read_file(file("plain.pdf"));
    qvhost::SealChecker checker(issuers(), recorder());
    std::map<QvTabId, std::vector<SignatureState>> expected;
    for (QvTabId tab = 1; tab <= 9; ++tab) {
        // Tabs 3, 6 and 9 get the sealed file, 1, 4 and 7 the changed one, 2, 5 and 8 the plain
        // one. Neighbouring tabs thus expect different states, and a report bound to the wrong
        // neighbour shows.
        const int kind = static_cast<int>(tab % 3);
        checker.check(tab, kind == 0 ? sealed : kind == 1 ? changed : plain);
        expected[tab] = kind == 0   ? std::vector{SignatureState::valid}
                        : kind == 1 ? std::vector{SignatureState::changed}
                                    : std::vector<SignatureState>{};
        // This holds however fast the check is: its reply needs the main context, which is not
        // iterated before the wait below.
        EXPECT_TRUE(checker.pending(tab));
    }
    // Nine arrivals alone do not prove one per tab, since a doubled report could stand in for a
    // lacking one; the count per tab below settles that.
    ASSERT_TRUE(iterate_until([&] { return m_arrivals.size() == expected.size(); }));
    std::map<QvTabId, int> seen;
    for (const auto& a : m_arrivals) {
        EXPECT_EQ(a.thread, std::this_thread::get_id()) << "tab " << a.tab;
        EXPECT_EQ(a.states, expected[a.tab]) << "tab " << a.tab;
        EXPECT_FALSE(checker.pending(a.tab));
        ++seen[a.tab];
    }
    for (const auto& [tab, count] : seen)
        EXPECT_EQ(count, 1) << "tab " << tab;
}

// A closed tab's report is dropped, and a tab checked again reports only the
// newer check. The checks go in order: once a later tab's report is in, every
// earlier one has come or been dropped.
TEST_F(SealCheckerTest, WithdrawnAndReplacedChecksDoNotReport) {
    const Bytes sealed = read_file(file("sealed.pdf"));
    const Bytes changed = read_file(file("changed.pdf"));
    qvhost::SealChecker checker(issuers(), recorder());
    for (int round = 0; round < 20; ++round) {
        m_arrivals.clear();
        // Each round has its own ids, 1 to 4, then 11 to 14 and so on, so a straggler from an
        // earlier round cannot pass for a report of this one.
        const QvTabId base = round * 10;
        checker.check(base + 1, sealed);
        checker.check(base + 2, sealed);
        checker.check(base + 3, sealed);
        // Odd rounds wait 1, 3, up to 19 ms, even rounds not at all, so the withdrawal meets
        // checks at different stages. Even a check that finished during the sleep has not reported
        // yet, because the main context stands still until iterate_until.
        if (round % 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(round)); // some are running
        checker.withdraw(base + 2);
        // The second check gets other bytes than the first, so the state tells which of the two
        // reported.
        checker.check(base + 3, changed);
        checker.check(base + 4, sealed);
        ASSERT_TRUE(iterate_until([&] { return arrived(base + 4); }));
        EXPECT_FALSE(arrived(base + 2)) << "round " << round;
        int reports_of_3 = 0;
        for (const auto& a : m_arrivals)
            if (a.tab == base + 3) {
                ++reports_of_3;
                EXPECT_EQ(a.states, std::vector{SignatureState::changed}) << "round " << round;
            }
        // Zero would mean that replacing the check lost the newer one too.
        EXPECT_EQ(reports_of_3, 1) << "round " << round;
        EXPECT_TRUE(arrived(base + 1));
    }
}

// Checks still queued or running when the checker goes report nothing, also
// when their replies were already posted to the main context.
TEST_F(SealCheckerTest, CheckerGoneWithChecksUnderwayReportsNothing) {
    const Bytes sealed = read_file(file("sealed.pdf"));
    for (int round = 0; round < 10; ++round) {
        // Declared outside the checker's block because the callback holds it by reference: a reply
        // that came after the checker's end must still find a live counter.
        int late = 0;
        {
            qvhost::SealChecker checker(issuers(), [&late](QvTabId, const auto&) { ++late; });
            for (QvTabId tab = 1; tab <= 5; ++tab)
                checker.check(tab, sealed);
            // The wait grows from 0 to 45 ms, so the checker is destroyed with its checks at
            // different stages. Nothing iterates the main context inside the block, so any
            // finished check still has its reply undelivered when the checker goes.
            std::this_thread::sleep_for(std::chrono::milliseconds(round * 5));
        }
        // A checker made afterwards reports; by then the first one's replies ran.
        m_arrivals.clear();
        qvhost::SealChecker next(issuers(), recorder());
        next.check(99, sealed);
        ASSERT_TRUE(iterate_until([&] { return arrived(99); }));
        EXPECT_EQ(late, 0) << "round " << round;
    }
}

// ---- in the host --------------------------------------------------------------------
class HostSignaturesTest : public SealCheckerTest {
  protected:
    // Trusts the same single CA as the fixture's own issuers, so the sealed file is valid here
    // too.
    qvhost::HeadlessOptions options() const {
        qvhost::HeadlessOptions o;
        o.check_signatures = true;
        o.trusted_ca_files = {s_kit->authority("ca").pem};
        return o;
    }
    static std::vector<nlohmann::json> checked_events(qvhost::HeadlessHost& host) {
        return host.events_named("signatures_checked");
    }
};

TEST_F(HostSignaturesTest, OpenedDocumentsReportTheirSignatures) {
    qvhost::HeadlessHost host(options());
    auto* sealed = host.open_document(file("sealed.pdf"));
    auto* plain = host.open_document(file("plain.pdf"));
    ASSERT_TRUE(sealed && plain);
    // Opening does not wait for the check: the tab is pending until the main context delivers the
    // report.
    EXPECT_EQ(sealed->tab->seal_check, qvhost::SealCheck::pending);
    ASSERT_TRUE(iterate_until([&] { return checked_events(host).size() == 2; }));
    for (const auto& e : checked_events(host)) {
        // The events are matched by tab id, so the test does not depend on which report comes
        // first.
        if (e["tab"] == sealed->tab->id) {
            ASSERT_EQ(e["signatures"].size(), 1u);
            EXPECT_EQ(e["signatures"][0]["state"], "valid");
            EXPECT_EQ(e["signatures"][0]["certificate"]["issuer"], "ca Test CA");
            EXPECT_EQ(e["path"], sealed->path);
        } else {
            EXPECT_EQ(e["tab"], plain->tab->id);
            EXPECT_TRUE(e["signatures"].empty());
        }
    }
    // The result is kept in the tab as well as sent as an event.
    EXPECT_EQ(sealed->tab->seal_check, qvhost::SealCheck::done);
    ASSERT_EQ(sealed->tab->signatures.entries.size(), 1u);
    EXPECT_EQ(sealed->tab->signatures.entries[0].state, SignatureState::valid);
}

TEST_F(HostSignaturesTest, HostWithoutTheCaCannotVerifyTheSeal) {
    auto o = options();
    // With no issuer to trust, the intact file becomes "unverifiable" and not "changed": the
    // missing trust says nothing against its content.
    o.trusted_ca_files.clear();
    qvhost::HeadlessHost host(o);
    auto* d = host.open_document(file("sealed.pdf"));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(iterate_until([&] { return !checked_events(host).empty(); }));
    const auto e = checked_events(host)[0]["signatures"][0];
    EXPECT_EQ(e["state"], "unverifiable");
    EXPECT_EQ(e["reason"], "unknown_issuer");
}

TEST_F(HostSignaturesTest, ClosedTabGetsNoReport) {
    qvhost::HeadlessHost host(options());
    for (int i = 0; i < 5; ++i) {
        auto* d = host.open_document(file("sealed.pdf"));
        ASSERT_NE(d, nullptr);
        host.close_tab(d->tab->id);
    }
    // A different file from the closed tabs' one: theirs would report "valid", so "changed" can
    // only come from this tab.
    auto* last = host.open_document(file("changed.pdf"));
    ASSERT_NE(last, nullptr);
    // The checks run in order, so the closed tabs' reports would have come first.
    ASSERT_TRUE(iterate_until([&] { return !checked_events(host).empty(); }));
    const auto events = checked_events(host);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["tab"], last->tab->id);
    EXPECT_EQ(events[0]["signatures"][0]["state"], "changed");
}

TEST_F(HostSignaturesTest, HostThatChecksNothingLeavesTabsUnchecked) {
    qvhost::HeadlessHost host; // the in-process default
    auto* d = host.open_document(file("sealed.pdf"));
    ASSERT_NE(d, nullptr);
    // `none` is distinct from `pending`: no report is to be expected for this tab.
    EXPECT_EQ(d->tab->seal_check, qvhost::SealCheck::none);
    EXPECT_FALSE(host.runtime().checks_signatures());
}

} // namespace
