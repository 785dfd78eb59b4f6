// The store file across versions and the envelopes' document files: a data
// folder of an older version, whose envelope rows hold their documents, keeps
// every document byte for byte once they are moved to files, and its rows no
// longer hold them; an original being received becomes a file only when it is
// kept, and pieces left by a stopped service go.
#include "envelope_documents.h"
#include "store.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

/// A fresh folder of the test's own, removed when it goes.
struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "qv-sim-store-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

/// Runs SQL on a database file as another program would.
void run_sql(const fs::path& db_path, const std::string& sql,
             const std::vector<std::pair<int, std::string>>& blobs = {}) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    for (const auto& [i, bytes] : blobs)
        sqlite3_bind_blob(st, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

/// The column names of a table.
std::vector<std::string> columns_of(const fs::path& db_path, const std::string& table) {
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    if (sqlite3_open(db_path.c_str(), &db) != SQLITE_OK)
        return out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("PRAGMA table_info(" + table + ")").c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// The tables as the first versions made them: documents in the envelope rows.
const char* const kOlderEnvelopes =
    "CREATE TABLE envelopes(id TEXT PRIMARY KEY, account_id TEXT NOT NULL, member_id TEXT NOT "
    "NULL, subject TEXT, email_blurb TEXT, signing_location TEXT, document_name TEXT, document "
    "BLOB, status TEXT NOT NULL, created INTEGER, sent INTEGER, auto_navigation INTEGER, "
    "id_stamping INTEGER, authoritative_copy INTEGER, wet_sign INTEGER)";
const char* const kOlderRecipients =
    "CREATE TABLE recipients(envelope_id TEXT NOT NULL REFERENCES envelopes(id), id INTEGER NOT "
    "NULL, user_name TEXT, email TEXT, type TEXT, routing_order INTEGER, role_name TEXT, status "
    "TEXT, PRIMARY KEY(envelope_id, id))";

const std::string kFirst = "0c4ab2d1-7b0e-4c7e-9a61-2f6a2b1c9e01";
const std::string kSecond = "0c4ab2d1-7b0e-4c7e-9a61-2f6a2b1c9e02";

/// A document of `size` bytes with every byte value in it.
std::string document_of(std::size_t size) {
    std::string d = "%PDF-1.4\n";
    while (d.size() < size)
        d += static_cast<char>(d.size() * 131 % 256);
    d.resize(size);
    return d;
}

struct OlderFolderCase {
    const char* name;
    bool first_copied_out; ///< the older version had already copied the first original out
};

void PrintTo(const OlderFolderCase& c, std::ostream* os) {
    *os << c.name;
}

class SimStoreOfAnOlderVersion : public ::testing::TestWithParam<OlderFolderCase> {};

TEST_P(SimStoreOfAnOlderVersion, KeepsEveryDocumentAndTheRowsNoLongerHoldThem) {
    TempFolder data;
    const fs::path db = data.path / "sim.db";
    const fs::path documents = data.path / "documents";
    // Larger than one piece of the copy, so the copy is seen to join its pieces.
    const std::string first = document_of((3 << 20) + 17);
    const std::string second = document_of(1000);
    run_sql(db, kOlderEnvelopes);
    run_sql(db, kOlderRecipients);
    const std::string insert =
        "INSERT INTO envelopes(id, account_id, member_id, subject, document_name, document, "
        "status, created, sent) VALUES(?, 'a', 'm', 'Older', 'older.pdf', ?, ?, 1, 0)";
    for (const auto& [id, bytes, status] :
         {std::tuple{kFirst, first, "Created"}, std::tuple{kSecond, second, "Sent"}}) {
        std::string sql = insert;
        sql.replace(sql.find("VALUES(?"), 8, "VALUES('" + id + "'");
        sql.replace(sql.rfind('?'), 1, std::string("'") + status + "'");
        run_sql(db, sql, {{1, bytes}});
    }
    run_sql(db, "INSERT INTO recipients(envelope_id, id, user_name, email, type, routing_order, "
                "role_name, status) VALUES('" +
                    kFirst +
                    "', 1, 'Older Signer', 'older@quarvel.example', 'Signer', 1, '', "
                    "'Created')");
    if (GetParam().first_copied_out) {
        fs::create_directories(documents / kFirst);
        std::ofstream(documents / kFirst / "original.pdf", std::ios::binary) << first;
    }

    {
        sim::Store store(db.string());
        sim::EnvelopeDocuments docs(documents.string(), store, nullptr);
        ASSERT_EQ(docs.original(kFirst), (documents / kFirst / "original.pdf").string());
        EXPECT_EQ(read_file(*docs.original(kFirst)), first);
        EXPECT_EQ(read_file(*docs.original(kSecond)), second);
        EXPECT_TRUE(store.envelopes_holding_documents().empty());
        // The rows read and change as a new version's do.
        auto e = store.find_envelope(kFirst);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->document_name, "older.pdf");
        ASSERT_EQ(e->recipients.size(), 1u);
        store.mark_sent(kFirst, 42);
        e = store.find_envelope(kFirst);
        EXPECT_EQ(e->status, "Sent");
        EXPECT_EQ(e->sent, 42);
        EXPECT_EQ(e->recipients[0].status, "Sent");
    }
    const auto columns = columns_of(db, "envelopes");
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "document"), 0);
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "transaction_id"), 1);
    // The database no longer carries the documents' pages.
    EXPECT_LT(fs::file_size(db), std::uintmax_t{1} << 20);

    // The next start finds the folder as it left it.
    sim::Store store(db.string());
    sim::EnvelopeDocuments docs(documents.string(), store, nullptr);
    EXPECT_EQ(read_file(*docs.original(kFirst)), first);
    EXPECT_EQ(store.find_envelope(kFirst)->status, "Sent");
}

INSTANTIATE_TEST_SUITE_P(Cases, SimStoreOfAnOlderVersion,
                         ::testing::Values(OlderFolderCase{"NothingCopiedOutYet", false},
                                           OlderFolderCase{"OneOriginalCopiedOutBefore", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SimDocumentFiles, AnOriginalIsAFileOnlyOnceKeptAndLeftPiecesGo) {
    TempFolder data;
    const fs::path documents = data.path / "documents";
    sim::Store store((data.path / "sim.db").string());
    // A piece a stopped service was receiving, and a file of someone else's
    // that only looks alike.
    fs::create_directories(documents);
    std::ofstream(documents / "incoming-0123456789abcdef.part") << "cut short";
    std::ofstream(documents / "notes.txt") << "kept";
    sim::EnvelopeDocuments docs(documents.string(), store, nullptr);
    EXPECT_FALSE(fs::exists(documents / "incoming-0123456789abcdef.part"));
    EXPECT_TRUE(fs::exists(documents / "notes.txt"));

    const auto files = [&] {
        std::size_t n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(documents))
            n += entry.is_regular_file() ? 1 : 0;
        return n;
    };
    {
        sim::IncomingOriginal dropped = docs.receive();
        dropped.write("%PDF-1.4 refused later");
        EXPECT_EQ(files(), 2u);
    }
    EXPECT_EQ(files(), 1u);

    sim::IncomingOriginal kept = docs.receive();
    kept.write("%PD");
    kept.write("F-1.7\n");
    kept.write(document_of(5000));
    EXPECT_EQ(kept.head(), "%PDF-1.7");
    EXPECT_EQ(kept.size(), 9u + 5000u);
    docs.keep(kept, kFirst);
    const fs::path original = documents / kFirst / "original.pdf";
    EXPECT_EQ(read_file(original), "%PDF-1.7\n" + document_of(5000));
    EXPECT_EQ(fs::status(original).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // An ID this service never makes names no file.
    EXPECT_EQ(docs.original("../" + kFirst), std::nullopt);
    docs.forget(kFirst);
    EXPECT_FALSE(fs::exists(original));
}

} // namespace
