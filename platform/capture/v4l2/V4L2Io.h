// The system calls a V4L2 camera takes, behind one interface: libv4l2 (which converts the many
// webcam pixel formats) for real devices, a scripted device in tests. Failures answer -1 and set errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace capture {

class V4L2Io {
public:
    virtual ~V4L2Io();
    virtual int open(const std::string& path) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    // nullptr on failure.
    virtual void* map(int fd, std::size_t length, std::int64_t offset) = 0;
    virtual void unmap(void* address, std::size_t length) = 0;
    // Waits for a frame: 1 ready, 0 timed out, -1 error (errno; ENODEV when the device went away).
    virtual int waitForFrame(int fd, int timeoutMilliseconds) = 0;
};

// libv4l2's v4l2_open, v4l2_ioctl, v4l2_mmap and poll.
std::shared_ptr<V4L2Io> makeLibV4L2Io();

}  // namespace capture
