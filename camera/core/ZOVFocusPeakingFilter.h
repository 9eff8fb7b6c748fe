// ZOVFocusPeakingFilter: the camera's focus peaking: the picture in grey with its sharp edges marked in
// red, the red's strength the summed horizontal and vertical gradient energy (3 x 3 Sobel) of the red
// channel, scaled by the gain. Built from the framework's filters; registered as "ZOVFocusPeakingFilter".
#pragma once

#include <vector>

#include "platform/imaging/Filter.h"

class ZOVFocusPeakingFilter : public imaging::Filter {
public:
    // inputGain is 1.
    ZOVFocusPeakingFilter();

    // Registers "ZOVFocusPeakingFilter" with the filter registry (once; later calls do nothing).
    static void registerFilter();

    std::vector<imaging::InputAttributes> inputAttributes() const override;
    // None without an input image; with gain 0 the grey picture alone.
    imaging::Image outputImage() const override;

    void setInputImage(const imaging::Image& image) { setValue("inputImage", image); }
    void setInputGain(double gain) { setValue("inputGain", gain); }
};
