// What the session, the inputs and the photo output do with a device beyond its public operations:
// opening it, streaming, stills, and telling it that it went away.
#pragma once

#include "platform/capture/Device.h"

#include <functional>

namespace capture::detail {

struct DeviceAccess {
    // Opens the driver for the first user; later users share it.
    static base::Result<void> open(Device& device);
    static void close(Device& device);
    // Streams the active format; `failed` hears an unplug or another end (on the driver's thread).
    static base::Result<void> startStreaming(Device& device, Driver::FrameHandler frames,
                                             Driver::AudioHandler audio,
                                             std::function<void(const base::Error&)> failed);
    static void stopStreaming(Device& device);
    static bool isStreaming(const Device& device);
    static base::Result<StillFrame> captureStill(Device& device, const StillRequest& request);
    // The device is gone: it reports "connected" false and refuses from now on.
    static void markDisconnected(Device& device);
    // White-balance gains in force (for RAW stills' neutral).
    static WhiteBalanceGains gains(const Device& device);
};

}  // namespace capture::detail
