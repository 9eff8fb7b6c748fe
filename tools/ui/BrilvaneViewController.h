// BrilvaneViewController: the Brilvane panel, five dials over the five tonal bands of the lighting
// equalizer ("Tune.Lighting.Brilvane" Band0 darkest to Band4 brightest).
#pragma once

#include "tools/ui/ZOVDialPanelSupport.h"

class BrilvaneViewController : public ZOVToneBandDialPanelViewController {
public:
    static constexpr int kBandCount = 5;
    // "Tune.Lighting.Brilvane.Band%d"
    static std::string parameterPathForBand(int band);

protected:
    int dialCount() const override { return kBandCount; }
    ParameterConfigurationPtr parameterForDialIndex(int index) override;
};
