// Whole-file reads with a size cap and durable writes: the one road every file of ours takes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/base/Error.h"
#include "platform/base/Value.h"

namespace base::File {

// Errors of this module: domain kErrorDomain, code the errno of the failing call (EFBIG when a file is
// larger than the cap of a read, EEXIST when an exclusive write finds its target).
inline constexpr const char* kErrorDomain = "File";

// Reads larger than this fail unless the caller passes a larger cap.
inline constexpr std::size_t kDefaultMaxBytes = std::size_t(1) << 30;

// The whole file; an error when it cannot be read or holds more than maxBytes. Only regular files are
// read: anything else (a FIFO, a device, a socket, a folder) is refused before it is opened, and the
// file is opened without blocking and checked again once open, so a reader never waits on a pipe.
Result<Data> read(const std::string& path, std::size_t maxBytes = kDefaultMaxBytes);
// The first bytes of a regular file, at most maxBytes of them (all of a shorter file): a header.
Result<Data> readPrefix(const std::string& path, std::size_t maxBytes);
// The size of the regular file at path (links followed); an error (EINVAL, saying so) for anything
// that is not a regular file. Nothing is opened.
Result<std::uint64_t> regularFileSize(const std::string& path);
// Whether two regular files hold the same bytes (compared a block at a time, never read whole).
Result<bool> sameContents(const std::string& first, const std::string& second);

// What a regular file is while nobody changes it: its device and inode, its size and when its bytes
// last changed (nanoseconds since the epoch). A file replaced, grown or written since has another.
struct Identity {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified = 0;
    bool operator==(const Identity&) const = default;
};

// The bytes this process reads from one file (its device and inode, whatever name it is read by)
// through this module while the tally lives: how often a file is read, for tests and benchmarks.
class ReadTally {
public:
    explicit ReadTally(const std::string& path);
    ~ReadTally();
    ReadTally(const ReadTally&) = delete;
    ReadTally& operator=(const ReadTally&) = delete;

    std::uint64_t bytes() const;
    // The file's size when the tally began (0 when it could not be looked at).
    std::uint64_t fileSize() const { return size_; }

private:
    std::uint64_t size_ = 0;
    std::shared_ptr<std::atomic<std::uint64_t>> bytes_;  // shared with the reads that add to it
};

// Files of ours (under the data, cache and temporary folders) are the user's alone.
inline constexpr mode_t kPrivateMode = 0600;
// A document written where the user chose to save it is readable like the other documents there.
inline constexpr mode_t kDocumentMode = 0644;

struct WriteOptions {
    mode_t mode = kPrivateMode;
    // Fail with EEXIST instead of replacing a file that exists when the write ends; a file that
    // appears while the bytes are being written is never clobbered.
    bool exclusive = false;
    // Runs after the temporary file is written and synced, just before it takes the target's name
    // (crash tests stop the process here).
    std::function<void()> beforeRename;
};

// Writes bytes to a unique temporary name beside path (retrying interrupted writes), syncs it,
// renames it to path and syncs the folder: a crash leaves either the old file or the new one.
Result<void> write(const std::string& path, std::span<const std::uint8_t> bytes, const WriteOptions& options);
Result<void> writeAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                             mode_t mode = kPrivateMode);
Result<void> writeExclusively(const std::string& path, std::span<const std::uint8_t> bytes,
                              mode_t mode = kPrivateMode);

// Copies a regular file the same durable way (the source is left alone), a block at a time.
Result<void> copy(const std::string& from, const std::string& to, const WriteOptions& options = {});
// Renames a file (copying and removing across file systems), then syncs the target's folder.
Result<void> move(const std::string& from, const std::string& to, const WriteOptions& options = {});
// Gives `from` a second name `to` (a hard link; the file itself moves there where the file system has
// no links), never replacing a file at `to`; then syncs the folder.
Result<void> linkOrMove(const std::string& from, const std::string& to);
Result<void> syncFolder(const std::string& folder);

// Owns one open file descriptor: closed when dropped or replaced, moved but never copied.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) adopt(other.release());
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now, reporting a failed close (a deferred write error on some file systems).
    bool close();
    void adopt(int fd) {
        reset();
        fd_ = fd;
    }
    void reset();

private:
    int fd_;
};

// A regular file read from its start a piece at a time, opened as read() opens it: for readers that
// stop where their content ends instead of taking the whole file.
class Reader {
public:
    static Result<Reader> open(const std::string& path);
    Reader() = default;

    // The file's size when it was opened.
    std::uint64_t size() const { return identity_.size; }
    // The file as it was when it was opened.
    const Identity& identity() const { return identity_; }
    // Appends up to `count` further bytes to `into` (fewer only at the end of the file, retrying
    // interrupted reads); how many were appended.
    Result<std::size_t> readInto(Data& into, std::size_t count);
    // Up to `count` bytes from `offset` into `into` (fewer only at the end of the file), leaving where
    // readInto goes on from unchanged; safe from several threads at once.
    Result<std::size_t> readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) const;

private:
    Reader(Descriptor fd, std::string path, Identity identity)
        : fd_(std::move(fd)), path_(std::move(path)), identity_(identity) {}
    Descriptor fd_;
    std::string path_;
    Identity identity_;
};

// A file kept open for appending (a log): created with `mode` when missing, never through a symbolic
// link, and closed in every program this process starts (close-on-exec).
class Appender {
public:
    static Result<Appender> open(const std::string& path, mode_t mode = kPrivateMode);
    Appender() = default;

    bool isOpen() const { return fd_.valid(); }
    int descriptor() const { return fd_.get(); }
    // Appends all of `bytes` (retrying interrupted writes).
    Result<void> append(std::string_view bytes);

private:
    explicit Appender(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    Descriptor fd_;
    std::string path_;
};

// A new file written in place while it is produced, whose producer goes back to fill in what it learns
// at the end (a movie being encoded): created exclusively (never over a file, never through a symbolic
// link) with `mode`, closed in every program this process starts. finish() syncs and closes it;
// discard() closes and removes it; one dropped unfinished is closed and left where it is.
class StreamFile {
public:
    static Result<StreamFile> create(const std::string& path, mode_t mode = kPrivateMode);
    StreamFile() = default;

    bool isOpen() const { return fd_.valid(); }
    const std::string& path() const { return path_; }
    // Writes all of the bytes at the current position (retrying interrupted writes).
    Result<void> write(const std::uint8_t* bytes, std::size_t size);
    // Moves the position as lseek does (SEEK_SET, SEEK_CUR, SEEK_END); the new position.
    Result<std::int64_t> seek(std::int64_t offset, int whence);
    Result<std::int64_t> size() const;
    Result<void> finish();
    Result<void> discard();

private:
    StreamFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    Descriptor fd_;
    std::string path_;
};

// Temporary names are ".<name>.<random>.partial" in the target's folder; clean-ups recognise their own
// leftovers by this test and never touch anything else.
bool isTemporaryName(std::string_view fileName);
// A fresh temporary name beside path in that form (nothing is created): for files staged under a
// recognisable name before they take their own.
std::string temporaryPathFor(const std::string& path);
// The name a temporary file was made for ("IMG_0001.HEIC" for ".IMG_0001.HEIC.<random>.partial");
// empty when fileName is not a temporary name.
std::string targetOfTemporaryName(std::string_view fileName);

}  // namespace base::File
