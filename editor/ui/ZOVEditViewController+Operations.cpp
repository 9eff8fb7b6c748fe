// ZOVEditViewController: reset, the last used adjustments, stored lists of settings, show original and
// the side panel of edit operations and presets.
#include "app/core/GAManager.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editmodel/ui/ZOVHistogramView.h"
#include "editor/core/EditSettingsCheck.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/FrostedSideMenuController.h"

namespace {
constexpr const char* kLastImageAdjustmentsKey = "LastImageAdjustments";

// The localised "Reset %@" filled with a mode's name.
std::string resetTitle(const std::string& modeName) {
    std::string pattern = base::localized("Reset %@");
    const auto at = pattern.find("%@");
    return at == std::string::npos ? pattern : pattern.replace(at, 2, modeName);
}
}  // namespace

void ZOVEditViewController::resetAction() {
    if (inTuneMode_) {
        auto info = modePickerViewController()->infoForCurrentMode();
        if (!info || !info->hasAdjustments()) return;
        registerSettingsUndo(config()->filterSettings(), resetTitle(info->displayName()));
        glkFilteredImageView_->performFadeAnimationWithDuration(
            kAnimationDuration,
            [weak = weakSelf(), info] {
                info->resetAdjustments();
                auto self = weak.lock();
                if (!self) return;
                self->glkFilteredImageView_->filterParametersDidChange();
                self->modePickerViewController()->updateActiveStates();
                self->updateActivityButtonState();
                self->updateButtonStates();
                self->updateControlsFromCurrentSettingsAnimated(true);
                self->updateHistogramIfVisible();
            },
            nullptr);
        return;
    }
    if (config()->allPararametersAreDefaults()) return;
    registerSettingsUndo(config()->filterSettings(), base::localized("Reset All Adjustments"));
    glkFilteredImageView_->performFadeAnimationWithDuration(
        kAnimationDuration,
        [weak = weakSelf()] {
            auto self = weak.lock();
            if (!self) return;
            self->config()->resetToDefaults();
            self->applyAsShotSettingsToFilterConfigurationSet(*self->config());
            self->glkFilteredImageView_->filterParametersDidChange();
            self->modePickerViewController()->updateActiveStates();
            self->updateButtonStates();
            self->updateControlsFromCurrentSettingsAnimated(true);
        },
        nullptr);
}

bool ZOVEditViewController::canRepeatLastImageAdjustments() const {
    return !base::UserDefaults::standard().value(kLastImageAdjustmentsKey).isNull();
}

void ZOVEditViewController::repeatLastImageAdjustmentsAction() {
    const base::Value stored = base::UserDefaults::standard().value(kLastImageAdjustmentsKey);
    if (!stored.isArray()) return;
    auto list = ZOVImageAdjustments::imageAdjustmentsFromPropertyList(stored);
    if (!list || list->count() == 0) return;
    if (auto problem = EditSettingsCheck::problemWithAdjustments(*list)) {
        base::logf("ZOVEditViewController: the last image adjustments are not applied (%s)",
                   problem->c_str());
        return;
    }
    registerSettingsUndo(config()->filterSettings(), base::localized("Repeat Last Image Adjustments"));
    glkFilteredImageView_->performFadeAnimationWithDuration(
        kAnimationDuration,
        [weak = weakSelf(), steps = *list] {
            auto self = weak.lock();
            if (!self) return;
            self->config()->resetToDefaults();
            self->applyAsShotSettingsToFilterConfigurationSet(*self->config());
            for (const auto& step : steps.adjustmentsArray()) self->config()->applySettings(step);
            self->glkFilteredImageView_->filterParametersDidChange();
        },
        nullptr);
    modePickerViewController()->updateActiveStates();
    updateButtonStates();
    updateControlsFromCurrentSettingsAnimated(true);
}

void ZOVEditViewController::menuAction() {
    for (auto parent = parentViewController(); parent; parent = parent->parentViewController()) {
        if (auto* menu = dynamic_cast<ui::FrostedSideMenuController*>(parent.get())) {
            menu->presentMenuViewController();
            return;
        }
    }
}

void ZOVEditViewController::saveCurrentImageAdjustmentsAsLastUsed() {
    ZOVImageAdjustments list = imageAdjustments_;
    if (!config()->allPararametersAreDefaults())
        list = list.adjustmentsAfterApplyingFilterSettings(config()->filterSettings());
    const base::Value stored = list.propertyList();
    if (const auto* steps = stored.arrayValue(); steps && !steps->empty())
        base::UserDefaults::standard().setValue(kLastImageAdjustmentsKey, stored);
}
