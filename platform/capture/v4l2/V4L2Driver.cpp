/*
 * Drives a camera through the V4L2 calls of a V4L2Io and presents its controls in the units of
 * Driver. probe opens a node, reads its formats and controls into tables that the later methods
 * look up, and keeps the descriptor for them. A stream is set up by configure and served by a
 * thread that takes frames with grab, converts them and passes them to the handlers; stopThread
 * and teardown end it, in that order. captureStill uses the same descriptor and buffers, so it
 * stops the thread first and restarts it at the end. mutex_ guards the descriptor, the handlers
 * and the stream's state.
 */
#include "platform/capture/v4l2/V4L2Driver.h"

#include "platform/base/File.h"
#include "platform/base/Log.h"
#include "platform/capture/detail/WhiteBalance.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace capture {
namespace {

// A request, not a promise: the device may grant another number, and configure loops over what it
// was given.
constexpr int kBufferCount = 4;
// The ISO scale laid over a plain gain control, which has no ISO numbers: the lowest gain reads as
// 100, the highest as 1600, and the rest lies evenly between.
constexpr float kMinISO = 100, kMaxISO = 1600;
// How long a still waits for each frame. The stream loop uses a much shorter wait so that it
// notices a stop request soon.
constexpr int kFrameTimeoutMilliseconds = 2000;

// The device went away (an I/O error alone is a failed request: a camera stalls a control it refuses).
bool isGone(int error) {
    // ENOENT belongs here because opening a node whose entry in /dev has vanished gives it. ENODEV
    // is also what waitForFrame sets when poll flags the descriptor.
    return error == ENODEV || error == ENXIO || error == ENOENT;
}

// The output format holds 16 bits per sample whatever the sensor gives, so the number of bits in
// use is carried beside it. grab copies samples unscaled, and the white level follows from bits:
// 10 bits give 1023.
struct BayerInfo {
    PixelFormat format;
    int bits;
};

// An empty result means "not Bayer". probe relies on that to tell RAW formats from those it
// streams, and grab to reject a form it cannot read.
std::optional<BayerInfo> bayerInfo(std::uint32_t fourcc) {
    switch (fourcc) {
        case V4L2_PIX_FMT_SRGGB8:
            return BayerInfo{PixelFormat::BayerRGGB16, 8};
        case V4L2_PIX_FMT_SGRBG8:
            return BayerInfo{PixelFormat::BayerGRBG16, 8};
        case V4L2_PIX_FMT_SGBRG8:
            return BayerInfo{PixelFormat::BayerGBRG16, 8};
        case V4L2_PIX_FMT_SBGGR8:
            return BayerInfo{PixelFormat::BayerBGGR16, 8};
        case V4L2_PIX_FMT_SRGGB10:
            return BayerInfo{PixelFormat::BayerRGGB16, 10};
        case V4L2_PIX_FMT_SGRBG10:
            return BayerInfo{PixelFormat::BayerGRBG16, 10};
        case V4L2_PIX_FMT_SGBRG10:
            return BayerInfo{PixelFormat::BayerGBRG16, 10};
        case V4L2_PIX_FMT_SBGGR10:
            return BayerInfo{PixelFormat::BayerBGGR16, 10};
        case V4L2_PIX_FMT_SRGGB12:
            return BayerInfo{PixelFormat::BayerRGGB16, 12};
        case V4L2_PIX_FMT_SGRBG12:
            return BayerInfo{PixelFormat::BayerGRBG16, 12};
        case V4L2_PIX_FMT_SGBRG12:
            return BayerInfo{PixelFormat::BayerGBRG16, 12};
        case V4L2_PIX_FMT_SBGGR12:
            return BayerInfo{PixelFormat::BayerBGGR16, 12};
        case V4L2_PIX_FMT_SRGGB16:
            return BayerInfo{PixelFormat::BayerRGGB16, 16};
        case V4L2_PIX_FMT_SGRBG16:
            return BayerInfo{PixelFormat::BayerGRBG16, 16};
        case V4L2_PIX_FMT_SGBRG16:
            return BayerInfo{PixelFormat::BayerGBRG16, 16};
        case V4L2_PIX_FMT_SBGGR16:
            return BayerInfo{PixelFormat::BayerBGGR16, 16};
        default:
            return std::nullopt;
    }
}

// The device's controls that may carry ours, the preferred first.
std::vector<std::uint32_t> controlIds(Control control) {
    switch (control) {
        case Control::ExposureAuto:
            return {V4L2_CID_EXPOSURE_AUTO};
        case Control::ExposureTime:
            return {V4L2_CID_EXPOSURE_ABSOLUTE};
        case Control::ISO:
            // A true ISO control wins; the gain is tried when the device lacks the first or its
            // menu is empty.
            return {V4L2_CID_ISO_SENSITIVITY, V4L2_CID_GAIN};
        case Control::ExposureBias:
            return {V4L2_CID_AUTO_EXPOSURE_BIAS};
        case Control::WhiteBalanceAuto:
            return {V4L2_CID_AUTO_WHITE_BALANCE};
        case Control::WhiteBalanceTemperature:
            return {V4L2_CID_WHITE_BALANCE_TEMPERATURE};
        case Control::FocusAuto:
            return {V4L2_CID_FOCUS_AUTO};
        case Control::LensPosition:
            return {V4L2_CID_FOCUS_ABSOLUTE};
        case Control::FocusRange:
            return {V4L2_CID_AUTO_FOCUS_RANGE};
        case Control::Zoom:
            return {V4L2_CID_ZOOM_ABSOLUTE};
        case Control::Stabilization:
            return {V4L2_CID_IMAGE_STABILIZATION};
        case Control::Torch:
            return {V4L2_CID_FLASH_LED_MODE};
        case Control::PowerLineFrequency:
            return {V4L2_CID_POWER_LINE_FREQUENCY};
        // With no ids to try, probe leaves the control out, and set and get then answer that it is
        // unsupported.
        default:
            return {};
    }
}

// The auto focus range menu's item for a restriction (AutoFocusRangeRestriction's values).
std::int32_t focusRangeItem(int restriction, const std::vector<std::int32_t>& items) {
    auto has = [&](std::int32_t item) { return std::find(items.begin(), items.end(), item) != items.end(); };
    // Macro and infinity are returned even if the menu lacks them; set checks the result against
    // focusRanges_ before it writes. Without a restriction the automatic range is preferred and
    // the normal one is the fallback.
    if (restriction == 1) return V4L2_AUTO_FOCUS_RANGE_MACRO;
    if (restriction == 2) return V4L2_AUTO_FOCUS_RANGE_INFINITY;
    return has(V4L2_AUTO_FOCUS_RANGE_AUTO) ? V4L2_AUTO_FOCUS_RANGE_AUTO : V4L2_AUTO_FOCUS_RANGE_NORMAL;
}

std::uint8_t clampByte(int value) {
    return std::uint8_t(std::clamp(value, 0, 255));
}

// YUYV (4:2:2) to BGRA, BT.601 limited range.
void convertYUYV(const std::uint8_t* in, std::size_t inStride, PixelBuffer& out) {
    for (int y = 0; y < out.height(); ++y) {
        const std::uint8_t* row = in + std::size_t(y) * inStride;
        std::uint8_t* o = out.baseAddress() + std::size_t(y) * out.bytesPerRow();
        for (int x = 0; x < out.width(); ++x) {
            int luma = row[x * 2] - 16;
            // Two neighbouring pixels share one U and one V, so x is rounded down to even to find
            // them. For x = 3 the luma is byte 6, U is byte 5 and V is byte 7.
            int u = row[(x & ~1) * 2 + 1] - 128, v = row[(x & ~1) * 2 + 3] - 128;
            // Fixed point with 8 fractional bits; the 128 added below rounds to nearest. With
            // neutral chroma, luma 16 gives 0, and luma 235 gives (298 * 219 + 128) >> 8 = 255.
            // Strong colours leave the byte range, hence the clamp.
            int c = 298 * luma;
            o[x * 4 + 0] = clampByte((c + 516 * u + 128) >> 8);
            o[x * 4 + 1] = clampByte((c - 100 * u - 208 * v + 128) >> 8);
            o[x * 4 + 2] = clampByte((c + 409 * v + 128) >> 8);
            o[x * 4 + 3] = 255;
        }
    }
}

void convertRGB24(const std::uint8_t* in, std::size_t inStride, PixelBuffer& out, bool bgr) {
    for (int y = 0; y < out.height(); ++y) {
        const std::uint8_t* row = in + std::size_t(y) * inStride;
        std::uint8_t* o = out.baseAddress() + std::size_t(y) * out.bytesPerRow();
        for (int x = 0; x < out.width(); ++x) {
            const std::uint8_t* p = row + x * 3;
            // The output is BGRA, so the first and third bytes trade places unless the input
            // already has blue first.
            o[x * 4 + 0] = bgr ? p[0] : p[2];
            o[x * 4 + 1] = p[1];
            o[x * 4 + 2] = bgr ? p[2] : p[0];
            o[x * 4 + 3] = 255;
        }
    }
}

}  // namespace

// The mapped frame buffers of one configured stream, together with the format and size the device
// granted, which may differ from those asked for. It shares ownership of the V4L2Io so that
// unmapping can still go through it.
struct V4L2Driver::Buffers {
    std::shared_ptr<V4L2Io> io;
    std::vector<std::pair<void*, std::size_t>> mapped;
    std::uint32_t pixelFormat = 0;
    Dimensions size;
    std::size_t bytesPerLine = 0;
    // Unmapping here covers both teardown and a configure that fails halfway, when some buffers
    // are already mapped.
    ~Buffers() {
        for (auto& [address, length] : mapped) io->unmap(address, length);
    }
};

V4L2Driver::V4L2Driver(std::shared_ptr<V4L2Io> io, std::string path)
    : io_(std::move(io)), path_(std::move(path)) {}

V4L2Driver::~V4L2Driver() {
    // The thread must have ended and the buffers must be released before the descriptor they
    // depend on is closed.
    stopStreaming();
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) io_->close(fd_);
    fd_ = -1;
}

// Takes no lock, so it can be used with mutex_ held or not. It relies on the name and path staying
// as probe set them.
base::Error V4L2Driver::deviceError(ErrorCode code, const std::string& what) const {
    return base::Error{kErrorDomain, code,
                       "The camera \"" + description_.localizedName + "\" (" + path_ + ") " + what};
}

// Gives null for a node that is no usable camera, a working driver with its descriptor open, or,
// when the node exists but access is denied or it is busy, a driver that carries the reason in
// openError_ and fails with it when used. All the tables of controls and formats are filled here,
// before the driver is handed out, which is why later methods read them without mutex_.
std::shared_ptr<V4L2Driver> V4L2Driver::probe(std::shared_ptr<V4L2Io> io, const std::string& path,
                                              const std::string& manufacturer) {
    auto driver = std::shared_ptr<V4L2Driver>(new V4L2Driver(io, path));
    DriverDescription& d = driver->description_;
    d.uniqueID = path;
    d.localizedName = path;
    d.position = Position::Unspecified;
    int fd = io->open(path);
    if (fd < 0) {
        int error = errno;
        if (error == EACCES || error == EPERM) {
            // The node's path stands in for the name in this case, since the card name can be
            // asked only through an open descriptor.
            driver->openError_ = driver->deviceError(
                kErrorAccessDenied,
                "cannot be opened: permission denied. Add your user to the group that owns the device "
                "(usually \"video\") and log in again.");
            return driver;
        }
        if (error == EBUSY) {
            driver->openError_ =
                driver->deviceError(kErrorDeviceNotAvailable, "is in use by another program.");
            return driver;
        }
        return nullptr;
    }
    v4l2_capability capability{};
    if (io->ioctl(fd, VIDIOC_QUERYCAP, &capability) < 0) {
        io->close(fd);
        return nullptr;
    }
    // One piece of hardware may have several nodes. capabilities describes all of them together,
    // device_caps just this node, so a metadata node beside the camera's video node is turned down
    // here.
    std::uint32_t caps =
        (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
        io->close(fd);
        return nullptr;
    }
    driver->fd_ = fd;
    // The length is bounded by the field's size, so a name that fills the array without a
    // terminating zero is not read past its end.
    std::string card(reinterpret_cast<const char*>(capability.card),
                     strnlen(reinterpret_cast<const char*>(capability.card), sizeof capability.card));
    d.localizedName = card.empty() ? path : card;
    d.modelID = d.localizedName;
    d.manufacturer = manufacturer;
    // The first word of the name stands in for an unknown maker: "USB Camera" gives "USB". A name
    // without a space is taken whole.
    if (d.manufacturer.empty()) d.manufacturer = d.localizedName.substr(0, d.localizedName.find(' '));

    // Pixel formats and their sizes; a format that lists no size is left out.
    for (std::uint32_t index = 0;; ++index) {
        v4l2_fmtdesc format{};
        format.index = index;
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The device numbers its formats from 0 without gaps and fails past the last one, so the
        // first failure ends the list. The sizes below are listed the same way.
        if (io->ioctl(fd, VIDIOC_ENUM_FMT, &format) < 0) break;
        PixelFormatSizes entry{format.pixelformat, {}};
        for (std::uint32_t sizeIndex = 0;; ++sizeIndex) {
            v4l2_frmsizeenum size{};
            size.index = sizeIndex;
            size.pixel_format = format.pixelformat;
            if (io->ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                entry.sizes.push_back(
                    {std::int32_t(size.discrete.width), std::int32_t(size.discrete.height)});
            } else {
                // A stepwise or continuous answer describes a whole range in its first entry. The
                // largest size stands for it, and there are no further entries to ask for.
                entry.sizes.push_back(
                    {std::int32_t(size.stepwise.max_width), std::int32_t(size.stepwise.max_height)});
                break;
            }
        }
        if (!entry.sizes.empty()) driver->pixelFormats_.push_back(entry);
    }

    // Controls the device has.
    auto queryControl = [&](std::uint32_t id) -> std::optional<v4l2_queryctrl> {
        v4l2_queryctrl query{};
        query.id = id;
        // Drivers may list a control that is permanently disabled; it counts as absent.
        if (io->ioctl(fd, VIDIOC_QUERYCTRL, &query) < 0 || (query.flags & V4L2_CTRL_FLAG_DISABLED))
            return std::nullopt;
        return query;
    };
    // A menu's items: index and value (the value of an integer menu's item, else its index).
    auto menuItems = [&](const v4l2_queryctrl& query) {
        std::vector<std::pair<std::int32_t, std::int64_t>> items;
        // Menus may have gaps, so an item the device does not confirm is skipped rather than
        // ending the list. The cap of 256 bounds the number of queries if a device reports an
        // enormous maximum.
        for (std::int32_t index = std::max(query.minimum, 0); index <= query.maximum && index < 256; ++index) {
            v4l2_querymenu item{};
            item.id = query.id;
            item.index = std::uint32_t(index);
            if (io->ioctl(fd, VIDIOC_QUERYMENU, &item) == 0)
                items.push_back({index, query.type == V4L2_CTRL_TYPE_INTEGER_MENU ? item.value : index});
        }
        return items;
    };
    auto hasItem = [](const std::vector<std::pair<std::int32_t, std::int64_t>>& items, std::int32_t index) {
        return std::any_of(items.begin(), items.end(), [&](const auto& item) { return item.first == index; });
    };
    for (Control control :
         {Control::ExposureAuto, Control::ExposureTime, Control::ISO, Control::ExposureBias,
          Control::WhiteBalanceAuto, Control::WhiteBalanceTemperature, Control::FocusAuto, Control::LensPosition,
          Control::FocusRange, Control::Zoom, Control::Stabilization, Control::Torch,
          Control::PowerLineFrequency}) {
        std::optional<v4l2_queryctrl> found;
        for (std::uint32_t id : controlIds(control)) {
            found = queryControl(id);
            if (!found) continue;
            // An ISO menu or a bias menu without items is of no use.
            bool isMenu = found->type == V4L2_CTRL_TYPE_INTEGER_MENU;
            // Resetting found lets the loop go on to the next candidate, such as the gain after an
            // empty ISO menu. It also guarantees that an integer menu reaching the switch below
            // has at least one item, which the calls to front() and back() need.
            if (isMenu && menuItems(*found).empty()) found.reset();
            if (found) break;
        }
        if (!found) continue;
        const v4l2_queryctrl& query = *found;
        // The device's own limits, kept as they are by controls whose unit is the same on both
        // sides, such as the white balance temperature. Most cases below replace them.
        ControlRange range{double(query.minimum), double(query.maximum), double(query.step),
                           double(query.default_value)};
        switch (control) {
            case Control::ExposureAuto: {
                // Automatic exposure needs a manual mode to go back to, and an automatic one.
                auto items = menuItems(query);
                // Inside this switch, continue goes to the next control and skips the registration
                // after the switch, so the control is reported as absent.
                if (!hasItem(items, V4L2_EXPOSURE_MANUAL)) continue;
                if (hasItem(items, V4L2_EXPOSURE_APERTURE_PRIORITY))
                    driver->exposureAutoOn_ = V4L2_EXPOSURE_APERTURE_PRIORITY;
                else if (hasItem(items, V4L2_EXPOSURE_AUTO))
                    driver->exposureAutoOn_ = V4L2_EXPOSURE_AUTO;
                else
                    continue;
                // toDevice takes values from 0.5 up as automatic, so 1 and 2 have the same effect
                // here. The same holds for the automatic white balance and focus.
                range = {0, 2, 1, 1};
                break;
            }
            case Control::ExposureTime:
                // V4L2 counts absolute exposure time in units of 100 microseconds: a device range
                // of 1 to 5000 becomes 0.0001 to 0.5 seconds.
                range = {query.minimum / 10000.0, query.maximum / 10000.0, 0, query.default_value / 10000.0};
                break;
            case Control::ISO:
                if (query.id == V4L2_CID_ISO_SENSITIVITY) {
                    // ISO numbers as items; set by hand once the automatic ISO is off.
                    auto items = menuItems(query);
                    std::sort(items.begin(), items.end(),
                              [](const auto& a, const auto& b) { return a.second < b.second; });
                    // The type is tested first: another type of control may have no menu items,
                    // and then front() must not be reached. The items are sorted by value, so
                    // front() is also the lowest ISO.
                    if (query.type != V4L2_CTRL_TYPE_INTEGER_MENU || items.front().second <= 0) continue;
                    driver->levels_[control] = items;
                    range = {double(items.front().second), double(items.back().second), 0,
                             double(items.front().second)};
                    // Remembered so that set and captureStill can turn the automatic ISO off
                    // before writing a number. It is not offered as a control of its own.
                    if (auto automatic = queryControl(V4L2_CID_ISO_SENSITIVITY_AUTO)) {
                        driver->hasISOAuto_ = true;
                        driver->deviceRanges_[automatic->id] = {automatic->minimum, automatic->maximum};
                    }
                } else {
                    range = {kMinISO, kMaxISO, 0, kMinISO};
                }
                break;
            case Control::ExposureBias: {
                // Thousandths of an EV: the items of an integer menu, else the control's own range.
                if (query.type == V4L2_CTRL_TYPE_INTEGER_MENU) {
                    auto items = menuItems(query);
                    std::sort(items.begin(), items.end(),
                              [](const auto& a, const auto& b) { return a.second < b.second; });
                    driver->levels_[control] = items;
                    // Item values of -2000 to 2000 become a range of -2 to 2 EV. The item written
                    // later is found by value in levels_, so the menu's own numbering does not
                    // matter.
                    range = {items.front().second / 1000.0, items.back().second / 1000.0, 0, 0};
                } else {
                    range = {query.minimum / 1000.0, query.maximum / 1000.0, query.step / 1000.0,
                             query.default_value / 1000.0};
                }
                // A single possible bias leaves nothing to set, so the control is left out.
                if (range.maximum <= range.minimum) continue;
                break;
            }
            case Control::WhiteBalanceAuto:
            case Control::FocusAuto:
                range = {0, 2, 1, 1};
                break;
            case Control::LensPosition:
                // A lens position from 0 to 1 whatever the device's numbers are; toDevice and
                // fromDevice do the scaling.
                range = {0, 1, 0, 1};
                break;
            case Control::FocusRange: {
                // A restriction needs the macro or the infinity range, and one to go back to.
                auto items = menuItems(query);
                // Kept for set, which must know whether the macro or the infinity range exists
                // before it writes one. The list is cleared again below if the control is left
                // out.
                for (const auto& item : items) driver->focusRanges_.push_back(item.first);
                bool unrestricted = hasItem(items, V4L2_AUTO_FOCUS_RANGE_AUTO) ||
                                    hasItem(items, V4L2_AUTO_FOCUS_RANGE_NORMAL);
                if (!unrestricted || !(hasItem(items, V4L2_AUTO_FOCUS_RANGE_MACRO) ||
                                       hasItem(items, V4L2_AUTO_FOCUS_RANGE_INFINITY))) {
                    driver->focusRanges_.clear();
                    continue;
                }
                range = {0, 2, 1, 0};
                break;
            }
            case Control::Zoom: {
                // With a positive minimum, that minimum counts as factor 1, so 100 to 500 gives a
                // maximum of 5. Otherwise no ratio can be formed, and the device's range is spread
                // over factors 1 to 4.
                double maximum = query.minimum > 0 ? double(query.maximum) / query.minimum : 4.0;
                range = {1, std::max(1.0, maximum), 0, 1};
                break;
            }
            case Control::Stabilization:
                range = {0, 1, 1, 0};
                break;
            case Control::Torch: {
                // The flash LED: a torch where its mode has one, a flash where it strobes too.
                auto items = menuItems(query);
                // The flash is recorded before the torch is checked, because an LED may strobe
                // without having a torch mode. Such a device keeps its flash although the continue
                // below leaves the Torch control out.
                d.hasFlash = hasItem(items, V4L2_FLASH_LED_MODE_FLASH) && queryControl(V4L2_CID_FLASH_STROBE);
                driver->hasStrobe_ = d.hasFlash;
                if (!hasItem(items, V4L2_FLASH_LED_MODE_NONE) || !hasItem(items, V4L2_FLASH_LED_MODE_TORCH))
                    continue;
                if (auto intensity = queryControl(V4L2_CID_FLASH_TORCH_INTENSITY);
                    intensity && intensity->maximum > 0) {
                    // The intensity is optional. Without it the torch is simply on or off, and get
                    // reports an active torch as 1.
                    driver->torchIntensity_ = ControlRange{double(intensity->minimum), double(intensity->maximum),
                                                           double(intensity->step), 0};
                    driver->deviceRanges_[intensity->id] = {intensity->minimum, intensity->maximum};
                }
                d.hasTorch = true;
                range = {0, 1, 0, 0};
                break;
            }
            default:
                break;
        }
        // These three entries belong together: toDevice and fromDevice look up the id and then
        // call at() on its device range, and set needs both the id and the public range.
        driver->controlIds_[control] = query.id;
        driver->deviceRanges_[query.id] = {query.minimum, query.maximum};
        driver->ranges_[control] = range;
    }

    // The largest size is the still size; each size is a format.
    std::vector<Dimensions> sizes;
    for (const auto& entry : driver->pixelFormats_) {
        if (auto bayer = bayerInfo(entry.pixelFormat)) {
            // The first Bayer format listed becomes the one for RAW stills. Its sizes are kept out
            // of the stream's sizes unless the camera offers nothing else.
            if (!driver->bayerFormat_) driver->bayerFormat_ = entry.pixelFormat;
            continue;
        }
        for (const auto& size : entry.sizes)
            if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
    }
    if (sizes.empty() && !driver->pixelFormats_.empty()) sizes = driver->pixelFormats_.front().sizes;
    // Largest area first, computed in 64 bits. The loop below takes the still size from the front,
    // and the search for an HD stream depends on this order too.
    std::sort(sizes.begin(), sizes.end(), [](Dimensions a, Dimensions b) {
        return std::int64_t(a.width) * a.height > std::int64_t(b.width) * b.height;
    });
    for (const auto& size : sizes) {
        Format format;
        format.videoDimensions = size;
        format.highResolutionStillImageDimensions = sizes.front();
        // Durations and ISO limits come from the tables filled above, so a camera without these
        // controls leaves the fields at their defaults.
        if (auto found = driver->ranges_.find(Control::ExposureTime); found != driver->ranges_.end()) {
            format.minExposureDuration = Time::fromSeconds(found->second.minimum);
            format.maxExposureDuration = Time::fromSeconds(found->second.maximum);
        }
        if (auto found = driver->ranges_.find(Control::ISO); found != driver->ranges_.end()) {
            format.minISO = float(found->second.minimum);
            format.maxISO = float(found->second.maximum);
        }
        format.videoStabilizationSupported = driver->ranges_.count(Control::Stabilization) > 0;
        if (auto found = driver->ranges_.find(Control::Zoom); found != driver->ranges_.end())
            format.videoMaxZoomFactor = found->second.maximum;
        // bayerFormat_ is set only after bayerInfo recognised it, so the lookup has a value here.
        if (driver->bayerFormat_) format.rawPixelFormat = bayerInfo(*driver->bayerFormat_)->format;
        d.formats.push_back(format);
    }
    // Prefer an HD stream to start with, as the session presets do.
    auto hd = std::find_if(d.formats.begin(), d.formats.end(), [](const Format& format) {
        return std::int64_t(format.videoDimensions.width) * format.videoDimensions.height <= 1920ll * 1080;
    });
    // Moves one format to the front and keeps the order of the others: 3840x2160, 1920x1080,
    // 1280x720 becomes 1920x1080, 3840x2160, 1280x720. If every size is larger than HD, the
    // largest stays first.
    if (hd != d.formats.end() && hd != d.formats.begin()) std::rotate(d.formats.begin(), hd, hd + 1);
    // Mains flicker: let the camera find it where it can.
    if (driver->controlIds_.count(Control::PowerLineFrequency)) {
        v4l2_control flicker{V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CID_POWER_LINE_FREQUENCY_AUTO};
        // Older menus end before the automatic item, so it is written only if the control's
        // maximum reaches it. A refusal is ignored, as the camera works without it.
        if (flicker.value <= driver->deviceRanges_[V4L2_CID_POWER_LINE_FREQUENCY].second)
            io->ioctl(fd, VIDIOC_S_CTRL, &flicker);
    }
    return driver;
}

base::Result<void> V4L2Driver::open() {
    // A refusal met by probe stays with this driver object; another probe is needed once access
    // has been granted.
    if (openError_) return *openError_;
    std::lock_guard lock(mutex_);
    // After a successful probe the descriptor is still open and is used again.
    if (fd_ < 0) {
        fd_ = io_->open(path_);
        if (fd_ < 0) {
            int error = errno;
            if (error == EACCES || error == EPERM)
                return deviceError(kErrorAccessDenied, "cannot be opened: permission denied.");
            if (error == EBUSY) return deviceError(kErrorDeviceNotAvailable, "is in use by another program.");
            return deviceError(kErrorDeviceDisconnected, "is no longer connected.");
        }
    }
    // Another program streaming from the camera makes it busy.
    if (!streaming_) {
        // Asking for a buffer is the test: a device whose buffers belong to another program
        // answers EBUSY. It is skipped while this driver streams, since a new request would
        // disturb its own buffers.
        v4l2_requestbuffers request{};
        request.count = 1;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (io_->ioctl(fd_, VIDIOC_REQBUFS, &request) < 0) {
            int error = errno;
            if (error == EBUSY) return deviceError(kErrorDeviceNotAvailable, "is in use by another program.");
            if (isGone(error)) return deviceError(kErrorDeviceDisconnected, "is no longer connected.");
        }
        // Asking for zero buffers gives back the one from the test, so that the camera is not held
        // and configure can set a format.
        request.count = 0;
        io_->ioctl(fd_, VIDIOC_REQBUFS, &request);
    }
    return {};
}

void V4L2Driver::close() {
    // The descriptor stays open until the driver is destroyed, so controls can still be read and
    // written and a later open has less to do.
    stopStreaming();
}

std::optional<ControlRange> V4L2Driver::range(Control control) const {
    auto found = ranges_.find(control);
    if (found == ranges_.end()) return std::nullopt;
    return found->second;
}

namespace {

// The item whose value is nearest.
std::int32_t nearestItem(const std::vector<std::pair<std::int32_t, std::int64_t>>& items, double value) {
    // The list must not be empty, which probe ensures for menus in levels_. On a tie the earlier
    // item wins: with 100, 200, 400 and 800, a wish for 300 gives 200.
    auto best = std::min_element(items.begin(), items.end(), [&](const auto& a, const auto& b) {
        return std::fabs(double(a.second) - value) < std::fabs(double(b.second) - value);
    });
    return best->first;
}

}  // namespace

// Turns a value in public units into the device's number. The control must be in controlIds_,
// because the iterator is used unchecked; callers establish that first. fromDevice has the same
// condition and reverses each scale.
std::int32_t V4L2Driver::toDevice(Control control, double value) const {
    auto id = controlIds_.find(control);
    auto [minimum, maximum] = deviceRanges_.at(id->second);
    std::int32_t deviceValue = 0;
    // A menu control is written by item index, so the nearest item is returned at once. The limits
    // used for clamping below concern plain numeric values.
    if (auto levels = levels_.find(control); levels != levels_.end()) {
        double wanted = control == Control::ExposureBias ? value * 1000 : value;
        return nearestItem(levels->second, wanted);
    }
    switch (control) {
        case Control::ExposureAuto:
            deviceValue = value >= 0.5 ? exposureAutoOn_ : V4L2_EXPOSURE_MANUAL;
            break;
        case Control::ExposureTime:
            // 1/60 s becomes 166.67 and is rounded to 167, which reads back as 0.0167 s.
            deviceValue = std::int32_t(std::lround(value * 10000));
            break;
        case Control::ISO:
            // For a gain of 0 to 255, ISO 400 lies 300/1500 = 0.2 of the way up and becomes 51;
            // fromDevice turns 51 back into 400.
            deviceValue = std::int32_t(
                std::lround(minimum + (value - kMinISO) / (kMaxISO - kMinISO) * (maximum - minimum)));
            break;
        case Control::ExposureBias:
            deviceValue = std::int32_t(std::lround(value * 1000));
            break;
        case Control::WhiteBalanceAuto:
        case Control::FocusAuto:
        case Control::Stabilization:
            deviceValue = value >= 0.5 ? 1 : 0;
            break;
        case Control::LensPosition:
            // The two scales run in opposite directions: 0 is the device's maximum and 1 its
            // minimum. With 0 to 250, a position of 0.2 becomes 200, and fromDevice gives (250 -
            // 200) / 250 = 0.2.
            deviceValue = std::int32_t(std::lround(maximum - value * (maximum - minimum)));
            break;
        case Control::FocusRange:
            deviceValue = focusRangeItem(int(std::lround(value)), focusRanges_);
            break;
        case Control::Zoom:
            // With a minimum of 100, factor 2.5 becomes 250. With a range of 0 to 60, factor 2
            // lies a third of the way from 1 to 4 and becomes 20. The test on minimum must match
            // the one in probe and in fromDevice.
            deviceValue = minimum > 0
                              ? std::int32_t(std::lround(value * minimum))
                              : std::int32_t(std::lround(minimum + (value - 1) / 3.0 * (maximum - minimum)));
            break;
        case Control::Torch:
            deviceValue = value > 0 ? V4L2_FLASH_LED_MODE_TORCH : V4L2_FLASH_LED_MODE_NONE;
            break;
        default:
            deviceValue = std::int32_t(std::lround(value));
            break;
    }
    // Rounding can step just past a limit, and the device's range is the one that counts here.
    return std::clamp(deviceValue, minimum, maximum);
}

double V4L2Driver::fromDevice(Control control, std::int32_t deviceValue) const {
    auto id = controlIds_.find(control);
    auto [minimum, maximum] = deviceRanges_.at(id->second);
    double v = deviceValue;
    if (auto levels = levels_.find(control); levels != levels_.end()) {
        for (const auto& [index, value] : levels->second)
            if (index == deviceValue) return control == Control::ExposureBias ? value / 1000.0 : double(value);
        // The device may report an item that was not in the menu when it was probed; the control's
        // default stands in for it.
        return ranges_.at(control).defaultValue;
    }
    switch (control) {
        case Control::ExposureAuto:
            return deviceValue == V4L2_EXPOSURE_MANUAL ? 0.0 : 1.0;
        case Control::ExposureTime:
            return v / 10000.0;
        case Control::ISO:
            // A device range of zero width would divide by zero, so the lowest ISO is reported.
            // The lens position and the zoom have guards of their own for the same case.
            return maximum > minimum ? kMinISO + (v - minimum) / (maximum - minimum) * (kMaxISO - kMinISO)
                                     : kMinISO;
        case Control::ExposureBias:
            return v / 1000.0;
        case Control::WhiteBalanceAuto:
        case Control::FocusAuto:
        case Control::Stabilization:
            return v != 0 ? 1.0 : 0.0;
        case Control::LensPosition:
            return maximum > minimum ? (maximum - v) / (maximum - minimum) : 1.0;
        case Control::FocusRange:
            return deviceValue == V4L2_AUTO_FOCUS_RANGE_MACRO      ? 1.0
                   : deviceValue == V4L2_AUTO_FOCUS_RANGE_INFINITY ? 2.0
                                                                   : 0.0;
        case Control::Zoom:
            return minimum > 0 ? v / minimum : 1 + (v - minimum) / std::max(1, maximum - minimum) * 3.0;
        default:
            return v;
    }
}

// Takes the descriptor as an argument and does not lock, so set can call it without mutex_ and
// captureStill while holding it.
base::Result<void> V4L2Driver::write(int fd, std::uint32_t id, std::int32_t value) {
    v4l2_control request{id, value};
    if (io_->ioctl(fd, VIDIOC_S_CTRL, &request) == 0) return {};
    int error = errno;
    if (isGone(error)) return deviceError(kErrorDeviceDisconnected, "is no longer connected.");
    return deviceError(kErrorOperationFailed, std::string("refused the setting: ") + std::strerror(error));
}

base::Result<double> V4L2Driver::set(Control control, double value) {
    auto limits = range(control);
    auto id = controlIds_.find(control);
    if (!limits || id == controlIds_.end()) return deviceError(kErrorUnsupported, "has no such control.");
    // Requests outside the range are brought to its nearest end rather than refused.
    value = std::clamp(value, limits->minimum, limits->maximum);
    std::int32_t deviceValue = toDevice(control, value);
    if (control == Control::FocusRange &&
        std::find(focusRanges_.begin(), focusRanges_.end(), deviceValue) == focusRanges_.end())
        return deviceError(kErrorUnsupported, "cannot restrict its focus so.");
    int fd;
    {
        // The lock covers just the copying of the descriptor; the control calls run without it, so
        // a slow device does not hold up other users of mutex_.
        std::lock_guard lock(mutex_);
        fd = fd_;
    }
    // Controls that ride on another: the ISO and exposure's automatic modes, the torch's intensity.
    base::Result<void> before;
    // The automatic ISO must be off first, or the device may refuse or override the number. If
    // turning it off fails, the setting is abandoned with that error.
    if (control == Control::ISO && hasISOAuto_)
        before = write(fd, V4L2_CID_ISO_SENSITIVITY_AUTO, V4L2_ISO_SENSITIVITY_MANUAL);
    if (control == Control::Torch && value > 0 && torchIntensity_) {
        // The intensity is written before the LED is switched on, so it starts at the wanted
        // level. With a maximum of 200, 0.5 gives 100, while 0.001 rounds to 0 and is raised to at
        // least 1, as a value above 0 means the torch is on.
        long level = std::clamp(std::lround(value * torchIntensity_->maximum),
                                std::max(1L, long(torchIntensity_->minimum)), long(torchIntensity_->maximum));
        before = write(fd, V4L2_CID_FLASH_TORCH_INTENSITY, std::int32_t(level));
    }
    if (!before.ok()) return before.error();
    if (auto written = write(fd, id->second, deviceValue); !written.ok()) return written.error();
    // Automatic exposure takes the ISO with it. A failure is ignored because the exposure mode
    // itself has been set. Going to manual exposure leaves the ISO mode alone.
    if (control == Control::ExposureAuto && hasISOAuto_ && deviceValue != V4L2_EXPOSURE_MANUAL)
        (void)write(fd, V4L2_CID_ISO_SENSITIVITY_AUTO, V4L2_ISO_SENSITIVITY_AUTO);
    // Reading back tells the caller what the device really holds after rounding, clamping or
    // picking a menu item.
    return get(control);
}

base::Result<double> V4L2Driver::get(Control control) {
    auto id = controlIds_.find(control);
    if (id == controlIds_.end()) return deviceError(kErrorUnsupported, "has no such control.");
    int fd;
    {
        std::lock_guard lock(mutex_);
        fd = fd_;
    }
    v4l2_control request{id->second, 0};
    if (io_->ioctl(fd, VIDIOC_G_CTRL, &request) < 0) {
        int error = errno;
        if (isGone(error)) return deviceError(kErrorDeviceDisconnected, "is no longer connected.");
        return deviceError(kErrorOperationFailed,
                           std::string("cannot tell the setting: ") + std::strerror(error));
    }
    if (control == Control::Torch) {
        // The torch's level: its intensity over the most it gives, while the LED is a torch.
        if (request.value != V4L2_FLASH_LED_MODE_TORCH) return 0.0;
        // A torch without an intensity, or one whose intensity cannot be read, is on at full level
        // as far as can be told.
        if (!torchIntensity_) return 1.0;
        v4l2_control intensity{V4L2_CID_FLASH_TORCH_INTENSITY, 0};
        if (io_->ioctl(fd, VIDIOC_G_CTRL, &intensity) < 0) return 1.0;
        return std::clamp(intensity.value / torchIntensity_->maximum, 0.0, 1.0);
    }
    return fromDevice(control, request.value);
}

base::Result<void> V4L2Driver::configure(std::uint32_t pixelFormat, Dimensions size) {
    // Called with mutex_ held and no buffers.
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = std::uint32_t(size.width);
    format.fmt.pix.height = std::uint32_t(size.height);
    format.fmt.pix.pixelformat = pixelFormat;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    auto failure = [&](const char* what) -> base::Error {
        int error = errno;
        if (isGone(error)) return deviceError(kErrorDeviceDisconnected, "is no longer connected.");
        if (error == EBUSY) return deviceError(kErrorDeviceNotAvailable, "is in use by another program.");
        return deviceError(kErrorOperationFailed, std::string(what) + ": " + std::strerror(error));
    };
    // The device may change the size and pixel format in this structure to what it can do, so the
    // fields below are copied from it after the call. A device generally refuses a new format
    // while buffers exist, hence the need for teardown beforehand.
    if (io_->ioctl(fd_, VIDIOC_S_FMT, &format) < 0) return failure("cannot take the format");
    auto buffers = std::make_unique<Buffers>();
    buffers->io = io_;
    buffers->pixelFormat = format.fmt.pix.pixelformat;
    buffers->size = {std::int32_t(format.fmt.pix.width), std::int32_t(format.fmt.pix.height)};
    buffers->bytesPerLine = format.fmt.pix.bytesperline;
    v4l2_requestbuffers request{};
    // From here the order is fixed: request the buffers, map and queue each one, then start the
    // stream.
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (io_->ioctl(fd_, VIDIOC_REQBUFS, &request) < 0 || request.count == 0) return failure("cannot stream");
    for (std::uint32_t index = 0; index < request.count; ++index) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        if (io_->ioctl(fd_, VIDIOC_QUERYBUF, &buffer) < 0) return failure("cannot stream");
        void* address = io_->map(fd_, buffer.length, buffer.m.offset);
        if (!address) return failure("cannot map its buffers");
        // Recorded right after mapping, so that a failure in a later step unmaps it when buffers
        // goes out of scope.
        buffers->mapped.push_back({address, buffer.length});
        // The device can fill only buffers that are queued, so each one is handed over before
        // streaming starts.
        if (io_->ioctl(fd_, VIDIOC_QBUF, &buffer) < 0) return failure("cannot stream");
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (io_->ioctl(fd_, VIDIOC_STREAMON, &type) < 0) return failure("cannot start streaming");
    // buffers_ is set only after full success; a non-null buffers_ therefore means that the device
    // is streaming.
    buffers_ = std::move(buffers);
    return {};
}

void V4L2Driver::teardown() {
    // Called with mutex_ held.
    if (!buffers_) return;
    // The order matters: stop the device, unmap the buffers, then release them with a count of 0,
    // since drivers may refuse the release while mappings remain. Without the release the next
    // change of format could fail as busy.
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    io_->ioctl(fd_, VIDIOC_STREAMOFF, &type);
    buffers_.reset();
    v4l2_requestbuffers request{};
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    io_->ioctl(fd_, VIDIOC_REQBUFS, &request);
}

base::Result<std::shared_ptr<PixelBuffer>> V4L2Driver::grab(PixelFormat output, int timeoutMilliseconds,
                                                            bool keep) {
    // Called by the one thread that uses the buffers (the stream thread, or a still with it stopped).
    int ready = io_->waitForFrame(fd_, timeoutMilliseconds);
    if (ready == 0) return deviceError(kErrorOperationFailed, "gave no picture in time.");
    if (ready < 0) {
        // errno is saved before building the message, as the calls made there could overwrite it.
        int error = errno;
        return isGone(error) ? deviceError(kErrorDeviceDisconnected, "was disconnected.")
                             : deviceError(kErrorOperationFailed, std::strerror(error));
    }
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (io_->ioctl(fd_, VIDIOC_DQBUF, &buffer) < 0) {
        int error = errno;
        // The wait can end without a frame to take. A null picture without an error lets the
        // stream loop simply try again.
        if (error == EAGAIN) return std::shared_ptr<PixelBuffer>();
        return isGone(error) ? deviceError(kErrorDeviceDisconnected, "was disconnected.")
                             : deviceError(kErrorOperationFailed, std::strerror(error));
    }
    // Frames are stamped on the host clock: the driver's own stamp when it is taken on the monotonic
    // clock (time since boot), else the time the frame was dequeued.
    const bool monotonic =
        (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC &&
        (buffer.timestamp.tv_sec != 0 || buffer.timestamp.tv_usec != 0);
    // streamLoop reads this field right after grab returns, on the same thread. A stamp of zero
    // counts as no stamp.
    lastTimestamp_ = monotonic ? double(buffer.timestamp.tv_sec) + double(buffer.timestamp.tv_usec) / 1e6
                               : hostTime().seconds();
    // Frames to be thrown away go straight back to the device without the cost of a conversion.
    if (!keep) {
        io_->ioctl(fd_, VIDIOC_QBUF, &buffer);
        return std::shared_ptr<PixelBuffer>();
    }
    const Buffers& buffers = *buffers_;
    const auto* data = static_cast<const std::uint8_t*>(buffers.mapped.at(buffer.index).first);
    Dimensions size = buffers.size;
    std::shared_ptr<PixelBuffer> out;
    if (output == PixelFormat::BGRA32) {
        // Stream frames come from the pool; a still of another size gets its own buffer.
        out = pool_ && pool_->width() == size.width && pool_->height() == size.height
                  ? pool_->take()
                  : PixelBuffer::create(size.width, size.height, output);
    } else {
        out = PixelBuffer::create(size.width, size.height, output);
    }
    std::size_t stride = buffers.bytesPerLine;
    std::size_t needed = 0;
    if (out) {
        switch (buffers.pixelFormat) {
            case V4L2_PIX_FMT_YUYV:
                // A device may leave the bytes per line at 0 or below the row's real length, so
                // the stride is at least that length: 1280 bytes for 640 pixels of YUYV.
                stride = std::max<std::size_t>(stride, std::size_t(size.width) * 2);
                needed = stride * std::size_t(size.height);
                // A short frame is not converted, because its last rows would be leftovers in the
                // buffer. The check after the switch turns it into an error.
                if (buffer.bytesused >= needed) convertYUYV(data, stride, *out);
                break;
            case V4L2_PIX_FMT_RGB24:
            case V4L2_PIX_FMT_BGR24:
                stride = std::max<std::size_t>(stride, std::size_t(size.width) * 3);
                needed = stride * std::size_t(size.height);
                if (buffer.bytesused >= needed)
                    convertRGB24(data, stride, *out, buffers.pixelFormat == V4L2_PIX_FMT_BGR24);
                break;
            default:
                if (auto bayer = bayerInfo(buffers.pixelFormat); bayer && isBayer(output)) {
                    int bytes = bayer->bits > 8 ? 2 : 1;
                    stride = std::max<std::size_t>(stride, std::size_t(size.width) * bytes);
                    needed = stride * std::size_t(size.height);
                    // captureStill derives the white level from this number, since the samples are
                    // stored unscaled. Samples of more than 8 bits arrive as two bytes, the low
                    // one first: 0x34, 0x12 gives 0x1234.
                    out->setBitsPerSample(bayer->bits);
                    if (buffer.bytesused >= needed)
                        for (int y = 0; y < size.height; ++y) {
                            auto* o = reinterpret_cast<std::uint16_t*>(out->baseAddress() +
                                                                       std::size_t(y) * out->bytesPerRow());
                            const std::uint8_t* row = data + std::size_t(y) * stride;
                            for (int x = 0; x < size.width; ++x)
                                o[x] =
                                    bytes == 2 ? std::uint16_t(row[x * 2] | (row[x * 2 + 1] << 8)) : row[x];
                        }
                } else {
                    // The largest possible size makes the check below fail whatever the frame
                    // holds, so an unknown format ends as an error.
                    needed = std::size_t(-1);
                }
        }
    }
    // The buffer goes back to the device before any error is returned; otherwise each bad picture
    // would leave the device one buffer fewer until it had none to fill.
    io_->ioctl(fd_, VIDIOC_QBUF, &buffer);
    if (out && buffer.bytesused < needed)
        return deviceError(kErrorOperationFailed, "gave a picture in a form that cannot be read.");
    return out;  // null: every pooled buffer is still in use, the frame is dropped
}

base::Result<void> V4L2Driver::startStreaming(const Format& format, FrameHandler frames, AudioHandler,
                                              EventHandler events) {
    if (openError_) return *openError_;
    std::lock_guard lock(mutex_);
    // A second start changes nothing: the running stream keeps its size and its handlers.
    if (streaming_) return {};
    if (fd_ < 0) return deviceError(kErrorDeviceDisconnected, "is not open.");
    // Kept for captureStill, which brings the stream back at this size. Without a size in the
    // format, the preferred format or 640x480 is used.
    streamSize_ = format.videoDimensions.width > 0 ? format.videoDimensions
                  : description_.formats.empty()   ? Dimensions{640, 480}
                                                   : description_.formats.front().videoDimensions;
    // libv4l2 can convert a camera's native formats to RGB24, so one request serves cameras of
    // many kinds.
    if (auto configured = configure(V4L2_PIX_FMT_RGB24, streamSize_); !configured.ok()) {
        teardown();
        return configured;
    }
    // Sized by what the device granted, so it must come after configure. The handlers are stored
    // before the thread starts, so the loop finds them at its first frame.
    pool_ = PixelBufferPool::create(buffers_->size.width, buffers_->size.height, PixelFormat::BGRA32, 8);
    frames_ = std::move(frames);
    events_ = std::move(events);
    streaming_ = true;
    startThread();
    return {};
}

void V4L2Driver::startThread() {
    // Cleared before the thread exists; otherwise a flag left from the last stop would end the new
    // loop at once.
    stopRequested_ = false;
    thread_ = std::thread([this] { streamLoop(); });
}

void V4L2Driver::stopThread() {
    // Called without mutex_.
    stopRequested_ = true;
    // The thread object is moved out under the lock, so that of two callers at once only one gets
    // something to join. The join itself happens without mutex_, because the loop takes that lock
    // for each frame and would wait forever for a joiner holding it.
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        thread = std::move(thread_);
    }
    if (thread.joinable()) {
        // A handler may stop the stream from within the stream thread, and a thread cannot join
        // itself.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
}

void V4L2Driver::stopStreaming() {
    // The thread has to be gone before teardown unmaps the buffers, because grab reads them
    // without holding mutex_.
    stopThread();
    std::lock_guard lock(mutex_);
    teardown();
    streaming_ = false;
    frames_ = nullptr;
    events_ = nullptr;
}

void V4L2Driver::pollAutomaticControls(std::vector<DriverEvent>& events) {
    // What the camera's own automatic controls chose, and whether they are still moving.
    struct Watched {
        Control mode, value;
        DriverEvent::Kind adjusting;
    };
    const Watched watched[] = {
        {Control::ExposureAuto, Control::ExposureTime, DriverEvent::Kind::AdjustingExposure},
        {Control::ExposureAuto, Control::ISO, DriverEvent::Kind::AdjustingExposure},
        {Control::WhiteBalanceAuto, Control::WhiteBalanceTemperature,
         DriverEvent::Kind::AdjustingWhiteBalance},
        {Control::FocusAuto, Control::LensPosition, DriverEvent::Kind::AdjustingFocus}};
    for (const auto& entry : watched) {
        if (!controlIds_.count(entry.mode) || !controlIds_.count(entry.value)) continue;
        auto mode = get(entry.mode);
        // In manual mode the value changes only by request, so there is nothing to watch.
        if (!mode.ok() || *mode < 0.5) continue;
        auto value = get(entry.value);
        if (!value.ok()) continue;
        auto previous = polled_.find(entry.value);
        // Compared before the stored value is overwritten. The setting counts as adjusting if it
        // differs from the previous poll, and as settled once two polls agree; the first poll has
        // nothing to compare with and counts as settled.
        bool moved = previous != polled_.end() && previous->second != *value;
        polled_[entry.value] = *value;
        // The first reading is reported too, so the listener learns the starting value.
        if (previous == polled_.end() || moved) {
            DriverEvent changed;
            changed.control = entry.value;
            changed.value = *value;
            events.push_back(changed);
        }
        DriverEvent adjusting;
        adjusting.kind = entry.adjusting;
        adjusting.active = moved;
        events.push_back(adjusting);
    }
}

void V4L2Driver::streamLoop() {
    while (!stopRequested_) {
        // The wait is short so that a stop request is noticed within about 200 ms even if the
        // camera gives nothing.
        auto frame = grab(PixelFormat::BGRA32, 200);
        FrameHandler frames;
        EventHandler events;
        std::int64_t index;
        {
            // The handlers are copied under the lock and called after it is released, so they may
            // call methods that take mutex_.
            std::lock_guard lock(mutex_);
            frames = frames_;
            events = events_;
            index = frameIndex_++;
        }
        if (!frame.ok()) {
            // A timeout is told from other failures by the words "in time" in grab's message,
            // since both have the same code. Changing that wording in grab would make each timeout
            // end the stream.
            if (frame.error().code == kErrorOperationFailed &&
                frame.error().localizedDescription.find("in time") != std::string::npos)
                continue;  // no frame yet
            DriverEvent event;
            event.kind = frame.error().code == kErrorDeviceDisconnected ? DriverEvent::Kind::Disconnected
                                                                        : DriverEvent::Kind::Failed;
            event.error = frame.error();
            base::logf("Capture: %s", frame.error().localizedDescription.c_str());
            if (events) events(event);
            return;
        }
        // The frame was dropped, or there was none to take yet; neither is a failure.
        if (!*frame) continue;
        // Reading controls costs several device calls, so it is done on every fifteenth index,
        // about twice a second at 30 frames per second. The index also counts passes that gave no
        // frame.
        if (index % 15 == 0 && events) {
            std::vector<DriverEvent> changes;
            pollAutomaticControls(changes);
            for (const auto& change : changes) events(change);
        }
        // The timescale of 1000000 keeps the stamp to the microsecond, the resolution of the
        // device's own stamp.
        Time time = Time::fromSeconds(lastTimestamp_, 1000000);
        if (frames) frames(std::move(*frame), time);
    }
}

base::Result<StillFrame> V4L2Driver::captureStill(const StillRequest& request) {
    if (openError_) return *openError_;
    // The stream pauses while the still is taken at its own size.
    bool wasStreaming;
    {
        std::lock_guard lock(mutex_);
        wasStreaming = streaming_;
    }
    // stopThread rather than stopStreaming, because the handlers must survive for the restart. It
    // comes before the lock, as the thread needs mutex_ to finish its pass.
    if (wasStreaming) stopThread();
    std::lock_guard lock(mutex_);
    // The stream's buffers must be gone before the device will accept the still's size.
    teardown();
    if (fd_ < 0) return deviceError(kErrorDeviceDisconnected, "is not open.");
    Dimensions size = request.dimensions.width > 0 ? request.dimensions
                      : description_.formats.empty()
                          ? Dimensions{640, 480}
                          : description_.formats.front().highResolutionStillImageDimensions;
    // A still of another exposure: manual exposure for the shot, put back afterwards.
    auto readControl = [&](Control control) -> std::optional<double> {
        // These two helpers work in the device's own numbers and use fd_ directly, because get and
        // set would lock mutex_, which is already held here. A control that is missing or
        // unreadable gives no value.
        auto id = controlIds_.find(control);
        if (id == controlIds_.end()) return std::nullopt;
        v4l2_control value{id->second, 0};
        if (io_->ioctl(fd_, VIDIOC_G_CTRL, &value) < 0) return std::nullopt;
        return double(value.value);
    };
    auto writeControl = [&](Control control, double deviceValue) {
        auto id = controlIds_.find(control);
        if (id == controlIds_.end()) return;
        v4l2_control value{id->second, std::int32_t(std::lround(deviceValue))};
        io_->ioctl(fd_, VIDIOC_S_CTRL, &value);
    };
    // Raw device numbers, so that putting them back at the end involves no rounding.
    std::optional<double> savedAuto = readControl(Control::ExposureAuto),
                          savedTime = readControl(Control::ExposureTime),
                          savedGain = readControl(Control::ISO);
    std::optional<std::int32_t> savedISOAuto;
    if (hasISOAuto_) {
        v4l2_control automatic{V4L2_CID_ISO_SENSITIVITY_AUTO, 0};
        if (io_->ioctl(fd_, VIDIOC_G_CTRL, &automatic) == 0) savedISOAuto = automatic.value;
    }
    // Without a readable exposure time and a mode to switch, the requested exposure is left aside
    // and the shot is taken as the camera stands. A bias of 0 asks for no change by itself.
    bool changeExposure =
        (request.exposureTime || request.iso || (request.exposureBias && *request.exposureBias != 0)) &&
        savedTime && controlIds_.count(Control::ExposureAuto);
    StillFrame still;
    still.exposureTime = savedTime ? *savedTime / 10000.0 : 0;
    still.exposureBias = request.exposureBias.value_or(0);
    // A shot of the automatic exposure is taken at the bias it aims at.
    if (!changeExposure && savedAuto && int(*savedAuto) != int(V4L2_EXPOSURE_MANUAL))
        if (auto bias = readControl(Control::ExposureBias))
            still.exposureBias = fromDevice(Control::ExposureBias, std::int32_t(*bias));
    if (changeExposure) {
        // The manual mode comes first, because cameras commonly refuse an exposure time while they
        // choose it themselves.
        writeControl(Control::ExposureAuto, V4L2_EXPOSURE_MANUAL);
        double time = request.exposureTime ? *request.exposureTime : *savedTime / 10000.0;
        // The bias is applied through time, doubling it for each EV: 0.01 s with a bias of 1
        // becomes 0.02 s, written as 200. The clamped result is what the still reports.
        if (request.exposureBias) time *= std::pow(2.0, *request.exposureBias);
        auto limits = ranges_.find(Control::ExposureTime)->second;
        time = std::clamp(time, limits.minimum, limits.maximum);
        writeControl(Control::ExposureTime, time * 10000);
        still.exposureTime = time;
        if (request.iso && savedGain) {
            const ControlRange& iso = ranges_.at(Control::ISO);
            if (hasISOAuto_) (void)write(fd_, V4L2_CID_ISO_SENSITIVITY_AUTO, V4L2_ISO_SENSITIVITY_MANUAL);
            writeControl(Control::ISO, toDevice(Control::ISO, std::clamp(*request.iso, iso.minimum, iso.maximum)));
        }
    }
    base::Result<std::shared_ptr<PixelBuffer>> processed =
        deviceError(kErrorOperationFailed, "gave no picture.");
    if (auto configured = configure(V4L2_PIX_FMT_RGB24, size); configured.ok()) {
        // The first frames after a change of format or exposure are often stale.
        for (int skip = 0; skip < 2; ++skip)
            (void)grab(PixelFormat::BGRA32, kFrameTimeoutMilliseconds, false);
        // The flash LED strobes for this frame and goes back to what it was (off, or the torch).
        std::optional<std::int32_t> ledMode;
        if (request.flash && hasStrobe_) {
            v4l2_control mode{V4L2_CID_FLASH_LED_MODE, 0};
            if (io_->ioctl(fd_, VIDIOC_G_CTRL, &mode) == 0) ledMode = mode.value;
            // If the LED refuses the flash mode, the strobe is not triggered, and flashFired says
            // truthfully whether both steps were accepted.
            still.flashFired = write(fd_, V4L2_CID_FLASH_LED_MODE, V4L2_FLASH_LED_MODE_FLASH).ok() &&
                               write(fd_, V4L2_CID_FLASH_STROBE, 1).ok();
        }
        processed = grab(PixelFormat::BGRA32, kFrameTimeoutMilliseconds);
        // Written back whether or not the picture succeeded, provided the earlier mode could be
        // read.
        if (ledMode) (void)write(fd_, V4L2_CID_FLASH_LED_MODE, *ledMode);
    } else {
        processed = configured.error();
    }
    // Frees the device for the RAW format or the returning stream. It does nothing if configure
    // failed.
    teardown();
    std::optional<RawMosaic> raw;
    if (processed.ok() && *processed && request.raw && bayerFormat_) {
        // The RAW picture is a second frame, taken after the processed one in another pixel format
        // but under the same exposure, which is not put back until later.
        if (configure(*bayerFormat_, size).ok()) {
            auto mosaic = grab(bayerInfo(*bayerFormat_)->format, kFrameTimeoutMilliseconds);
            if (mosaic.ok() && *mosaic) {
                RawMosaic out;
                out.buffer = *mosaic;
                out.blackLevel = 0;
                // The highest number the sample bits can hold: 1023 for 10 bits, 65535 for 16.
                out.whiteLevel = (1 << (*mosaic)->bitsPerSample()) - 1;
                out.colorMatrix = {3.2404542f, -1.5371385f, -0.4985314f, -0.9692660f, 1.8760108f,
                                   0.0415560f, 0.0556434f,  -0.2040259f, 1.0572252f};
                // The temperature needs no conversion, as its device value is used unscaled. 5000
                // serves a camera that has no such control or does not answer.
                double kelvin = readControl(Control::WhiteBalanceTemperature).value_or(5000);
                WhiteBalanceGains gains = detail::gainsForTemperatureAndTint(kelvin, 0);
                // The neutral is the inverse of the gains, scaled so that its largest part is 1.
                // Gains of 2, 1 and 1.6 give 0.5, 1 and 0.625.
                float largest = std::max({1 / gains.redGain, 1 / gains.greenGain, 1 / gains.blueGain});
                out.asShotNeutral = {1 / gains.redGain / largest, 1 / gains.greenGain / largest,
                                     1 / gains.blueGain / largest};
                raw = std::move(out);
            }
        }
        teardown();
    }
    // Read before the settings are put back, so that it is the ISO of this shot.
    if (auto gain = readControl(Control::ISO); gain) still.iso = fromDevice(Control::ISO, std::int32_t(*gain));
    if (changeExposure) {
        // The values go back while the camera is still in manual mode, and the modes follow last;
        // in the other order an automatic mode could refuse them. This part is reached after a
        // failed shot as well.
        if (savedTime) writeControl(Control::ExposureTime, *savedTime);
        if (savedGain) writeControl(Control::ISO, *savedGain);
        if (savedISOAuto) (void)write(fd_, V4L2_CID_ISO_SENSITIVITY_AUTO, *savedISOAuto);
        if (savedAuto) writeControl(Control::ExposureAuto, *savedAuto);
    }
    if (wasStreaming) {
        // The handlers are still in place, so a new configuration, a pool of the granted size and
        // a new thread are enough to carry on.
        if (configure(V4L2_PIX_FMT_RGB24, streamSize_).ok()) {
            pool_ =
                PixelBufferPool::create(buffers_->size.width, buffers_->size.height, PixelFormat::BGRA32, 8);
            startThread();
        } else {
            // Cleared so that a later startStreaming makes a real attempt instead of returning
            // early.
            streaming_ = false;
        }
    }
    if (!processed.ok()) return processed.error();
    // A null picture means that no frame could be taken or that no pooled buffer was free. The
    // result is checked only now, after the settings and the stream have been restored.
    if (!*processed) return deviceError(kErrorOperationFailed, "gave no picture.");
    // A request for RAW fails as a whole without it, even if the processed picture is good.
    if (request.raw && !raw) return deviceError(kErrorUnsupported, "gave no RAW picture.");
    still.processed = *processed;
    still.raw = std::move(raw);
    return still;
}

// Provider.

std::vector<std::string> listVideoNodes() {
    std::vector<std::string> nodes;
    std::error_code error;
    // With the error code given, a /dev that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) == 0) nodes.push_back(entry.path().string());
    }
    // Directory order is arbitrary, so sorting makes the result repeatable. It compares text,
    // which puts video10 before video2.
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

std::string videoNodeManufacturer(const std::string& path) {
    // "/dev/video0" gives "video0", the name used under /sys/class/video4linux. A path without a
    // slash is taken whole.
    std::string node = path.substr(path.find_last_of('/') + 1);
    // For a USB camera, device links to the interface, and the maker's text lies one level up,
    // with the USB device itself. The second path serves devices that keep it in their own
    // directory.
    for (const char* relative : {"/device/../manufacturer", "/device/manufacturer"}) {
        auto text = base::File::read("/sys/class/video4linux/" + node + relative, 4096);
        if (!text.ok()) continue;
        // Text from sysfs ends with a newline, which must not become part of the name. If nothing
        // is left, the next path is tried, and an empty result makes probe fall back on the card's
        // name.
        std::string value(text->begin(), text->end());
        while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
        if (!value.empty()) return value;
    }
    return {};
}

}  // namespace capture
