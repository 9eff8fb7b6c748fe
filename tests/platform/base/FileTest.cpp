/*
 * Checks the file layer against real files in a temporary folder: capped reads, atomic and
 * exclusive writes, copies, moves, links, temporary names, permissions and open files that move
 * between owners. Whole-file writes go to a temporary name beside the target and are renamed into
 * place, so many tests list the folder afterwards to show that no temporary is left. Failures come
 * back as a Result whose error carries an errno code, which the tests compare. StreamFile is the
 * exception that writes in place, and it refuses a path that is already taken.
 */
#include "platform/base/File.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

base::Data bytesOf(const std::string& text) {
    return base::Data(text.begin(), text.end());
}

// A file that cannot be opened reads as an empty string, so a missing file fails a comparison with
// the expected text.
std::string contentsOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry of the folder but the ones named.
std::vector<std::string> namesIn(const fs::path& folder) {
    // Hidden entries are listed too, which is how a leftover temporary would show up.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator has no fixed order; sorting lets the result be compared with a list.
    std::sort(names.begin(), names.end());
    return names;
}

// Reduces a Result of any value type to its error, or to nothing on success, so that readers
// returning different types fit in one table.
template <typename T>
std::optional<base::Error> errorOf(const base::Result<T>& result) {
    if (result) return std::nullopt;
    return result.error();
}

}  // namespace

TEST(File, ReadHonoursTheCapAndReportsMissingFiles) {
    testsupport::TempDir dir;
    fs::path path = dir.path() / "data.bin";
    ASSERT_TRUE(base::File::writeAtomically(path.string(), bytesOf("0123456789")));

    // The cap is inclusive: ten bytes pass a cap of 10, while a cap of 9 fails with EFBIG and does
    // not return the first nine bytes.
    auto whole = base::File::read(path.string(), 10);
    ASSERT_TRUE(whole);
    EXPECT_EQ(std::string(whole->begin(), whole->end()), "0123456789");

    auto capped = base::File::read(path.string(), 9);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().domain, base::File::kErrorDomain);
    EXPECT_EQ(capped.error().code, EFBIG);

    auto missing = base::File::read((dir.path() / "absent").string());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_FALSE(base::File::read(dir.path().string()));
}

// A FIFO, a device or a folder where a file is expected is refused by every reader, and none of
// them waits on the FIFO (opened, it would hold the reader until something wrote to it).
TEST(File, OnlyRegularFilesAreReadAndNothingWaitsOnAFifo) {
    testsupport::TempDir dir;
    const std::string file = (dir.path() / "photo.jpg").string();
    ASSERT_TRUE(base::File::writeAtomically(file, bytesOf("0123456789")));
    // Stands in the folder like a photo would and notes whether anything opens it.
    testsupport::WatchedFifo fifo(dir.path() / "pipe.jpg");
    struct Reader {
        const char* name;
        std::function<std::optional<base::Error>(const std::string& path)> read;
    } readers[] = {
        {"read", [](const std::string& path) { return errorOf(base::File::read(path)); }},
        {"readPrefix", [](const std::string& path) { return errorOf(base::File::readPrefix(path, 4)); }},
        {"regularFileSize", [](const std::string& path) { return errorOf(base::File::regularFileSize(path)); }},
        {"sameContents", [&](const std::string& path) { return errorOf(base::File::sameContents(file, path)); }},
        {"copy", [&](const std::string& path) {
             return errorOf(base::File::copy(path, (dir.path() / "copy.jpg").string()));
         }},
    };
    // A folder has a code of its own, EISDIR; the FIFO and the device are both reported as EINVAL.
    const std::pair<std::string, int> others[] = {
        {fifo.path().string(), EINVAL}, {"/dev/null", EINVAL}, {dir.path().string(), EISDIR}};
    for (auto& reader : readers)
        for (auto& [path, code] : others) {
            auto error = reader.read(path);
            ASSERT_TRUE(error) << reader.name << " read " << path;
            EXPECT_EQ(error->code, code) << reader.name << " " << path << ": " << error->localizedDescription;
        }
    // Asked only after the readers have run, so one answer covers them together.
    EXPECT_FALSE(fifo.release()) << "the FIFO was opened";
    EXPECT_FALSE(fs::exists(dir.path() / "copy.jpg"));

    // What a regular file gives each of them.
    auto prefix = base::File::readPrefix(file, 4);
    ASSERT_TRUE(prefix);
    EXPECT_EQ(std::string(prefix->begin(), prefix->end()), "0123");
    // Asking for more than the file holds gives the whole file and is not an error.
    EXPECT_EQ(base::File::readPrefix(file, 100)->size(), 10u);
    EXPECT_EQ(*base::File::regularFileSize(file), 10u);
    const std::string same = (dir.path() / "same.jpg").string(), other = (dir.path() / "other.jpg").string(),
                      longer = (dir.path() / "longer.jpg").string();
    ASSERT_TRUE(base::File::copy(file, same));
    // The same length with a different last byte, so the contents must be compared to the end. The
    // next file begins with the same ten bytes and has one more, so the length must count as well.
    ASSERT_TRUE(base::File::writeAtomically(other, bytesOf("0123456780")));
    ASSERT_TRUE(base::File::writeAtomically(longer, bytesOf("01234567890")));
    // The star reads the answer. Without it the check would only ask whether the comparison could
    // be made.
    EXPECT_TRUE(*base::File::sameContents(file, same));
    EXPECT_FALSE(*base::File::sameContents(file, other));
    EXPECT_FALSE(*base::File::sameContents(file, longer));
}

TEST(File, AtomicWriteReplacesWithTheModeAndLeavesNoTemporary) {
    testsupport::TempDir dir;
    fs::path path = dir.path() / "settings.plist";
    ASSERT_TRUE(base::File::writeAtomically(path.string(), bytesOf("old"), 0600));
    // The replaced file had mode 0600, so finding 0640 below shows that the new mode is applied
    // and not taken over from the old file.
    ASSERT_TRUE(base::File::writeAtomically(path.string(), bytesOf("new"), 0640));
    EXPECT_EQ(contentsOf(path), "new");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"settings.plist"});
}

TEST(File, ExclusiveWriteNeverClobbersAnExistingFile) {
    testsupport::TempDir dir;
    fs::path path = dir.path() / "photo.jpg";
    ASSERT_TRUE(base::File::writeExclusively(path.string(), bytesOf("first")));
    auto second = base::File::writeExclusively(path.string(), bytesOf("second"));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, EEXIST);
    EXPECT_EQ(contentsOf(path), "first");

    // A file that appears while the bytes are being written survives too.
    fs::path racing = dir.path() / "racing.jpg";
    base::File::WriteOptions options;
    options.exclusive = true;
    // Runs when the bytes are already in the temporary file but not yet under the final name, just
    // where a check made beforehand would be out of date.
    options.beforeRename = [&] { std::ofstream(racing) << "theirs"; };
    EXPECT_FALSE(base::File::write(racing.string(), bytesOf("ours"), options));
    EXPECT_EQ(contentsOf(racing), "theirs");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"photo.jpg", "racing.jpg"}));
}

TEST(File, FailedWriteKeepsTheOldFileAndRemovesTheTemporary) {
    testsupport::TempDir dir;
    fs::path path = dir.path() / "index";
    ASSERT_TRUE(base::File::writeAtomically(path.string(), bytesOf("kept")));
    // The target's name is taken by a folder that is not empty: the rename fails.
    fs::path blocked = dir.path() / "blocked";
    // A file cannot be renamed over a folder, so this write fails at its last step, after its
    // temporary was made.
    fs::create_directories(blocked / "inside");
    EXPECT_FALSE(base::File::writeAtomically(blocked.string(), bytesOf("lost")));
    // Writing does not create missing parent folders; the error is returned instead.
    EXPECT_FALSE(base::File::writeAtomically((dir.path() / "no-such-folder" / "x").string(), bytesOf("x")));
    EXPECT_EQ(contentsOf(path), "kept");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"blocked", "index"}));
}

TEST(File, CopyAndMoveAreDurableAndExclusiveOnRequest) {
    testsupport::TempDir dir;
    fs::path source = dir.path() / "a", copy = dir.path() / "b", moved = dir.path() / "c";
    ASSERT_TRUE(base::File::writeAtomically(source.string(), bytesOf("pixels")));
    ASSERT_TRUE(base::File::copy(source.string(), copy.string()));
    EXPECT_EQ(contentsOf(copy), "pixels");
    EXPECT_EQ(contentsOf(source), "pixels");
    base::File::WriteOptions exclusive;
    exclusive.exclusive = true;
    // A refused move must leave the source where it was, or the only copy would be lost.
    EXPECT_FALSE(base::File::move(source.string(), copy.string(), exclusive));
    EXPECT_TRUE(fs::exists(source));
    ASSERT_TRUE(base::File::move(source.string(), moved.string(), exclusive));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(contentsOf(moved), "pixels");

    // A second name for the same file, never over a file that exists.
    fs::path linked = dir.path() / "d";
    ASSERT_TRUE(base::File::linkOrMove(moved.string(), linked.string()));
    EXPECT_EQ(contentsOf(linked), "pixels");
    // The old name is still there, so a link was made and not a move. Code that calls linkOrMove
    // must accept either outcome for the source.
    EXPECT_TRUE(fs::exists(moved));
    auto taken = base::File::linkOrMove(copy.string(), linked.string());
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().code, EEXIST);
}

TEST(File, TemporaryNamesAreRecognisedAndNothingElseIs) {
    struct Case {
        const char* name;
        const char* target;  // empty: not a temporary name
    } cases[] = {
        {".IMG_0001.JPG.abcdefgh0123.partial", "IMG_0001.JPG"},
        {".x.000000000000.partial", "x"},
        {"IMG_0001.JPG", ""},
        {"IMG_0001.JPG.partial", ""},                // not hidden
        {".IMG_0001.JPG.partial", ""},               // no random part
        {".IMG_0001.JPG.ABCDEFGH0123.partial", ""},  // not our alphabet
        {".IMG_0001.JPG.abcdefgh012.partial", ""},   // too short
        {".abcdefgh0123.partial", ""},               // no name
    };
    for (const auto& c : cases) {
        // The first character of the target tells the cases apart: an empty string starts with the
        // terminating zero, so the name must not be recognised.
        EXPECT_EQ(base::File::isTemporaryName(c.name), *c.target != 0) << c.name;
        // For a name that is not a temporary one, the target comes back empty.
        EXPECT_EQ(base::File::targetOfTemporaryName(c.name), c.target) << c.name;
    }
    auto staged = std::filesystem::path(base::File::temporaryPathFor("/library/Originals/0.JPG"));
    // The temporary must be in the target's own folder, because a rename is atomic only within one
    // file system.
    EXPECT_EQ(staged.parent_path(), "/library/Originals");
    EXPECT_EQ(base::File::targetOfTemporaryName(staged.filename().string()), "0.JPG");

    // A name the writer really uses passes the test.
    testsupport::TempDir dir;
    base::File::WriteOptions options;
    bool seen = false;
    // The callback is the one moment at which the temporary can be seen: before the write it does
    // not exist, and afterwards it has been renamed.
    options.beforeRename = [&] {
        for (const auto& name : namesIn(dir.path())) seen = seen || base::File::isTemporaryName(name);
    };
    ASSERT_TRUE(base::File::write((dir.path() / "IMG_0002.HEIC").string(), bytesOf("x"), options));
    EXPECT_TRUE(seen);
}

TEST(File, NewFilesAndFoldersAreTheUsersAloneWhateverTheUmask) {
    testsupport::TempDir dir;
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        // The umask belongs to the whole process. It is put back before the first assertion, since
        // a fatal one would leave the function and pass the changed mask on to later tests.
        mode_t previous = ::umask(mask);
        // The mask is written in decimal here, so 022 gives the folder mask18. Each mask gets a
        // tree of its own.
        const fs::path folder = dir.path() / ("mask" + std::to_string(mask)) / "a" / "b";
        const bool made = base::Paths::createFolder(folder.string());
        const bool written = base::File::writeAtomically((folder / "file").string(), bytesOf("x")).ok();
        ::umask(previous);
        ASSERT_TRUE(made && written);
        // One call created three levels, and the outer ones must be as private as the last.
        for (const fs::path& path : {folder.parent_path().parent_path(), folder.parent_path(), folder}) {
            struct stat status {};
            ASSERT_EQ(::stat(path.c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 0777, 0700u) << path << " umask " << mask;
        }
        struct stat status {};
        ASSERT_EQ(::stat((folder / "file").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << "umask " << mask;
    }
}

TEST(File, TheLogIsPrivateAndNotInheritedByProgramsWeStart) {
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "Pixqua.log").string();
    // The log already exists and is readable by others. Setting it as the log file must keep the
    // old line, append to it and tighten the mode to 0600.
    ASSERT_TRUE(base::File::writeAtomically(path, bytesOf("an older line\n"), 0644));
    base::setLogFile(path);
    base::log("a line for the log");
    // A child started now lists its own open descriptors: the log must not be among them.
    const std::string children = testsupport::runProgram({"ls", "-l", "/proc/self/fd/"});
    // Detaches the log before the folder goes away, so later tests do not write to it.
    base::setLogFile({});
    // Makes sure that ls really listed its descriptors; with empty output the next check would
    // pass without proving anything.
    EXPECT_NE(children.find(" 0 -> "), std::string::npos) << "ls did not run: " << children;
    EXPECT_EQ(children.find("Pixqua.log"), std::string::npos) << children;
    EXPECT_EQ(contentsOf(path), "an older line\na line for the log\n");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A file written in place as it is produced: its producer goes back to fill in a header; it is made
// private and never over a file or through a link; discard removes it.
TEST(File, StreamFileIsWrittenInPlaceAndNeverOverAnotherFile) {
    testsupport::TempDir dir;
    const fs::path path = dir.path() / "clip.mov";
    auto file = base::File::StreamFile::create(path.string());
    ASSERT_TRUE(file);
    const std::string body = "....movie";
    ASSERT_TRUE(file->write(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    ASSERT_EQ(*file->size(), std::int64_t(body.size()));
    // Seek returns the new offset, so 0 here means the start of the file and not merely success.
    ASSERT_EQ(*file->seek(0, SEEK_SET), 0);
    // Overwrites the four dots in place: "....movie" becomes "HEADmovie", still nine bytes long.
    ASSERT_TRUE(file->write(reinterpret_cast<const std::uint8_t*>("HEAD"), 4));
    ASSERT_TRUE(file->finish());
    EXPECT_FALSE(file->isOpen());
    EXPECT_EQ(contentsOf(path), "HEADmovie");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, base::File::kPrivateMode);

    struct Refused {
        const char* name;
        fs::path path;
    };
    const fs::path link = dir.path() / "link.mov";
    // The link points to a file that does not exist. Following it would create elsewhere.mov, and
    // the check after the loop shows that this did not happen.
    fs::create_symlink(dir.path() / "elsewhere.mov", link);
    for (const Refused& refused : {Refused{"an existing file", path}, Refused{"a symbolic link", link}}) {
        SCOPED_TRACE(refused.name);
        auto again = base::File::StreamFile::create(refused.path.string());
        EXPECT_FALSE(again);
    }
    EXPECT_EQ(contentsOf(path), "HEADmovie");
    EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.mov"));

    auto dropped = base::File::StreamFile::create((dir.path() / "dropped.mov").string());
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->discard());
    EXPECT_FALSE(fs::exists(dir.path() / "dropped.mov"));
}

// Open files move between owners with their one descriptor: the new owner writes and closes it, the
// old one holds nothing, and a file replaced by assignment is closed at once.
TEST(File, OpenFilesMoveWithTheirDescriptorAndCloseOnce) {
    testsupport::TempDir dir;
    // fcntl with F_GETFD fails on a number that is not open, so it tests a descriptor without
    // changing it.
    const auto isOpenDescriptor = [](int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) != -1; };

    auto log = base::File::Appender::open((dir.path() / "moved.log").string());
    ASSERT_TRUE(log);
    // The number is remembered because the moved-from object no longer has it, and the last checks
    // need it.
    const int logDescriptor = log->descriptor();
    base::File::Appender owner(std::move(*log));
    EXPECT_FALSE(log->isOpen());
    EXPECT_EQ(owner.descriptor(), logDescriptor);
    ASSERT_TRUE(owner.append("kept\n"));
    EXPECT_EQ(contentsOf(dir.path() / "moved.log"), "kept\n");

    auto first = base::File::StreamFile::create((dir.path() / "first.mov").string());
    auto second = base::File::StreamFile::create((dir.path() / "second.mov").string());
    ASSERT_TRUE(first && second);
    base::File::StreamFile movie(std::move(*first));
    EXPECT_FALSE(first->isOpen());
    // Writing through the moved-from file fails and does not touch the descriptor its new owner
    // holds.
    EXPECT_FALSE(first->write(reinterpret_cast<const std::uint8_t*>("x"), 1));
    ASSERT_TRUE(movie.write(reinterpret_cast<const std::uint8_t*>("one"), 3));
    // Replacing the first file by the second closes the first's descriptor and takes the second's.
    movie = std::move(*second);
    ASSERT_TRUE(movie.write(reinterpret_cast<const std::uint8_t*>("two"), 3));
    ASSERT_TRUE(movie.finish());
    // The first file was replaced without finish or discard, and it keeps what was written to it.
    EXPECT_EQ(contentsOf(dir.path() / "first.mov"), "one");
    EXPECT_EQ(contentsOf(dir.path() / "second.mov"), "two");

    {
        // The inner scope ends this owner's life, and its destructor closes the descriptor.
        base::File::Appender dropped = std::move(owner);
        EXPECT_TRUE(isOpenDescriptor(logDescriptor));
    }
    // Checked straight after the scope, because the system may give a freed number to the next
    // file opened.
    EXPECT_FALSE(isOpenDescriptor(logDescriptor));
}
