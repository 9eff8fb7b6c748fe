// FIOverlayViewDataProviderProtocol: what an on-image overlay asks of the tool panel that serves it: where
// the image is shown, and the edit document's parameters by filter and parameter name.
#pragma once

#include <optional>
#include <string>

#include "editmodel/core/ParameterValue.h"
#include "platform/base/Geometry.h"

class FIOverlayView;

class FIOverlayViewDataProviderProtocol {
public:
    virtual ~FIOverlayViewDataProviderProtocol() = default;

    // The displayed image in the overlay's coordinates (points, y down).
    virtual base::Rect imageDisplayRectForOverlayView(const FIOverlayView& overlay) = 0;
    // The document parameter at "<filter>.<parameter>" (a parameter name may hold a dot itself).
    virtual ParameterValue valueOfParameter(const std::string& parameter, const std::string& filter) = 0;
    // Stores the value and has the image re-rendered.
    virtual void setValue(const ParameterValue& value, const std::string& parameter,
                          const std::string& filter) = 0;

    // Optional: the modal change that brackets continuous gestures. Only called when implemented.
    virtual bool implementsModalParameterChange() const { return false; }
    virtual void beginModalParameterChange() {}
    virtual void endModalParameterChange() {}
    // Optional: the pixel size of the image before geometry (the crop overlay's pixel limits).
    virtual std::optional<base::Size> originalImageSizeForOverlayView(const FIOverlayView& /*overlay*/) {
        return std::nullopt;
    }
};
