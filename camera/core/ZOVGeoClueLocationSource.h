// ZOVGeoClueLocationSource: where the camera is, from the desktop's location service (GeoClue over the
// system D-Bus), for the place and heading recorded in photos. It asks nothing while the user has not
// allowed the camera to record places ("Camera.SaveLocation"); without a reachable GeoClue there is no
// location. The service is asked on a queue of the source's own, never on the caller's thread: the
// caller reads the newest fix the source holds.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "camera/core/ZOVCaptureStillWriter.h"
#include "platform/base/Queue.h"

class ZOVGeoClueLocationSource : public ZOVCaptureLocationSource,
                                 public std::enable_shared_from_this<ZOVGeoClueLocationSource> {
public:
    // Seconds between two readings of the service.
    static constexpr double kPollSeconds = 10;

    // Starts reading (when the user allows it) at once.
    static std::shared_ptr<ZOVGeoClueLocationSource> create();
    ~ZOVGeoClueLocationSource() override;

    std::optional<ImageMetadata::LocationInfo> currentLocationInfo() override;

private:
    ZOVGeoClueLocationSource() = default;
    struct Session;
    void poll();

    base::Queue queue_{"com.vund.pixqua.ZOVGeoClueLocationSource"};
    std::shared_ptr<Session> session_;  // queue_ only
    base::AfterHandle next_;            // queue_ only
    bool toldUnreachable_ = false;      // queue_ only
    std::mutex mutex_;                  // guards latest_
    std::optional<ImageMetadata::LocationInfo> latest_;
};
