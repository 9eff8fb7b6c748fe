// The general parameter overlay, whose gestures a mapping binds to parameter paths of the document (an
// effect's location, scale, angle and second amount), and the vignette tool's overlay.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/ui/overlays/FIGestureOverlayView.h"

class FIOverlayViewFilterParameters : public FIGestureOverlayView {
public:
    using ParameterMap = std::map<std::string, std::string>;

    explicit FIOverlayViewFilterParameters(const base::Rect& frame);

    // "Location", "Scale", "ScaleX", "ScaleY", "Angle", "Amount2".
    static const std::vector<std::string>& adjustableParameterKeys();

    // Keys to paths ("Filter.Parameter" or "Filter.Group.Parameter"). Handing the mapping already held
    // changes nothing; another one re-reads the paths and enables the gestures that have one.
    void setAdjustableFilterParameterMap(std::shared_ptr<const ParameterMap> map);
    const std::shared_ptr<const ParameterMap>& adjustableFilterParameterMap() const { return map_; }

    // The value at a path through the provider; none for a path of the wrong shape.
    ParameterValue valueOfParameterWithPath(const std::optional<std::string>& path) const;
    void setParameterWithPath(const std::optional<std::string>& path, const ParameterValue& value);

protected:
    void didInitialize() override;
    std::string filterName() const override { return {}; }
    std::optional<std::string> parameterForRole(Role role) const override;
    ParameterValue readRole(Role role) const override;
    void writeRole(Role role, const ParameterValue& value) override;
    PinchRule pinchRule() const override;
    bool pinchNeedsTwoTouches() const override { return true; }
    ui::BezierPath guidePath(const base::Rect& displayRect, float unit) const override;

private:
    void updateRecognizers();

    std::shared_ptr<const ParameterMap> map_;
    std::optional<std::string> locationPath_, scalePath_, scaleXPath_, scaleYPath_, anglePath_, amount2Path_;
};

// Moves the vignette's "Position" and sizes its "Radius"; one circle of 0.75 U × radius.
class FIOverlayViewVignette : public FIGestureOverlayView {
public:
    explicit FIOverlayViewVignette(const base::Rect& frame);

protected:
    std::string filterName() const override { return "Vignette"; }
    std::optional<std::string> parameterForRole(Role role) const override;
    ui::BezierPath guidePath(const base::Rect& displayRect, float unit) const override;
};
