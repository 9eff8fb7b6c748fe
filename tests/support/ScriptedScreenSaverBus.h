// A screen-saver bus for tests: records every inhibit and release, hands out cookies 1, 2, ... and
// refuses while `refuse` is set. The log outlives the bus (the inhibitor owns the bus).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/ScreenSaverInhibitor.h"

namespace testsupport {

struct ScriptedScreenSaverBus : ui::ScreenSaverBus {
    struct Log {
        std::mutex mutex;
        std::vector<std::uint32_t> inhibited, released;
        std::vector<std::string> applications;
        bool refuse = false;
        std::uint32_t next = 1;
        // Cookies handed out and not yet released.
        std::vector<std::uint32_t> holding() {
            std::lock_guard lock(mutex);
            std::vector<std::uint32_t> out;
            for (auto cookie : inhibited)
                if (std::find(released.begin(), released.end(), cookie) == released.end()) out.push_back(cookie);
            return out;
        }
        std::size_t calls() {
            std::lock_guard lock(mutex);
            return inhibited.size() + released.size();
        }
    };
    explicit ScriptedScreenSaverBus(std::shared_ptr<Log> log) : log(std::move(log)) {}
    base::Result<Inhibition> inhibit(const std::string& application, const std::string&) override {
        std::lock_guard lock(log->mutex);
        if (log->refuse) return base::Error{"ScreenSaver", 1, "org.freedesktop.DBus.Error.ServiceUnknown"};
        log->applications.push_back(application);
        log->inhibited.push_back(log->next++);
        return Inhibition{log->inhibited.back(), {}};
    }
    void uninhibit(const Inhibition& inhibition) override {
        std::lock_guard lock(log->mutex);
        log->released.push_back(inhibition.cookie);
    }
    std::shared_ptr<Log> log;
};

}  // namespace testsupport
