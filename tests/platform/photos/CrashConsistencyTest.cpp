// A process killed at any step of creating, editing, reverting or deleting items leaves a library
// whose index and files agree, with every original intact; a second process cannot open the library
// while the first has it (and so cannot take its staged files for left-overs); and a damaged index
// costs no file.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>

#include "LibraryConsistency.h"
#include "PhotosTestSupport.h"
#include "platform/base/File.h"
#include "platform/base/RunLoop.h"
#include "platform/photos/ImageManager.h"
#include "platform/photos/detail/ImageFiles.h"
#include "platform/photos/detail/Index.h"
#include "platform/store/Database.h"
#include "support/StepShards.h"

namespace fs = std::filesystem;
using namespace photos;

namespace {

// The work of the child: items created from a file, edited, re-edited, reverted and deleted.
void work(const std::string& source) {
    auto library = PhotoLibrary::shared();
    if (!library) _exit(3);
    for (int round = 0; round < 3; ++round) {
        std::string identifier;
        auto created = library->performChangesAndWait([&](Changes& changes) {
            auto& request = changes.creationRequestForAsset();
            request.addResourceWithFileURL(ResourceType::Photo, source);
            identifier = request.placeholderForCreatedAsset().localIdentifier;
        });
        if (!created) _exit(4);
        auto item = library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject();
        for (int edit = 0; edit < 2; ++edit) {
            auto output = std::make_shared<ContentEditingOutput>(identifier);
            output->setAdjustmentData({"com.vund.pixqua", "1.0.0", {std::uint8_t(edit)}});
            photostest::writeJPEG(output->renderedContentURL(), 24, 24, QColor(0, 0, 200));
            if (!library->performChangesAndWait(
                    [&](Changes& c) { c.changeRequestForAsset(*item).setContentEditingOutput(output); }))
                _exit(5);
        }
        if (round % 2 == 0 && !library->performChangesAndWait([&](Changes& c) {
                c.changeRequestForAsset(*item).revertAssetContentToOriginal();
            }))
            _exit(6);
        if (round == 2 && !library->performChangesAndWait([&](Changes& c) { c.deleteAssets({item}); }))
            _exit(7);
    }
}

// The child is this test binary run again (fork, then exec: a fresh process without the parent's
// threads), which does the work before main() and kills itself at step PIXQUA_CRASH_AT.
// With PIXQUA_PAUSE_IN set to a folder, the child stops at its first staged change instead: it
// creates "paused" there and goes on once "resume" appears.
constexpr const char* kChildVariable = "PIXQUA_PHOTOS_CRASH_CHILD";
constexpr const char* kKillAtVariable = "PIXQUA_CRASH_AT";
constexpr const char* kPauseVariable = "PIXQUA_PAUSE_IN";

bool waitForFile(const fs::path& path, double seconds = 60) {
    return base::RunLoop::runUntil([&] { return fs::exists(path); }, seconds);
}

struct ChildEntry {
    ChildEntry() {
        const char* source = std::getenv(kChildVariable);
        if (!source) return;
        static int steps = 0;
        static int target = std::atoi(std::getenv(kKillAtVariable) ? std::getenv(kKillAtVariable) : "0");
        static const char* pauseIn = std::getenv(kPauseVariable);
        PhotoLibrary::setFaultHook([](const char* step) {
            ++steps;
            if (steps == target) raise(SIGKILL);
            if (pauseIn && std::string_view(step) == "staged") {
                std::ofstream(fs::path(pauseIn) / "paused") << "staged";
                if (!waitForFile(fs::path(pauseIn) / "resume")) _exit(9);
                pauseIn = nullptr;
            }
        });
        work(source);
        // The number of steps, for the parent to choose kill points from.
        _exit(steps < 250 ? steps : 250);
    }
} childEntry;

// A child that rebuilds the index of the library and is killed at step PIXQUA_RECOVERY_KILL_AT of the
// recovery (counted from 1); with 0 it is not killed and exits with the number of steps.
constexpr const char* kRecoveryChildVariable = "PIXQUA_PHOTOS_RECOVERY_CHILD";
constexpr int kRecoveryChildFailed = 250;

struct RecoveryChildEntry {
    RecoveryChildEntry() {
        const char* killAt = std::getenv(kRecoveryChildVariable);
        if (!killAt) return;
        static int steps = 0;
        static int target = std::atoi(killAt);
        PhotoLibrary::setFaultHook([](const char*) {
            if (++steps == target) raise(SIGKILL);
        });
        auto opened = PhotoLibrary::open(base::Paths::libraryFolder());
        if (!opened || !(*opened)->needsRecovery()) _exit(kRecoveryChildFailed);
        if (!(*opened)->recoverIndex()) _exit(kRecoveryChildFailed + 1);
        _exit(std::min(steps, kRecoveryChildFailed - 1));
    }
} recoveryChildEntry;

// Runs a recovery of the library in a child killed at `killAt` (0: never); the child's exit status.
int runRecoveryChild(int killAt) {
    pid_t child = fork();
    if (child == 0) {
        setenv(kRecoveryChildVariable, std::to_string(killAt).c_str(), 1);
        execl("/proc/self/exe", "test_photos", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// Starts the work in a child that kills itself at step `killAt` (0: never).
pid_t startChild(const std::string& source, int killAt, const std::string& pauseIn = {}) {
    pid_t child = fork();
    if (child == 0) {
        setenv(kChildVariable, source.c_str(), 1);
        setenv(kKillAtVariable, std::to_string(killAt).c_str(), 1);
        if (!pauseIn.empty()) setenv(kPauseVariable, pauseIn.c_str(), 1);
        execl("/proc/self/exe", "test_photos", static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// Runs the work in a child that kills itself at step `killAt` (0: never); returns the step count.
int runChild(const std::string& source, int killAt) {
    pid_t child = startChild(source, killAt);
    int status = 0;
    waitpid(child, &status, 0);
    if (killAt == 0) {
        EXPECT_TRUE(WIFEXITED(status)) << "status " << status;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "step " << killAt << " status " << status;
    return -1;
}

// The steps are shared out among shards (support/StepShards.h), each a test of its own: every step is
// killed once, by one shard.
class CrashConsistencyKillTest : public ::testing::TestWithParam<testsupport::StepShard> {};

TEST_P(CrashConsistencyKillTest, AKillAtAnyStepLeavesIndexAndFilesInAgreement) {
    testsupport::ScopedHome home;
    auto source = photostest::writeJPEG(home.path() / "source.jpg", 40, 30);
    auto sourceSize = fs::file_size(source);
    std::string folder = base::Paths::libraryFolder();

    int total = runChild(source, 0);
    ASSERT_GT(total, 20);
    photostest::expectConsistent(folder, sourceSize, 0);

    // Every step of the shard once, in a random order, each on the library the previous kill left behind.
    std::vector<int> steps;
    for (int step = 1; step <= total; ++step)
        if (GetParam().has(step)) steps.push_back(step);
    std::shuffle(steps.begin(), steps.end(), std::mt19937(std::random_device{}()));
    for (int step : steps) {
        runChild(source, step);
        photostest::expectConsistent(folder, sourceSize, step);
        if (HasFailure()) break;
    }
    EXPECT_TRUE(fs::exists(source));
    EXPECT_EQ(fs::file_size(source), sourceSize);
}

INSTANTIATE_STEP_SHARDS(CrashConsistencyKillTest, 4);

TEST(CrashConsistencyTest, ASecondProcessCannotOpenTheLibraryNorTouchItsStagedFiles) {
    testsupport::ScopedHome home;
    auto source = photostest::writeJPEG(home.path() / "source.jpg", 40, 30);
    std::string folder = base::Paths::libraryFolder();
    auto handshake = home.path() / "handshake";
    fs::create_directories(handshake);

    pid_t child = startChild(source, 0, handshake.string());
    ASSERT_TRUE(waitForFile(handshake / "paused")) << "the child did not stage its first change";
    std::vector<fs::path> staged;
    for (auto& entry : fs::recursive_directory_iterator(folder))
        if (base::File::isTemporaryName(entry.path().filename().string())) staged.push_back(entry.path());
    EXPECT_FALSE(staged.empty());

    auto second = PhotoLibrary::open(folder);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, kErrorLibraryInUse);
    for (auto& file : staged) EXPECT_TRUE(fs::exists(file)) << file;

    std::ofstream(handshake / "resume") << "go";
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_GT(WEXITSTATUS(status), 20) << "the child's work failed";
    photostest::expectConsistent(folder, fs::file_size(source), 0);
}

// What a library holds before its index is damaged: each item (hidden ones too) with its adjustment
// data (if any), the name its original came with and its marks; each album with its members.
struct Snapshot {
    std::map<std::string, std::optional<AdjustmentData>> items;
    std::map<std::string, std::string> names;
    std::set<std::string> favorites, hidden;
    std::set<std::string> albumMembers;                       // "title:item"
    std::map<std::string, std::vector<std::string>> albums;  // title: its items in order
};

Snapshot snapshot(PhotoLibrary& library) {
    Snapshot taken;
    FetchOptions everything;
    everything.includeHiddenAssets = true;
    for (auto& item : library.fetchAssets(everything).objects()) {
        const std::string& identifier = item->localIdentifier();
        taken.items[identifier] = library.adjustmentDataForAsset(*item);
        for (auto& resource : library.resourcesForAsset(*item))
            if (resource.type() == ResourceType::Photo) taken.names[identifier] = resource.originalFilename();
        if (item->isFavorite()) taken.favorites.insert(identifier);
        if (item->isHidden()) taken.hidden.insert(identifier);
    }
    auto albums =
        library.fetchAssetCollectionsWithType(AssetCollectionType::Album, AssetCollectionSubtype::Any);
    for (auto& album : albums.objects()) {
        auto& members = taken.albums[album->localizedTitle()];
        for (auto& item : library.fetchAssetsInAssetCollection(*album).objects()) {
            taken.albumMembers.insert(album->localizedTitle() + ":" + item->localIdentifier());
            members.push_back(item->localIdentifier());
        }
    }
    return taken;
}

// Damages the index of the library in `folder` (its write-ahead log settled into it first, so that
// the damage is to the data); the library opens read-only, refuses changes and keeps every original;
// recovery reports what it rebuilt, keeps the damaged index, and leaves a consistent library that
// takes changes again. `now` is what the recovered library holds.
void damageAndRecover(const fs::path& folder, const std::function<void(const std::string& index)>& damage,
                      PhotoLibrary::RecoveryReport& recovered, Snapshot& now, bool namesKept = true) {
    std::string index = (folder / "Index.sqlite").string();
    {
        auto settled = PhotoLibrary::open(folder.string());
        ASSERT_TRUE(settled && !(*settled)->isReadOnly());
        photostest::waitForOpeningWork(**settled);
    }
    auto originals = photostest::filesBelow(folder / "Originals");
    damage(index);
    if (::testing::Test::HasFatalFailure()) return;

    std::shared_ptr<PhotoLibrary> library;
    {
        auto opened = PhotoLibrary::open(folder.string());
        ASSERT_TRUE(opened) << opened.error().localizedDescription;
        library = *opened;
    }
    ASSERT_TRUE(library->isReadOnly());
    EXPECT_TRUE(library->needsRecovery());
    EXPECT_EQ(library->readOnlyReason()->code, kErrorReadOnly);
    auto refused = library->performChangesAndWait(
        [&](Changes& changes) { changes.creationRequestForAssetCollectionWithTitle("Refused"); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, kErrorReadOnly);
    EXPECT_EQ(photostest::filesBelow(folder / "Originals"), originals);

    // What a screen showed before the recovery, and the change it hears of.
    FetchOptions everything;
    everything.includeHiddenAssets = true;
    auto shownBefore = library->fetchAssets(everything);
    auto heard = std::make_shared<std::optional<FetchResultChangeDetails<Asset>>>();
    auto heardMutex = std::make_shared<std::mutex>();
    auto token = library->registerChangeObserver([=](const Change& change) {
        if (!change.indexReplaced) return;  // the fill of capture dates, say
        auto details = change.changeDetailsForFetchResult(shownBefore);
        std::lock_guard lock(*heardMutex);
        *heard = details;
    });

    auto report = library->recoverIndex();
    ASSERT_TRUE(report) << report.error().localizedDescription;
    recovered = *report;
    // The screen is told to read its list again, whole: the rows it held may now be other items.
    ASSERT_TRUE(base::RunLoop::runUntil(
        [&] {
            std::lock_guard lock(*heardMutex);
            return heard->has_value();
        },
        20))
        << "no change was told";
    {
        std::lock_guard lock(*heardMutex);
        EXPECT_FALSE((*heard)->hasIncrementalChanges);
        EXPECT_EQ((*heard)->fetchResultAfterChanges.count(), recovered.items);
    }
    library->unregisterChangeObserver(token);
    EXPECT_FALSE(recovered.keptIndex.empty());
    EXPECT_TRUE(fs::exists(recovered.keptIndex)) << "the damaged index is kept";
    EXPECT_FALSE(library->isReadOnly());
    now = snapshot(*library);
    EXPECT_EQ(photostest::filesBelow(folder / "Originals"), originals);
    EXPECT_TRUE(library->performChangesAndWait(
        [&](Changes& changes) { changes.creationRequestForAssetCollectionWithTitle("After"); }));
    library.reset();
    photostest::expectConsistent(folder.string(), 0, 0, namesKept);
}

// Overwrites the whole file with bytes of a fixed random sequence.
void overwriteWithRandomBytes(const std::string& index) {
    std::string junk(std::size_t(fs::file_size(index)), '\0');
    std::mt19937 random(1234);
    for (auto& byte : junk) byte = char(random());
    std::ofstream(index, std::ios::binary | std::ios::trunc).write(junk.data(), std::streamsize(junk.size()));
}

// Overwrites bytes [from, to) of a file with junk (to 0: the end of its first page).
void damageBytes(const std::string& index, std::int64_t from, std::int64_t to) {
    std::fstream file(index, std::ios::in | std::ios::out | std::ios::binary);
    if (to == 0) {
        unsigned char size[2] = {};
        file.seekg(16);  // the page size, in the header
        file.read(reinterpret_cast<char*>(size), 2);
        to = size[0] << 8 | size[1];
    }
    ASSERT_GT(to, from);
    file.seekp(from);
    file.write(std::string(std::size_t(to - from), char(0xA5)).data(), to - from);
    ASSERT_TRUE(file.good());
}

// What recovery could not give back, beyond the albums.
enum class Lost {
    Nothing,
    Favorites,   // the items' rows: whether each was hidden is read from the index of left-out items
    Names,       // the resources' rows: the names the originals came with are read from beside them
    Marks,       // the items' rows and the left-out index: the report names every item, as it may be hidden
    Everything,  // no row, no mark: the report names every item, by the name read from beside its original
};

// What the report tells of the albums: how many lost their title, and whether no road read the
// albums, or their memberships, to the end (the schema page lost leaves no road known to be whole).
struct AlbumsTold {
    std::size_t untitled = 0;
    bool albumsMayBeMissing = false, membershipsMayBeMissing = false;
};

// Adds four photos named "<name> <i>.jpg" (their sources written in `sources`): the first and the last
// favourites, the first and the third hidden (outside any album: an album's fetch leaves them out).
std::vector<std::string> addMarkedPhotos(PhotoLibrary& library, const fs::path& sources, const std::string& name) {
    std::vector<std::string> identifiers;
    for (int i = 0; i < 4; ++i) {
        auto source = photostest::writeJPEG(sources / ("source" + std::to_string(i) + ".jpg"), 30 + i, 20);
        EXPECT_TRUE(library.performChangesAndWait([&](Changes& changes) {
            auto& request = changes.creationRequestForAsset();
            ResourceCreationOptions options;
            options.originalFilename = name + " " + std::to_string(i) + ".jpg";
            request.addResourceWithFileURL(ResourceType::Photo, source, options);
            request.setFavorite(i == 0 || i == 3);
            request.setHidden(i == 0 || i == 2);
            identifiers.push_back(request.placeholderForCreatedAsset().localIdentifier);
        }));
    }
    return identifiers;
}

// Each damage leaves the library read-only with every original on disk; recovery gives back every
// item with its edit, every album that any of its pages or indexes still holds, the names and marks
// any road still reads, and a library that takes changes again; an item it cannot tell was not hidden
// is named in its report.
TEST(CrashConsistencyTest, ADamagedIndexOpensReadOnlyAndRecoveryGivesEveryItemBack) {
    testsupport::ScopedHome home;
    fs::path pristine = home.path() / "pristine";
    Snapshot expected;
    {
        auto opened = PhotoLibrary::open(pristine.string());
        ASSERT_TRUE(opened);
        auto library = *opened;
        auto identifiers = addMarkedPhotos(*library, home.path(), "Holiday");
        ASSERT_EQ(identifiers.size(), 4u);
        for (int i = 0; i < 2; ++i) {
            auto output = std::make_shared<ContentEditingOutput>(identifiers[i]);
            output->setAdjustmentData({"com.vund.pixqua", "1.0.0", {std::uint8_t(7 + i), 1, 2}});
            photostest::writeJPEG(output->renderedContentURL(), 24, 24, QColor(0, 0, 200));
            auto item = library->fetchAssetsWithLocalIdentifiers({identifiers[i]}).firstObject();
            ASSERT_TRUE(library->performChangesAndWait(
                [&](Changes& c) { c.changeRequestForAsset(*item).setContentEditingOutput(output); }));
        }
        ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
            changes.creationRequestForAssetCollectionWithTitle("Trip").addAssets(
                std::vector<std::string>{identifiers[1], identifiers[3]});
        }));
        expected = snapshot(*library);
    }
    ASSERT_EQ(expected.items.size(), 4u);
    ASSERT_EQ(expected.albumMembers.size(), 2u);
    ASSERT_EQ(expected.favorites.size(), 2u);
    ASSERT_EQ(expected.hidden.size(), 2u);

    auto damagePage = [](const char* name) {
        return [name](const std::string& index) { photostest::damageRootPage(index, name); };
    };
    struct Case {
        const char* name;
        std::function<void(const std::string& index)> damage;
        bool albumsSurvive;
        // Where they do not: the albums that come back, empty unless only their titles were lost.
        std::set<std::string> albumsLeft = {};
        Lost lost = Lost::Nothing;
        AlbumsTold told = {};
    } cases[] = {
        // The library knows the header and the schema it writes: the rest of the file reads as ever.
        {"file header", [](const std::string& index) { damageBytes(index, 0, 100); }, true},
        {"schema page",
         [](const std::string& index) { damageBytes(index, 100, 0); },
         true,
         {},
         Lost::Nothing,
         {0, true, true}},
        {"header and schema page",
         [](const std::string& index) { damageBytes(index, 0, 0); },
         true,
         {},
         Lost::Nothing,
         {0, true, true}},
        {"items table", damagePage("assets"), true, {}, Lost::Favorites},
        {"items table and left-out items",
         [](const std::string& index) {
             photostest::damageRootPage(index, "assets");
             photostest::damageRootPage(index, "assets_left_out");
         },
         true,
         {},
         Lost::Marks},
        {"items by date", damagePage("assets_creation"), true},
        {"items by identifier", damagePage("sqlite_autoindex_assets_1"), true},
        {"resources table", damagePage("resources"), true, {}, Lost::Names},
        {"resources by item", damagePage("resources_asset"), true},
        // An album's row is read from its index where its table's page is lost, and memberships from
        // their unique index.
        {"albums table", damagePage("albums"), true},
        {"albums by identifier", damagePage("sqlite_autoindex_albums_1"), true},
        {"albums whole", damagePage("albums_whole"), true},
        {"album members", damagePage("album_assets"), true},
        {"album members by item", damagePage("album_assets_asset"), true},
        {"album members by album", damagePage("sqlite_autoindex_album_assets_1"), true},
        // Every road to them lost: the album comes back empty, or its members in an album with a title
        // made up, and the report says so.
        {"album members and their indexes",
         [](const std::string& index) {
             for (auto* name : {"album_assets", "sqlite_autoindex_album_assets_1", "album_assets_asset"})
                 photostest::damageRootPage(index, name);
         },
         false,
         {"Trip"},
         Lost::Nothing,
         {0, false, true}},
        {"albums and their indexes",
         [](const std::string& index) {
             for (auto* name : {"albums", "sqlite_autoindex_albums_1", "albums_whole"})
                 photostest::damageRootPage(index, name);
         },
         false,
         {"Recovered Album"},
         Lost::Nothing,
         {1, true, false}},
        // This small index is cut in the middle of the albums' page, whose rows lie in the half cut off
        // (a page fills from its end), as do the memberships' pages: the items come back from their
        // files, and the album's row, read blank, as an empty "Recovered Album". A library whose albums
        // lie in the half kept is the next test.
        {"cut in half",
         [](const std::string& index) { fs::resize_file(index, fs::file_size(index) / 2); },
         false,
         {"Recovered Album"},
         Lost::Nothing,
         {1, false, true}},
        // Cut short with the albums' pages in the part kept: what is there is read.
        {"cut after the albums",
         [](const std::string& index) {
             auto cut = std::max(photostest::rootPageEnd(index, "albums"),
                                 photostest::rootPageEnd(index, "album_assets"));
             ASSERT_GT(cut, 0);
             ASSERT_LT(std::uintmax_t(cut), fs::file_size(index));
             fs::resize_file(index, std::uintmax_t(cut));
         },
         true},
        {"emptied",
         [](const std::string& index) { fs::resize_file(index, 0); },
         false,
         {},
         Lost::Everything,
         {0, true, true}},
        {"random bytes", overwriteWithRandomBytes, false, {}, Lost::Everything, {0, true, true}},
        {"a directory",
         [](const std::string& index) {
             fs::remove(index);
             fs::create_directory(index);
         },
         false,
         {},
         Lost::Everything,
         {0, true, true}},
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        fs::path folder = home.path() / "damaged";
        fs::remove_all(folder);
        fs::copy(pristine, folder, fs::copy_options::recursive);
        PhotoLibrary::RecoveryReport recovered;
        Snapshot now;
        damageAndRecover(folder, test.damage, recovered, now);
        if (HasFatalFailure()) return;
        EXPECT_EQ(recovered.items, 4u);
        EXPECT_EQ(recovered.adjustedItems, 2u);
        EXPECT_EQ(now.items, expected.items);
        if (test.albumsSurvive) {
            EXPECT_EQ(now.albumMembers, expected.albumMembers);
        } else {
            std::set<std::string> titles, members, expectedMembers;
            for (auto& [title, items] : now.albums) {
                titles.insert(title);
                members.insert(items.begin(), items.end());
            }
            EXPECT_EQ(titles, test.albumsLeft);
            if (!test.told.membershipsMayBeMissing)
                for (auto& [title, items] : expected.albums) expectedMembers.insert(items.begin(), items.end());
            EXPECT_EQ(members, expectedMembers);
        }
        EXPECT_EQ(recovered.untitledAlbums, test.told.untitled);
        EXPECT_EQ(recovered.albumsMayBeMissing, test.told.albumsMayBeMissing);
        EXPECT_EQ(recovered.membershipsMayBeMissing, test.told.membershipsMayBeMissing);
        EXPECT_EQ(recovered.membershipsLost, 0u);
        bool marksLost = test.lost == Lost::Marks || test.lost == Lost::Everything;
        EXPECT_EQ(now.names, expected.names);
        EXPECT_EQ(recovered.namesUnknown, 0u);
        EXPECT_EQ(now.favorites, test.lost == Lost::Nothing || test.lost == Lost::Names
                                     ? expected.favorites
                                     : std::set<std::string>{});
        EXPECT_EQ(now.hidden, marksLost ? std::set<std::string>{} : expected.hidden);
        // Nothing hidden is shown without the report naming it.
        std::set<std::string> named(recovered.hiddenUnknown.begin(), recovered.hiddenUnknown.end());
        std::set<std::string> unknown;
        if (marksLost)
            for (auto& [identifier, name] : expected.names) unknown.insert(name);
        EXPECT_EQ(named, unknown);
        // The report names a few; the file it gives lists them all, one a line.
        if (marksLost) {
            std::ifstream list(recovered.hiddenUnknownList);
            std::set<std::string> listed;
            for (std::string line; std::getline(list, line);) listed.insert(line);
            EXPECT_EQ(listed, unknown) << recovered.hiddenUnknownList;
        } else {
            EXPECT_EQ(recovered.hiddenUnknownList, "");
        }
        EXPECT_EQ(recovered.favoritesUnknown,
                  test.lost == Lost::Nothing || test.lost == Lost::Names ? 0u : 4u);
    }
}

// A library whose items' rows fill several pages: with the table's root page lost, its leaves still
// read, and every item comes back with its name and its marks (no item is left for the report).
TEST(CrashConsistencyTest, ItemsWhoseTableLostItsRootPageComeBackWithTheirMarks) {
    testsupport::ScopedHome home;
    fs::path folder = home.path() / "library";
    auto source = photostest::writeJPEG(home.path() / "source.jpg", 16, 12);
    std::string index = (folder / "Index.sqlite").string();
    Snapshot expected;
    {
        auto opened = PhotoLibrary::open(folder.string());
        ASSERT_TRUE(opened);
        auto library = *opened;
        ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
            for (int i = 0; i < 60; ++i) {
                auto& request = changes.creationRequestForAsset();
                ResourceCreationOptions options;
                options.originalFilename = "Picnic " + std::to_string(i) + ".jpg";
                request.addResourceWithFileURL(ResourceType::Photo, source, options);
                request.setFavorite(i % 6 == 1);
                request.setHidden(i % 12 == 5);
            }
        }));
        expected = snapshot(*library);
    }
    ASSERT_EQ(expected.favorites.size(), 10u);
    ASSERT_EQ(expected.hidden.size(), 5u);
    ASSERT_GT(photostest::pageLayoutOf(index, {}, "assets").firstLeaf,
              photostest::rootPageOf(index, "assets").second)
        << "the items' rows fit on their root page";

    PhotoLibrary::RecoveryReport recovered;
    Snapshot now;
    damageAndRecover(
        folder, [](const std::string& damaged) { photostest::damageRootPage(damaged, "assets"); }, recovered,
        now);
    if (HasFatalFailure()) return;
    EXPECT_EQ(recovered.items, 60u);
    EXPECT_EQ(now.items, expected.items);
    EXPECT_EQ(now.names, expected.names);
    EXPECT_EQ(now.favorites, expected.favorites);
    EXPECT_EQ(now.hidden, expected.hidden);
    EXPECT_TRUE(recovered.hiddenUnknown.empty());
    EXPECT_EQ(recovered.favoritesUnknown, 0u);
}

// A library whose albums were made early and which grew afterwards: its index cut in half keeps the
// pages of the albums, of their memberships and of the first items, and recovery gives every album
// back with its members in their order; the items whose rows were cut off come back from their files.
TEST(CrashConsistencyTest, AnIndexCutInHalfGivesBackTheAlbumsWhosePagesAreInTheHalfKept) {
    testsupport::ScopedHome home;
    fs::path folder = home.path() / "library";
    auto source = photostest::writeJPEG(home.path() / "source.jpg", 16, 12);
    std::string index = (folder / "Index.sqlite").string();
    const std::vector<std::string> albumPages = {"albums",       "sqlite_autoindex_albums_1",
                                                 "albums_whole", "album_assets",
                                                 "sqlite_autoindex_album_assets_1", "album_assets_asset"};
    Snapshot expected;
    std::size_t itemCount = 0;
    {
        auto opened = PhotoLibrary::open(folder.string());
        ASSERT_TRUE(opened);
        auto library = *opened;
        auto addItems = [&](int count) {
            std::vector<std::string> identifiers;
            EXPECT_TRUE(library->performChangesAndWait([&](Changes& changes) {
                for (int i = 0; i < count; ++i) {
                    auto& request = changes.creationRequestForAsset();
                    request.addResourceWithFileURL(ResourceType::Photo, source);
                    identifiers.push_back(request.placeholderForCreatedAsset().localIdentifier);
                }
            }));
            itemCount += identifiers.size();
            return identifiers;
        };
        auto first = addItems(4);
        ASSERT_EQ(first.size(), 4u);
        ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
            changes.creationRequestForAssetCollectionWithTitle("Trip").addAssets(
                std::vector<std::string>{first[3], first[0], first[2]});
            changes.creationRequestForAssetCollectionWithTitle("Family").addAssets(
                std::vector<std::string>{first[1], first[3]});
            changes.creationRequestForAssetCollectionWithTitle("Empty");
        }));
        // Later imports until the albums' pages and the first items' lie in the first half of the file.
        for (int round = 0;; ++round) {
            auto layout = photostest::pageLayoutOf(index, albumPages, "assets");
            ASSERT_GT(layout.lastPage, 0);
            if (2 * std::max(layout.lastPage, layout.firstLeaf) < layout.pageCount) break;
            ASSERT_LT(round, 40) << "the index does not grow past twice its albums' pages";
            ASSERT_EQ(addItems(20).size(), 20u);
        }
        expected = snapshot(*library);
    }
    ASSERT_EQ(expected.albumMembers.size(), 5u);
    ASSERT_EQ(expected.items.size(), itemCount);

    PhotoLibrary::RecoveryReport recovered;
    Snapshot now;
    damageAndRecover(
        folder,
        [&](const std::string& cutIndex) {
            // Settled into the file, the pages are where the library's reader saw them.
            auto layout = photostest::pageLayoutOf(cutIndex, albumPages, "assets");
            ASSERT_LT(2 * std::max(layout.lastPage, layout.firstLeaf), layout.pageCount);
            fs::resize_file(cutIndex, fs::file_size(cutIndex) / 2);
        },
        recovered, now);
    if (HasFatalFailure()) return;
    EXPECT_EQ(recovered.items, itemCount);
    EXPECT_EQ(recovered.albums, 3u);
    EXPECT_EQ(now.items, expected.items);
    EXPECT_EQ(now.albums, expected.albums);
    EXPECT_EQ(now.albumMembers, expected.albumMembers);
}

// Every photo's own name comes back with its index emptied, overwritten with random bytes or cut in
// half: it is read from beside the original. A library stored before the names were kept there, or
// whose names files were removed, has them written again from its sound index as it opens. Only where
// they went missing while no sound index was there to give them back is a photo whose row is lost named
// after its own item (never after the library's file); the report says how many, and importing the
// same files again finds each of them in the library.
TEST(CrashConsistencyTest, RecoveryGivesEveryPhotoItsOwnName) {
    testsupport::ScopedHome home;
    fs::path pristine = home.path() / "pristine";
    constexpr int kPhotos = 60;
    std::vector<std::string> sources;
    std::map<std::string, std::string> expected;  // identifier: the name it came with
    for (int i = 0; i < kPhotos; ++i)
        sources.push_back(
            photostest::writeJPEG(home.path() / ("source" + std::to_string(i) + ".jpg"), 16 + i, 12));
    {
        auto opened = PhotoLibrary::open(pristine.string());
        ASSERT_TRUE(opened);
        ASSERT_TRUE((*opened)->performChangesAndWait([&](Changes& changes) {
            for (int i = 0; i < kPhotos; ++i) {
                ResourceCreationOptions options;
                options.originalFilename = "IMG_" + std::to_string(1000 + i) + ".jpg";
                auto& request = changes.creationRequestForAsset();
                request.addResourceWithFileURL(ResourceType::Photo, sources[std::size_t(i)], options);
                expected[request.placeholderForCreatedAsset().localIdentifier] = options.originalFilename;
            }
        }));
    }
    struct Case {
        const char* name;
        std::function<void(const std::string& index)> damage;
    } cases[] = {
        {"emptied", [](const std::string& index) { fs::resize_file(index, 0); }},
        {"random bytes", overwriteWithRandomBytes},
        {"cut in half", [](const std::string& index) { fs::resize_file(index, fs::file_size(index) / 2); }},
    };
    enum class Names { Kept, StoredBefore, SomeRemoved, RemovedWhileIndexLost };
    for (auto& test : cases) {
        for (Names names : {Names::Kept, Names::StoredBefore, Names::SomeRemoved, Names::RemovedWhileIndexLost}) {
            const char* state[] = {"names kept", "stored before names were kept, then opened once",
                                   "some names files removed, then opened once",
                                   "names files removed while the index was lost"};
            SCOPED_TRACE(std::string(test.name) + ", " + state[int(names)]);
            fs::path folder = home.path() / "damaged";
            fs::remove_all(folder);
            fs::copy(pristine, folder, fs::copy_options::recursive);
            if (names == Names::StoredBefore) fs::remove_all(folder / "Names");
            if (names == Names::SomeRemoved) {
                int n = 0;
                for (auto& [file, size] : photostest::filesBelow(folder / "Names"))
                    if (n++ % 2 == 0) fs::remove(file);
            }
            bool lost = names == Names::RemovedWhileIndexLost;
            PhotoLibrary::RecoveryReport recovered;
            Snapshot now;
            damageAndRecover(
                folder,
                [&](const std::string& index) {
                    if (lost) fs::remove_all(folder / "Names");
                    test.damage(index);
                },
                recovered, now);
            if (HasFatalFailure()) return;
            EXPECT_EQ(recovered.items, std::size_t(kPhotos));
            ASSERT_EQ(now.names.size(), expected.size());
            std::size_t unnamed = 0;
            for (auto& [identifier, name] : expected) {
                if (now.names[identifier] == name) continue;
                ++unnamed;
                EXPECT_TRUE(lost) << identifier << ": " << now.names[identifier];
                EXPECT_EQ(now.names[identifier], detail::uuidOf(identifier).substr(0, 8) + ".JPG");
            }
            EXPECT_EQ(recovered.namesUnknown, unnamed);
            // The emptied and the overwritten index hold no row at all.
            if (lost && test.name != std::string("cut in half")) {
                EXPECT_EQ(unnamed, std::size_t(kPhotos));
            }

            auto reopened = PhotoLibrary::open(folder.string());
            ASSERT_TRUE(reopened);
            auto holders = (*reopened)->assetsHoldingContentsOf(sources);
            ASSERT_TRUE(holders);
            for (std::size_t i = 0; i < sources.size(); ++i) EXPECT_TRUE((*holders)[i]) << sources[i];
        }
    }
}

// A library opened read-only writes no names file, even where they are missing.
TEST(CrashConsistencyTest, AReadOnlyLibraryWritesNoNamesFile) {
    testsupport::ScopedHome home;
    fs::path folder = home.path() / "library";
    {
        auto opened = PhotoLibrary::open(folder.string());
        ASSERT_TRUE(opened);
        ASSERT_TRUE((*opened)->performChangesAndWait([&](Changes& changes) {
            changes.creationRequestForAssetFromImageAtFileURL(
                photostest::writeJPEG(home.path() / "source.jpg", 20, 10));
        }));
    }
    fs::remove_all(folder / "Names");
    photostest::damageRootPage((folder / "Index.sqlite").string(), "albums");
    auto opened = PhotoLibrary::open(folder.string());
    ASSERT_TRUE(opened);
    ASSERT_TRUE((*opened)->isReadOnly());
    photostest::waitForOpeningWork(**opened);
    EXPECT_FALSE(fs::exists(folder / "Names"));
}

// The library of four named photos (two favourites, two hidden, two edited) with an album, its index
// damaged (`damage`) after a sound open: at `folder`.
void makeDamagedLibrary(const fs::path& sources, const fs::path& folder,
                        const std::function<void(const std::string& index)>& damage) {
    {
        auto opened = PhotoLibrary::open(folder.string());
        ASSERT_TRUE(opened);
        auto library = *opened;
        auto identifiers = addMarkedPhotos(*library, sources, "Walk");
        ASSERT_EQ(identifiers.size(), 4u);
        ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
            changes.creationRequestForAssetCollectionWithTitle("Hills").addAssets(
                std::vector<std::string>{identifiers[1], identifiers[3]});
        }));
        photostest::waitForOpeningWork(*library);
    }
    damage((folder / "Index.sqlite").string());
}

// The maybe-hidden lists in a library's folder, each as the set of its lines.
std::vector<std::set<std::string>> maybeHiddenLists(const fs::path& folder) {
    std::vector<std::set<std::string>> lists;
    for (auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (!name.starts_with("Recovery-") || !name.ends_with("-maybe-hidden.txt")) continue;
        std::ifstream list(entry.path());
        std::set<std::string> lines;
        for (std::string line; std::getline(list, line);) lines.insert(line);
        lists.push_back(lines);
    }
    return lists;
}

// A recovery killed at any of its steps (each item written, the new index closed, its list of items
// that may have been hidden before and after it takes its name, the new index marked whole, the old
// one kept aside, its journal kept aside, the new one renamed into place) leaves a library that the next
// start, and a recovery where one is still needed, bring to what the uninterrupted recovery gives: every item
// with its name, its favourite and hidden marks, every album with its members, and the list of items that may
// have been hidden written whole; nothing a recovery stages is left behind, and a photo that is not an
// item's own stays out of it, as it was. The steps are shared out among shards, as the kills above are.
class RecoveryKillTest : public ::testing::TestWithParam<testsupport::StepShard> {};

TEST_P(RecoveryKillTest, ARecoveryKilledAtAnyStepEndsAsTheUninterruptedOneDoes) {
    testsupport::ScopedHome home;
    std::string folder = base::Paths::libraryFolder();
    struct Case {
        const char* name;
        std::function<void(const std::string& index)> damage;
        bool listed;  // the recovery writes a list of items that may have been hidden
    } cases[] = {
        {"items by date lost", [](const std::string& index) { photostest::damageRootPage(index, "assets_creation"); },
         false},
        {"items and their marks lost",
         [](const std::string& index) {
             photostest::damageRootPage(index, "assets");
             photostest::damageRootPage(index, "assets_left_out");
         },
         true},
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        fs::path damaged = home.path() / "damaged";
        fs::remove_all(damaged);
        makeDamagedLibrary(home.path(), damaged, test.damage);
        if (HasFatalFailure()) return;
        // Another item's photo copied into an item's folder under an original's name: no step takes it.
        std::vector<fs::path> itemFolders;
        for (auto& entry : fs::directory_iterator(damaged / "Originals")) itemFolders.push_back(entry.path());
        ASSERT_EQ(itemFolders.size(), 4u);
        const std::string stray = (fs::path("Originals") / itemFolders[0].filename() / "0.BMP").string();
        fs::copy_file(itemFolders[1] / "0.JPG", damaged / stray);
        const auto strayBytes = base::File::read((damaged / stray).string());
        ASSERT_TRUE(strayBytes);
        auto expectOwnPhotosOnly = [&](PhotoLibrary& library) {
            FetchOptions everything;
            everything.includeHiddenAssets = true;
            for (auto& item : library.fetchAssets(everything).objects()) {
                auto resources = library.resourcesForAsset(*item);
                ASSERT_EQ(resources.size(), 1u) << item->localIdentifier();
                EXPECT_EQ(fs::path(resources[0].filePath()).filename(), "0.JPG") << item->localIdentifier();
            }
            auto bytes = base::File::read((fs::path(folder) / stray).string());
            ASSERT_TRUE(bytes) << stray;
            EXPECT_EQ(*bytes, *strayBytes) << stray;
        };
        auto restore = [&] {
            fs::remove_all(folder);
            fs::copy(damaged, folder, fs::copy_options::recursive);
        };
        // The uninterrupted recovery, run by a child as the killed ones are: how many steps it takes.
        restore();
        int status = runRecoveryChild(0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < kRecoveryChildFailed) << status;
        const int steps = WEXITSTATUS(status);
        ASSERT_GE(steps, 4 + 5);  // each item, then closed, marked, kept, journals kept, placed
        Snapshot expected;
        std::vector<std::set<std::string>> expectedLists;
        {
            auto opened = PhotoLibrary::open(folder);
            ASSERT_TRUE(opened && !(*opened)->isReadOnly());
            expected = snapshot(**opened);
            expectedLists = maybeHiddenLists(folder);
            expectOwnPhotosOnly(**opened);
        }
        ASSERT_EQ(expected.items.size(), 4u);
        ASSERT_EQ(expectedLists.size(), test.listed ? 1u : 0u);
        if (!test.listed) {
            ASSERT_EQ(expected.favorites.size(), 2u);
            ASSERT_EQ(expected.hidden.size(), 2u);
            ASSERT_EQ(expected.albumMembers.size(), 2u);
        }
        for (int step = 1; step <= steps; ++step) {
            if (!GetParam().has(step)) continue;
            SCOPED_TRACE("killed at step " + std::to_string(step));
            restore();
            status = runRecoveryChild(step);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
            {
                auto opened = PhotoLibrary::open(folder);
                ASSERT_TRUE(opened);
                auto library = *opened;
                if (library->isReadOnly()) {
                    ASSERT_TRUE(library->needsRecovery());
                    auto recovered = library->recoverIndex();
                    ASSERT_TRUE(recovered) << recovered.error().localizedDescription;
                    EXPECT_TRUE(fs::exists(recovered->keptIndex));
                }
                Snapshot now = snapshot(*library);
                expectOwnPhotosOnly(*library);
                EXPECT_EQ(now.items, expected.items);
                EXPECT_EQ(now.names, expected.names);
                EXPECT_EQ(now.favorites, expected.favorites);
                EXPECT_EQ(now.hidden, expected.hidden);
                EXPECT_EQ(now.albums, expected.albums);
                EXPECT_EQ(now.albumMembers, expected.albumMembers);
            }
            // One list: a killed recovery's own is finished with its index or undone with it.
            auto lists = maybeHiddenLists(folder);
            EXPECT_EQ(lists.size(), expectedLists.size());
            for (auto& list : lists) EXPECT_EQ(list, expectedLists.front());
            for (auto& entry : fs::directory_iterator(folder)) {
                std::string name = entry.path().filename().string();
                EXPECT_FALSE(base::File::isTemporaryName(name)) << name;
                EXPECT_FALSE(name.starts_with("Index.recovered-")) << name;
                EXPECT_TRUE(!name.starts_with("Recovery-") || name.ends_with("-maybe-hidden.txt")) << name;
            }
            // The index and the library's own files agree (the stray, checked above, is not one of them).
            fs::remove(fs::path(folder) / stray);
            photostest::expectConsistent(folder, 0, step);
            if (HasFailure()) return;
        }
    }
}

INSTANTIATE_STEP_SHARDS(RecoveryKillTest, 2);

// The item's picture as the library serves it against the picture of the file it was made from:
// the same size and, pixel for pixel, the same colours (within what two decodes may round apart; the
// fixtures' colours lie 160 apart).
void expectShowsPicture(const Asset& item, const std::string& source) {
    ImageRequestOptions options;
    options.synchronous = true;
    ui::Image served;
    ImageManager::defaultManager().requestImageForAsset(
        item, kImageManagerMaximumSize, ImageContentMode::AspectFit, options,
        [&](const ui::Image& delivered, const base::Dictionary&) { served = delivered; });
    ASSERT_FALSE(served.isNull()) << item.localIdentifier();
    QImage shown = served.qimage().convertToFormat(QImage::Format_RGB32);
    QImage expected = detail::decodeImageFile(source).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), expected.size()) << item.localIdentifier();
    int worst = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_LE(worst, 16) << item.localIdentifier() << " shows another picture";
}

// What an item's folder and the originals' folder hold that the library did not write there (a file
// manager's files, another program's, a text file named like a photo, another item's photo copied in
// under an original's name, an empty file named like one, a folder, a folder not named as the
// library names an item's) is never taken for an item or its photo: each item shows its own picture,
// the report names each stray, and each stays where it is, byte for byte, also once the items are
// deleted. Where neither the index nor the names file tells an item's originals, they are those named
// as the library names them, one file to each number.
TEST(CrashConsistencyTest, RecoveryTakesOnlyTheLibrarysOwnFilesFromAnItemsFolder) {
    testsupport::ScopedHome home;
    fs::path pristine = home.path() / "pristine";
    std::map<std::string, std::string> expected;  // identifier: name
    std::map<std::string, std::string> sources;   // identifier: the file it was made from
    std::vector<std::string> uuids;
    const QColor colours[] = {QColor(200, 40, 40), QColor(40, 200, 40), QColor(40, 40, 200)};
    {
        auto opened = PhotoLibrary::open(pristine.string());
        ASSERT_TRUE(opened);
        ASSERT_TRUE((*opened)->performChangesAndWait([&](Changes& changes) {
            for (int i = 0; i < 3; ++i) {
                ResourceCreationOptions options;
                options.originalFilename = "Field " + std::to_string(i) + ".jpg";
                auto source = photostest::writeJPEG(home.path() / ("source" + std::to_string(i) + ".jpg"),
                                                    20 + i, 10, colours[i]);
                auto& request = changes.creationRequestForAsset();
                request.addResourceWithFileURL(ResourceType::Photo, source, options);
                std::string identifier = request.placeholderForCreatedAsset().localIdentifier;
                expected[identifier] = options.originalFilename;
                sources[identifier] = source;
                uuids.push_back(detail::uuidOf(identifier));
            }
        }));
    }
    auto bytesOf = [](const std::string& path) {
        auto bytes = base::File::read(path);
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
    };
    const std::string secondPhoto = bytesOf(pristine / "Originals" / uuids[1] / "0.JPG");
    const std::string thirdPhoto = bytesOf(pristine / "Originals" / uuids[2] / "0.JPG");
    ASSERT_FALSE(secondPhoto.empty());
    struct Stray {
        std::string file;           // relative to the library
        std::string contents;       // a link's target
        std::string reported = {};  // as the report names it, where not by its file (a folder with its "/")
        // Told apart with neither the index nor the names file: by its name, its kind or its bytes.
        bool apartWithoutRecords = true;
        bool link = false;
    };
    const std::vector<Stray> strays = {
        {"Originals/" + uuids[0] + "/.directory", "[Desktop Entry]\nIcon=folder-pictures\n"},
        {"Originals/" + uuids[0] + "/Thumbs.db",
         std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "thumbs"},
        {"Originals/" + uuids[0] + "/0.BMP", secondPhoto},
        {"Originals/" + uuids[0] + "/1.JPG", ""},
        {"Originals/" + uuids[1] + "/.nomedia", ""},
        {"Originals/" + uuids[1] + "/notes.txt", "taken on the way home\n"},
        {"Originals/" + uuids[1] + "/1.JPG", thirdPhoto, {}, false},
        {"Originals/" + uuids[1] + "/.thumbnails/t.png", "not read",
         "Originals/" + uuids[1] + "/.thumbnails/"},
        {"Originals/" + uuids[2] + "/1.JPG", "not a picture, named like one\n"},
        {"Originals/" + uuids[2] + "/2.JPG", "../" + uuids[1] + "/0.JPG", {}, true, true},
        {"Originals/0F0F0F0F-0000-4000-8000-000000000000/notes.txt", "a folder of notes\n"},
        {"Originals/Holiday/0.JPG", secondPhoto, "Originals/Holiday/"},
        {"Originals/desktop.ini", "[.ShellClassInfo]\n"},
    };
    struct Case {
        const char* name;
        std::function<void(const std::string& index)> damage;
        bool recordsKept;  // the names files stay (else they are removed with the index's rows)
    } cases[] = {
        {"emptied", [](const std::string& index) { fs::resize_file(index, 0); }, true},
        {"items table", [](const std::string& index) { photostest::damageRootPage(index, "assets"); }, true},
        {"resources table", [](const std::string& index) { photostest::damageRootPage(index, "resources"); },
         true},
        {"emptied, names files removed", [](const std::string& index) { fs::resize_file(index, 0); }, false},
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        fs::path folder = home.path() / "damaged";
        fs::remove_all(folder);
        fs::copy(pristine, folder, fs::copy_options::recursive);
        std::set<std::string> reported;
        std::vector<const Stray*> placed;
        for (auto& stray : strays) {
            if (!test.recordsKept && !stray.apartWithoutRecords) continue;
            fs::create_directories((folder / stray.file).parent_path());
            if (stray.link)
                fs::create_symlink(stray.contents, folder / stray.file);
            else
                std::ofstream(folder / stray.file, std::ios::binary) << stray.contents;
            reported.insert(stray.reported.empty() ? stray.file : stray.reported);
            placed.push_back(&stray);
        }
        if (!test.recordsKept) fs::remove_all(folder / "Names");
        test.damage((folder / "Index.sqlite").string());
        auto opened = PhotoLibrary::open(folder.string());
        ASSERT_TRUE(opened);
        auto library = *opened;
        ASSERT_TRUE(library->needsRecovery());
        auto report = library->recoverIndex();
        ASSERT_TRUE(report) << report.error().localizedDescription;
        EXPECT_EQ(report->items, 3u);
        EXPECT_EQ(std::set<std::string>(report->strayFiles.begin(), report->strayFiles.end()), reported);
        Snapshot now = snapshot(*library);
        if (test.recordsKept) {
            EXPECT_EQ(now.names, expected);
        } else {
            EXPECT_EQ(report->namesUnknown, 3u);
        }
        FetchOptions everything;
        everything.includeHiddenAssets = true;
        auto items = library->fetchAssets(everything).objects();
        ASSERT_EQ(items.size(), 3u);
        for (auto& item : items) {
            auto resources = library->resourcesForAsset(*item);
            ASSERT_EQ(resources.size(), 1u) << item->localIdentifier();
            EXPECT_EQ(fs::path(resources[0].filePath()).filename(), "0.JPG");
            ASSERT_TRUE(sources.count(item->localIdentifier())) << item->localIdentifier();
            expectShowsPicture(*item, sources[item->localIdentifier()]);
        }
        ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) { changes.deleteAssets(items); }));
        for (auto* stray : placed)
            if (stray->link)
                EXPECT_EQ(fs::read_symlink(folder / stray->file), stray->contents) << stray->file;
            else
                EXPECT_EQ(bytesOf((folder / stray->file).string()), stray->contents) << stray->file;
    }
}

// A recovery killed while it writes the new index leaves that index and its journal files behind; the
// next recovery removes them and leaves no file of the kind.
TEST(CrashConsistencyTest, ARecoveryRemovesWhatAKilledOneLeft) {
    testsupport::ScopedHome home;
    std::string folder = base::Paths::libraryFolder();
    {
        auto opened = PhotoLibrary::open(folder);
        ASSERT_TRUE(opened);
        ASSERT_TRUE((*opened)->performChangesAndWait([&](Changes& changes) {
            for (int i = 0; i < 3; ++i)
                changes.creationRequestForAssetFromImageAtFileURL(
                    photostest::writeJPEG(home.path() / ("source" + std::to_string(i) + ".jpg"), 20 + i, 10));
        }));
    }
    fs::resize_file(fs::path(folder) / "Index.sqlite", 0);
    auto leftOver = [&] {
        std::set<std::string> names;
        for (auto& entry : fs::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            if (name.starts_with(".Index.")) names.insert(name);
        }
        return names;
    };

    // Killed once it has put its first item in the new index.
    int status = runRecoveryChild(1);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    auto left = leftOver();
    EXPECT_GE(left.size(), 2u) << "a new index and its journal";

    auto opened = PhotoLibrary::open(folder);
    ASSERT_TRUE(opened);
    ASSERT_TRUE((*opened)->needsRecovery());
    auto report = (*opened)->recoverIndex();
    ASSERT_TRUE(report) << report.error().localizedDescription;
    EXPECT_EQ(report->items, 3u);
    EXPECT_EQ(leftOver(), std::set<std::string>{});
    opened->reset();
    photostest::expectConsistent(folder, 0, 0);
}

}  // namespace
