// What opening a library removes and what it never removes: the staged left-overs of a change that
// stopped part-way are settled with the index; nothing at all goes when the index cannot be read
// whole; and one opener at a time holds the library.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "PhotosTestSupport.h"
#include "platform/base/File.h"
#include "platform/base/Log.h"


namespace fs = std::filesystem;
using namespace photos;

namespace {

class LibrarySafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = PhotoLibrary::open(folder);
        ASSERT_TRUE(opened) << opened.error().localizedDescription;
        library = *opened;
    }

    // Adds photos; returns the file of each original.
    std::vector<fs::path> addPhotos(int count) {
        std::vector<fs::path> originals;
        for (int i = 0; i < count; ++i) {
            auto source =
                photostest::writeJPEG(home.path() / ("source-" + std::to_string(i) + ".jpg"), 20 + i, 10);
            std::string identifier;
            EXPECT_TRUE(library->performChangesAndWait([&](Changes& changes) {
                auto& request = changes.creationRequestForAsset();
                request.addResourceWithFileURL(ResourceType::Photo, source);
                identifier = request.placeholderForCreatedAsset().localIdentifier;
            }));
            auto item = library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject();
            EXPECT_TRUE(item);
            if (item) originals.push_back(AssetResource::assetResourcesForAsset(*item).at(0).filePath());
        }
        return originals;
    }

    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    static std::string read(const fs::path& path) {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    static fs::path staged(const fs::path& path) { return base::File::temporaryPathFor(path.string()); }

    testsupport::ScopedHome home;
    std::string folder = (home.path() / "Library").string();
    std::shared_ptr<PhotoLibrary> library;
};

TEST_F(LibrarySafetyTest, OpeningSettlesStagedFilesAndLeavesEveryOtherFile) {
    auto originals = addPhotos(2);
    ASSERT_EQ(originals.size(), 2u);
    auto firstContent = read(originals[0]);
    fs::path root(folder);

    // Not ours to remove: a file without a staging name, even one the index does not name.
    auto foreign = root / "Originals" / "DEADBEEF" / "0.JPG";
    write(foreign, "not staged");
    // A file staged by a change that never committed, in the folder it made for its new item.
    auto uncommitted = staged(root / "Originals" / "CAFECAFE-0000-4000-8000-000000000000" / "0.JPG");
    write(uncommitted, "half");
    // A committed change that stopped before its file took its name.
    auto committed = staged(originals[0]);
    fs::rename(originals[0], committed);
    // A committed deletion that stopped before removing the file it marked.
    auto removed = root / "Renders" / "ABABABAB-0000-4000-8000-000000000000" / "old.JPG";
    write(removed, "old render");
    auto removedMark = staged(removed);
    fs::create_hard_link(removed, removedMark);
    // A deletion that stopped before its commit: the file is still named, only the mark goes.
    auto keptMark = staged(originals[1]);
    fs::create_hard_link(originals[1], keptMark);

    library.reset();
    auto reopened = PhotoLibrary::open(folder);
    ASSERT_TRUE(reopened) << reopened.error().localizedDescription;
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_FALSE(fs::exists(uncommitted));
    EXPECT_FALSE(fs::exists(uncommitted.parent_path()));  // the change's own item folder, emptied
    EXPECT_FALSE(fs::exists(committed));
    ASSERT_TRUE(fs::exists(originals[0]));
    EXPECT_EQ(read(originals[0]), firstContent);
    EXPECT_FALSE(fs::exists(removed));
    EXPECT_FALSE(fs::exists(removedMark));
    EXPECT_TRUE(fs::exists(originals[1]));
    EXPECT_FALSE(fs::exists(keptMark));
    EXPECT_EQ((*reopened)->fetchAssets().count(), 2u);
}

TEST_F(LibrarySafetyTest, AnIndexThatCannotBeReadWholeOpensReadOnlyAndRemovesNothing) {
    addPhotos(3);
    auto leftover = staged(fs::path(folder) / "Originals" / "CAFECAFE-0000-4000-8000-000000000000" / "0.JPG");
    write(leftover, "half");
    auto before = photostest::filesBelow(fs::path(folder) / "Originals");
    ASSERT_EQ(before.size(), 4u);
    library.reset();

    struct Case {
        const char* name;
        std::function<void(const std::string& index)> damage;
    } cases[] = {
        // The root page of the table that names the files.
        {"damaged page", [](const std::string& index) { photostest::damageRootPage(index, "resources"); }},
        {"not a database",
         [](const std::string& index) {
             fs::remove(index + "-wal");
             fs::remove(index + "-shm");
             std::ofstream(index, std::ios::trunc) << std::string(8192, 'x');
         }},
        // No index at all while originals exist: never a new, empty library that hides them.
        {"no index", [](const std::string& index) { fs::remove(index); }},
    };
    for (auto& test : cases) {
        std::string index = (fs::path(folder) / "Index.sqlite").string();
        test.damage(index);
        auto opened = PhotoLibrary::open(folder);
        ASSERT_TRUE(opened) << test.name << ": " << opened.error().localizedDescription;
        EXPECT_TRUE((*opened)->isReadOnly()) << test.name;
        EXPECT_TRUE((*opened)->needsRecovery()) << test.name;
        auto refused = (*opened)->performChangesAndWait(
            [&](Changes& changes) { changes.creationRequestForAssetCollectionWithTitle("Trip"); });
        ASSERT_FALSE(refused) << test.name;
        EXPECT_EQ(refused.error().code, kErrorReadOnly) << test.name;
        EXPECT_EQ(photostest::filesBelow(fs::path(folder) / "Originals"), before) << test.name;

        // Reading what can be read logs the damage once, not once per query.
        std::atomic<int> unreadable{0};
        base::setLogObserver([&](std::string_view line) {
            if (line.find("cannot be read") != std::string_view::npos) ++unreadable;
        });
        for (int round = 0; round < 20; ++round)
            for (auto& item : (*opened)->fetchAssets().objects()) (*opened)->resourcesForAsset(*item);
        base::setLogObserver(nullptr);
        // (Only the damaged page leaves items whose resources cannot be read.)
        EXPECT_EQ(unreadable.load(), std::string_view(test.name) == "damaged page" ? 1 : 0) << test.name;
    }
}

// A library that opens read-only writes not one byte of its index, whatever journal the file keeps
// (one copied or changed by another tool may keep a rollback journal) and whatever file stands in
// its place.
TEST_F(LibrarySafetyTest, AnIndexOpenedReadOnlyIsNotWrittenAtAll) {
    addPhotos(3);
    library.reset();
    std::string index = (fs::path(folder) / "Index.sqlite").string();
    std::string pristine = index + ".pristine";
    fs::copy_file(index, pristine);
    auto setJournal = [](const std::string& path, const char* mode) {
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(database, (std::string("PRAGMA journal_mode=") + mode).c_str(), nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(database);
    };
    auto databaseOf = [](const char* sql) {
        return [sql](const std::string& path) {
            fs::remove(path);
            sqlite3* database = nullptr;
            ASSERT_EQ(
                sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(database);
        };
    };
    auto anotherApplicationsDatabase = databaseOf(
        "CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT);"
        "INSERT INTO notes(text) VALUES('kept')");
    // A table named as one of ours is not our schema.
    auto anotherApplicationsAssets = databaseOf(
        "CREATE TABLE assets(id INTEGER PRIMARY KEY, name TEXT, data BLOB);"
        "INSERT INTO assets(name, data) VALUES('kept', x'00ff')");
    struct Case {
        const char* name;
        std::function<void(const std::string& index)> damage;
        const char* reason;  // what the read-only reason says
    } cases[] = {
        {"rollback journal, a page damaged",
         [&](const std::string& path) {
             setJournal(path, "delete");
             photostest::damageRootPage(path, "albums");
         },
         "damaged"},
        {"write-ahead log, a page damaged",
         [&](const std::string& path) { photostest::damageRootPage(path, "albums"); }, "damaged"},
        {"another application's database", anotherApplicationsDatabase, "not a library index"},
        {"another application's database with a table of items", anotherApplicationsAssets,
         "not a library index"},
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(index + suffix);
        fs::copy_file(pristine, index);
        test.damage(index);
        if (HasFatalFailure()) return;
        ASSERT_FALSE(fs::exists(index + "-wal") && fs::file_size(index + "-wal") > 0);
        const std::string before = read(index);
        {
            auto opened = PhotoLibrary::open(folder);
            ASSERT_TRUE(opened) << opened.error().localizedDescription;
            EXPECT_TRUE((*opened)->isReadOnly());
            ASSERT_TRUE((*opened)->readOnlyReason());
            EXPECT_NE((*opened)->readOnlyReason()->localizedDescription.find(test.reason), std::string::npos)
                << (*opened)->readOnlyReason()->localizedDescription;
            (void)(*opened)->fetchAssets().count();
            EXPECT_EQ(read(index), before) << "the index was written while open";
        }
        const std::string after = read(index);
        ASSERT_EQ(after.size(), before.size());
        std::string changed;
        for (std::size_t at = 0; at < after.size() && changed.size() < 200; ++at)
            if (after[at] != before[at]) changed += " " + std::to_string(at);
        EXPECT_TRUE(changed.empty()) << "bytes written:" << changed;
    }
    // Nor is another application's database written into where the library holds no photo yet.
    fs::remove_all(fs::path(folder) / "Originals");
    for (auto& make : {anotherApplicationsDatabase, anotherApplicationsAssets}) {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(index + suffix);
        make(index);
        const std::string before = read(index);
        {
            auto opened = PhotoLibrary::open(folder);
            ASSERT_TRUE(opened) << opened.error().localizedDescription;
            EXPECT_TRUE((*opened)->isReadOnly());
            EXPECT_TRUE((*opened)->needsRecovery());
            EXPECT_NE((*opened)->readOnlyReason()->localizedDescription.find("not a library index"),
                      std::string::npos);
        }
        EXPECT_EQ(read(index), before);
        EXPECT_FALSE(fs::exists(index + "-wal"));
    }
}

// A file in the index's place that is not a sound index of the library, in WAL mode, gets no file
// beside it and keeps its bytes: while the library reads it read-only, and once a recovery has read
// it and kept it aside.
TEST_F(LibrarySafetyTest, AnIndexNotOursInWALModeGetsNothingBesideIt) {
    addPhotos(2);
    library.reset();
    const std::string index = (fs::path(folder) / "Index.sqlite").string();
    const std::string pristine = (home.path() / "pristine.sqlite").string();
    fs::copy_file(index, pristine);
    auto databaseOf = [](const char* sql) {
        return [sql](const std::string& path) {
            fs::remove(path);
            sqlite3* database = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(database, (std::string("PRAGMA journal_mode=WAL;") + sql).c_str(), nullptr,
                                   nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(database);
        };
    };
    // The files of the index's kind in the library's folder, with their bytes.
    auto indexFiles = [&] {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("Index."))
                files[entry.path().filename().string()] = read(entry.path());
        return files;
    };
    struct Case {
        const char* name;
        std::function<void(const std::string& index)> make;
    } cases[] = {
        {"another application's database",
         databaseOf("CREATE TABLE notes(id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes(text) VALUES('kept')")},
        {"another application's database with a table of items",
         databaseOf("CREATE TABLE assets(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO assets(name) VALUES('kept')")},
        {"a damaged index", [](const std::string& path) { photostest::damageRootPage(path, "albums"); }},
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        for (const auto& [name, bytes] : indexFiles()) fs::remove(fs::path(folder) / name);
        fs::copy_file(pristine, index);
        test.make(index);
        if (HasFatalFailure()) return;
        // (What the damage's own reading left, empty.)
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(index + suffix);
        const auto before = indexFiles();
        ASSERT_EQ(before.size(), 1u);
        ASSERT_EQ(before.at("Index.sqlite").at(18), 2) << "not in WAL mode";
        auto opened = PhotoLibrary::open(folder);
        ASSERT_TRUE(opened) << opened.error().localizedDescription;
        ASSERT_TRUE((*opened)->needsRecovery());
        (void)(*opened)->fetchAssets().count();
        EXPECT_EQ(indexFiles(), before) << "while read";
        auto recovered = (*opened)->recoverIndex();
        ASSERT_TRUE(recovered) << recovered.error().localizedDescription;
        EXPECT_EQ((*opened)->fetchAssets().count(), 2u);
        const std::string kept = fs::path(recovered->keptIndex).filename().string();
        ASSERT_FALSE(kept.empty());
        const auto after = indexFiles();
        ASSERT_TRUE(after.count(kept));
        EXPECT_EQ(after.at(kept), before.at("Index.sqlite")) << "bytes changed";
        EXPECT_FALSE(after.count(kept + "-shm") || after.count(kept + "-wal")) << "files made beside " << kept;
    }
}

TEST_F(LibrarySafetyTest, ASecondOpenerIsRefusedUntilTheFirstCloses) {
    addPhotos(1);
    auto second = PhotoLibrary::open(folder);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, kErrorLibraryInUse);
    EXPECT_NE(second.error().localizedDescription.find("in use"), std::string::npos);
    // The refused opener changed nothing: the first one still works.
    EXPECT_EQ(library->fetchAssets().count(), 1u);
    EXPECT_EQ(addPhotos(1).size(), 1u);

    library.reset();
    auto third = PhotoLibrary::open(folder);
    ASSERT_TRUE(third) << third.error().localizedDescription;
    EXPECT_EQ((*third)->fetchAssets().count(), 2u);
}

}  // namespace
