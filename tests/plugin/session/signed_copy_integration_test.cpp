// The signed copy fetched from the local service after a real signing: the file
// beside the original, sealed (pdfsig), the original's bytes first, the form the
// settings ask for; a signing that is not completed within the wait; the job
// that runs it, answering a window.
#include "platform/utf8.h"
#include "service/service_settings.h"
#include "session/flows.h"
#include "session/signed_copy.h"
#include "session/signed_copy_job.h"
#include "session/text_encoding.h"
#include "session_fixture.h"
#include "sim_process.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using qv_test::SimProcess;
using service::FailureKind;

// sign() and request_for() both use this pair, so the copy is fetched under the same account that
// made the envelope.
constexpr char kEmail[] = "demo@quarvel.example";
constexpr char kPassword[] = "demo-pass-1";

// Binary mode, so that byte comparisons hold. A file that cannot be opened gives an empty string
// instead of an error, and the comparison that follows then has to show it.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a command prints (its arguments are this test's own paths).
std::string output_of(const std::string& command) {
    // The command goes through the shell, so a pipe in it works; the added 2>&1 then covers just
    // the last program of that pipe. The exit status is dropped: a tool that is not installed
    // shows up as text without the expected words, or as an exception from std::stoi where a page
    // count is wanted.
    std::string out;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), p))
            out.append(buffer.data(), n);
        ::pclose(p);
    }
    return out;
}

class SignedCopyFromTheService : public ::testing::Test {
  protected:
    void SetUp() override {
        // The settings and the two service flags below are shared by the whole process, so the old
        // settings are kept for TearDown and the flags are put into a known state, whatever an
        // earlier test left in them.
        m_saved = service::ServiceSettings::current();
        service::ServiceSettings::set_current(sim().settings_for_client());
        sim().reset_faults();
        service::connection_ok = true;
        service::first_login_pending = false;
        // The process ID and the test's name keep programs running side by side out of each
        // other's folder. An ID can come round again, hence the removal of leftovers before the
        // folder is made.
        m_folder = fs::temp_directory_path() /
                   ("qv-signed-copy-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_original = m_folder / "contract.pdf";
        // A letter page, so the stamp's line fits across it.
        fs::copy_file(fs::path(QV_SOURCE_DIR) / "samples" / "sample.pdf", m_original);
    }
    // The simulated service outlives the test, so an armed fault has to be cleared here or it
    // would reach the next test that uses the same process.
    void TearDown() override {
        sim().reset_faults();
        service::ServiceSettings::set_current(m_saved);
        fs::remove_all(m_folder);
    }
    static SimProcess& sim() { return SimProcess::shared(); }

    /// A Sign of the original through the plug-in's flow; with `finish`, the
    /// signer then finishes on the signing page. The envelope ID.
    std::string sign(bool finish) {
        // The flow takes the document as Base64 text, and the array it is loaded into must live
        // until run_sign_flow has returned. The three buffers have the sizes the flow's signature
        // asks for.
        std::unique_ptr<char[]> document(
            session::load_document_base64(platform::to_utf16(m_original.string()).c_str()));
        std::array<char, session::kTokenAddressSize> address{};
        std::array<char, session::kEnvelopeIdSize> envelope{};
        std::array<char, session::kRecipientEmailSize> recipient{};
        EXPECT_TRUE(qvtest::off_ui_thread([&] {
            return session::run_sign_flow(kEmail, kPassword, document.get(), "contract.pdf",
                                          address, envelope, recipient);
        }));
        if (finish) {
            const std::string url = address.data();
            const auto path = url.find('/', url.find("://") + 3);
            const auto page = sim().https_get(url.substr(path));
            EXPECT_EQ(page.status, 200);
            // The ceremony form's code: its first hidden field named "s".
            const std::string key = "name=\"s\" value=\"";
            const auto at = page.body.find(key);
            EXPECT_NE(at, std::string::npos);
            // The value runs from the end of the key to the next double quote. If the key was not
            // found, the expectation above has already recorded a failure, but the code goes on.
            const auto start = at + key.size();
            const std::string code = page.body.substr(start, page.body.find('"', start) - start);
            const auto done = sim().https_post("/Signing/act", "s=" + code + "&action=finish",
                                               "application/x-www-form-urlencoded");
            // The page answers a finished signing with a redirect, so 302 is the success here and
            // 200 would mean that the form was shown again or refused.
            EXPECT_EQ(done.status, 302) << done.body;
        }
        return envelope.data();
    }

    // The wait of ten seconds is an upper bound, looked at every 100 ms; a fetch ends as soon as
    // the envelope is completed. Tests about a wait that runs out shorten it afterwards.
    session::SignedCopyRequest request_for(const std::string& envelope, service::PdfForm form) {
        session::SignedCopyRequest request;
        request.email = session::make_shared_secret(kEmail);
        request.password = session::make_shared_secret(kPassword);
        request.envelope_id = envelope;
        request.original_path = m_original;
        request.form = form;
        request.wait = std::chrono::milliseconds(10000);
        request.poll_interval = std::chrono::milliseconds(100);
        return request;
    }

    service::ServiceSettings m_saved;
    fs::path m_folder;
    fs::path m_original;
};

TEST_F(SignedCopyFromTheService, IsSealedBesideTheOriginalWithItsBytesFirstInTheFormAsked) {
    const std::string original = read_file(m_original);
    struct Case {
        service::PdfForm form;
        const char* name;
        int pages;
    };
    // Counted from the sample itself, so that another sample needs no change here. sed leaves the
    // bare number of the "Pages:" line, which std::stoi needs.
    const int original_pages =
        std::stoi(output_of("pdfinfo '" + m_original.string() + "' | sed -n 's/^Pages: *//p'"));
    // Both rounds save into the same folder and the first copy stays there, which is why the
    // second is expected as "(signed 2)". The certificate adds one page to the original's; the
    // bare document adds none.
    for (const Case c :
         {Case{service::PdfForm::with_certificate, "contract (signed).pdf", original_pages + 1},
          Case{service::PdfForm::document, "contract (signed 2).pdf", original_pages}}) {
        SCOPED_TRACE(c.name);
        const std::string envelope = sign(true);
        std::atomic<bool> cancel{false};
        const fs::path saved = qvtest::off_ui_thread(
            [&] { return session::fetch_signed_copy(request_for(envelope, c.form), cancel); });
        EXPECT_EQ(saved, m_folder / c.name);
        const std::string copy = read_file(saved);
        // A PDF is signed by appending an incremental update, so the signed file must start with
        // the original, byte for byte. A copy that was written anew would fail here even if it
        // looked the same.
        EXPECT_EQ(copy.compare(0, original.size(), original), 0) << "the original comes first";
        EXPECT_EQ(read_file(m_original), original) << "the original is untouched";
        const std::string report = output_of("pdfsig '" + saved.string() + "'");
        EXPECT_NE(report.find("Signature Validation: Signature is Valid."), std::string::npos)
            << report;
        const std::string pages =
            output_of("pdfinfo '" + saved.string() + "' | sed -n 's/^Pages: *//p'");
        EXPECT_EQ(std::stoi(pages), c.pages);
        std::string upper = envelope;
        // The stamp shows the envelope ID in capitals. The cast to unsigned char is needed because
        // std::toupper is undefined for negative values.
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const std::string first_page = output_of("pdftotext -f 1 -l 1 '" + saved.string() + "' -");
        EXPECT_NE(first_page.find("DocuSign Envelope ID: " + upper), std::string::npos)
            << first_page;
        // Without -l, pdftotext reads from the given page to the end. Starting at the expected
        // last page shows that the certificate is behind the document and not in front of it.
        if (c.form == service::PdfForm::with_certificate) {
            EXPECT_NE(
                output_of("pdftotext -f " + std::to_string(c.pages) + " '" + saved.string() + "' -")
                    .find("Certificate Of Completion"),
                std::string::npos);
        }
    }
}

TEST_F(SignedCopyFromTheService, AnEnvelopeNotCompletedWithinTheWaitLeavesNoFile) {
    struct Case {
        const char* name;
        bool finish;
        int processing_ms; ///< the service keeps a finished envelope processing this long
    };
    // Two ways to miss the 800 ms wait: nobody finishes the signing, or it is finished but the
    // service needs 5000 ms to process it.
    for (const Case c : {Case{"NotSigned", false, 0}, Case{"StillProcessing", true, 5000}}) {
        SCOPED_TRACE(c.name);
        if (c.processing_ms)
            sim().arm_fault("processing", 1, "", c.processing_ms);
        const std::string envelope = sign(c.finish);
        auto request = request_for(envelope, service::PdfForm::with_certificate);
        request.wait = std::chrono::milliseconds(800);
        std::atomic<bool> cancel{false};
        try {
            // The exception has to come back from the other thread to this one for the catch below
            // to see it. Reaching the next line means that a copy was returned.
            qvtest::off_ui_thread([&] { return session::fetch_signed_copy(request, cancel); });
            ADD_FAILURE() << "a copy before completion";
        } catch (const service::OperationFailed& e) {
            EXPECT_EQ(e.failure().kind, FailureKind::not_completed) << e.failure().reason;
        }
        // Counts the folder's entries, so a temporary file left behind would fail this as well as
        // a finished copy.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1)
            << "only the original";
        sim().reset_faults();
    }
}

// A fetch started while the session tab is open: the copy is fetched and synced
// but gets no name, and a failure is not told, until the session's end is
// signalled; cancelled while held, it leaves only the original.
TEST_F(SignedCopyFromTheService, AFetchHeldForTheSessionsEndNamesNothingBeforeIt) {
    // Covers the three ways out of the hold: released with a copy, released with a failure, and
    // cancelled with a copy already fetched.
    struct Case {
        const char* name;
        bool finish;    ///< false: never completed, so the fetch fails
        bool cancelled; ///< cancelled while held instead of released
    };
    for (const Case c : {Case{"Copy", true, false}, Case{"Failure", false, false},
                         Case{"CancelledWhileHeld", true, true}}) {
        SCOPED_TRACE(c.name);
        const std::string envelope = sign(c.finish);
        auto request = request_for(envelope, service::PdfForm::document);
        request.wait = std::chrono::milliseconds(300);
        auto end = std::make_shared<session::SessionEnd>();
        request.session_end = end;
        std::atomic<bool> cancel{false};
        // The worker writes these two without a lock, so they may be read here only after join().
        // The flag done is atomic because the loop below reads it while the worker runs.
        std::optional<FailureKind> failed;
        fs::path saved;
        std::atomic<bool> done{false};
        std::thread worker([&] { // off the UI thread, as a job's worker
            try {
                saved = session::fetch_signed_copy(request, cancel);
            } catch (const service::OperationFailed& e) {
                failed = e.failure().kind;
            }
            done = true;
        });
        // The fetch (or its failed wait) is over once it is held for the end.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Ends when the fetch is held, when it returned too early, or after 60 seconds. The two
        // expectations below tell these apart, so a fetch that is not held gives a failure and not
        // a hang.
        while (!end->holds_a_fetch() && !done.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(end->holds_a_fetch()) << "held until the session's end";
        EXPECT_FALSE(done.load()) << "held until the session's end";
        // Looks for the copy's name and does not count entries, because the fetched bytes may
        // already lie in the folder under a temporary name.
        for (const auto& entry : fs::directory_iterator(m_folder))
            EXPECT_EQ(entry.path().filename().string().find("(signed"), std::string::npos)
                << entry.path();
        // One of the two must happen before join(), or the worker would stay held and the test
        // would not end.
        if (c.cancelled)
            cancel = true;
        else
            end->signal();
        worker.join();
        if (c.cancelled || !c.finish) {
            // An empty optional is unequal to any kind, so a fetch that succeeded fails this
            // comparison too.
            EXPECT_EQ(failed, c.cancelled ? FailureKind::cancelled : FailureKind::not_completed);
            EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1)
                << "only the original";
        } else {
            EXPECT_FALSE(failed.has_value());
            EXPECT_TRUE(fs::exists(saved)) << saved;
            // Clears the folder for the next round, whose checks expect no "(signed" name and just
            // the original.
            fs::remove(saved);
        }
    }
}

TEST_F(SignedCopyFromTheService, TheJobOpensTheCopyOrAHostWithoutTabsSaysWhere) {
    for (const bool host_opens_tabs : {true, false}) {
        SCOPED_TRACE(host_opens_tabs ? "20/205" : "without 20/205");
        std::vector<std::pair<int, int>> withheld;
        // Takes the pair named in the trace away from the host, so the job cannot open the copy in
        // a tab and has to tell the user in a message box.
        if (!host_opens_tabs)
            withheld.push_back({20, 205});
        qvtest::PluginHost plugin(qvhost::UiForm::classic, qvhost::language_english,
                                  qvhost::Edition::reader, withheld);
        const std::string envelope = sign(true);
        // The first round's copy is still in the folder when the second runs, hence the different
        // name.
        const fs::path expected =
            m_folder / (host_opens_tabs ? "contract (signed).pdf" : "contract (signed 2).pdf");
        // The call starts a background job, so its result is awaited below. The 30 seconds leave
        // room for the request's own wait of ten.
        session::start_signed_copy(request_for(envelope, service::PdfForm::with_certificate));
        if (host_opens_tabs) {
            ASSERT_TRUE(qvtest::wait_for(
                [&] {
                    for (const auto& e : plugin.host().events_named("document_opened"))
                        if (e.value("path", "") == expected.string())
                            return true;
                    return false;
                },
                std::chrono::seconds(30)));
            EXPECT_TRUE(plugin.boxes().empty());
        } else {
            ASSERT_TRUE(qvtest::wait_for([&] { return !plugin.boxes().empty(); },
                                         std::chrono::seconds(30)));
            EXPECT_EQ(plugin.boxes()[0].text, u"The signed copy was saved as " +
                                                  platform::to_utf16(expected.string()) + u".");
            // Other documents may have been opened in the host, so an event as such is no failure;
            // the latest one must not be for the copy.
            EXPECT_TRUE(plugin.host().events_named("document_opened").empty() ||
                        plugin.host().events_named("document_opened").back().value("path", "") !=
                            expected.string());
        }
        EXPECT_TRUE(fs::exists(expected));
        // The job has to be over before the host goes out of scope and before TearDown removes the
        // folder it writes to.
        ASSERT_TRUE(qvtest::wait_for_jobs());
    }
}

} // namespace
