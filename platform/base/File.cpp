/*
 * Reads, writes, copies and moves files with POSIX calls, reporting failures as Error values that
 * carry the errno. Whole-file writes and copies share one path: createTemporary() makes a randomly
 * named file beside the target, the bytes go in, and finish() syncs it, renames it onto the target
 * and syncs the folder, so the target's name does not show a half-written file. Reading by path
 * goes through openRegular(), which refuses anything but regular files. Appender and StreamFile
 * write under the final name directly. The table of read tallies is shared by the whole process
 * and fed by read(), readPrefix() and Reader.
 */
#include "platform/base/File.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>
#include <utility>
#include <vector>

namespace base::File {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kTemporarySuffix = ".partial";
constexpr std::size_t kRandomLength = 12;

// The code stays the plain errno because callers act on it: move() falls back to copying on EXDEV.
// The text names just the last path component, so "/a/b.txt" appears as "b.txt".
Error errorFor(const std::string& what, const std::string& path, int code) {
    return Error{kErrorDomain, code,
                 "Cannot " + what + " " + fs::path(path).filename().string() + ": " + std::strerror(code)};
}

// A bare name gives ".", since syncFolder() has to open the result: "a.txt" gives "." and
// "/x/a.txt" gives "/x".
std::string folderOf(const std::string& path) {
    fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// isTemporaryName() tests for the same length and alphabet, so a change to the characters here
// must be made there too. The generator is per thread and needs no lock.
std::string randomText() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::string text(kRandomLength, 'a');
    for (char& c : text) c = kAlphabet[generator() % (sizeof kAlphabet - 1)];
    return text;
}

// write() may take fewer bytes than offered, so the loop moves on by what was taken: with 100
// bytes and a first call taking 60, the second offers the last 40. A length of zero succeeds
// without a call.
Result<void> writeAll(int fd, const std::uint8_t* bytes, std::size_t length, const std::string& path) {
    while (length > 0) {
        ssize_t written = ::write(fd, bytes, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errorFor("write", path, errno);
        }
        bytes += written;
        length -= std::size_t(written);
    }
    return {};
}

// A new temporary file beside path, created exclusively with the final mode.
Result<std::string> createTemporary(const std::string& path, mode_t mode, Descriptor& descriptor) {
    // O_EXCL makes the open fail when the name is taken; another random name is then tried, up to
    // 16 attempts in all. An interrupted open uses up an attempt as well.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = temporaryPathFor(path);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            descriptor.adopt(fd);
            // The umask may have narrowed the mode; the caller's mode is what the file gets.
            ::fchmod(fd, mode);
            return name;
        }
        if (errno == EINTR || errno == EEXIST) continue;
        return errorFor("create a file beside", path, errno);
    }
    return errorFor("create a file beside", path, EEXIST);
}

// Gives the temporary file its final name; exclusive renames never replace what exists.
Result<void> rename(const std::string& temporary, const std::string& path, bool exclusive) {
    if (!exclusive) {
        if (::rename(temporary.c_str(), path.c_str()) != 0) return errorFor("replace", path, errno);
        return {};
    }
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return {};
    // These two codes can mean that the flag is not supported; others, such as EEXIST for a taken
    // name or EXDEV, go back to the caller.
    if (errno != EINVAL && errno != ENOSYS) return errorFor("create", path, errno);
    // File systems without RENAME_NOREPLACE: a hard link fails just as atomically when the name exists.
    if (::link(temporary.c_str(), path.c_str()) != 0) return errorFor("create", path, errno);
    ::unlink(temporary.c_str());
    return {};
}

// Syncs the written temporary file and moves it into place; removes it on any failure.
Result<void> finish(Descriptor& descriptor, const std::string& temporary, const std::string& path,
                    Result<void> written, const WriteOptions& options) {
    // The sync comes before the rename: otherwise a crash could leave the final name on a file
    // whose data never reached the disk. After an earlier error the file is still closed, but that
    // first error is the one reported.
    if (written && ::fsync(descriptor.get()) != 0) written = errorFor("sync", path, errno);
    if (!descriptor.close() && written) written = errorFor("write", path, errno);
    if (written && options.beforeRename) options.beforeRename();
    if (written) written = rename(temporary, path, options.exclusive);
    if (!written) {
        ::unlink(temporary.c_str());
        return written;
    }
    // Syncing the folder makes the rename itself durable. An error from this step is returned
    // although the file already has its final name.
    return syncFolder(folderOf(path));
}

}  // namespace

namespace {

// The tallies alive (ReadTally); reads look them up only while there is one.
struct Tallies {
    // A file is known by device and inode, so reads through another hard link count too. The
    // counter is shared with the ReadTally that registered it.
    struct Entry {
        std::uint64_t device, inode;
        std::shared_ptr<std::atomic<std::uint64_t>> bytes;
    };
    // Follows the number of tallies so that noteRead() can skip the mutex while there is none.
    std::atomic<int> count{0};
    std::mutex mutex;  // guards entries
    std::vector<Entry> entries;
};

Tallies& tallies() {
    static auto& state = *new Tallies;  // reads may run until exit
    return state;
}

void noteRead(std::uint64_t device, std::uint64_t inode, std::size_t bytes) {
    auto& state = tallies();
    if (state.count.load(std::memory_order_relaxed) == 0 || bytes == 0) return;
    std::lock_guard lock(state.mutex);
    for (auto& entry : state.entries)
        if (entry.device == device && entry.inode == inode) *entry.bytes += bytes;
}

Identity identityOf(const struct stat& status) {
    return Identity{std::uint64_t(status.st_dev), std::uint64_t(status.st_ino), std::uint64_t(status.st_size),
                    std::int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

Error notRegularError(const std::string& path) {
    return Error{kErrorDomain, EINVAL,
                 "Cannot read " + fs::path(path).filename().string() + ": not a regular file"};
}

// Opens a regular file for reading without ever blocking: the path is checked before it is opened (a
// device is never opened at all), opened non-blocking (a FIFO that took the place of the file between
// the two does not wait for a writer) and checked again once open.
Result<Descriptor> openRegular(const std::string& path, struct stat& status) {
    if (::stat(path.c_str(), &status) != 0) return errorFor("open", path, errno);
    if (S_ISDIR(status.st_mode)) return errorFor("read", path, EISDIR);
    if (!S_ISREG(status.st_mode)) return notRegularError(path);
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.valid()) return errorFor("open", path, errno);
    // Overwrites the earlier status, so the checks below and the size and identity handed to the
    // caller describe the file that is open, even if the path was replaced in between.
    if (::fstat(file.get(), &status) != 0) return errorFor("read", path, errno);
    if (S_ISDIR(status.st_mode)) return errorFor("read", path, EISDIR);
    if (!S_ISREG(status.st_mode)) return notRegularError(path);
    return file;
}

// Reads up to `size` bytes (fewer only at the end of the file); retries interrupted reads.
Result<std::size_t> readFully(int fd, std::uint8_t* into, std::size_t size, const std::string& path) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t count = ::read(fd, into + done, size - done);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return errorFor("read", path, errno);
        if (count == 0) break;
        done += std::size_t(count);
    }
    return done;
}

}  // namespace

Result<Data> read(const std::string& path, std::size_t maxBytes) {
    struct stat status {};
    auto file = openRegular(path, status);
    if (!file) return file.error();
    if (std::uint64_t(status.st_size) > maxBytes) return errorFor("read", path, EFBIG);
    Data bytes;
    bytes.reserve(std::size_t(status.st_size));
    std::uint8_t buffer[1 << 16];
    for (;;) {
        ssize_t count = ::read(file->get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return errorFor("read", path, errno);
        if (count == 0) break;
        // The file may grow while it is read: the cap holds regardless.
        if (bytes.size() + std::size_t(count) > maxBytes) return errorFor("read", path, EFBIG);
        bytes.insert(bytes.end(), buffer, buffer + count);
        noteRead(status.st_dev, status.st_ino, std::size_t(count));
    }
    return bytes;
}

Result<Data> readPrefix(const std::string& path, std::size_t maxBytes) {
    struct stat status {};
    auto file = openRegular(path, status);
    if (!file) return file.error();
    // The size at opening limits the buffer, so a large maxBytes costs nothing on a small file:
    // 300 bytes with a limit of 4096 allocate 300. The file may have shrunk since, hence the
    // resize below.
    Data bytes(std::size_t(std::min<std::uint64_t>(std::uint64_t(status.st_size), maxBytes)));
    auto count = readFully(file->get(), bytes.data(), bytes.size(), path);
    if (!count) return count.error();
    noteRead(status.st_dev, status.st_ino, *count);
    bytes.resize(*count);
    return bytes;
}

Result<Reader> Reader::open(const std::string& path) {
    struct stat status {};
    auto file = openRegular(path, status);
    if (!file) return file.error();
    return Reader(std::move(*file), path, identityOf(status));
}

// Appends to `into` from the current file position. The buffer is grown first, then cut to what
// arrived: with 10 bytes present, 100 asked for and 40 left in the file, it ends at 50. On an
// error it goes back to 10, though the file position may have moved.
Result<std::size_t> Reader::readInto(Data& into, std::size_t count) {
    const std::size_t start = into.size();
    into.resize(start + count);
    auto done = readFully(fd_.get(), into.data() + start, count, path_);
    into.resize(start + (done ? *done : 0));
    if (done) noteRead(identity_.device, identity_.inode, *done);
    return done;
}

// pread() takes its own offset and leaves the file position alone, so this does not disturb
// readInto(). A result below `count` means the end of the file was reached.
Result<std::size_t> Reader::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) const {
    std::size_t done = 0;
    while (done < count) {
        ssize_t read = ::pread(fd_.get(), into + done, count - done, off_t(offset + done));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return errorFor("read", path_, errno);
        if (read == 0) break;
        done += std::size_t(read);
    }
    noteRead(identity_.device, identity_.inode, done);
    return done;
}

// A path that cannot be examined leaves bytes_ null: nothing is registered, bytes() gives 0 and
// the destructor does nothing.
ReadTally::ReadTally(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return;
    size_ = std::uint64_t(status.st_size);
    bytes_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto& state = tallies();
    std::lock_guard lock(state.mutex);
    state.entries.push_back({std::uint64_t(status.st_dev), std::uint64_t(status.st_ino), bytes_});
    ++state.count;
}

ReadTally::~ReadTally() {
    if (!bytes_) return;
    auto& state = tallies();
    std::lock_guard lock(state.mutex);
    // Compares the counter's address, not the file, so two tallies on one file are removed
    // separately.
    std::erase_if(state.entries, [&](const Tallies::Entry& entry) { return entry.bytes == bytes_; });
    --state.count;
}

std::uint64_t ReadTally::bytes() const {
    return bytes_ ? bytes_->load() : 0;
}

Result<std::uint64_t> regularFileSize(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return errorFor("read", path, errno);
    if (S_ISDIR(status.st_mode)) return errorFor("read", path, EISDIR);
    if (!S_ISREG(status.st_mode)) return notRegularError(path);
    return std::uint64_t(status.st_size);
}

Result<bool> sameContents(const std::string& first, const std::string& second) {
    struct stat firstStatus {}, secondStatus {};
    auto a = openRegular(first, firstStatus);
    if (!a) return a.error();
    auto b = openRegular(second, secondStatus);
    if (!b) return b.error();
    if (firstStatus.st_size != secondStatus.st_size) return false;
    if (firstStatus.st_dev == secondStatus.st_dev && firstStatus.st_ino == secondStatus.st_ino) return true;
    constexpr std::size_t kBlock = 1 << 16;
    std::vector<std::uint8_t> left(kBlock), right(kBlock);
    for (;;) {
        auto leftCount = readFully(a->get(), left.data(), kBlock, first);
        if (!leftCount) return leftCount.error();
        auto rightCount = readFully(b->get(), right.data(), kBlock, second);
        if (!rightCount) return rightCount.error();
        if (*leftCount != *rightCount || std::memcmp(left.data(), right.data(), *leftCount) != 0) return false;
        // readFully() stops short only at the end of a file, so a short block is the last. For
        // 70000 bytes the blocks are 65536 and 4464; for exactly 65536 a second, empty pass ends
        // the loop.
        if (*leftCount < kBlock) return true;
    }
}

Result<void> write(const std::string& path, std::span<const std::uint8_t> bytes,
                   const WriteOptions& options) {
    Descriptor descriptor;
    auto temporary = createTemporary(path, options.mode, descriptor);
    if (!temporary) return temporary.error();
    // A failed write is passed on rather than returned here, because finish() is what removes the
    // temporary file.
    auto written = writeAll(descriptor.get(), bytes.data(), bytes.size(), path);
    return finish(descriptor, *temporary, path, written, options);
}

Result<void> writeAtomically(const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode) {
    WriteOptions options;
    options.mode = mode;
    return write(path, bytes, options);
}

Result<void> writeExclusively(const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode) {
    WriteOptions options;
    options.mode = mode;
    options.exclusive = true;
    return write(path, bytes, options);
}

Result<void> copy(const std::string& from, const std::string& to, const WriteOptions& options) {
    struct stat status {};
    auto opened = openRegular(from, status);
    if (!opened) return opened.error();
    Descriptor source = std::move(*opened);
    Descriptor target;
    auto temporary = createTemporary(to, options.mode, target);
    if (!temporary) return temporary.error();
    Result<void> written;
    // The kernel copies between the two files where it can (no pass through our memory; a clone on
    // file systems that share blocks), else a block at a time through a buffer.
    bool inKernel = true;
    while (inKernel) {
        // Null offsets make the kernel use and advance both files' positions, which is what lets
        // the buffered loop take over midway. A call may copy less than asked, so it repeats until
        // it returns 0.
        ssize_t count = ::copy_file_range(source.get(), nullptr, target.get(), nullptr, std::size_t(1) << 30, 0);
        if (count < 0 && errno == EINTR) continue;
        // The end of the source; inKernel stays true, so the buffered loop below is skipped.
        if (count == 0) break;
        if (count > 0) continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EPERM) {
            inKernel = false;  // the buffered loop goes on from where the kernel stopped
        } else {
            const int code = errno;
            // One call both reads and writes, so the code decides which file the message names: a
            // full disk or quota points to `to`, any other error to `from`.
            const bool full = code == ENOSPC || code == EDQUOT;
            written = errorFor(full ? "write" : "read", full ? to : from, code);
            return finish(target, *temporary, to, written, options);
        }
    }
    std::uint8_t buffer[1 << 16];
    while (!inKernel) {
        ssize_t count = ::read(source.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            written = errorFor("read", from, errno);
            break;
        }
        if (count == 0) break;
        written = writeAll(target.get(), buffer, std::size_t(count), to);
        if (!written) break;
    }
    return finish(target, *temporary, to, written, options);
}

// Renames when that works, and on EXDEV (two file systems) copies and then removes the source. A
// renamed file keeps its mode, while a copied one gets options.mode.
Result<void> move(const std::string& from, const std::string& to, const WriteOptions& options) {
    if (options.beforeRename) options.beforeRename();
    auto renamed = rename(from, to, options.exclusive);
    if (renamed) return syncFolder(folderOf(to));
    if (renamed.error().code != EXDEV) return renamed;
    WriteOptions copyOptions = options;
    // The hook has already run above; clearing it keeps copy() from calling it a second time.
    copyOptions.beforeRename = nullptr;
    auto copied = copy(from, to, copyOptions);
    if (copied) ::unlink(from.c_str());
    return copied;
}

// A hard link needs no copying and fails if `to` exists. On that path `from` keeps its name too,
// while the fallback moves it away. The fallback is exclusive as well, so neither way replaces an
// existing file.
Result<void> linkOrMove(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) == 0) return syncFolder(folderOf(to));
    if (errno == EEXIST) return errorFor("create", to, EEXIST);
    WriteOptions exclusive;
    exclusive.exclusive = true;
    return move(from, to, exclusive);
}

// Syncing a file does not necessarily cover its entry in the folder, so a new or renamed file
// needs this step too to survive a crash.
Result<void> syncFolder(const std::string& folder) {
    Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!descriptor.valid()) return errorFor("open folder", folder, errno);
    if (::fsync(descriptor.get()) != 0) return errorFor("sync folder", folder, errno);
    return {};
}

Result<Appender> Appender::open(const std::string& path, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return errorFor("open", path, errno);
    struct stat status {};
    int code = ::fstat(fd, &status) != 0 ? errno : S_ISREG(status.st_mode) ? 0 : EINVAL;
    if (code != 0) {
        ::close(fd);
        return errorFor("open", path, code);
    }
    // A file of ours that an older version left open to others is closed again.
    if ((status.st_mode & 0777) != mode && status.st_uid == ::geteuid()) ::fchmod(fd, mode);
    return Appender(fd, path);
}

Result<void> Appender::append(std::string_view bytes) {
    if (!fd_.valid()) return errorFor("write", path_, EBADF);
    return writeAll(fd_.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), path_);
}

// Unlike reset(), reports whether closing worked, since a delayed write error may first show up
// there. With no descriptor held it returns true.
bool Descriptor::close() {
    const int fd = release();
    return fd < 0 || ::close(fd) == 0;
}

void Descriptor::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Writes under the final name from the start, so a partial file is visible until the work is done.
// An existing name, even a symbolic link, makes this fail.
Result<StreamFile> StreamFile::create(const std::string& path, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return errorFor("create", path, errno);
    // The umask may have taken bits away; never more than asked.
    ::fchmod(fd, mode);
    return StreamFile(fd, path);
}

Result<void> StreamFile::write(const std::uint8_t* bytes, std::size_t size) {
    if (!fd_.valid()) return errorFor("write", path_, EBADF);
    return writeAll(fd_.get(), bytes, size, path_);
}

Result<std::int64_t> StreamFile::seek(std::int64_t offset, int whence) {
    if (!fd_.valid()) return errorFor("seek", path_, EBADF);
    off_t position = ::lseek(fd_.get(), off_t(offset), whence);
    if (position < 0) return errorFor("seek", path_, errno);
    return std::int64_t(position);
}

Result<std::int64_t> StreamFile::size() const {
    if (!fd_.valid()) return errorFor("stat", path_, EBADF);
    struct stat status {};
    if (::fstat(fd_.get(), &status) != 0) return errorFor("stat", path_, errno);
    return std::int64_t(status.st_size);
}

// Closes the file even when the sync failed, and keeps both codes so that the sync error is
// reported ahead of the close error. On failure the file stays on disk until discard() removes it.
Result<void> StreamFile::finish() {
    if (!fd_.valid()) return errorFor("sync", path_, EBADF);
    const int fd = fd_.release();
    const int synced = ::fsync(fd) != 0 ? errno : 0;
    const int closed = ::close(fd) != 0 ? errno : 0;
    if (synced != 0) return errorFor("sync", path_, synced);
    if (closed != 0) return errorFor("close", path_, closed);
    return syncFolder(folderOf(path_));
}

// A file that is already gone counts as removed, so a repeated call succeeds.
Result<void> StreamFile::discard() {
    fd_.reset();
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return errorFor("remove", path_, errno);
    return {};
}

bool isTemporaryName(std::string_view fileName) {
    // The shortest name accepted has 1 + 1 + 1 + 12 + 8 = 23 characters: the leading dot, a
    // one-character target, the second dot, the random text and the suffix.
    if (fileName.size() < 1 + 1 + 1 + kRandomLength + kTemporarySuffix.size() || fileName.front() != '.')
        return false;
    if (!fileName.ends_with(kTemporarySuffix)) return false;
    std::string_view stem = fileName.substr(0, fileName.size() - kTemporarySuffix.size());
    if (stem.size() < kRandomLength + 1 || stem[stem.size() - kRandomLength - 1] != '.') return false;
    for (char c : stem.substr(stem.size() - kRandomLength))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// Stays in the target's folder so that the later rename does not cross file systems. "/x/a.txt"
// gives "/x/.a.txt." followed by 12 random characters and ".partial".
std::string temporaryPathFor(const std::string& path) {
    std::string base = fs::path(path).filename().string();
    return (fs::path(folderOf(path)) / ("." + base + "." + randomText() + std::string(kTemporarySuffix)))
        .string();
}

// Undoes temporaryPathFor() for a bare file name by cutting 1 character in front and 21 behind: a
// 27-character name yields a 5-character target such as "a.txt". Any other name gives an empty
// string.
std::string targetOfTemporaryName(std::string_view fileName) {
    if (!isTemporaryName(fileName)) return {};
    // "." + target + "." + random + suffix
    return std::string(fileName.substr(1, fileName.size() - 1 - 1 - kRandomLength - kTemporarySuffix.size()));
}

}  // namespace base::File
