/*
 * Reaches V4L2 devices through libv4l2 on behalf of the V4L2Io interface, passing on results and
 * errno. Descriptors are opened non-blocking, so dequeuing a frame does not wait; waitForFrame is
 * where a caller waits. A call interrupted by a signal is repeated.
 */
#include "platform/capture/v4l2/V4L2Io.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <poll.h>
#include <sys/mman.h>

#include <cerrno>

namespace capture {

V4L2Io::~V4L2Io() = default;

namespace {

class LibV4L2Io : public V4L2Io {
public:
    int open(const std::string& path) override {
        return v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    int close(int fd) override { return v4l2_close(fd); }
    int ioctl(int fd, unsigned long request, void* argument) override {
        int result;
        do {
            result = v4l2_ioctl(fd, request, argument);
        } while (result == -1 && errno == EINTR);
        return result;
    }
    void* map(int fd, std::size_t length, std::int64_t offset) override {
        void* address = v4l2_mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
        return address == MAP_FAILED ? nullptr : address;
    }
    void unmap(void* address, std::size_t length) override { v4l2_munmap(address, length); }
    int waitForFrame(int fd, int timeoutMilliseconds) override {
        pollfd entry{fd, POLLIN, 0};
        int result;
        do {
            result = ::poll(&entry, 1, timeoutMilliseconds);
        } while (result == -1 && errno == EINTR);
        // poll also reports a positive count when the descriptor itself is in trouble, so that
        // case is turned into ENODEV first. Otherwise 1 means ready, 0 a timeout and -1 a failure
        // with errno set.
        if (result > 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            errno = ENODEV;
            return -1;
        }
        return result > 0 ? 1 : result;
    }
};

}  // namespace

std::shared_ptr<V4L2Io> makeLibV4L2Io() {
    return std::make_shared<LibV4L2Io>();
}

}  // namespace capture
