// services::CrashReporter: the crash reporter's log (a file readable by the user only) and the
// report of a fatal signal. An abort is one: an uncaught exception or another std::terminate (whose
// handler notes the reason, then aborts) and SIGABRT. The signal handler writes the report with
// async-signal-safe calls only: the signal, the thread, the reason of an abort, a backtrace, the
// custom values and the log's last lines. The handlers stay on until stop(), which the application
// never calls: a fault while the process ends is a crash too. The next start finds the report, keeps it for
// the user to send, and tells the delegate that the last session crashed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"

namespace services {

class CrashReporterDelegate {
public:
    virtual ~CrashReporterDelegate() = default;
    // A report of the previous run was found; the completion says whether it is to be sent.
    virtual void crashReporterDidDetectReportForLastExecution(std::function<void(bool send)> completion) = 0;
};

class CrashReporter {
public:
    static CrashReporter& shared();

    void setDelegate(std::weak_ptr<CrashReporterDelegate> delegate);
    // Opens the log in `folder` (created 0700), installs the fatal-signal handlers and looks for a
    // report of the previous run. The folder is <data folder>/CrashReports when empty.
    base::Result<void> start(const std::string& folder = {});
    // Closes the log and removes the handlers (tests start it again in another folder).
    void stop();
    bool isStarted() const;

    // One line of the crash reporter's log (base::crashLog goes here once started).
    void log(std::string_view line);
    // A non-fatal error, kept as a line of the log.
    void recordError(const base::Error& error);
    // A value the next report carries under `key` (the latest one set wins; an empty value removes
    // the key). Values are cut to kMaxCustomValueBytes; any thread.
    void setCustomValue(const std::string& key, const std::string& value);
    std::optional<std::string> customValue(const std::string& key) const;
    static constexpr std::size_t kMaxCustomValueBytes = 4096;

    bool didCrashDuringPreviousExecution() const { return didCrash_; }
    const std::string& folder() const { return folder_; }
    std::string logPath() const;
    // The kept reports, oldest first.
    std::vector<std::string> reports() const;

    // The name of the report the handler writes; found and kept at the next start.
    static constexpr const char* kPendingReportName = "pending.crash";
    static constexpr const char* kLogName = "crash.log";

private:
    CrashReporter() = default;
    mutable std::mutex mutex_;
    std::weak_ptr<CrashReporterDelegate> delegate_;
    std::string folder_;
    int logFd_ = -1;
    bool didCrash_ = false;
    std::map<std::string, std::string> customValues_;
};

}  // namespace services
