/*
 * Maps dial positions to sub-parameters of "Tune.Balance" through kDialParameterIndices, which
 * skips index 2: dial 2 edits sub-parameter 3.
 */
#include "tools/ui/ToneEQViewController.h"

#include "platform/base/Localized.h"

ParameterConfigurationPtr ToneEQViewController::parameterForDialIndex(int index) {
    // Tested first because the index is used directly on the array.
    if (index < 0 || index >= dialCount()) return nullptr;
    auto balance = parameterAtPath("Tune.Balance");
    return balance ? balance->subparameterAtIndex(kDialParameterIndices[std::size_t(index)]) : nullptr;
}

std::vector<std::string> ToneEQViewController::captions() const {
    return {base::localized("Blacks"), base::localized("Darks"), base::localized("Lights"), base::localized("Whites")};
}
