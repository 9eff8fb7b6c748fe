/*
 * Probes the listed device nodes for cameras and reports changes under /dev from a background
 * thread. scan() copies the driver map under mutex_, probes without the lock, then stores the new
 * map, so cameras that stay keep their driver objects. The thread started by watch() sleeps on
 * inotify and a stop pipe, and runs the stored callback when a video node changes.
 */
#include "platform/base/Log.h"
#include "platform/capture/v4l2/V4L2Driver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace capture {

V4L2DeviceProvider::V4L2DeviceProvider(std::shared_ptr<V4L2Io> io,
                                       std::function<std::vector<std::string>()> listNodes, bool watchDev)
    : io_(std::move(io)),
      listNodes_(listNodes ? std::move(listNodes) : listVideoNodes),
      watchDev_(watchDev) {}

V4L2DeviceProvider::~V4L2DeviceProvider() {
    // An empty callback stops and joins the thread, which uses this object's members, before they
    // are destroyed.
    watch({});
}

std::vector<std::shared_ptr<Driver>> V4L2DeviceProvider::scan() {
    std::vector<std::string> nodes = listNodes_();
    std::map<std::string, std::shared_ptr<V4L2Driver>> known;
    {
        std::lock_guard lock(mutex_);
        known = drivers_;
    }
    std::map<std::string, std::shared_ptr<V4L2Driver>> present;
    for (const auto& node : nodes) {
        std::shared_ptr<V4L2Driver> driver;
        auto found = known.find(node);
        // A node that refused us is asked again (its permissions may have been fixed).
        if (found != known.end() && found->second->open().ok())
            driver = found->second;
        else
            driver = V4L2Driver::probe(io_, node, watchDev_ ? videoNodeManufacturer(node) : std::string());
        if (driver) present[node] = driver;
    }
    // Positions: kept by the cameras that stay, given to new ones in node order.
    auto taken = [&](Position position) {
        return std::any_of(present.begin(), present.end(), [&](const auto& entry) {
            return known.count(entry.first) && known.at(entry.first) == entry.second &&
                   entry.second->description().position == position;
        });
    };
    for (auto& [node, driver] : present) {
        if (known.count(node) && known.at(node) == driver) continue;
        if (!taken(Position::Back)) {
            driver->setPosition(Position::Back);
            // Recorded so that taken() sees this position on the next pass: of three new nodes,
            // the first becomes Back, the second Front and the third gets none.
            known[node] = driver;
        } else if (!taken(Position::Front)) {
            driver->setPosition(Position::Front);
            known[node] = driver;
        }
    }
    std::vector<std::shared_ptr<Driver>> drivers;
    for (const auto& [node, driver] : present) drivers.push_back(driver);
    std::lock_guard lock(mutex_);
    drivers_ = std::move(present);
    return drivers;
}

void V4L2DeviceProvider::watch(std::function<void()> changed) {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        changed_ = std::move(changed);
        if (changed_ && watchDev_ && !thread_.joinable()) {
            if (pipe2(stopPipe_, O_CLOEXEC) == 0) thread_ = std::thread([this] { watchLoop(); });
            return;
        }
        if (changed_ || !thread_.joinable()) return;
        // Joined after the lock is released, since watchLoop() takes mutex_ to copy the callback
        // and a join under the lock could deadlock.
        thread = std::move(thread_);
    }
    char stop = 1;
    (void)!::write(stopPipe_[1], &stop, 1);
    thread.join();
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
    stopPipe_[0] = stopPipe_[1] = -1;
}

void V4L2DeviceProvider::watchLoop() {
    int inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // IN_ATTRIB is needed because a node can appear before its permissions let us open it.
    if (inotify < 0 || inotify_add_watch(inotify, "/dev", IN_CREATE | IN_DELETE | IN_ATTRIB) < 0) {
        base::log("Capture: cameras plugged in later will not be noticed (inotify on /dev failed)");
        if (inotify >= 0) ::close(inotify);
        return;
    }
    alignas(inotify_event) char events[4096];
    while (true) {
        pollfd entries[2] = {{inotify, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        int ready = ::poll(entries, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (entries[1].revents & POLLIN)) break;
        bool camera = false;
        ssize_t length;
        // The descriptor is non-blocking, so this drains the queue and then ends with -1; a burst
        // of events read here leads to one callback.
        while ((length = ::read(inotify, events, sizeof events)) > 0) {
            for (char* at = events; at < events + length;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                if (event->len > 0 && std::string_view(event->name).rfind("video", 0) == 0) camera = true;
                // Records vary in length: a 16-byte header with a 16-byte padded name advances by
                // 32.
                at += sizeof(inotify_event) + event->len;
            }
        }
        if (!camera) continue;
        std::function<void()> changed;
        {
            std::lock_guard lock(mutex_);
            // Copied so that the callback runs unlocked and may call scan(), which locks mutex_
            // itself.
            changed = changed_;
        }
        if (changed) changed();
    }
    ::close(inotify);
}

}  // namespace capture
