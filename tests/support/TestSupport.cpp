/*
 * Gives tests surroundings of their own and puts the old ones back: folders, environment
 * variables, a file size limit, watched FIFOs and child processes. The scoped classes change state
 * that the whole process shares and restore in their destructors what their constructors saved, so
 * scopes over the same state must end in the reverse order of their start. A test that needs a
 * process to itself goes from inFreshProcess through runTestInChild to a fork and exec of this
 * same binary, whose wait status comes back the same way.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include "platform/base/UserDefaults.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

extern char** environ;

namespace testsupport {
namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device random;
    // create_directory returns false for a name that already exists, so a clash draws another
    // number and the folder taken is always a new one.
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("pixqua-test-" + std::to_string(random()));
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            fs::permissions(candidate, fs::perms::owner_all, error);
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // Taking the error code keeps remove_all from throwing out of a destructor when something
    // cannot be deleted.
    std::error_code error;
    fs::remove_all(path_, error);
}

namespace {
// `had` is only ever set to true here, so it must come in false. The old value is copied before
// setenv, which may invalidate the pointer from getenv.
void swapVariable(const char* name, const std::string& value, std::string& previous, bool& had) {
    if (const char* current = std::getenv(name)) {
        previous = current;
        had = true;
    }
    setenv(name, value.c_str(), 1);
}
void restoreVariable(const char* name, const std::string& previous, bool had) {
    if (had)
        setenv(name, previous.c_str(), 1);
    else
        unsetenv(name);
}
}  // namespace

// Maps each path below the root to its permissions in decimal, size and content hash: mode 0644
// starts the text with "420". Times are left out, so rewriting a file with the same bytes does not
// show.
std::map<std::string, std::string> folderState(const fs::path& root) {
    std::map<std::string, std::string> state;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        std::string bytes;
        if (S_ISREG(status.st_mode)) {
            std::ifstream file(entry.path(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(file), {});
        }
        state[fs::relative(entry.path(), root).string()] = std::to_string(status.st_mode & 07777) + " " +
                                                           std::to_string(status.st_size) + " " +
                                                           std::to_string(std::hash<std::string>{}(bytes));
    }
    return state;
}

// The root is changed before the walk opens it, so a change that grants access also lets the walk
// in; one that takes read access away can make the walk throw.
void forEachEntry(const fs::path& root, const std::function<void(const fs::path&)>& change) {
    change(root);
    for (const auto& entry : fs::recursive_directory_iterator(root)) change(entry.path());
}

mode_t permissionsOf(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

ScopedHome::ScopedHome() {
    swapVariable("PIXQUA_HOME", dir_.path().string(), previousHome_, hadHome_);
    swapVariable("XDG_CONFIG_HOME", (dir_.path() / "config").string(), previousConfig_, hadConfig_);
    swapVariable("XDG_DATA_HOME", (dir_.path() / "data").string(), previousData_, hadData_);
    // Only after the variables are set, since the standard defaults are bound again to the
    // configuration folder.
    base::UserDefaults::rebindStandardToConfigFolder();
}

ScopedHome::~ScopedHome() {
    restoreVariable("PIXQUA_HOME", previousHome_, hadHome_);
    restoreVariable("XDG_CONFIG_HOME", previousConfig_, hadConfig_);
    restoreVariable("XDG_DATA_HOME", previousData_, hadData_);
    base::UserDefaults::rebindStandardToConfigFolder();
}

fs::path fixturePath(const std::string& name) {
    const char* root = std::getenv("PIXQUA_TEST_FIXTURES");
    return fs::path(root ? root : "tests/fixtures") / name;
}

fs::path snapshotDir() {
    const char* dir = std::getenv("PIXQUA_SNAPSHOT_DIR");
    // Unset and empty both give an empty path, and no folder is made.
    if (!dir || !*dir) return {};
    fs::create_directories(dir);
    return fs::path(dir);
}

ScopedEnvironment::ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // A variable that was set but empty is kept as a value, so it is restored as empty and not
    // removed.
    if (const char* previous = std::getenv(name)) previous_ = previous;
    apply(value);
}

ScopedEnvironment::~ScopedEnvironment() {
    apply(previous_ ? previous_->c_str() : nullptr);
}

void ScopedEnvironment::apply(const char* value) {
    if (value)
        ::setenv(name_.c_str(), value, 1);
    else
        ::unsetenv(name_.c_str());
    // The C library keeps the zone it has read, so a new TZ is applied at once.
    if (name_ == "TZ") ::tzset();
}

WatchedFifo::WatchedFifo(fs::path path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("cannot make the FIFO " + path_.string());
    writer_ = std::thread([this] {
        // Opening for writing blocks until someone opens the FIFO for reading; whether released_
        // is set by then tells an outside reader from release().
        int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);  // until a reader opens it
        if (!released_) openedByOthers_ = true;
        if (fd >= 0) ::close(fd);
    });
}

WatchedFifo::~WatchedFifo() {
    if (writer_.joinable()) release();
}

// The flag goes up before the open that lets the writer through. The read end stays open until the
// join, so a writer that has not reached its open yet still finds a reader. Call it once: a second
// join would throw.
bool WatchedFifo::release() {
    released_ = true;
    int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer_.join();
    if (fd >= 0) ::close(fd);
    return openedByOthers_;
}

ScopedFileSizeLimit::ScopedFileSizeLimit(std::uintmax_t bytes) {
    // With the signal ignored, a write past the limit fails with EFBIG instead of killing the
    // process.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    previousSoft_ = limit.rlim_cur;
    // Only the soft limit moves, capped at the hard one, so the destructor may raise it again
    // without privileges.
    limit.rlim_cur = std::min<rlim_t>(rlim_t(bytes), limit.rlim_max);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(previousSoft_);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousHandler_);
}

// Returns what the program wrote to standard output; its exit status is dropped, and a failed
// start gives an empty string.
std::string runProgram(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end, the read loop would never see the end of the output.
    close(pipeEnds[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[4096];
        ssize_t count = 0;
        while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
            output.append(buffer, std::size_t(count));
        int status = 0;
        // Waited for only after reading to the end: a child blocked on a full pipe would never
        // exit.
        waitpid(child, &status, 0);
    }
    close(pipeEnds[0]);
    return output;
}

pid_t startTestInChild(const std::string& name, const std::function<void()>& prepare) {
    const std::string filter = "--gtest_filter=" + name;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // Runs in the child alone, so what it changes, such as variables, reaches the new program
        // but not this process.
        if (prepare) prepare();
        execl("/proc/self/exe", program_invocation_short_name, filter.c_str(), "--gtest_brief=1",
              static_cast<char*>(nullptr));
        // Reached only if exec fails; _exit skips the exit handlers inherited from the parent,
        // which could remove things it still uses.
        _exit(127);
    }
    return child;
}

// Retries when a signal interrupts the wait. The result is the raw wait status, to be read with
// WIFEXITED and WEXITSTATUS: an exit code of 127 arrives as 32512.
int waitForChild(pid_t child) {
    int status = 0;
    while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int runTestInChild(const std::string& name, const std::function<void()>& prepare) {
    return waitForChild(startTestInChild(name, prepare));
}

// True in the child, where the test body should run; false in the parent, which has already run
// the child and reported its failure, so the caller should return.
bool inFreshProcess() {
    constexpr const char* kVariable = "PIXQUA_TEST_IN_FRESH_PROCESS";
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Compared by name because the variable is inherited: a different test that sees it still gets
    // its own process.
    if (const char* running = std::getenv(kVariable); running && name == running) return true;
    const int status = runTestInChild(name, [&] { setenv(kVariable, name.c_str(), 1); });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << name << " failed in a fresh process (its output is above); wait status " << status;
    return false;
}

// A running total for the whole process, cached reads included, so measure by the difference
// between two calls.
std::uint64_t bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

}  // namespace testsupport
