/*
 * Gives each dial the band of the same number: dial 0 edits "Tune.Lighting.Brilvane.Band0".
 */
#include "tools/ui/BrilvaneViewController.h"

std::string BrilvaneViewController::parameterPathForBand(int band) {
    return "Tune.Lighting.Brilvane.Band" + std::to_string(band);
}

ParameterConfigurationPtr BrilvaneViewController::parameterForDialIndex(int index) {
    return parameterAtPath(parameterPathForBand(index));
}
