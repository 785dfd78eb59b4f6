// The signed copy: the names it is kept under (never over an existing file),
// the documents folder when the original's folder takes no file, the temporary
// file gone after every failure, and the whole fetch (polling until Completed,
// the wait's bound, cancel, a cut-off answer) against a loopback server with
// canned answers. The user's texts in both languages.
#include "platform/user_dirs.h"
#include "platform/utf8.h"
#include "plugin_fixture.h"
#include "service/service_settings.h"
#include "session/signed_copy.h"
#include "tests/plugin/service/document_service.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qv_test::CannedAnswer;
using qv_test::DocumentService;
using service::FailureKind;
using service::OperationFailed;
using session::SignedCopyFile;
using std::chrono::milliseconds;

// Just enough for keep() to accept it as a PDF. No reader is run on it in these tests, so it needs
// no valid cross-reference table.
const std::string kPdf = "%PDF-1.7\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";

// A folder of its own for each test, removed afterwards.
class Scratch {
  public:
    // mkdtemp writes the generated letters over the six X in place, so it needs a modifiable
    // buffer; the finished path is then read back from the same string.
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "qv-signed-copy-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("no scratch folder");
        m_path = pattern;
    }
    // Some tests take the write permission from folders, and files in such a folder cannot be
    // deleted. The owner's rights are therefore given back first. The iterator enters a folder on
    // its next increment, which is after that folder's rights were restored. Errors go into a
    // variable because a destructor must not throw.
    ~Scratch() {
        std::error_code ignored;
        for (auto it = fs::recursive_directory_iterator(m_path, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_path;
};

// Replaces what the file held. The stream's destructor flushes and closes it, so the bytes are in
// place when the function returns.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lists one level, hidden names included, so comparing the result with an expected set also finds
// a forgotten temporary file. A set makes the order of the directory irrelevant.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// What `call` threw, run off the UI thread as a job's worker runs it (the UI
// thread refuses exchanges; which thread is the UI thread depends on the tests
// that ran before in this program).
service::Failure failure_of(const std::function<void()>& call) {
    // Catches OperationFailed and nothing else; another exception passes through and fails the
    // test. When nothing is thrown, the failure is recorded and a default one returned, so the
    // caller's comparisons can still run.
    try {
        qvtest::off_ui_thread(call);
    } catch (const OperationFailed& e) {
        return e.failure();
    }
    ADD_FAILURE() << "no failure";
    return {};
}

mode_t current_umask() {
    // POSIX umask() can be read only by setting it, so a value is put in and the old one restored
    // at once. The mask belongs to the whole process: a file made by another thread in between
    // would get the wrong rights.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

TEST(SignedCopyName, FitsTheFileSystemsNameLimitAtACharactersBoundary) {
    EXPECT_EQ(session::signed_copy_name("report", 1), "report (signed).pdf");
    EXPECT_EQ(session::signed_copy_name("report", 2), "report (signed 2).pdf");
    EXPECT_EQ(session::signed_copy_name("Q3 (final)", 12), "Q3 (final) (signed 12).pdf");
    // The suffix " (signed).pdf" takes 13 bytes, so 242 of the 300 letters fit into the 255 that
    // common Linux file systems allow for a name.
    const std::string ascii(300, 'a');
    const std::string cut = session::signed_copy_name(ascii, 1);
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_TRUE(cut.ends_with("a (signed).pdf"));
    std::string umlauts;
    for (int i = 0; i < 200; ++i)
        umlauts += "\xC3\xBC"; // ü, two bytes each
    // Here the suffix " (signed 9999).pdf" takes 18 bytes and leaves 237, an odd number. 118
    // two-byte characters use 236 of them, so the name has 254 bytes, and the bound is checked as
    // "at most".
    const std::string wide = session::signed_copy_name(umlauts, 9999);
    EXPECT_LE(wide.size(), 255u);
    EXPECT_TRUE(wide.ends_with("\xC3\xBC (signed 9999).pdf")) << "a character was cut in two";
}

// One folder as the copy finds it, and the name it must get there.
struct NamingCase {
    const char* name;
    const char* original;
    std::vector<std::string> files;   ///< already in the folder, besides the original
    std::vector<std::string> folders; ///< folders already in it
    std::vector<std::string> links;   ///< dangling symbolic links already in it
    std::string expected;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in failure
// messages, where it would otherwise dump the object's bytes.
void PrintTo(const NamingCase& c, std::ostream* os) {
    *os << c.name;
}

class SignedCopyNaming : public testing::TestWithParam<NamingCase> {};

TEST_P(SignedCopyNaming, TakesTheFirstFreeNameAndReplacesNothing) {
    const NamingCase& c = GetParam();
    Scratch scratch;
    const fs::path original = scratch.path() / c.original;
    write_file(original, "original bytes");
    // Files hold their own name as content, so that an overwritten one can be told from an
    // untouched one at the end.
    for (const auto& name : c.files)
        write_file(scratch.path() / name, "kept: " + name);
    for (const auto& name : c.folders)
        fs::create_directory(scratch.path() / name);
    for (const auto& name : c.links)
        fs::create_symlink(scratch.path() / ("target of " + name), scratch.path() / name);
    // Taken after the whole setup, so it includes the original, files, folders and links. The
    // copy's name is added to it below.
    std::set<std::string> before = names_in(scratch.path());

    fs::path kept;
    {
        // The inner block ends the object's life before the checks, which shows that its
        // destructor leaves a kept copy alone, though it removes a file that was not kept.
        SignedCopyFile file(original);
        EXPECT_EQ(file.folder(), scratch.path());
        // Split inside the "%PDF" mark: the first write brings "%PD", the second the rest. The
        // check for a PDF must therefore work on what was written in total and not on a single
        // piece.
        file.write(kPdf.substr(0, 3));
        file.write(kPdf.substr(3));
        kept = file.keep();
    }
    EXPECT_EQ(kept, scratch.path() / c.expected);
    EXPECT_EQ(read_file(kept), kPdf);
    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    // The copy must have the rights of an ordinary new file, not the narrow ones temporary files
    // often get. With a umask of 022 that is 0644, with 077 it is 0600.
    EXPECT_EQ(info.st_mode & 0777, 0644 & ~current_umask());

    // Everything that was there is there as it was, and only the copy is new.
    before.insert(c.expected);
    // Equality of the sets covers both directions: nothing that was there is lost, and beside the
    // copy nothing is new, a temporary file included.
    EXPECT_EQ(names_in(scratch.path()), before);
    EXPECT_EQ(read_file(original), "original bytes");
    for (const auto& name : c.files)
        EXPECT_EQ(read_file(scratch.path() / name), "kept: " + name);
    for (const auto& name : c.folders)
        EXPECT_TRUE(fs::is_directory(scratch.path() / name));
    // Opening a dangling link for writing would create its target. The target's absence shows that
    // the link was treated as a taken name.
    for (const auto& name : c.links) {
        EXPECT_FALSE(fs::exists(scratch.path() / ("target of " + name)))
            << "written through a link";
    }
}

// The number is the lowest that is free, not one above the highest: with "(signed)" and "(signed
// 3)" present the copy becomes "(signed 2)". A dangling link is the tricky case, since a test with
// fs::exists follows it and calls the name free.
INSTANTIATE_TEST_SUITE_P(
    Folders, SignedCopyNaming,
    testing::Values(
        NamingCase{"free", "report.pdf", {}, {}, {}, "report (signed).pdf"},
        NamingCase{"upper_case_extension", "Report.PDF", {}, {}, {}, "Report (signed).pdf"},
        NamingCase{"no_extension", "scan", {}, {}, {}, "scan (signed).pdf"},
        NamingCase{
            "taken_once", "report.pdf", {"report (signed).pdf"}, {}, {}, "report (signed 2).pdf"},
        NamingCase{"taken_twice",
                   "report.pdf",
                   {"report (signed).pdf", "report (signed 2).pdf"},
                   {},
                   {},
                   "report (signed 3).pdf"},
        NamingCase{"a_gap_is_used",
                   "report.pdf",
                   {"report (signed).pdf", "report (signed 3).pdf"},
                   {},
                   {},
                   "report (signed 2).pdf"},
        NamingCase{"a_folder_has_the_name",
                   "report.pdf",
                   {},
                   {"report (signed).pdf"},
                   {},
                   "report (signed 2).pdf"},
        NamingCase{"a_dangling_link_has_the_name",
                   "report.pdf",
                   {},
                   {},
                   {"report (signed).pdf"},
                   "report (signed 2).pdf"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SignedCopyFile, TheTemporaryFileIsGoneAfterEveryFailure) {
    Scratch scratch;
    const fs::path original = scratch.path() / "report.pdf";
    write_file(original, "original bytes");
    {
        // Written to but not kept: leaving the block must remove the temporary file, which is seen
        // to exist just before.
        SignedCopyFile file(original);
        file.write("%PDF-1.7 but never kept");
        EXPECT_TRUE(fs::exists(file.temporary_path()));
    }
    EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{"report.pdf"});
    // Contents that keep() must refuse. The bare four characters "%PDF" are among them, so the
    // beginning of the mark alone is not enough.
    for (const std::string bytes : {"", "%PDF", "<html>Service Unavailable</html>"}) {
        SCOPED_TRACE(bytes);
        SignedCopyFile file(original);
        file.write(bytes);
        const service::Failure f = failure_of([&] { file.keep(); });
        EXPECT_EQ(f.kind, FailureKind::refused);
        EXPECT_NE(f.reason.find("not a PDF"), std::string::npos) << f.reason;
    }
    // Checked after the loop, when the objects of the refused copies are gone, since it is their
    // destruction that ends the life of the temporary file.
    EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{"report.pdf"});
}

// Runs `work` as a user who cannot write into folders owned by someone else:
// this process when it is not root, else a child process that has given up
// root (as the user "nobody"). Returns what `work` returned, or a failure's
// "kind:reason".
std::string as_ordinary_user(const std::function<std::string()>& work,
                             const std::vector<fs::path>& owned_by_the_user) {
    // Turns an exception into text, because text is what can cross the pipe from the child. The
    // same form is used without a child, so callers read one format: kind 3 with reason "x"
    // becomes "failed 3:x".
    auto run = [&]() -> std::string {
        try {
            return work();
        } catch (const OperationFailed& e) {
            return "failed " + std::to_string(static_cast<int>(e.failure().kind)) + ":" +
                   e.failure().reason;
        } catch (const std::exception& e) {
            return std::string("threw: ") + e.what();
        }
    };
    // Root is not held back by permission bits, so a read-only folder would take the file and the
    // test would prove nothing. An ordinary user needs no child process.
    if (::geteuid() != 0)
        return run();
    constexpr uid_t kNobody = 65534;
    // Must happen while the process is still root, and before the fork, so that the child finds
    // its folders ready.
    for (const auto& path : owned_by_the_user)
        if (::chown(path.c_str(), kNobody, kNobody) != 0)
            return "cannot hand over " + path.string();
    // The child has its own copy of the memory, so what it computes reaches the parent through
    // this pipe and not through a variable.
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    // The child leaves through _exit, so it neither runs the parent's exit handlers nor returns
    // into the test program, where it would run the remaining tests a second time.
    if (child == 0) {
        ::close(pipe_fds[0]);
        // The group goes first: once the user ID is given up, the process no longer has the right
        // to change its group.
        std::string result = (::setgid(kNobody) == 0 && ::setuid(kNobody) == 0)
                                 ? run()
                                 : std::string("cannot become nobody");
        const ssize_t ignored = ::write(pipe_fds[1], result.data(), result.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The parent has closed its writing end by now. With that end open, read() would not report
    // the end of the data after the child's exit, and the loop would wait forever.
    std::string result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    // Waits after reading, so a child blocked on a full pipe cannot hold up both sides, and
    // collects the finished child. Its status is not looked at; a child that died early sends no
    // text and so fails the caller's comparison.
    int status = 0;
    ::waitpid(child, &status, 0);
    return result;
}

// Points HOME and XDG_CONFIG_HOME somewhere else for as long as it lives.
class Environment {
  public:
    // The old value is saved at the first change of a name, so several changes still lead back to
    // the value from before. nullopt records that the variable was not set at all.
    void set(const char* name, const std::string& value) {
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name);
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name, value.c_str(), 1);
    }
    void unset(const char* name) {
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name);
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::unsetenv(name);
    }
    // A variable that did not exist is removed again and not set to an empty text, because
    // programs may treat the two differently.
    ~Environment() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// One state of the original's folder and the documents folder; when the latter is writable, the
// copy must end up there.
struct FallbackCase {
    const char* name;
    bool original_folder_gone;
    std::string user_dirs; ///< the user-dirs.dirs text; empty: no such file
    const char* documents; ///< under the home folder
    bool documents_writable;
};

void PrintTo(const FallbackCase& c, std::ostream* os) {
    *os << c.name;
}

class SignedCopyFallback : public testing::TestWithParam<FallbackCase> {};

TEST_P(SignedCopyFallback, GoesToTheDocumentsFolderWhenTheOriginalsTakesNoFile) {
    const FallbackCase& c = GetParam();
    Scratch scratch;
    const fs::path folder = scratch.path() / "read-only";
    const fs::path home = scratch.path() / "home";
    const fs::path config = home / ".config";
    fs::create_directories(folder);
    fs::create_directories(config);
    const fs::path original = folder / "contract.pdf";
    // Written before the folder loses its write permission, as an ordinary user could not create
    // the file afterwards.
    write_file(original, "original bytes");
    if (!c.user_dirs.empty())
        write_file(config / "user-dirs.dirs", c.user_dirs);
    // Read and enter for everybody, write for nobody. The original can still be reached, but no
    // new file can be made beside it.
    constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::owner_exec |
                               fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec;
    // Two reasons for a folder to take no file: it no longer exists, or it may not be written to.
    if (c.original_folder_gone)
        fs::remove_all(folder);
    else
        fs::permissions(folder, kReadOnly);
    // Another user must be able to reach the folders inside.
    fs::permissions(scratch.path(), kReadOnly | fs::perms::owner_write);
    std::vector<fs::path> owned = {home, config};
    if (!c.documents_writable) {
        // This folder exists already and is not in the list handed over to the other user, so
        // neither a child process nor an ordinary test user, who owns it without the right to
        // write, can create a file in it.
        fs::create_directories(home / c.documents);
        fs::permissions(home / c.documents, fs::perms::owner_read | fs::perms::owner_exec);
    } else {
        owned.push_back(home); // the documents folder is made in it
    }
    Environment env;
    // Set before as_ordinary_user, because a forked child takes over the environment as it is at
    // that moment. XDG_CONFIG_HOME is set too, or a value from the real session would lead to the
    // real user-dirs.dirs.
    env.set("HOME", home.string());
    env.set("XDG_CONFIG_HOME", config.string());

    // The work returns the path as a string, the form in which a child process can hand it back. A
    // failure arrives here as "failed", kind and reason.
    const std::string result = as_ordinary_user(
        [&] {
            SignedCopyFile file(original);
            file.write(kPdf);
            return file.keep().string();
        },
        owned);
    if (c.documents_writable) {
        EXPECT_EQ(result, (home / c.documents / "contract (signed).pdf").string());
        EXPECT_EQ(read_file(home / c.documents / "contract (signed).pdf"), kPdf);
        // The one name in the set shows that the temporary file was made and renamed or removed
        // without a trace in this folder.
        EXPECT_EQ(names_in(home / c.documents), std::set<std::string>{"contract (signed).pdf"});
    } else {
        EXPECT_TRUE(result.starts_with(
            "failed " + std::to_string(static_cast<int>(FailureKind::file_not_written)) + ":"))
            << result;
        // The reason names both folders.
        EXPECT_NE(result.find(folder.string()), std::string::npos) << result;
        EXPECT_NE(result.find((home / c.documents).string()), std::string::npos) << result;
        // The failed attempt must not leave a file here either; the next check asks the same of
        // the original's folder.
        EXPECT_TRUE(fs::is_empty(home / c.documents));
    }
    if (!c.original_folder_gone) {
        EXPECT_EQ(names_in(folder), std::set<std::string>{"contract.pdf"});
    }
}

// The first case has a quoted path with escaped quotes: "$HOME/Papers and \"Forms\"" must become
// the folder Papers and "Forms" under home, which does not exist yet and has to be made. When the
// original's folder is gone, the copy's name still comes from the original's path.
INSTANTIATE_TEST_SUITE_P(
    Folders, SignedCopyFallback,
    testing::Values(
        FallbackCase{"named_documents_folder_made", false,
                     "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                     "XDG_DOCUMENTS_DIR=\"$HOME/Papers and \\\"Forms\\\"\"\n",
                     "Papers and \"Forms\"", true},
        FallbackCase{"home_documents_without_user_dirs", false, "", "Documents", true},
        FallbackCase{"original_folder_gone", true, "", "Documents", true},
        FallbackCase{"neither_takes_it", false, "", "Documents", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct UserDirCase {
    const char* name;
    const char* text;
    const char* expected;
};

void PrintTo(const UserDirCase& c, std::ostream* os) {
    *os << c.name;
}

class UserDirsFile : public testing::TestWithParam<UserDirCase> {};

// Both forms are a quoted path: one that begins with $HOME/ and one that is absolute. The home
// folder is passed in, so no environment variable takes part here.
TEST_P(UserDirsFile, NamesTheFolderInEitherOfItsTwoForms) {
    EXPECT_EQ(platform::user_dir_from_text(GetParam().text, "XDG_DOCUMENTS_DIR", "/home/ann"),
              fs::path(GetParam().expected));
}

// In "escapes" a backslash before a quote or another backslash is dropped, so \"b\" gives "b" in
// quotes and \\c gives \c. For "home_itself" the trailing slash must go, as fs::path treats
// "/home/ann/" and "/home/ann" as different. $HOMEDIR begins with the same letters as $HOME and
// must not be taken for it.
INSTANTIATE_TEST_SUITE_P(
    Texts, UserDirsFile,
    testing::Values(
        UserDirCase{"home_relative", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "/home/ann/Docs"},
        UserDirCase{"absolute", "XDG_DOCUMENTS_DIR=\"/srv/docs\"", "/srv/docs"},
        UserDirCase{"home_itself", "XDG_DOCUMENTS_DIR=\"$HOME/\"", "/home/ann"},
        UserDirCase{"escapes", "XDG_DOCUMENTS_DIR=\"$HOME/a \\\"b\\\" \\\\c\"",
                    "/home/ann/a \"b\" \\c"},
        UserDirCase{"last_line_counts",
                    "XDG_DOCUMENTS_DIR=\"$HOME/one\"\nXDG_DOCUMENTS_DIR=\"$HOME/two\"",
                    "/home/ann/two"},
        UserDirCase{"comment_and_other_keys",
                    "# XDG_DOCUMENTS_DIR=\"/no\"\nXDG_MUSIC_DIR=\"$HOME/Music\"", ""},
        UserDirCase{"unquoted_is_no_form", "XDG_DOCUMENTS_DIR=$HOME/Docs", ""},
        UserDirCase{"relative_is_no_form", "XDG_DOCUMENTS_DIR=\"Docs\"", ""},
        UserDirCase{"other_variable_is_no_form", "XDG_DOCUMENTS_DIR=\"$HOMEDIR/x\"", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole fetch against the loopback service.

class SignedCopyFetch : public testing::Test {
  protected:
    void SetUp() override {
        service::connection_ok = true;
        m_original = m_scratch.path() / "contract.pdf";
        write_file(m_original, "original bytes");
    }
    // The settings are shared by the process, so this has to run before the fetch that is meant to
    // reach this server. Tests that loop over several servers call it again for each.
    void use(const DocumentService& server) {
        service::ServiceSettings::set_current(server.settings());
    }
    // The password contains &, < and >, so every fetch sends text that must be escaped in XML.
    // Polling every 20 ms keeps the tests quick; the wait of 20 seconds is a bound that a working
    // fetch does not come near.
    session::SignedCopyRequest request(service::PdfForm form = service::PdfForm::with_certificate,
                                       milliseconds wait = milliseconds(20000)) const {
        session::SignedCopyRequest r;
        r.email = session::make_shared_secret("ann@example.com");
        r.password = session::make_shared_secret("pa&ss<1>");
        r.envelope_id = "9f1e2d3c-0000-4000-8000-000000000001";
        r.original_path = m_original;
        r.form = form;
        r.wait = wait;
        r.poll_interval = milliseconds(20);
        return r;
    }
    std::set<std::string> left_in_folder() const { return names_in(m_scratch.path()); }

    Scratch m_scratch;
    fs::path m_original;
    // Stays false in this fixture's tests; the test of cancelling uses a flag of its own for each
    // round.
    std::atomic<bool> m_cancel{false};
};

// Status answers in the order given (the last one repeats), and the document.
DocumentService::Script statuses_then(std::vector<std::string> statuses, std::string document) {
    // Captures copies, because the script is called long after this function has returned. With
    // three statuses, nth 0, 1 and 2 pick them in turn, and nth 5 is limited to index 2, the last.
    // The list must not be empty, since size() - 1 would then wrap round to a huge number.
    return [statuses, document](const std::string& operation, int nth) {
        if (operation == "RequestStatusEx")
            return CannedAnswer{200, qv_test::status_answer(statuses[std::min<std::size_t>(
                                         static_cast<std::size_t>(nth), statuses.size() - 1)])};
        return CannedAnswer{200, qv_test::pdf_answer(operation, document), 997};
    };
}

TEST_F(SignedCopyFetch, AsksUntilCompletedThenSavesTheCopyBesideTheOriginal) {
    std::string document = kPdf;
    // Grows the document past 300,000 bytes, so that decoding and writing are tried on far more
    // than one small piece.
    while (document.size() < 300000)
        document += "% filler line of the signed copy\n";
    DocumentService server(statuses_then({"Sent", "Delivered", "Completed"}, document));
    use(server);
    const fs::path saved =
        qvtest::off_ui_thread([&] { return session::fetch_signed_copy(request(), m_cancel); });
    EXPECT_EQ(saved, m_scratch.path() / "contract (signed).pdf");
    // Compared with == inside EXPECT_TRUE, so a difference does not print two documents of 300,000
    // bytes.
    EXPECT_TRUE(read_file(saved) == document);
    EXPECT_EQ(read_file(m_original), "original bytes");
    // The exact list shows three things: asking goes on through Sent and Delivered, it stops at
    // the first Completed, and the document is requested once, after that.
    EXPECT_EQ(server.operations(),
              (std::vector<std::string>{"RequestStatusEx", "RequestStatusEx", "RequestStatusEx",
                                        "RequestPDFWithCert"}));
    // Signed in as the Sign flow signs in: the integrator key and the e-mail address.
    const std::string body = server.seen().back().body;
    // The integrator key and the address stand next to each other without a separator in the user
    // name.
    EXPECT_NE(body.find("<wsse:Username>" + service::ServiceSettings::current().integrator_key +
                        "ann@example.com</wsse:Username>"),
              std::string::npos);
    // The password pa&ss<1> must arrive escaped; sent as it is, it would break the XML of the
    // request.
    EXPECT_NE(body.find(">pa&amp;ss&lt;1&gt;</wsse:Password>"), std::string::npos);

    // A second copy of the same document does not replace the first.
    const fs::path second = qvtest::off_ui_thread(
        [&] { return session::fetch_signed_copy(request(service::PdfForm::document), m_cancel); });
    // The script repeats its last status, so this fetch is told Completed at once. The first copy
    // holds the plain name, which leaves number 2.
    EXPECT_EQ(second, m_scratch.path() / "contract (signed 2).pdf");
    EXPECT_EQ(server.operations().back(), "RequestPDF");
    EXPECT_EQ(left_in_folder(), (std::set<std::string>{"contract.pdf", "contract (signed).pdf",
                                                       "contract (signed 2).pdf"}));
}

TEST_F(SignedCopyFetch, GivesUpAfterTheWaitWithTheLastStatus) {
    DocumentService server(statuses_then({"Sent"}, kPdf));
    use(server);
    const auto start = std::chrono::steady_clock::now();
    const service::Failure f =
        failure_of([&] { session::fetch_signed_copy(request({}, milliseconds(300)), m_cancel); });
    // Only the lower bound is checked. How much longer the fetch takes depends on the machine's
    // load, so an upper bound could fail for no reason.
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(300));
    EXPECT_EQ(f.kind, FailureKind::not_completed);
    // The reason carries the last status as the service gave it; the text shown to the user is
    // chosen from it.
    EXPECT_EQ(f.reason, "Sent");
    const auto operations = server.operations();
    // Two questions or more show that the fetch asked again and did not just sleep through the
    // wait.
    EXPECT_GE(operations.size(), 2u);
    EXPECT_EQ(std::count(operations.begin(), operations.end(), "RequestStatusEx"),
              static_cast<long>(operations.size()))
        << "the document was asked for before the envelope was completed";
    EXPECT_EQ(left_in_folder(), std::set<std::string>{"contract.pdf"});
}

TEST_F(SignedCopyFetch, AnEnvelopeThatEndedOtherwiseIsNotWaitedFor) {
    for (const char* status : {"Declined", "Voided"}) {
        SCOPED_TRACE(status);
        DocumentService server(statuses_then({status}, kPdf));
        use(server);
        const service::Failure f =
            failure_of([&] { session::fetch_signed_copy(request(), m_cancel); });
        // Same kind as a wait that ran out, so it is the status in the reason that tells the two
        // apart.
        EXPECT_EQ(f.kind, FailureKind::not_completed);
        EXPECT_EQ(f.reason, status);
        // One question and no more: these statuses are final, and asking on would keep the user
        // waiting the full 20 seconds for nothing.
        EXPECT_EQ(server.operations().size(), 1u);
    }
}

TEST_F(SignedCopyFetch, CancelEndsItWhileWaitingAndWhileDownloading) {
    struct Case {
        const char* name;
        DocumentService::Script script;
    };
    // The downloading case needs an answer that is still arriving when the flag is set after 400
    // ms. Base64 makes about 5.3 million characters of these four million bytes. The script holds
    // the string by reference, so it must outlive the servers in the loop.
    std::string large = kPdf + std::string(4000000, '%');
    const Case cases[] = {
        {"waiting", statuses_then({"Sent"}, kPdf)},
        {"downloading",
         [&](const std::string& operation, int) {
             if (operation == "RequestStatusEx")
                 return CannedAnswer{200, qv_test::status_answer("Completed")};
             return CannedAnswer{200, qv_test::pdf_answer(operation, large), 1000,
                                 milliseconds(10)};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentService server(c.script);
        use(server);
        // A fresh flag for each round, because the first round leaves its own set to true and the
        // next fetch would end before it began.
        std::atomic<bool> cancel{false};
        std::thread canceller([&] {
            std::this_thread::sleep_for(milliseconds(400));
            cancel = true;
        });
        // In the waiting case the status stays Sent and the wait is 20 seconds, so the cancel kind
        // can come only from the flag; a wait that ran out would give not_completed.
        const service::Failure f =
            failure_of([&] { session::fetch_signed_copy(request(), cancel); });
        // Must come before the flag and the thread object go out of scope: the thread writes to
        // the flag, and destroying a thread that was not joined ends the program.
        canceller.join();
        EXPECT_EQ(f.kind, FailureKind::cancelled);
        EXPECT_EQ(left_in_folder(), std::set<std::string>{"contract.pdf"});
    }
}

struct FetchFailureCase {
    const char* name;
    // Sent in reply to the request for the document; the status question before it is answered
    // with Completed, so the fetch gets as far as downloading.
    CannedAnswer pdf_answer;
    FailureKind kind;
    const char* reason_holds;
};

void PrintTo(const FetchFailureCase& c, std::ostream* os) {
    *os << c.name;
}

// Takes the parameter interface by itself and not TestWithParam, which would bring in
// testing::Test a second time beside the one SignedCopyFetch already has.
class SignedCopyFetchFailure : public SignedCopyFetch,
                               public testing::WithParamInterface<FetchFailureCase> {};

// Built from kPdf, which stands earlier in the same file and is therefore initialised first.
// Nearly the whole answer is the encoded document, so a cut at half its length falls inside the
// Base64 text.
const std::string kLongAnswer =
    qv_test::pdf_answer("RequestPDFWithCert", kPdf + std::string(200000, '%'));

TEST_P(SignedCopyFetchFailure, LeavesNothingBehind) {
    // The lambda needs no capture, because GetParam() is a static member.
    DocumentService server([](const std::string& operation, int) {
        if (operation == "RequestStatusEx")
            return CannedAnswer{200, qv_test::status_answer("Completed")};
        return GetParam().pdf_answer;
    });
    use(server);
    const service::Failure f = failure_of([&] { session::fetch_signed_copy(request(), m_cancel); });
    EXPECT_EQ(f.kind, GetParam().kind);
    EXPECT_NE(f.reason.find(GetParam().reason_holds), std::string::npos) << f.reason;
    // The failures occur at different points, some after part of the document has come in, but the
    // folder must look the same after each.
    EXPECT_EQ(left_in_folder(), std::set<std::string>{"contract.pdf"});
    EXPECT_EQ(read_file(m_original), "original bytes");
}

// The refused case returns a SOAP fault whose text must reach the reason, since the user gets to
// read it. The exclamation mark in the last case does not belong to the Base64 alphabet, so the
// answer fails in decoding, before its content is looked at.
INSTANTIATE_TEST_SUITE_P(
    Answers, SignedCopyFetchFailure,
    testing::Values(
        FetchFailureCase{"cut_off_inside_the_base64",
                         {200, kLongAnswer, 1000, milliseconds(0), kLongAnswer.size() / 2},
                         FailureKind::connection_lost,
                         ""},
        FetchFailureCase{"refused",
                         {500, qv_test::fault_answer("Envelope has no PDF")},
                         FailureKind::refused,
                         "Envelope has no PDF"},
        FetchFailureCase{"not_a_pdf",
                         {200, qv_test::pdf_answer("RequestPDFWithCert", "<html>oops</html>")},
                         FailureKind::refused,
                         "not a PDF"},
        FetchFailureCase{"not_base64",
                         {200, qv_test::soap_envelope("<PDFBytes>JVBERi0x!</PDFBytes>")},
                         FailureKind::refused,
                         "not Base64"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SignedCopyRequestFromSettings, FollowsTheSignedCopySettings) {
    service::ServiceSettings s;
    s.signed_copy_wait_ms = 1234;
    // Holds the settings by reference, so each call reads them as changed in between, without
    // building a new lambda.
    auto make = [&] {
        return session::signed_copy_request(s, session::make_shared_secret("a@x"),
                                            session::make_shared_secret("p"), "env", "/d/x.pdf");
    };
    // The signed_copy setting is untouched here, so this checks the default: a copy is fetched,
    // with the certificate.
    ASSERT_TRUE(make());
    EXPECT_EQ(make()->form, service::PdfForm::with_certificate);
    EXPECT_EQ(make()->wait, milliseconds(1234));
    EXPECT_EQ(make()->original_path, fs::path("/d/x.pdf"));
    s.signed_copy = "document";
    EXPECT_EQ(make()->form, service::PdfForm::document);
    s.signed_copy = "off";
    // No request at all is the sign for "off"; the caller then has nothing to start.
    EXPECT_FALSE(make());
}

// What the user reads, in both languages.
struct TextCase {
    service::Failure failure;
    const char* english;
    const char* german;
};

TEST(SignedCopyTexts, SayWhatHappenedInTheUsersLanguage) {
    // The first two cases share a kind and differ in the status: Sent may still be completed
    // later, Voided will not be, so the sentences differ. A refusal's reason is shown as it came,
    // while a lost connection has a fixed text without its reason. The literals are split before
    // the digit 1 because a hex escape takes in every hex digit that follows.
    const TextCase cases[] = {
        {{FailureKind::not_completed, "Sent"},
         "Signed, but the copy could not be fetched: DocuSign did not complete the envelope "
         "within the wait; it stays in your DocuSign account.",
         "Signiert, aber die Kopie konnte nicht geholt werden: DocuSign hat den Umschlag nicht "
         "innerhalb der Wartezeit abgeschlossen; sie bleibt in Ihrem DocuSign-Konto."},
        {{FailureKind::not_completed, "Voided"},
         "Signed, but the copy could not be fetched: the envelope is Voided in DocuSign and will "
         "not be completed; it stays in your DocuSign account.",
         "Signiert, aber die Kopie konnte nicht geholt werden: der Umschlag hat in DocuSign den "
         "Status Voided und wird nicht mehr abgeschlossen; sie bleibt in Ihrem DocuSign-Konto."},
        {{FailureKind::file_not_written, "/media/x: Read-only file system"},
         "Signed, but the copy could not be fetched: it could not be written (/media/x: "
         "Read-only file system); it stays in your DocuSign account.",
         "Signiert, aber die Kopie konnte nicht geholt werden: sie konnte nicht geschrieben "
         "werden (/media/x: Read-only file system); sie bleibt in Ihrem DocuSign-Konto."},
        {{FailureKind::refused, "Envelope \xE2\x80\x9C"
                                "1\xE2\x80\x9D has no PDF"},
         "Signed, but the copy could not be fetched: Envelope \xE2\x80\x9C"
         "1\xE2\x80\x9D has no PDF; it stays in your DocuSign account.",
         "Signiert, aber die Kopie konnte nicht geholt werden: Envelope \xE2\x80\x9C"
         "1\xE2\x80\x9D has no PDF; sie bleibt in Ihrem DocuSign-Konto."},
        {{FailureKind::connection_lost, "DocuSign requires an Internet connection."},
         "Signed, but the copy could not be fetched: the connection to DocuSign was lost; it "
         "stays in your DocuSign account.",
         "Signiert, aber die Kopie konnte nicht geholt werden: die Verbindung zu DocuSign wurde "
         "unterbrochen; sie bleibt in Ihrem DocuSign-Konto."},
        {{FailureKind::cancelled, ""},
         "Signed, but the copy could not be fetched: fetching it was cancelled; it stays in "
         "your DocuSign account.",
         "Signiert, aber die Kopie konnte nicht geholt werden: das Holen wurde abgebrochen; sie "
         "bleibt in Ihrem DocuSign-Konto."},
        {{FailureKind::unexpected, "settings.json: setting \"x\""},
         "Signed, but the copy could not be fetched: an unexpected error occurred "
         "(settings.json: setting \"x\"); it stays in your DocuSign account.",
         "Signiert, aber die Kopie konnte nicht geholt werden: ein unerwarteter Fehler ist "
         "aufgetreten (settings.json: setting \"x\"); sie bleibt in Ihrem DocuSign-Konto."},
    };
    // The language comes from the host, so one must exist before a text is asked for. One host
    // serves both rounds, which also shows that a change of language takes effect at once.
    qvtest::PluginHost plugin;
    for (const int language : {qvhost::language_english, qvhost::language_german}) {
        plugin.host().set_language(language);
        const bool german = language == qvhost::language_german;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.failure.reason);
            // Converted to UTF-8, the encoding of the expected texts, so that a failure prints
            // readable sentences.
            EXPECT_EQ(platform::to_utf8(session::signed_copy_failure_text(c.failure)),
                      german ? c.german : c.english);
        }
        EXPECT_EQ(platform::to_utf8(session::signed_copy_saved_text("/home/ann/x (signed).pdf")),
                  german ? "Die signierte Kopie wurde als /home/ann/x (signed).pdf gespeichert."
                         : "The signed copy was saved as /home/ann/x (signed).pdf.");
    }
}

} // namespace
