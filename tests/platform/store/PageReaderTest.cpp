// store::PageReader: the rows of an SQLite file read from its pages, as SQLite wrote them, where the
// file's header, its schema page or a table's root page is junk.
#include "platform/store/PageReader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

namespace {

namespace fs = std::filesystem;
using Rows = std::map<std::int64_t, std::vector<base::Value>>;

// A file of 1 KB pages (not SQLite's usual size, so that a rebuilt header must find it) whose table
// spans many pages, with negative numbers, reals, texts and blobs that overflow onto chains of pages.
Rows writeFixture(const std::string& path) {
    sqlite3* database = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(database,
                           "PRAGMA page_size = 1024; CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT, "
                           "amount REAL, count INTEGER, data BLOB); CREATE INDEX items_name ON items(name);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    Rows rows;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(database, "INSERT INTO items VALUES(?, ?, ?, ?, ?)", -1, &insert, nullptr);
    sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
    for (std::int64_t id = 1; id <= 300; ++id) {
        std::string name = "item " + std::to_string(id);
        base::Data data(id % 50 == 0 ? 5000 + std::size_t(id) : std::size_t(id % 7) + 1, std::uint8_t(id));
        std::int64_t count = (id % 2 ? -1 : 1) * (id << (id % 40));
        sqlite3_bind_int64(insert, 1, id);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 3, double(id) / 8);
        sqlite3_bind_int64(insert, 4, count);
        sqlite3_bind_blob(insert, 5, data.data(), int(data.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
        rows[id] = {base::Value(), name, double(id) / 8, count, data};
    }
    sqlite3_finalize(insert);
    EXPECT_EQ(sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(database);
    return rows;
}

std::uint32_t rootOf(const std::string& path, const std::string& name) {
    sqlite3* database = nullptr;
    sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(database, "SELECT rootpage FROM sqlite_master WHERE name = ?", -1, &query, nullptr);
    sqlite3_bind_text(query, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    std::uint32_t root =
        sqlite3_step(query) == SQLITE_ROW ? std::uint32_t(sqlite3_column_int64(query, 0)) : 0;
    sqlite3_finalize(query);
    sqlite3_close(database);
    return root;
}

void junk(const std::string& path, std::size_t from, std::size_t to) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff(from));
    file.write(std::string(to - from, char(0xA5)).data(), std::streamsize(to - from));
    ASSERT_TRUE(file.good());
}

bool same(const std::vector<base::Value>& a, const std::vector<base::Value>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A real with no fraction is stored as an integer (its column's affinity makes it a real again
        // when SQLite reads it): the value is what counts.
        bool numbers = a[i].isNumber() && b[i].isNumber() && !(a[i].isInteger() && b[i].isInteger());
        if (numbers ? a[i].toDouble() != b[i].toDouble() : !(a[i] == b[i])) return false;
    }
    return true;
}

TEST(PageReader, ReadsEveryRowWhereTheHeaderTheSchemaPageOrTheRootIsJunk) {
    testsupport::ScopedHome home;
    const std::string pristine = (home.path() / "pristine.sqlite").string();
    const Rows expected = writeFixture(pristine);
    const std::uint32_t root = rootOf(pristine, "items");
    ASSERT_GT(root, 1u);

    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
        bool headerIntact, schemaReads, rootReads;
    } cases[] = {
        {"intact", [](const std::string&) {}, true, true, true},
        {"header", [](const std::string& path) { junk(path, 0, 100); }, false, true, true},
        {"schema page", [](const std::string& path) { junk(path, 100, 1024); }, true, false, true},
        {"root page", [&](const std::string& path) { junk(path, (root - 1) * 1024, root * 1024); }, true,
         true, false},
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string path = (home.path() / "damaged.sqlite").string();
        fs::copy_file(pristine, path, fs::copy_options::overwrite_existing);
        test.damage(path);
        auto reader = store::PageReader::read(path);
        ASSERT_TRUE(reader) << reader.error().localizedDescription;
        EXPECT_EQ(reader->headerIntact(), test.headerIntact);
        EXPECT_EQ(reader->pageSize(), 1024u);

        std::map<std::string, std::uint32_t> roots;
        for (auto& entry : reader->schema()) roots[entry.name] = entry.rootPage;
        EXPECT_EQ(roots.count("items") == 1, test.schemaReads);
        if (test.schemaReads) {
            EXPECT_EQ(roots["items"], root);
        }

        Rows read;
        std::set<std::uint32_t> visited;
        auto keep = [&](const store::PageReader::Record& row) { read[row.rowid] = row.values; };
        bool whole = reader->walk(root, keep, visited);
        EXPECT_EQ(whole, test.rootReads);
        // Where the tree does not read, its leaves still do: every leaf of a table that no tree reached.
        if (!whole)
            for (std::uint32_t page = 2; page <= reader->pageCount(); ++page)
                if (!visited.count(page) && reader->kind(page) == store::PageReader::Kind::TableLeaf)
                    for (auto& row : reader->records(page)) keep(row);
        ASSERT_EQ(read.size(), expected.size());
        for (auto& [rowid, values] : expected) EXPECT_TRUE(same(read[rowid], values)) << "row " << rowid;
    }
}

// Junk over pages anywhere in the file (interior pages, overflow chains, the header and schema page
// among them): reading ends, and every leaf left untouched still gives its rows as they were.
TEST(PageReader, JunkAnywhereCostsOnlyTheRowsOnThePagesItHit) {
    testsupport::ScopedHome home;
    const std::string pristine = (home.path() / "pristine.sqlite").string();
    const Rows expected = writeFixture(pristine);
    const std::uint32_t root = rootOf(pristine, "items");
    const auto pageCount = std::uint32_t(fs::file_size(pristine) / 1024);
    std::mt19937 random(7);
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        const std::string path = (home.path() / "damaged.sqlite").string();
        fs::copy_file(pristine, path, fs::copy_options::overwrite_existing);
        std::set<std::uint32_t> hit;
        {
            std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
            for (int n = 0; n < 6; ++n) {
                auto page = std::uint32_t(random() % pageCount) + 1;
                hit.insert(page);
                // A few bytes or the whole page, at random places: pointers, counts and lengths.
                int writes = random() % 2 ? 4 : 1024;
                for (int w = 0; w < writes; ++w) {
                    file.seekp(std::streamoff((page - 1) * 1024 + random() % 1024));
                    file.put(char(random()));
                }
            }
        }
        auto reader = store::PageReader::read(path);
        ASSERT_TRUE(reader);
        (void)reader->schema();
        std::set<std::uint32_t> visited;
        (void)reader->walk(
            root, [](const store::PageReader::Record&) {}, visited);
        for (std::uint32_t page = 1; page <= reader->pageCount(); ++page) {
            auto records = reader->records(page);  // every page is read, the schema page too
            if (page == 1 || hit.count(page) || reader->pageSize() != 1024 ||
                reader->kind(page) != store::PageReader::Kind::TableLeaf)
                continue;
            for (auto& row : records) {
                auto found = expected.find(row.rowid);
                ASSERT_NE(found, expected.end()) << "page " << page << " row " << row.rowid;
                // Only a row that goes on over other pages (the junk may have hit its chain) may differ.
                bool overflows = found->second[4].data()->size() > 1000;
                if (!overflows) {
                    EXPECT_TRUE(same(row.values, found->second)) << "page " << page << " row " << row.rowid;
                }
            }
        }
    }
}

}  // namespace
