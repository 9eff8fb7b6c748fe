// A scripted V4L2 device behind the V4L2Io interface: it answers capability, format, frame-size,
// control and buffer requests as a webcam would, delivers YUYV (or Bayer) frames when the test
// emits them, and can refuse opening, fail a control, or be unplugged.
#pragma once

#include "platform/capture/v4l2/V4L2Io.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace capture::testing {

// Answers V4L2 calls from plain data in memory, so that capture code can run without a camera. A
// test plugs a FakeCamera in under a path, emits frames and changes its behaviour, while the
// capture side opens the path, sends ioctl requests, maps buffers and waits. Both sides work on
// the same shared record, found by path while plugged in and by descriptor while open, under one
// mutex and with a condition variable for waiting. Streaming needs an order: S_FMT sets the frame
// size, REQBUFS allocates from it, buffers are queued, and STREAMON lets DQBUF hand them out
// filled.
struct FakeControl {
    // The factories below fill these by position as minimum, maximum, step, default and current
    // value, so reordering the fields would silently change their controls.
    std::int32_t minimum = 0, maximum = 1, step = 1, defaultValue = 0, value = 0;
    std::uint32_t type = V4L2_CTRL_TYPE_INTEGER;
    std::set<std::int32_t> menu;  // items of a menu control
    bool fails = false;           // VIDIOC_S_CTRL answers EIO
};

// The order of the sizes matters: S_FMT falls back to the first one when the size asked for is not
// listed.
struct FakeFormat {
    std::uint32_t pixelFormat;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;  // none: the frame-size query fails
};

// Holds both the description a test writes and the live state that the requests change. plug()
// copies it in and camera() copies it out, so a test's own copy does not follow later changes.
struct FakeCamera {
    std::string card = "Fake Webcam";
    std::vector<FakeFormat> formats;
    std::map<std::uint32_t, FakeControl> controls;
    std::map<std::uint32_t, std::map<std::int32_t, std::int64_t>> integerMenus;  // id: index to item value
    // When not zero, open() fails with this errno, for instance EBUSY for a camera in use.
    int openErrno = 0;

    // What the device is doing.
    bool plugged = true;
    // Set by S_FMT. While they are zero, REQBUFS allocates buffers of no length.
    std::uint32_t pixelFormat = 0, width = 0, height = 0;
    // map() hands out pointers into these vectors, so replacing them ends the life of earlier
    // mappings.
    std::vector<std::vector<std::uint8_t>> buffers;
    // Buffer indexes in the order they were queued; DQBUF takes from the front.
    std::deque<std::uint32_t> queued;
    bool streaming = false;
    // Frames emitted but not yet dequeued. They may pile up before streaming starts and are then
    // delivered one per DQBUF.
    int framesReady = 0;
    bool continuous = false;  // a frame is always ready (a camera running freely)
    // The stamp of the next frames: seconds since boot on the monotonic clock, or none (the driver's
    // timestamp type is unknown and its stamp empty).
    std::optional<double> monotonicStamp;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> formatsTaken;  // every S_FMT: fourcc and width

    // A webcam with YUYV at three sizes, an MJPG format that lists no size, and the usual controls.
    static FakeCamera webcam() {
        FakeCamera camera;
        // MJPG comes first but has no sizes, so both its frame-size query and an S_FMT asking for
        // it fail with EINVAL. Callers have to move on to YUYV.
        camera.formats = {{V4L2_PIX_FMT_MJPEG, {}},
                          {V4L2_PIX_FMT_YUYV, {{640, 480}, {1280, 720}, {1600, 1200}}}};
        // The range is 0 to 3 but only items 1 (manual) and 3 (aperture priority) exist, so
        // QUERYMENU refuses 0 and 2. A caller must ask for the items and not trust the range.
        camera.controls[V4L2_CID_EXPOSURE_AUTO] = {0, 3, 1, 3, 3, V4L2_CTRL_TYPE_MENU, {1, 3}, false};
        // V4L2 counts this control in units of 100 µs, so the default of 156 is 15.6 ms.
        camera.controls[V4L2_CID_EXPOSURE_ABSOLUTE] = {3,  2047, 1, 156, 156, V4L2_CTRL_TYPE_INTEGER,
                                                       {}, false};
        camera.controls[V4L2_CID_GAIN] = {0, 255, 1, 0, 0, V4L2_CTRL_TYPE_INTEGER, {}, false};
        camera.controls[V4L2_CID_AUTO_WHITE_BALANCE] = {0, 1, 1, 1, 1, V4L2_CTRL_TYPE_BOOLEAN, {}, false};
        camera.controls[V4L2_CID_WHITE_BALANCE_TEMPERATURE] = {
            2000, 6500, 1, 4000, 4000, V4L2_CTRL_TYPE_INTEGER, {}, false};
        camera.controls[V4L2_CID_FOCUS_AUTO] = {0, 1, 1, 1, 1, V4L2_CTRL_TYPE_BOOLEAN, {}, false};
        camera.controls[V4L2_CID_FOCUS_ABSOLUTE] = {0, 250, 5, 0, 0, V4L2_CTRL_TYPE_INTEGER, {}, false};
        camera.controls[V4L2_CID_ZOOM_ABSOLUTE] = {100, 500, 1, 100, 100, V4L2_CTRL_TYPE_INTEGER, {}, false};
        camera.controls[V4L2_CID_POWER_LINE_FREQUENCY] = {0,    3, 1, 1, 1, V4L2_CTRL_TYPE_MENU, {0, 1, 2, 3},
                                                          false};
        return camera;
    }

    // The webcam with a sensor board's controls beside: exposure bias and ISO as integer menus (with
    // the automatic ISO), the auto focus range, image stabilisation, and a flash LED with a torch.
    static FakeCamera sensorBoard() {
        FakeCamera camera = webcam();
        // The value of an integer menu control is an index, not the quantity. The default index 2
        // stands for a bias of 0, and index 4 for 2000, which is 2 EV in V4L2's thousandths.
        camera.controls[V4L2_CID_AUTO_EXPOSURE_BIAS] = {0, 4, 1, 2, 2, V4L2_CTRL_TYPE_INTEGER_MENU, {0, 1, 2, 3, 4},
                                                        false};
        camera.integerMenus[V4L2_CID_AUTO_EXPOSURE_BIAS] = {{0, -2000}, {1, -1000}, {2, 0}, {3, 1000}, {4, 2000}};
        camera.controls[V4L2_CID_ISO_SENSITIVITY] = {
            0, 5, 1, 0, 0, V4L2_CTRL_TYPE_INTEGER_MENU, {0, 1, 2, 3, 4, 5}, false};
        // Index 3 means ISO 800, for example. The keys here must match the menu items above, since
        // QUERYMENU looks up an accepted item with at().
        camera.integerMenus[V4L2_CID_ISO_SENSITIVITY] = {{0, 100},  {1, 200},  {2, 400},
                                                         {3, 800}, {4, 1600}, {5, 3200}};
        camera.controls[V4L2_CID_ISO_SENSITIVITY_AUTO] = {0, 1, 1, 1, 1, V4L2_CTRL_TYPE_MENU, {0, 1}, false};
        camera.controls[V4L2_CID_AUTO_FOCUS_RANGE] = {0, 3, 1, 0, 0, V4L2_CTRL_TYPE_MENU, {0, 1, 2, 3}, false};
        camera.controls[V4L2_CID_IMAGE_STABILIZATION] = {0, 1, 1, 0, 0, V4L2_CTRL_TYPE_BOOLEAN, {}, false};
        // In V4L2 the modes are 0 for none, 1 for flash and 2 for torch.
        camera.controls[V4L2_CID_FLASH_LED_MODE] = {0, 2, 1, 0, 0, V4L2_CTRL_TYPE_MENU, {0, 1, 2}, false};
        // A button has no value to keep: its range is 0 to 0, so a press leaves no trace in the
        // control and is counted in strobes instead.
        camera.controls[V4L2_CID_FLASH_STROBE] = {0, 0, 0, 0, 0, V4L2_CTRL_TYPE_BUTTON, {}, false};
        camera.controls[V4L2_CID_FLASH_TORCH_INTENSITY] = {25, 400, 25, 25, 25, V4L2_CTRL_TYPE_INTEGER, {}, false};
        return camera;
    }

    int strobes = 0;                  // flash strobes asked
    // Stays at -1 until the first strobe, which sets it apart from mode 0.
    std::int32_t ledModeAtStrobe = -1;  // the LED's mode when it last strobed
};

// Public methods that touch the cameras take the mutex, and the private helpers take no lock of
// their own. The mutex is not recursive, so a public method must not call another one while
// holding it.
class FakeV4L2Io : public V4L2Io {
public:
    // Plugging into a path that is taken replaces the record there; descriptors already open keep
    // the camera they were opened on.
    void plug(const std::string& path, FakeCamera camera) {
        std::lock_guard lock(mutex_);
        cameras_[path] = std::make_shared<FakeCamera>(std::move(camera));
    }
    // Open descriptors still share the record, so the flag is what makes their next request fail
    // with ENODEV. Erasing the path makes a new open fail with ENOENT.
    void unplug(const std::string& path) {
        {
            std::lock_guard lock(mutex_);
            if (auto found = cameras_.find(path); found != cameras_.end()) {
                found->second->plugged = false;
                cameras_.erase(found);
            }
        }
        // Notified after the lock is released, so that a woken waiter can take the mutex at once.
        changed_.notify_all();
    }
    // Adds to the frames still waiting. A path that is not plugged in is ignored, whereas the
    // setters below throw for it because they use at().
    void emitFrames(const std::string& path, int count) {
        {
            std::lock_guard lock(mutex_);
            if (auto found = cameras_.find(path); found != cameras_.end())
                found->second->framesReady += count;
        }
        changed_.notify_all();
    }
    std::vector<std::string> nodes() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const auto& [path, camera] : cameras_) names.push_back(path);
        return names;
    }
    // A copy of the camera's state (controls, formats taken).
    FakeCamera camera(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto found = cameras_.find(path);
        return found == cameras_.end() ? FakeCamera{} : *found->second;
    }
    void setMonotonicStamp(const std::string& path, std::optional<double> seconds) {
        std::lock_guard lock(mutex_);
        cameras_.at(path)->monotonicStamp = seconds;
    }
    void setContinuous(const std::string& path, bool continuous) {
        {
            std::lock_guard lock(mutex_);
            cameras_.at(path)->continuous = continuous;
        }
        changed_.notify_all();
    }
    // Only setting the control fails from then on; queries and G_CTRL still answer, as for a
    // device that lists a control but rejects its use.
    void setControlFails(const std::string& path, std::uint32_t id) {
        std::lock_guard lock(mutex_);
        cameras_.at(path)->controls.at(id).fails = true;
    }

    // Follows the system call: -1 with errno set on failure. Opening a path twice gives two
    // descriptors on the same camera state.
    int open(const std::string& path) override {
        std::lock_guard lock(mutex_);
        auto found = cameras_.find(path);
        if (found == cameras_.end()) {
            errno = ENOENT;
            return -1;
        }
        if (found->second->openErrno) {
            errno = found->second->openErrno;
            return -1;
        }
        int fd = nextFd_++;
        open_[fd] = found->second;
        return fd;
    }
    // Forgets the descriptor but does not stop the stream or release the buffers, which stay with
    // the camera. A descriptor that is not open also returns 0.
    int close(int fd) override {
        std::lock_guard lock(mutex_);
        open_.erase(fd);
        return 0;
    }

    // An unknown descriptor is reported before an unplugged camera. After unplugging, every
    // request fails with ENODEV, even STREAMOFF.
    int ioctl(int fd, unsigned long request, void* argument) override {
        std::lock_guard lock(mutex_);
        auto found = open_.find(fd);
        if (found == open_.end()) return fail(EBADF);
        FakeCamera& camera = *found->second;
        if (!camera.plugged) return fail(ENODEV);
        switch (request) {
            case VIDIOC_QUERYCAP: {
                auto* cap = static_cast<v4l2_capability*>(argument);
                // Clearing first also ends the strings, since the strncpy calls leave the last
                // byte of each field alone.
                std::memset(cap, 0, sizeof *cap);
                std::strncpy(reinterpret_cast<char*>(cap->card), camera.card.c_str(), sizeof cap->card - 1);
                std::strncpy(reinterpret_cast<char*>(cap->driver), "uvcvideo", sizeof cap->driver - 1);
                cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
                // V4L2_CAP_DEVICE_CAPS tells the caller that device_caps is filled in; without it,
                // a caller would go by capabilities instead.
                cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
                return 0;
            }
            case VIDIOC_ENUM_FMT: {
                auto* format = static_cast<v4l2_fmtdesc*>(argument);
                // EINVAL past the last index is how a caller counting up from 0 learns that the
                // list has ended.
                if (format->index >= camera.formats.size()) return fail(EINVAL);
                format->pixelformat = camera.formats[format->index].pixelFormat;
                return 0;
            }
            case VIDIOC_ENUM_FRAMESIZES: {
                auto* size = static_cast<v4l2_frmsizeenum*>(argument);
                const FakeFormat* format = find(camera, size->pixel_format);
                // An unknown format and a format without sizes look the same to the caller: index
                // 0 already fails.
                if (!format || size->index >= format->sizes.size()) return fail(EINVAL);
                size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
                size->discrete.width = format->sizes[size->index].first;
                size->discrete.height = format->sizes[size->index].second;
                return 0;
            }
            case VIDIOC_QUERYCTRL: {
                auto* query = static_cast<v4l2_queryctrl*>(argument);
                auto control = camera.controls.find(query->id);
                // This is how a camera says that it lacks a control. Ids are matched exactly, so
                // an id combined with the next-control flag finds nothing.
                if (control == camera.controls.end()) return fail(EINVAL);
                query->type = control->second.type;
                query->minimum = control->second.minimum;
                query->maximum = control->second.maximum;
                query->step = control->second.step;
                query->default_value = control->second.defaultValue;
                // No control is reported as disabled or inactive, even a manual one while its
                // automatic mode is on.
                query->flags = 0;
                return 0;
            }
            case VIDIOC_QUERYMENU: {
                auto* item = static_cast<v4l2_querymenu*>(argument);
                auto control = camera.controls.find(item->id);
                if (control == camera.controls.end() ||
                    !control->second.menu.count(std::int32_t(item->index)))
                    return fail(EINVAL);
                // Only integer menus carry a number. Items of a plain menu succeed without any
                // field being filled, which is enough to show that they exist.
                if (auto menu = camera.integerMenus.find(item->id); menu != camera.integerMenus.end())
                    item->value = menu->second.at(std::int32_t(item->index));
                return 0;
            }
            case VIDIOC_G_CTRL: {
                auto* value = static_cast<v4l2_control*>(argument);
                auto control = camera.controls.find(value->id);
                if (control == camera.controls.end()) return fail(EINVAL);
                value->value = control->second.value;
                return 0;
            }
            case VIDIOC_S_CTRL: {
                auto* value = static_cast<v4l2_control*>(argument);
                auto control = camera.controls.find(value->id);
                if (control == camera.controls.end()) return fail(EINVAL);
                // Checked before anything is stored, so a failing control keeps its old value.
                if (control->second.fails) return fail(EIO);
                // The LED mode is noted at the moment of the strobe because the caller may change
                // it straight afterwards. The LED mode control must exist, or at() throws.
                if (value->id == V4L2_CID_FLASH_STROBE) {
                    ++camera.strobes;
                    camera.ledModeAtStrobe = camera.controls.at(V4L2_CID_FLASH_LED_MODE).value;
                }
                // Out-of-range values are clamped and not refused: a focus of 300 becomes 250. The
                // step is not applied, so 7 stays 7 although the step is 5.
                control->second.value =
                    std::clamp(value->value, control->second.minimum, control->second.maximum);
                return 0;
            }
            case VIDIOC_S_FMT: {
                auto* format = static_cast<v4l2_format*>(argument);
                // Without conversion the device answers in a format of its own when it lacks the one asked.
                const FakeFormat* chosen = find(camera, format->fmt.pix.pixelformat);
                if (!chosen) chosen = find(camera, V4L2_PIX_FMT_YUYV);
                // The fallback to YUYV is for formats that are not listed. One that is listed
                // without sizes, such as the webcam's MJPG, is refused.
                if (!chosen || chosen->sizes.empty()) return fail(EINVAL);
                // Width and height must both match. Asking the webcam for YUYV at 800 by 600
                // therefore gives 640 by 480, and the caller has to read the answer back.
                auto size = chosen->sizes.front();
                for (const auto& candidate : chosen->sizes)
                    if (candidate.first == format->fmt.pix.width &&
                        candidate.second == format->fmt.pix.height)
                        size = candidate;
                camera.pixelFormat = chosen->pixelFormat;
                camera.width = size.first;
                camera.height = size.second;
                camera.formatsTaken.push_back({camera.pixelFormat, camera.width});
                format->fmt.pix.pixelformat = camera.pixelFormat;
                format->fmt.pix.width = camera.width;
                format->fmt.pix.height = camera.height;
                // Rows have no padding: 640 YUYV pixels take 1280 bytes, and 480 rows make an
                // image of 614400 bytes.
                format->fmt.pix.bytesperline = camera.width * bytesPerPixel(camera.pixelFormat);
                format->fmt.pix.sizeimage = format->fmt.pix.bytesperline * camera.height;
                return 0;
            }
            case VIDIOC_REQBUFS: {
                auto* request = static_cast<v4l2_requestbuffers*>(argument);
                // New buffers are refused while streaming, but a count of 0 is accepted and frees
                // them.
                if (camera.streaming && request->count > 0) return fail(EBUSY);
                // Buffers take their size from the current format, so S_FMT has to come first. The
                // count is granted as asked, and pointers from earlier map() calls are no longer
                // valid.
                camera.buffers.assign(request->count,
                                      std::vector<std::uint8_t>(camera.width * camera.height *
                                                                bytesPerPixel(camera.pixelFormat)));
                camera.queued.clear();
                return 0;
            }
            case VIDIOC_QUERYBUF: {
                auto* buffer = static_cast<v4l2_buffer*>(argument);
                if (buffer->index >= camera.buffers.size()) return fail(EINVAL);
                buffer->length = std::uint32_t(camera.buffers[buffer->index].size());
                // The offset is just a label that map() divides back into an index: buffer 2 gets
                // 2 << 24.
                buffer->m.offset = buffer->index * kOffsetStep;
                return 0;
            }
            case VIDIOC_QBUF:
                // The index is taken as it comes and DQBUF uses it directly, so it must be one of
                // the allocated buffers.
                camera.queued.push_back(static_cast<v4l2_buffer*>(argument)->index);
                return 0;
            case VIDIOC_DQBUF: {
                auto* buffer = static_cast<v4l2_buffer*>(argument);
                // EAGAIN covers a stopped stream, no frame ready and no buffer queued. A caller
                // that keeps all the buffers gets no more frames until it queues one again.
                if (!camera.streaming || (camera.framesReady <= 0 && !camera.continuous) ||
                    camera.queued.empty())
                    return fail(EAGAIN);
                if (!camera.continuous) --camera.framesReady;
                buffer->index = camera.queued.front();
                camera.queued.pop_front();
                // The picture is made on dequeuing, so it shows the exposure set by then and not
                // the one in force when the frame was emitted.
                fillFrame(camera, camera.buffers[buffer->index]);
                buffer->bytesused = std::uint32_t(camera.buffers[buffer->index].size());
                buffer->flags = camera.monotonicStamp ? V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC : 0;
                buffer->timestamp = {};
                if (camera.monotonicStamp) {
                    buffer->timestamp.tv_sec = time_t(*camera.monotonicStamp);
                    // The fraction of the stamp in microseconds: 12.5 s becomes 12 s and 500000
                    // µs.
                    buffer->timestamp.tv_usec =
                        suseconds_t((*camera.monotonicStamp - double(buffer->timestamp.tv_sec)) * 1e6);
                }
                return 0;
            }
            case VIDIOC_STREAMON:
                camera.streaming = true;
                return 0;
            case VIDIOC_STREAMOFF:
                // Buffers already queued and frames still ready are left as they are; the queue is
                // emptied by REQBUFS.
                camera.streaming = false;
                return 0;
            default:
                // ENOTTY is the kernel's usual answer to a request that a device does not know.
                return fail(ENOTTY);
        }
    }

    // Returns the buffer's own memory, valid until REQBUFS replaces the buffers. An unknown
    // descriptor, an index out of range or a length beyond the buffer gives a null pointer.
    void* map(int fd, std::size_t length, std::int64_t offset) override {
        std::lock_guard lock(mutex_);
        auto found = open_.find(fd);
        if (found == open_.end()) return nullptr;
        std::size_t index = std::size_t(offset / kOffsetStep);
        if (index >= found->second->buffers.size() || found->second->buffers[index].size() < length)
            return nullptr;
        return found->second->buffers[index].data();
    }
    // Nothing to release, as the memory belongs to the camera's buffers.
    void unmap(void*, std::size_t) override {}

    // Gives 1 when a frame is ready, 0 on a timeout and -1 with errno on failure. The frame is not
    // consumed, and whether the stream is on is not looked at; DQBUF settles both.
    int waitForFrame(int fd, int timeoutMilliseconds) override {
        std::unique_lock lock(mutex_);
        auto found = open_.find(fd);
        if (found == open_.end()) return fail(EBADF);
        // This copy keeps the camera alive while the wait releases the mutex, when another thread
        // may close the descriptor or unplug the camera.
        auto camera = found->second;
        // The predicate is tested before sleeping, so a frame emitted earlier returns at once, and
        // a wake-up meant for another camera goes back to waiting.
        bool ready = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), [&] {
            return !camera->plugged || camera->framesReady > 0 || camera->continuous;
        });
        // Tested ahead of ready, because unplugging also satisfies the predicate and must not be
        // taken for a frame.
        if (!camera->plugged) return fail(ENODEV);
        return ready ? 1 : 0;
    }

private:
    // Larger than the biggest webcam frame, 1600 by 1200 at 2 bytes or 3840000 bytes, so the
    // ranges of two buffers do not overlap.
    static constexpr std::int64_t kOffsetStep = 1 << 24;

    static int fail(int error) {
        errno = error;
        return -1;
    }
    // The pointer leads into the camera's own format list, so it is used while the mutex is still
    // held.
    static const FakeFormat* find(const FakeCamera& camera, std::uint32_t fourcc) {
        for (const auto& format : camera.formats)
            if (format.pixelFormat == fourcc) return &format;
        return nullptr;
    }
    static std::uint32_t bytesPerPixel(std::uint32_t fourcc) {
        if (fourcc == V4L2_PIX_FMT_YUYV) return 2;
        if (fourcc == V4L2_PIX_FMT_SRGGB8) return 1;
        return 2;  // 10- to 16-bit Bayer
    }
    // Grey YUYV frames (brighter with a longer exposure); a Bayer frame is a mid-level mosaic.
    static void fillFrame(const FakeCamera& camera, std::vector<std::uint8_t>& frame) {
        if (camera.pixelFormat == V4L2_PIX_FMT_YUYV) {
            auto exposure = camera.controls.find(V4L2_CID_EXPOSURE_ABSOLUTE);
            // An exposure of 156 gives 16 + 78 = 94, and 2047 is cut to 235. The limits are the
            // black and white levels of video range. Without an exposure control the grey is a
            // fixed 128.
            int luma = exposure == camera.controls.end()
                           ? 128
                           : std::clamp(16 + exposure->second.value / 2, 16, 235);
            // YUYV alternates luma and chroma bytes, and a chroma of 128 means no colour.
            for (std::size_t i = 0; i + 1 < frame.size(); i += 2) {
                frame[i] = std::uint8_t(luma);
                frame[i + 1] = 128;
            }
            return;
        }
        for (std::size_t i = 0; i + 1 < frame.size(); i += 2) {
            frame[i] = 0x00;
            // The high byte follows the low one, so the two read 0x0200 as a little-endian sample.
            frame[i + 1] = 0x02;  // 512 of a 10-bit range
        }
    }

    mutable std::mutex mutex_;  // guards everything
    std::condition_variable changed_;
    std::map<std::string, std::shared_ptr<FakeCamera>> cameras_;
    // Keeps an unplugged camera alive until its last descriptor is closed.
    std::map<int, std::shared_ptr<FakeCamera>> open_;
    int nextFd_ = 100;
};

}  // namespace capture::testing
