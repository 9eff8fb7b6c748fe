// The bundle a benchmark renders with: the resources it needs must resolve, and a resource that goes
// missing while it runs (a look-up table, a frame image) fails the benchmark instead of flattering it.
#pragma once

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/Bundle.h"
#include "platform/base/Log.h"

namespace benchsupport {

class ResourceWatch {
public:
    // Watches the device log for resources that do not resolve; `required` are bundle-relative
    // paths that must exist now.
    explicit ResourceWatch(std::initializer_list<std::string_view> required = {}) {
        for (std::string_view path : required)
            if (!base::Bundle::main().pathForResourcePath(path))
                note("missing bundle resource " + std::string(path));
        base::setLogObserver([this](std::string_view line) {
            for (std::string_view marker : {"Missing ", "the bundle has no "})
                if (line.find(marker) != std::string_view::npos) note(std::string(line));
        });
    }
    ~ResourceWatch() { base::setLogObserver({}); }
    ResourceWatch(const ResourceWatch&) = delete;
    ResourceWatch& operator=(const ResourceWatch&) = delete;

    // Marks the benchmark as failed when a resource was missing; true when all was there.
    bool check(benchmark::State& state) {
        std::lock_guard lock(mutex_);
        if (first_.empty()) return true;
        state.SkipWithError(("resource missing: " + first_).c_str());
        return false;
    }

private:
    void note(std::string line) {
        std::lock_guard lock(mutex_);
        if (first_.empty()) first_ = std::move(line);
    }
    std::mutex mutex_;
    std::string first_;
};

}  // namespace benchsupport
