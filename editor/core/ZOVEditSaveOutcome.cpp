/*
 * Turns the result of a finished save into what the editor does next. The error is looked at
 * first, then the in-place case, then the returned identifier, and what is left counts as a failed
 * save.
 */
#include "editor/core/ZOVEditSaveOutcome.h"

#include "platform/base/Localized.h"

namespace ZOVEditSaveOutcome {

bool isSilentError(const base::Error& error) {
    return (error.domain == "Pixqua" && error.code == 3072) ||
           (error.domain == "Get Saved Image" && error.code == -1);
}

Decision decide(const std::optional<std::string>& identifier, const std::optional<base::Error>& error,
                const std::string& currentAssetIdentifier, bool savedInPlace) {
    // An error outweighs an identifier that comes with it.
    if (error) {
        if (isSilentError(*error)) return {Action::StayOpenUnsaved, {}};
        std::string text = error->localizedDescription.empty() ? base::localized("The image could not be saved.")
                                                               : error->localizedDescription;
        return {Action::StayOpenUnsaved, std::move(text)};
    }
    // An in-place save may come back without an identifier: the photo being edited holds the result.
    if (savedInPlace && (!identifier || identifier->empty() || *identifier == currentAssetIdentifier))
        return {Action::Close, {}};
    if (identifier && !identifier->empty()) {
        // Even when savedInPlace is false, getting back the open photo's own identifier means that
        // the photo holds the result, so the editor closes.
        if (*identifier == currentAssetIdentifier) return {Action::Close, {}};
        return {Action::StayOpenSaved, {}};
    }
    return {Action::StayOpenUnsaved, base::localized("The image could not be saved.")};
}

}  // namespace ZOVEditSaveOutcome
