#include "platform/services/CrashReporter.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <typeinfo>

#include "platform/base/File.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"

namespace services {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr std::size_t kLogTailBytes = 8192;
constexpr off_t kLogRotateBytes = 4 * 1024 * 1024;

// State the signal handler reads: set before the handlers are installed, never freed while they are.
char gReportPath[PATH_MAX];
volatile sig_atomic_t gLogFd = -1;
// The thread writing the report: a fault of another thread meanwhile waits for the process to end.
std::atomic<long> gHandlingThread{0};
// Why the process is ending when it is not a fault of its own (an uncaught exception, a plain
// std::terminate), set by the terminate handler before it aborts; empty otherwise.
char gAbortReason[512];
std::terminate_handler gPreviousTerminate = nullptr;
struct sigaction gPrevious[std::size(kSignals)];
bool gInstalled = false;
char gAlternateStack[64 * 1024];
// The custom values as the report shows them, written ahead of any signal: two buffers, the handler
// reads the one `gCustomValuesShown` names while a setter fills the other and then switches.
constexpr std::size_t kCustomValuesBytes = 32 * 1024;
char gCustomValues[2][kCustomValuesBytes];
std::atomic<int> gCustomValuesShown{0};

void writeAll(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        ssize_t written = ::write(fd, text, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void writeText(int fd, const char* text) {
    writeAll(fd, text, std::strlen(text));
}

void writeNumber(int fd, long value) {
    char digits[24];
    int position = sizeof digits;
    bool negative = value < 0;
    unsigned long magnitude =
        negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[--position] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude && position > 1);
    if (negative) digits[--position] = '-';
    writeAll(fd, digits + position, sizeof digits - static_cast<std::size_t>(position));
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        case SIGTRAP:
            return "SIGTRAP";
        default:
            return "signal";
    }
}

// Async-signal-safe only: open, write, pread, fstat, close, backtrace (primed at start), sigaction, raise.
void handleFatalSignal(int signal, siginfo_t* info, void*) {
    const long thread = ::syscall(SYS_gettid);
    long none = 0;
    if (!gHandlingThread.compare_exchange_strong(none, thread)) {
        // A fault inside the handler ends the process at once; one of another thread waits while
        // the first is written (the process ends with it).
        if (none == thread) {
            ::signal(signal, SIG_DFL);
            ::raise(signal);
            return;
        }
        for (;;) ::pause();
    }
    int fd = ::open(gReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeText(fd, "Signal: ");
        writeText(fd, signalName(signal));
        writeText(fd, " (");
        writeNumber(fd, signal);
        writeText(fd, ")\nAddress: ");
        writeNumber(fd, info ? static_cast<long>(reinterpret_cast<std::uintptr_t>(info->si_addr)) : 0);
        writeText(fd, "\nTime: ");
        writeNumber(fd, static_cast<long>(::time(nullptr)));
        writeText(fd, "\nThread: ");
        writeNumber(fd, thread);
        if (gAbortReason[0]) {
            writeText(fd, "\nReason: ");
            writeText(fd, gAbortReason);
        }
        writeText(fd, "\nBacktrace:\n");
        void* frames[64];
        int count = ::backtrace(frames, 64);
        ::backtrace_symbols_fd(frames, count, fd);
        writeText(fd, "Custom values:\n");
        writeText(fd, gCustomValues[gCustomValuesShown.load()]);
        writeText(fd, "Log:\n");
        int logFd = gLogFd;
        struct stat status;
        if (logFd >= 0 && ::fstat(logFd, &status) == 0) {
            off_t start =
                status.st_size > static_cast<off_t>(kLogTailBytes) ? status.st_size - kLogTailBytes : 0;
            char buffer[1024];
            while (start < status.st_size) {
                ssize_t got = ::pread(logFd, buffer, sizeof buffer, start);
                if (got <= 0) break;
                writeAll(fd, buffer, static_cast<std::size_t>(got));
                start += got;
            }
        }
        ::fsync(fd);
        ::close(fd);
    }
    // Hand the signal on: the default action ends the process with it.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

// Appends `text` to the abort reason, cut to its buffer; no allocation (memory may be what ran out).
void appendAbortReason(const char* text) {
    const std::size_t used = std::strlen(gAbortReason);
    if (!text || used + 1 >= sizeof gAbortReason) return;
    std::strncat(gAbortReason, text, sizeof gAbortReason - used - 1);
}

// std::terminate: notes why (the uncaught exception's type and message) for the report, then lets
// the previous handler say it on stderr and abort, which the SIGABRT handler reports.
[[noreturn]] void handleTerminate() {
    gAbortReason[0] = '\0';
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        appendAbortReason("uncaught exception ");
        appendAbortReason(type->name());
        try {
            throw;
        } catch (const std::exception& exception) {
            appendAbortReason(": ");
            appendAbortReason(exception.what());
        } catch (...) {
        }
    } else {
        appendAbortReason("std::terminate without an exception");
    }
    if (gPreviousTerminate) gPreviousTerminate();
    std::abort();
}

void installHandlers() {
    if (gInstalled) return;
    gPreviousTerminate = std::set_terminate(handleTerminate);
    // backtrace() loads its unwinder on first use; do that now, outside any handler.
    void* frames[4];
    ::backtrace(frames, 4);
    stack_t stack{};
    stack.ss_sp = gAlternateStack;
    stack.ss_size = sizeof gAlternateStack;
    ::sigaltstack(&stack, nullptr);
    for (std::size_t index = 0; index < std::size(kSignals); ++index) {
        struct sigaction action {};
        action.sa_sigaction = handleFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(kSignals[index], &action, &gPrevious[index]);
    }
    gInstalled = true;
}

void removeHandlers() {
    if (!gInstalled) return;
    std::set_terminate(gPreviousTerminate);
    for (std::size_t index = 0; index < std::size(kSignals); ++index)
        ::sigaction(kSignals[index], &gPrevious[index], nullptr);
    gInstalled = false;
}

}  // namespace

CrashReporter& CrashReporter::shared() {
    static CrashReporter* reporter = new CrashReporter();
    return *reporter;
}

void CrashReporter::setDelegate(std::weak_ptr<CrashReporterDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

bool CrashReporter::isStarted() const {
    std::lock_guard lock(mutex_);
    return logFd_ >= 0;
}

std::string CrashReporter::logPath() const {
    return folder_.empty() ? std::string() : folder_ + "/" + kLogName;
}

base::Result<void> CrashReporter::start(const std::string& folder) {
    stop();
    std::string target = folder.empty() ? base::Paths::dataHome() + "/CrashReports" : folder;
    if (!base::Paths::createFolder(target))
        return base::Error{"CrashReporter", 1, "Cannot create the crash reports folder " + target};
    // A folder made here is the user's alone from the start; one its owner made read-only (every write
    // permission taken, which holds for root too) is left as it is, and nothing is logged there.
    std::string logFile = target + "/" + kLogName;
    for (const std::string& path : {target, logFile}) {
        struct stat entry;
        if (::stat(path.c_str(), &entry) == 0 && (entry.st_mode & 0222) == 0)
            return base::Error{"CrashReporter", EACCES,
                               "The crash reports folder " + target + " is read-only: nothing is logged there"};
    }
    struct stat status;
    if (::stat(logFile.c_str(), &status) == 0 && status.st_size > kLogRotateBytes)
        if (auto rotated = base::File::move(logFile, logFile + ".1"); !rotated)
            base::log("CrashReporter: cannot rotate the crash log: " + rotated.error().localizedDescription);
    int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return base::Error{"CrashReporter", errno, "Cannot open the crash log " + logFile};
    // A log left by an older build with wider rights is narrowed to the user.
    ::fchmod(fd, 0600);
    // The handler reads the log through a descriptor of its own (the append one cannot be read).
    int readFd = ::open(logFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);

    std::string pending = target + "/" + kPendingReportName;
    bool crashed = false;
    if (::access(pending.c_str(), F_OK) == 0) {
        std::string kept = target + "/crash-" + std::to_string(::time(nullptr)) + ".crash";
        std::error_code error;
        for (int suffix = 1; std::filesystem::exists(kept, error); ++suffix)
            kept = target + "/crash-" + std::to_string(::time(nullptr)) + "-" + std::to_string(suffix) +
                   ".crash";
        base::File::WriteOptions exclusive;
        exclusive.exclusive = true;
        auto moved = base::File::move(pending, kept, exclusive);
        crashed = moved.ok();
        if (!moved)
            base::log("CrashReporter: cannot keep the report " + pending + ": " +
                      moved.error().localizedDescription);
    }
    std::weak_ptr<CrashReporterDelegate> delegate;
    {
        std::lock_guard lock(mutex_);
        folder_ = target;
        logFd_ = fd;
        didCrash_ = crashed;
        delegate = delegate_;
        std::snprintf(gReportPath, sizeof gReportPath, "%s", pending.c_str());
        gLogFd = readFd;
    }
    installHandlers();
    base::setCrashLogSink([this](std::string_view line) { log(line); });
    if (crashed) {
        if (auto strong = delegate.lock())
            strong->crashReporterDidDetectReportForLastExecution([](bool send) {
                // Reports are kept in the folder for the user to send; nothing leaves the machine.
                base::crashLog(send ? "Crash report kept for sending" : "Crash report kept");
            });
    }
    return {};
}

void CrashReporter::stop() {
    base::setCrashLogSink(nullptr);
    removeHandlers();
    std::lock_guard lock(mutex_);
    if (logFd_ >= 0) ::close(logFd_);
    logFd_ = -1;
    int readFd = gLogFd;
    gLogFd = -1;
    if (readFd >= 0) ::close(readFd);
}

void CrashReporter::log(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (logFd_ < 0) return;
    std::string text(line);
    text.push_back('\n');
    writeAll(logFd_, text.data(), text.size());
}

void CrashReporter::recordError(const base::Error& error) {
    log("Non-fatal error: " + error.domain + " " + std::to_string(error.code) + " " +
        error.localizedDescription);
}

void CrashReporter::setCustomValue(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    if (value.empty())
        customValues_.erase(key);
    else
        customValues_[key] = value.substr(0, kMaxCustomValueBytes);
    std::string text;
    for (const auto& [name, shown] : customValues_) text += name + ": " + shown + "\n";
    const int next = 1 - gCustomValuesShown.load();
    std::snprintf(gCustomValues[next], kCustomValuesBytes, "%s", text.c_str());
    gCustomValuesShown.store(next);
}

std::optional<std::string> CrashReporter::customValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = customValues_.find(key);
    if (found == customValues_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::string> CrashReporter::reports() const {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("crash-") && name.ends_with(".crash")) found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace services
