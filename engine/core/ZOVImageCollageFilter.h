// ZOVImageCollageFilter: the "Collage" effect — instant-print cards with white frames, drop shadows
// and windows through which the photo shows, scattered and turned at random from a seed, each new
// card covering the ones below and opening its own window.
#pragma once

#include <memory>
#include <string>

#include "platform/imaging/Context.h"
#include "platform/imaging/Filter.h"
#include "platform/ui/Image.h"

class ZOVImageCollageFilter : public imaging::Filter {
public:
    ZOVImageCollageFilter();

    // The cards over the photo (at the origin); the same inputs and seed give the same layout.
    imaging::Image outputImage() const override;

    struct Template {
        ui::Image card;    // "Template": the card and its shadow, the window clear, the caption drawn
        ui::Image cutout;  // "Cutout": the window alone, opaque white on clear
    };
    // The card of scale s (the photo's width inside the frame) with an optional caption.
    static Template templateWithScale(float scale, const std::string& label);

    void setInputImage(const imaging::Image& image) { setValue("inputImage", image); }
    void setInputCount(int count) { setValue("inputCount", count); }
    void setInputSize(double size) { setValue("inputSize", size); }
    void setInputSeedValue(double seed) { setValue("inputSeedValue", seed); }
    void setInputTitle(const std::string& title) { setValue("inputTitle", title); }
    // Held for the owner; the filter does not use it.
    void setCiContext(std::shared_ptr<imaging::Context> context) { ciContext_ = std::move(context); }
    const std::shared_ptr<imaging::Context>& ciContext() const { return ciContext_; }

private:
    std::shared_ptr<imaging::Context> ciContext_;
};
