// ZOVFrameConfiguration: the frame settings of one edit (template, mat, inset) with their property-list
// form, and the drawing metrics of a framed picture.
#pragma once

#include "decorations/core/FrameDrawingMetrics.h"
#include "decorations/core/ZOVFrameTemplate.h"
#include "platform/base/Value.h"

#include <memory>
#include <optional>
#include <string>

class ZOVFrameTemplatesManager;

class ZOVFrameConfiguration {
public:
    ZOVFrameConfiguration();

    static ZOVFrameConfiguration defaultConfigurationWithFrameTemplate(ZOVFrameTemplatePtr frameTemplate);
    // The empty frame (a new instance), mat thickness 0.
    static ZOVFrameConfiguration defaultConfiguration();
    // Templates are found by name in `registry` (the shared registry when null).
    static ZOVFrameConfiguration configurationWithPropertyList(
        const base::Value& propertyList, const ZOVFrameTemplatesManager* registry = nullptr);

    // Exactly seven entries; a missing mat colour is written as "" (no mat).
    base::Dictionary propertyList() const;
    void setPropertyList(const base::Value& propertyList, const ZOVFrameTemplatesManager* registry = nullptr);

    const ZOVFrameTemplatePtr& frameTemplate() const { return frameTemplate_; }
    // Another template object also takes its own mat thickness (0 for none).
    void setFrameTemplate(ZOVFrameTemplatePtr frameTemplate);
    base::Size frameShadowOffset() const { return frameShadowOffset_; }
    void setFrameShadowOffset(base::Size offset) { frameShadowOffset_ = offset; }
    double frameShadowBlur() const { return frameShadowBlur_; }
    void setFrameShadowBlur(double blur) { frameShadowBlur_ = blur; }
    bool frameMatVisible() const { return frameMatVisible_; }
    void setFrameMatVisible(bool visible) { frameMatVisible_ = visible; }
    const std::optional<std::string>& matColor() const { return matColor_; }
    void setMatColor(std::optional<std::string> color) { matColor_ = std::move(color); }
    double matThickness() const { return matThickness_; }
    void setMatThickness(double thickness) { matThickness_ = thickness; }
    bool insetPhoto() const { return insetPhoto_; }
    void setInsetPhoto(bool inset) { insetPhoto_ = inset; }

    // Whether anything is drawn. Without a template (the empty name of a photo that has no frame, or a name
    // no pack ships) there is neither frame nor mat and no size changes: the preview and the edit pipeline
    // both go by this.
    bool drawsFrame() const { return frameTemplate_ != nullptr; }
    // Whether the mat thickness shows: a template other than the empty frame (whose mat is always 0).
    bool hasAdjustableMat() const { return frameTemplate_ && !frameTemplate_->name().empty(); }

    // Where photo, mat and frame go for a photo of `photoSize` pixels fitted into `destinationSize`.
    void calculateFrameDrawingMetrics(FrameDrawingMetrics& metrics, base::Size photoSize,
                                      base::Size destinationSize) const;

private:
    ZOVFrameTemplatePtr frameTemplate_;
    base::Size frameShadowOffset_;
    double frameShadowBlur_;
    bool frameMatVisible_ = true;
    std::optional<std::string> matColor_ = std::string("White");
    double matThickness_ = 0.5;
    bool insetPhoto_ = true;
};
