// ZOVGrainFilter and ZOVXRayFilter: film grain from scaled-up noise overlaid and dissolved over the
// photo, and an X-ray look (the sepia-toned photo inverted), built from the framework's filters.
#pragma once

#include <memory>

#include "platform/imaging/Filter.h"

class ZOVGrainFilter : public imaging::Filter {
public:
    ZOVGrainFilter();
    // The input itself when the amount or the grain size is 0 or less.
    imaging::Image outputImage() const override;
    // The grain layer over the input's extent: a patch of noise 1 / grain size pixels across, taken
    // at a fresh random offset on every call and scaled to cover the input.
    imaging::Image grainImage() const;

    void setInputImage(const imaging::Image& image) { setValue("inputImage", image); }
    void setInputAmount(double amount) { setValue("inputAmount", amount); }
    void setInputGrainSize(double size) { setValue("inputGrainSize", size); }

private:
    // The framework's filters, made on first use and kept.
    mutable std::shared_ptr<imaging::Filter> random_, colorMatrix_, overlay_, dissolve_;
};

class ZOVXRayFilter : public imaging::Filter {
public:
    ZOVXRayFilter();
    // None without an input.
    imaging::Image outputImage() const override;
    void setInputImage(const imaging::Image& image) { setValue("inputImage", image); }

private:
    mutable std::shared_ptr<imaging::Filter> sepia_, invert_;
};
