// ToneEQViewController: the Tone EQ panel, four dials over the blacks, darks, lights and whites of
// "Tune.Balance" (its contrast sub-parameter is not the panel's).
#pragma once

#include <array>

#include "tools/ui/ZOVDialPanelSupport.h"

class ToneEQViewController : public ZOVToneBandDialPanelViewController {
public:
    // Sub-parameter index of "Tune.Balance" for each dial position.
    static constexpr std::array<int, 4> kDialParameterIndices{0, 1, 3, 4};

protected:
    int dialCount() const override { return int(kDialParameterIndices.size()); }
    ParameterConfigurationPtr parameterForDialIndex(int index) override;
    std::vector<std::string> captions() const override;
};
