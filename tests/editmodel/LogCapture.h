// Captures the device log's lines for the duration of a test.
#pragma once

#include "platform/base/Log.h"

#include <string>
#include <vector>

class LogCapture {
public:
    LogCapture() {
        base::setLogToStderr(false);
        base::setLogObserver([this](std::string_view line) { lines_.emplace_back(line); });
    }
    ~LogCapture() {
        base::setLogObserver(nullptr);
        base::setLogToStderr(true);
    }
    // The lines so far, then forgets them.
    std::vector<std::string> take() {
        std::vector<std::string> lines;
        lines.swap(lines_);
        return lines;
    }

private:
    std::vector<std::string> lines_;
};
