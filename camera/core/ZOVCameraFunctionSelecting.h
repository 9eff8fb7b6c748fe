// ZOVCameraFunctionSelecting: what requests from outside the camera (URLs, the desktop's actions) ask of
// a camera screen: to show one camera function (0 Standard, 1 Selfie, 5 Video). The camera screen
// adopts it; the program looks for it on the screen the camera road gives.
#pragma once

#include <cstdint>

class ZOVCameraFunctionSelecting {
public:
    virtual ~ZOVCameraFunctionSelecting() = default;
    virtual void setCameraFunction(std::uint32_t function) = 0;
};
