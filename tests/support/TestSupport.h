// Helpers shared by the test binaries: private homes, fixture paths, snapshot output.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// The bound, in seconds of real time, on a wait for work of other threads: generous enough for a
// sanitizer build on a loaded machine (a wait ends as soon as its condition holds).
inline constexpr double kWaitSeconds = 120;

// A fresh temporary folder, removed when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Every entry under `root` (`root` itself not) with its permission bits, size and, for a regular file,
// a hash of its bytes: two states compare equal only when no name, mode, size or byte changed.
std::map<std::string, std::string> folderState(const std::filesystem::path& root);
// `change` applied to `root` and to every entry under it.
void forEachEntry(const std::filesystem::path& root,
                  const std::function<void(const std::filesystem::path&)>& change);
// The permission bits of `path` (not followed when it is a link).
mode_t permissionsOf(const std::filesystem::path& path);

// Points PIXQUA_HOME (and the XDG folders) at a fresh temporary folder for one test, with the standard
// user defaults bound to that folder's (empty) file; restores the previous values and binding
// afterwards. Tests of one process thus never see each other's defaults.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string previousHome_, previousConfig_, previousData_;
    bool hadHome_ = false, hadConfig_ = false, hadData_ = false;
};

// Sets (or, with null, clears) an environment variable for one scope, restoring it afterwards.
// TZ takes effect at once (tzset).
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void apply(const char* value);
    std::string name_;
    std::optional<std::string> previous_;
};

// Caps the size of every file this process writes (RLIMIT_FSIZE) for one scope, with SIGXFSZ ignored,
// so that a write past the cap fails with EFBIG the way a full disk or quota makes it fail.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(std::uintmax_t bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    std::uintmax_t previousSoft_ = 0;
    void (*previousHandler_)(int) = nullptr;
};

// A FIFO that tells whether anything opened it to read (a reader that opened it blocking would wait
// for a writer for ever): a writer waits on it on a thread of its own, a reader's open lets that
// writer through, and the writer's close then ends a blocked read. release() opens it itself to end
// the writer's wait and answers whether anyone else had opened it.
class WatchedFifo {
public:
    explicit WatchedFifo(std::filesystem::path path);
    ~WatchedFifo();
    WatchedFifo(const WatchedFifo&) = delete;
    WatchedFifo& operator=(const WatchedFifo&) = delete;
    const std::filesystem::path& path() const { return path_; }
    bool release();

private:
    std::filesystem::path path_;
    std::atomic<bool> released_{false}, openedByOthers_{false};
    std::thread writer_;
};

// tests/fixtures/<name>
std::filesystem::path fixturePath(const std::string& name);

// Where rendering tests write PNGs: $PIXQUA_SNAPSHOT_DIR, or empty when unset.
std::filesystem::path snapshotDir();

// Runs a program with an argument vector (no shell) and returns its standard output.
std::string runProgram(const std::vector<std::string>& arguments);

// Runs this binary again in a child, only the test `name`, once `prepare` has run in the child (after
// the fork, before the program starts again); the child's wait status. The child writes where this
// process writes.
int runTestInChild(const std::string& name, const std::function<void()>& prepare = {});
// The same child, started: its process id, for a test that signals it; the test waits for it
// (waitForChild) and owns it until then.
pid_t startTestInChild(const std::string& name, const std::function<void()>& prepare = {});
// The child's wait status once it has ended.
int waitForChild(pid_t child);

// For a test of what a process makes once (an earlier test of the same binary may have made it
// already): true in a fresh process of the binary that runs only the current test; elsewhere it runs
// the current test so, fails it when the child fails, and answers false.
//     if (!testsupport::inFreshProcess()) return;
bool inFreshProcess();

// What this process has read so far through read calls and in-kernel copies (rchar of /proc/self/io).
std::uint64_t bytesReadSoFar();

}  // namespace testsupport
