// Host operation 20/205 as the plug-in calls it: open a file in a new tab, or
// say why not in the host's own box; and a host started without it.
#include "hostapi/host_call.h"
#include "hostapi/host_ops.h"
#include "runtime/headless_host.h"
#include "runtime/text.h"
#include "seal_kit.h"

#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

namespace ops = hostapi::ops;

Qv20_205_Fn open_tab_op() {
    return reinterpret_cast<Qv20_205_Fn>(qvhost::HostRuntime::get_entry(
        ops::app_open_document_tab.category, ops::app_open_document_tab.selector, nullptr));
}

/// Calls 20/205 with a path as the plug-in would: a host wide string.
int open_tab(const std::string& path) {
    const std::u16string wide = qvhost::to_utf16(path);
    QvWideString s;
    s.text = wide;
    return open_tab_op()(&s);
}

class OpenDocumentTabTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        m_dir = std::filesystem::temp_directory_path() /
                ("qv-open-tab-" + std::to_string(rd()) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        qv_test::SealKit::write_pdf(m_dir / "first.pdf", "First");
        qv_test::SealKit::write_pdf(m_dir / "Signiert (signed).pdf", "Copy");
        std::ofstream(m_dir / "notes.pdf") << "plain text, no PDF";
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::filesystem::path m_dir;
};

TEST_F(OpenDocumentTabTest, OpensTheFileInANewActiveTabAndSaysSo) {
    qvhost::HeadlessHost host;
    ASSERT_NE(host.open_document(m_dir / "first.pdf"), nullptr);
    const QvTabId first_tab = host.runtime().active_tab()->id;
    host.clear_events();
    const auto copy = m_dir / "Signiert (signed).pdf";
    EXPECT_EQ(open_tab(copy.string()), 1);
    qvhost::Tab* active = host.runtime().active_tab();
    ASSERT_NE(active, nullptr);
    EXPECT_NE(active->id, first_tab);
    ASSERT_NE(active->document, nullptr);
    EXPECT_EQ(active->document->path, copy.string());
    EXPECT_EQ(qvhost::to_utf8(active->title), "Signiert (signed).pdf");
    EXPECT_TRUE(host.runtime().find_tab(first_tab)->open) << "the first tab stays";
    const auto opened = host.events_named("document_opened");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]["path"], copy.string());
    EXPECT_EQ(opened[0]["tab"], active->id);
    EXPECT_EQ(opened[0]["index"], 1);
    EXPECT_EQ(opened[0]["by"], "plugin");
    EXPECT_TRUE(host.message_boxes().empty());
    // The same file again is another tab, as File > Open makes it.
    EXPECT_EQ(open_tab(copy.string()), 1);
    EXPECT_EQ(host.runtime().open_tabs().size(), 3u);
}

// A file that does not open answers 0 and gets the box File > Open shows, in the
// host language; no tab is left behind.
TEST_F(OpenDocumentTabTest, FileThatDoesNotOpenAnswersZeroWithTheHostsBox) {
    struct Case {
        const char* file;
        int language;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"missing.pdf", 1033, {"missing.pdf", "cannot be read"}},
        {"notes.pdf", 1033, {"notes.pdf", "not a PDF"}},
        {"notes.pdf", 1031, {"notes.pdf", "kein PDF"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        qvhost::HeadlessOptions options;
        options.language = c.language;
        qvhost::HeadlessHost host(options);
        std::string expected_error;
        EXPECT_EQ(host.open_document(m_dir / c.file, &expected_error), nullptr);
        EXPECT_EQ(open_tab((m_dir / c.file).string()), 0);
        EXPECT_TRUE(host.runtime().open_tabs().empty());
        const auto boxes = host.message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].type & 0xF0, QV_MB_ERROR);
        EXPECT_EQ(qvhost::to_utf8(boxes[0].text), expected_error);
        EXPECT_EQ(boxes[0].caption, host.runtime().title());
        for (const auto& part : c.parts)
            EXPECT_NE(expected_error.find(part), std::string::npos) << expected_error;
    }
}

TEST_F(OpenDocumentTabTest, NoPathAnswersZeroAndShowsNothing) {
    qvhost::HeadlessHost host;
    QvWideString empty;
    EXPECT_EQ(open_tab_op()(nullptr), 0);
    EXPECT_EQ(open_tab_op()(&empty), 0);
    EXPECT_TRUE(host.message_boxes().empty());
    EXPECT_TRUE(host.runtime().open_tabs().empty());
}

// The in-process host has no loop to hand a worker's call to: it opens nothing
// rather than touch the tabs from another thread.
TEST_F(OpenDocumentTabTest, CallFromAWorkerOfAHostWithoutALoopOpensNothing) {
    qvhost::HeadlessHost host;
    int answer = -1;
    std::thread worker([&] { answer = open_tab((m_dir / "first.pdf").string()); });
    worker.join();
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(host.runtime().open_tabs().empty());
}

TEST_F(OpenDocumentTabTest, HostStartedWithoutTheOperationHasNone) {
    qvhost::HeadlessOptions options;
    options.withheld_operations = {{20, 205}};
    qvhost::HeadlessHost host(options);
    EXPECT_EQ(qvhost::HostRuntime::get_entry(20, 205, nullptr), nullptr);
    EXPECT_NE(qvhost::HostRuntime::get_entry(20, 204, nullptr), nullptr) << "only that one";
    // The plug-in's question, through its host link.
    static QvHostManager manager{sizeof(QvHostManager), &qvhost::HostRuntime::get_entry};
    hostapi::host_link().manager = &manager;
    EXPECT_FALSE(hostapi::host_has(ops::app_open_document_tab));
    EXPECT_TRUE(hostapi::host_has(ops::app_wake_ui_thread));
    hostapi::host_link().manager = nullptr;
}

TEST(HostOperationNames, CommandLineFormIsCategorySlashSelector) {
    EXPECT_EQ(qvhost::parse_operation("20/205"), std::make_pair(20, 205));
    for (const char* bad : {"", "20", "20/", "/205", "20/205x", "a/b", "-1/3", "20 205"})
        EXPECT_FALSE(qvhost::parse_operation(bad).has_value()) << bad;
}

} // namespace
