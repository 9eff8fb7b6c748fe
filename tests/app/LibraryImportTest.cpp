// Importing a user's folder as it really is: bad files among good ones, links, pipes, odd names and a
// disk that fills up. Each file is imported or reported with its own reason, and nothing else is lost.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "app/core/LibraryImport.h"
#include "platform/imageio/ImageSource.h"
#include "platform/photos/PhotoLibrary.h"
#include "support/OtherWriters.h"
#include "support/PaddedFiles.h"
#include "support/TestSupport.h"
#include "tests/platform/photos/MovieFixture.h"

namespace fs = std::filesystem;
using LibraryImport::Outcome;

namespace {

// A JPEG of noise (which compresses badly, so that a few of them fill a small disk).
void writeNoiseJPEG(const fs::path& path, int side, unsigned seed) {
    QImage image(side, side, QImage::Format_RGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) image.setPixel(x, y, random() | 0xFF000000u);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "JPEG", 95));
}

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string bigEndian(std::uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// A PNG of some 70 bytes declaring width x height, with one byte of pixel data behind the header.
void writeHeaderOnlyPNG(const fs::path& path, std::uint32_t width, std::uint32_t height) {
    std::string header =
        "IHDR" + bigEndian(width) + bigEndian(height) + std::string("\x08\x02\x00\x00\x00", 5);
    std::string data = "IDAT" + std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9);
    std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + bigEndian(13) + header +
                      bigEndian(crc32(header)) + bigEndian(9) + data + bigEndian(crc32(data)) + bigEndian(0) +
                      "IEND" + bigEndian(crc32("IEND"));
    std::ofstream(path, std::ios::binary) << png;
}

std::map<std::string, std::uintmax_t> sizesBelow(const fs::path& folder) {
    std::map<std::string, std::uintmax_t> sizes;
    for (auto& entry : fs::recursive_directory_iterator(folder))
        if (fs::is_regular_file(fs::symlink_status(entry.path())))
            sizes[entry.path().string()] = entry.file_size();
    return sizes;
}

TEST(LibraryImportTest, EachFileIsImportedOrReportedWithItsOwnReason) {
    testsupport::ScopedHome home;
    fs::path source = home.path() / "incoming";
    fs::create_directories(source / "nested");
    for (int i = 0; i < 3; ++i) writeNoiseJPEG(source / ("good" + std::to_string(i) + ".jpg"), 16, i);
    writeNoiseJPEG(source / "nested" / "deep.jpg", 16, 7);
    writeNoiseJPEG(source / "new\nline.jpg", 16, 8);
    std::ofstream(source / "empty.jpg");
    writeHeaderOnlyPNG(source / "huge.png", 100000, 100000);
    writeHeaderOnlyPNG(source / "no-pixels.png", 64, 64);  // a sound header, no pixels behind it
    writeNoiseJPEG(source / "unreadable.jpg", 16, 9);
    std::ofstream(source / "notes.txt") << "not a photo";
    fs::create_symlink("loop.jpg", source / "loop.jpg");
    fs::create_symlink("missing.jpg", source / "dangling.jpg");
    fs::create_symlink("..", source / "nested" / "up");
    fs::create_symlink("good0.jpg", source / "again.jpg");
    ASSERT_EQ(::mkfifo((source / "pipe.jpg").c_str(), 0600), 0);
    std::ofstream(source / "broken.mov") << "not a movie at all";
    // Links out of the chosen folder: to a folder beside it with a photo, and to the root of the disk.
    fs::create_directories(home.path() / "outside");
    writeNoiseJPEG(home.path() / "outside" / "private.jpg", 16, 10);
    fs::create_symlink(home.path() / "outside", source / "nested" / "out");
    fs::create_symlink("/", source / "disk");
    // Files that change once the folder has been read: one goes, one becomes a FIFO (read, it would
    // wait for a writer for ever).
    writeNoiseJPEG(source / "vanishing.jpg", 16, 11);
    writeNoiseJPEG(source / "swapped.jpg", 16, 12);
    auto sourcesBefore = sizesBelow(source);

    auto opened = photos::PhotoLibrary::open((home.path() / "Library").string());
    ASSERT_TRUE(opened) << opened.error().localizedDescription;
    auto library = *opened;
    bool changed = false;
    LibraryImport::setReadFaultHook([&](const std::string& path) {
        if (path.ends_with("good0.jpg") && !changed) {
            changed = true;
            fs::remove(source / "vanishing.jpg");
            fs::remove(source / "swapped.jpg");
            EXPECT_EQ(::mkfifo((source / "swapped.jpg").c_str(), 0600), 0);
        }
        return path.ends_with("unreadable.jpg") ? EIO : 0;
    });
    auto summary = LibraryImport::importFolder(*library, source.string());
    LibraryImport::setReadFaultHook(nullptr);
    ASSERT_TRUE(summary) << summary.error().localizedDescription;
    ASSERT_TRUE(changed);
    sourcesBefore.erase((source / "vanishing.jpg").string());
    sourcesBefore.erase((source / "swapped.jpg").string());

    struct Expected {
        const char* name;
        Outcome outcome;
        const char* reason;
    } expected[] = {
        {"empty.jpg", Outcome::Failed, "empty"},
        {"huge.png", Outcome::Failed, "too large"},
        {"no-pixels.png", Outcome::Failed, "does not decode"},
        {"unreadable.jpg", Outcome::Failed, "cannot be read"},
        {"notes.txt", Outcome::Skipped, "not an image"},
        {"loop.jpg", Outcome::Skipped, "back to itself"},
        {"dangling.jpg", Outcome::Skipped, "leads nowhere"},
        {"up", Outcome::Skipped, "folder already imported"},
        {"again.jpg", Outcome::Skipped, "file already imported"},
        {"pipe.jpg", Outcome::Skipped, "not a regular file"},
        {"broken.mov", Outcome::Failed, "not a movie"},
        {"out", Outcome::Skipped, "a link to a folder outside the imported folder"},
        {"disk", Outcome::Skipped, "a link to a folder outside the imported folder"},
        {"vanishing.jpg", Outcome::Skipped, "gone before it could be read"},
        {"swapped.jpg", Outcome::Skipped, "not a regular file"},
    };
    std::map<std::string, LibraryImport::FileReport> reports;
    for (auto& report : summary->notImported) reports[fs::path(report.path).filename().string()] = report;
    for (auto& want : expected) {
        SCOPED_TRACE(want.name);
        ASSERT_TRUE(reports.count(want.name));
        EXPECT_EQ(reports[want.name].outcome, want.outcome);
        EXPECT_NE(reports[want.name].reason.find(want.reason), std::string::npos)
            << reports[want.name].reason;
    }
    EXPECT_EQ(reports.size(), std::size(expected));
    EXPECT_EQ(summary->imported, 5u);  // the good ones, the nested one and the one with a newline
    EXPECT_EQ(summary->failed, 5u);
    EXPECT_EQ(summary->skipped, 10u);

    // What the library holds: exactly the imported files, each with its pixels (none from outside).
    auto items = library->fetchAssets();
    ASSERT_EQ(items.count(), 5u);
    for (auto& item : items.objects()) {
        EXPECT_EQ(item->pixelWidth(), 16);
        EXPECT_EQ(item->pixelHeight(), 16);
    }
    EXPECT_EQ(sizesBelow(source), sourcesBefore) << "the user's folder is unchanged";

    // The summary names every file, with control characters in names shown escaped.
    auto text = LibraryImport::describe(*summary, source.string());
    EXPECT_EQ(text.find("Imported 5 files from "), 0u) << text;
    EXPECT_NE(text.find("(10 skipped, 5 failed)"), std::string::npos) << text;
    EXPECT_NE(text.find("huge.png: failed, too large"), std::string::npos) << text;
    EXPECT_NE(text.find("disk: skipped, a link to a folder outside the imported folder"), std::string::npos)
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15) << text;
}

// A folder whose entries come and go while it is walked, whose links lead all over the disk
// (/proc/self: threads start and end, root -> /, cwd -> the working folder): the walk ends, takes
// nothing from outside and says why it skipped the links.
TEST(LibraryImportTest, AFolderThatChangesWhileItIsWalkedAndLinksOutIsWalkedSafely) {
    testsupport::ScopedHome home;
    auto opened = photos::PhotoLibrary::open((home.path() / "Library").string());
    ASSERT_TRUE(opened) << opened.error().localizedDescription;
    auto library = *opened;
    // Threads that start and end while the folder is read (each one a folder under task/).
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop) std::thread([] {}).join();
    });
    for (int round = 0; round < 3; ++round) {
        auto summary = LibraryImport::importFolder(*library, "/proc/self");
        ASSERT_TRUE(summary) << summary.error().localizedDescription;
        EXPECT_EQ(summary->imported, 0u);
        std::map<std::string, std::string> reasons;
        for (auto& report : summary->notImported) reasons[report.path] = report.reason;
        for (const char* link : {"/proc/self/root", "/proc/self/cwd"})
            EXPECT_EQ(reasons[link], "a link to a folder outside the imported folder") << link;
        auto text = LibraryImport::describe(*summary, "/proc/self");
        EXPECT_EQ(text.find("Imported 0 files from /proc/self ("), 0u) << text;
    }
    stop = true;
    churn.join();
    EXPECT_EQ(library->fetchAssets().count(), 0u);
}

// The peak resident memory of this process from now on (Linux resets it on request).
struct PeakMemory {
    PeakMemory() {
        std::ofstream("/proc/self/clear_refs") << "5";
        start = field("VmRSS:");
    }
    static std::size_t field(const std::string& name) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with(name)) return std::stoul(line.substr(name.size())) * 1024;
        return 0;
    }
    std::size_t growth() const {
        std::size_t peak = field("VmHWM:");
        return peak > start ? peak - start : 0;
    }
    std::size_t start = 0;
};

// Files of a thousand megabytes (sparse: nothing on the disk) whose names promise a photo and a
// movie: each is refused from its first bytes, without reading the rest into memory.
TEST(LibraryImportTest, AThousandMegabyteFileIsJudgedByItsHeaderInBoundedMemory) {
    testsupport::ScopedHome home;
    fs::path source = home.path() / "incoming";
    fs::create_directories(source);
    constexpr std::uintmax_t kSize = std::uintmax_t(1000) << 20;
    for (const char* name : {"huge.jpg", "huge.mov"}) {
        std::ofstream(source / name) << "\x01";
        fs::resize_file(source / name, kSize);
    }
    writeNoiseJPEG(source / "small.jpg", 16, 1);
    auto opened = photos::PhotoLibrary::open((home.path() / "Library").string());
    ASSERT_TRUE(opened) << opened.error().localizedDescription;
    auto library = *opened;

    PeakMemory memory;
    auto summary = LibraryImport::importFolder(*library, source.string());
    std::size_t growth = memory.growth();
    ASSERT_TRUE(summary) << summary.error().localizedDescription;
    EXPECT_LT(growth, std::size_t(64) << 20) << "peak memory grew by " << (growth >> 20) << " MB";
    EXPECT_EQ(summary->imported, 1u);
    std::map<std::string, std::string> reasons;
    for (auto& report : summary->notImported) reasons[fs::path(report.path).filename().string()] = report.reason;
    EXPECT_EQ(reasons["huge.jpg"], "not an image");
    EXPECT_EQ(reasons["huge.mov"], "not a movie");
    EXPECT_EQ(library->fetchAssets().count(), 1u);
    auto text = LibraryImport::describe(*summary, source.string());
    EXPECT_NE(text.find("huge.mov: failed, not a movie"), std::string::npos) << text;
}

// Photos as other programs write them (a PNG's pixels in one chunk, a 100 KB profile across a JPEG's
// APP2 segments, long GIF extensions, large TIFF and DNG tags, large HEIF boxes) are each imported.
TEST(LibraryImportTest, FilesWithLargeChunksSegmentsTagsAndBoxesAreImported) {
    testsupport::ScopedHome home;
    fs::path source = home.path() / "incoming";
    fs::create_directories(source);
    const auto files = testsupport::writers::writeFilesOfOtherWriters(source.string());
    auto opened = photos::PhotoLibrary::open((home.path() / "Library").string());
    ASSERT_TRUE(opened) << opened.error().localizedDescription;
    auto summary = LibraryImport::importFolder(**opened, source.string());
    ASSERT_TRUE(summary) << summary.error().localizedDescription;
    EXPECT_EQ(summary->imported, files.size()) << LibraryImport::describe(*summary, source.string());
    EXPECT_EQ((*opened)->fetchAssets().count(), files.size());
}

// Files whose names say no kind (none, or an extension of another program) are judged by their first
// bytes: a JPEG, a PNG, a GIF and a movie are imported, each stored under its kind's extension with the
// name it came with kept and the pixels it holds; a file that is neither (text, nothing, sound alone)
// is skipped and says why.
TEST(LibraryImportTest, AFileWhoseNameSaysNoKindIsImportedByItsContent) {
    testsupport::ScopedHome home;
    fs::path source = home.path() / "incoming";
    fs::create_directories(source);
    writeNoiseJPEG(source / "noext_jpeg", 24, 1);
    {
        QImage image(20, 12, QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgba(x * 12, y * 20, 90, 40 + x * 10));
        ASSERT_TRUE(image.save(QString::fromStdString((source / "noext_png").string()), "PNG"));
    }
    writeNoiseJPEG(source / "backup.jpg.1", 16, 2);
    base::Data gif = testsupport::writers::gifWithLargeExtension(32, 24, 10);
    std::ofstream(source / "animation", std::ios::binary).write(reinterpret_cast<const char*>(gif.data()),
                                                                  std::streamsize(gif.size()));
    ASSERT_TRUE(photostest::writeMovie((source / "clip").string(), 32, 16, 5));
    std::ofstream(source / "README") << "Photos from the trip.";
    std::ofstream(source / "blank");
    std::ofstream(source / "song", std::ios::binary) << std::string("\0\0\0\x14" "ftypM4A \0\0\0\0M4A ", 20);
    auto opened = photos::PhotoLibrary::open((home.path() / "Library").string());
    ASSERT_TRUE(opened) << opened.error().localizedDescription;
    auto library = *opened;

    auto summary = LibraryImport::importFolder(*library, source.string());
    ASSERT_TRUE(summary) << summary.error().localizedDescription;
    EXPECT_EQ(summary->imported, 5u) << LibraryImport::describe(*summary, source.string());
    EXPECT_EQ(summary->failed, 0u);
    std::map<std::string, std::string> skipped;
    for (auto& report : summary->notImported) {
        EXPECT_EQ(report.outcome, Outcome::Skipped) << report.path;
        skipped[fs::path(report.path).filename().string()] = report.reason;
    }
    EXPECT_EQ(skipped, (std::map<std::string, std::string>{{"README", "not an image or video"},
                                                           {"blank", "not an image or video"},
                                                           {"song", "not an image or video"}}));

    const std::map<std::string, std::pair<photos::ResourceType, std::string>> stored = {
        {"noext_jpeg", {photos::ResourceType::Photo, ".JPG"}},
        {"noext_png", {photos::ResourceType::Photo, ".PNG"}},
        {"backup.jpg.1", {photos::ResourceType::Photo, ".JPG"}},
        {"animation", {photos::ResourceType::Photo, ".GIF"}},
        {"clip", {photos::ResourceType::Video, ".MP4"}},
    };
    auto items = library->fetchAssets();
    ASSERT_EQ(items.count(), stored.size());
    for (auto& item : items.objects()) {
        auto resources = photos::AssetResource::assetResourcesForAsset(*item);
        ASSERT_EQ(resources.size(), 1u);
        const auto& resource = resources.front();
        SCOPED_TRACE(resource.originalFilename());
        ASSERT_TRUE(stored.count(resource.originalFilename()));
        const auto& [type, extension] = stored.at(resource.originalFilename());
        EXPECT_EQ(resource.type(), type);
        EXPECT_EQ(fs::path(resource.filePath()).extension(), extension) << resource.filePath();
        if (type == photos::ResourceType::Video) {
            EXPECT_EQ(item->mediaType(), photos::MediaType::Video);
            EXPECT_EQ(item->pixelWidth(), 32);
            continue;
        }
        if (extension == ".GIF") {
            EXPECT_EQ(item->playbackStyle(), photos::PlaybackStyle::ImageAnimated);
        }
        auto pixels = [](const std::string& path) {
            auto decoder = imageio::ImageSource::createWithURL(path);
            EXPECT_TRUE(decoder) << path;
            auto bitmap = decoder ? (*decoder)->imageAtIndex(0) : base::Result<imageio::Bitmap>(base::Error{});
            EXPECT_TRUE(bitmap) << path;
            return bitmap ? std::vector<std::uint8_t>(bitmap->pixels.begin(), bitmap->pixels.end())
                          : std::vector<std::uint8_t>();
        };
        const auto held = pixels(resource.filePath());
        EXPECT_FALSE(held.empty());
        EXPECT_EQ(held, pixels((source / resource.originalFilename()).string()));
    }
}

// A GIF whose comment is followed by 200 MB of zeros (a hole, so the test writes next to nothing) is
// refused by the library with the reason its reader gives, in the memory of a small GIF.
TEST(LibraryImportTest, AGIFWhoseCommentIsFollowedByZerosIsRefusedWithItsReason) {
    testsupport::ScopedHome home;
    fs::path source = home.path() / "incoming";
    fs::create_directories(source);
    const base::Data gif = testsupport::writers::gifWithLargeExtension(64, 48, 100);
    const auto path = source / "comment-then-zeros.gif";
    ASSERT_TRUE(testsupport::padded::gifWithCommentThenZeros(path.string(), gif, std::uint64_t(200) << 20));
    auto opened = photos::PhotoLibrary::open((home.path() / "Library").string());
    ASSERT_TRUE(opened) << opened.error().localizedDescription;
    auto library = *opened;

    PeakMemory memory;
    auto summary = LibraryImport::importFolder(*library, source.string());
    const std::size_t growth = memory.growth();
    ASSERT_TRUE(summary) << summary.error().localizedDescription;
    EXPECT_LT(growth, std::size_t(64) << 20) << "peak memory grew by " << (growth >> 20) << " MB";
    EXPECT_EQ(summary->imported, 0u);
    ASSERT_EQ(summary->notImported.size(), 1u);
    const auto& report = summary->notImported.front();
    EXPECT_EQ(report.outcome, Outcome::Failed);
    EXPECT_NE(report.reason.find("is not an image that can be read: The GIF file's blocks end at byte " +
                                 std::to_string(gif.size() + 10) + " without a trailer"),
              std::string::npos)
        << report.reason;
    EXPECT_EQ(library->fetchAssets().count(), 0u);
}

// ---- An import killed midway and run again ----
// The child is this binary again, running only the test below: it imports the folder named by
// PIXQUA_KILLED_IMPORT into the library beside it and kills itself once one batch is in the library
// and the next is staged.
constexpr const char* kKilledImportVariable = "PIXQUA_KILLED_IMPORT";

TEST(LibraryImportTest, AnImportKilledMidwayAndRunAgainHoldsEachPhotoOnce) {
    if (std::getenv(kKilledImportVariable)) GTEST_SKIP() << "the child's own run";
    testsupport::ScopedHome home;
    fs::path source = home.path() / "incoming";
    fs::create_directories(source);
    constexpr int kPhotos = 70;  // more than one batch
    for (int i = 0; i < kPhotos; ++i)
        writeNoiseJPEG(source / ("IMG_" + std::to_string(1000 + i) + ".jpg"), 8, unsigned(i));
    int status = testsupport::runTestInChild("LibraryImportTest.KilledMidway",
                                [&] { setenv(kKilledImportVariable, source.c_str(), 1); });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    auto opened = photos::PhotoLibrary::open((home.path() / "Library").string());
    ASSERT_TRUE(opened) << opened.error().localizedDescription;
    auto library = *opened;
    std::size_t before = library->fetchAssets().count();
    ASSERT_GT(before, 0u);
    ASSERT_LT(before, std::size_t(kPhotos));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "run again" : "and once more");
        auto summary = LibraryImport::importFolder(*library, source.string());
        ASSERT_TRUE(summary) << summary.error().localizedDescription;
        std::size_t there = run == 0 ? before : std::size_t(kPhotos);
        EXPECT_EQ(summary->imported, kPhotos - there);
        EXPECT_EQ(summary->skipped, there);
        EXPECT_EQ(summary->failed, 0u);
        for (auto& report : summary->notImported) EXPECT_EQ(report.reason, "already in the library") << report.path;
        EXPECT_EQ(library->fetchAssets().count(), std::size_t(kPhotos));
        auto text = LibraryImport::describe(*summary, source.string());
        EXPECT_NE(text.find("(" + std::to_string(there) + " skipped, 0 failed)"), std::string::npos) << text;
        EXPECT_NE(text.find(": skipped, already in the library"), std::string::npos) << text;
    }
}

TEST(LibraryImportTest, KilledMidway) {
    const char* source = std::getenv(kKilledImportVariable);
    if (!source) GTEST_SKIP() << "run by the test above, in a child";
    auto opened = photos::PhotoLibrary::open((fs::path(source).parent_path() / "Library").string());
    if (!opened) _exit(3);
    static bool committed = false;
    photos::PhotoLibrary::setFaultHook([](const char* step) {
        if (std::string_view(step) == "committed") committed = true;
        if (committed && std::string_view(step) == "staged") raise(SIGKILL);
    });
    (void)LibraryImport::importFolder(**opened, source);
    _exit(4);  // not killed: the parent sees an exit instead of the kill
}

TEST(LibraryImportTest, AReadOnlyLibraryImportsNothingAndSaysWhy) {
    testsupport::ScopedHome home;
    fs::path source = home.path() / "incoming";
    fs::create_directories(source);
    writeNoiseJPEG(source / "a.jpg", 16, 1);
    fs::path folder = home.path() / "Library";
    {
        auto opened = photos::PhotoLibrary::open(folder.string());
        ASSERT_TRUE(opened);
        ASSERT_TRUE(LibraryImport::importFolder(**opened, source.string()));
    }
    fs::resize_file(folder / "Index.sqlite", 0);
    auto opened = photos::PhotoLibrary::open(folder.string());
    ASSERT_TRUE(opened);
    ASSERT_TRUE((*opened)->isReadOnly());
    auto summary = LibraryImport::importFolder(**opened, source.string());
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().code, photos::kErrorReadOnly);
    EXPECT_NE(summary.error().localizedDescription.find("read-only"), std::string::npos);
}

// ---- A full disk ----
// The child runs on a small tmpfs in a mount namespace of its own; it is this binary again, running
// only the test below with PIXQUA_FULL_DISK naming the mounted folder.
constexpr const char* kFullDiskVariable = "PIXQUA_FULL_DISK";
constexpr int kCannotMount = 77;

TEST(LibraryImportTest, AFullDiskFailsOnlyTheFilesThatDoNotFitAndAFullOrReadOnlyDiskOpensReadOnly) {
    if (std::getenv(kFullDiskVariable)) GTEST_SKIP() << "the child's own run";
    testsupport::ScopedHome home;
    fs::path disk = home.path() / "disk";
    fs::create_directories(disk);
    int status = testsupport::runTestInChild("LibraryImportTest.OnAFullDisk", [&] {
        if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(kCannotMount);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(kCannotMount);
        if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=3m") != 0) _exit(kCannotMount);
        setenv(kFullDiskVariable, disk.c_str(), 1);
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == kCannotMount) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the run on a full disk failed (its output is above)";
}

TEST(LibraryImportTest, OnAFullDisk) {
    const char* mounted = std::getenv(kFullDiskVariable);
    if (!mounted) GTEST_SKIP() << "run by the test above, on a small disk";
    testsupport::ScopedHome home;  // sources and the private temporary folder, on the ordinary disk
    fs::path source = home.path() / "incoming";
    fs::create_directories(source);
    for (int i = 0; i < 8; ++i) writeNoiseJPEG(source / ("photo" + std::to_string(i) + ".jpg"), 600, i);
    auto sourcesBefore = sizesBelow(source);
    fs::path folder = fs::path(mounted) / "Library";

    std::size_t imported = 0;
    {
        auto opened = photos::PhotoLibrary::open(folder.string());
        ASSERT_TRUE(opened) << opened.error().localizedDescription;
        ASSERT_FALSE((*opened)->isReadOnly());
        auto summary = LibraryImport::importFolder(**opened, source.string());
        ASSERT_TRUE(summary) << summary.error().localizedDescription;
        imported = summary->imported;
        EXPECT_GE(imported, 1u);
        EXPECT_GE(summary->failed, 1u);
        EXPECT_EQ(summary->imported + summary->failed, 8u);
        for (auto& report : summary->notImported) {
            EXPECT_NE(report.reason.find("full"), std::string::npos) << report.reason;
            EXPECT_EQ(report.reason.find(".partial"), std::string::npos) << report.reason;
        }
        EXPECT_EQ((*opened)->fetchAssets().count(), imported);
    }
    EXPECT_EQ(sizesBelow(source), sourcesBefore);
    for (auto& [path, size] : sizesBelow(folder)) EXPECT_EQ(path.find(".partial"), std::string::npos) << path;

    // Too little room for a change: the library opens read-only and says why, its items all there.
    auto fill = [&](std::size_t chunk) {
        std::ofstream filler(fs::path(mounted) / "filler", std::ios::app | std::ios::binary);
        std::string block(chunk, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    };
    fill(64 * 1024);
    for (int round = 0; round < 2; ++round, fill(512)) {
        SCOPED_TRACE(round == 0 ? "nearly full" : "no byte free");
        auto opened = photos::PhotoLibrary::open(folder.string());
        ASSERT_TRUE(opened) << opened.error().localizedDescription;
        ASSERT_TRUE((*opened)->isReadOnly());
        EXPECT_FALSE((*opened)->needsRecovery());
        EXPECT_NE((*opened)->readOnlyReason()->localizedDescription.find("full"), std::string::npos)
            << (*opened)->readOnlyReason()->localizedDescription;
        EXPECT_EQ((*opened)->fetchAssets().count(), imported);
        EXPECT_FALSE(LibraryImport::importFolder(**opened, source.string()));
    }

    // A disk that takes no writes at all: read-only too, and saying so.
    ASSERT_EQ(::mount(nullptr, mounted, nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    auto opened = photos::PhotoLibrary::open(folder.string());
    ASSERT_TRUE(opened) << opened.error().localizedDescription;
    ASSERT_TRUE((*opened)->isReadOnly());
    EXPECT_FALSE((*opened)->needsRecovery());
    EXPECT_NE((*opened)->readOnlyReason()->localizedDescription.find("Read-only file system"),
              std::string::npos)
        << (*opened)->readOnlyReason()->localizedDescription;
    EXPECT_EQ((*opened)->fetchAssets().count(), imported);
}

}  // namespace
