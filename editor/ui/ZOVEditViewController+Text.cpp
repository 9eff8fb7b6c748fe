// ZOVEditViewController: the hand-off to the text tool. The tool gets a still of the photo without its
// captions and the captions' definitions; its Apply stores the new definitions as one undo step "Text",
// its Cancel touches nothing.
#include "editor/ui/ZOVEditViewController.h"

#include "app/core/GAManager.h"
#include "app/ui/ZOVUISkin.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/ui/ZOVEditToolTable.h"
#include "platform/base/Localized.h"
#include "platform/ui/ImageViewTransitioning.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"
#include "platform/ui/Screen.h"

namespace {

// A picture of the photo at the screen's scale, as the tool's photo view shows it.
ui::Image atScreenScale(const ui::Image& picture) {
    return picture.isNull() ? picture : ui::Image(picture.qimage(), ui::Screen::main().scale());
}

constexpr const char* kTextDefinitions = "Text.TextDefinitions";

// The editor's side of the flights to and from the text tool: its photo view with the still the tool gets,
// and the transitions, the picture flying from the one screen's view to the other's.
class TextToolTransitions : public ui::ImageViewTransitioning, public ui::ViewControllerTransitioningDelegate {
public:
    TextToolTransitions(std::shared_ptr<ui::View> photoView, ui::Image still,
                        std::weak_ptr<ZOVTextOverlaysViewController> tool)
        : photoView_(std::move(photoView)), still_(std::move(still)), tool_(std::move(tool)) {}

    std::shared_ptr<ui::View> viewForAnimatedTransition() override { return photoView_.lock(); }
    ui::Image imageForAnimatedTransition() override { return still_; }
    ui::ContentMode contentModeForAnimatedTransition() override { return ui::ContentMode::ScaleAspectFit; }

    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> animationControllerForPresented(
        const std::shared_ptr<ui::ViewController>&, const std::shared_ptr<ui::ViewController>&,
        const std::shared_ptr<ui::ViewController>&) override {
        auto tool = tool_.lock();
        return tool ? ui::TransitionAnimators::imageViewFlight(*this, *tool) : nullptr;
    }
    std::shared_ptr<ui::ViewControllerAnimatedTransitioning> animationControllerForDismissed(
        const std::shared_ptr<ui::ViewController>&) override {
        auto tool = tool_.lock();
        return tool ? ui::TransitionAnimators::imageViewFlight(*tool, *this) : nullptr;
    }

private:
    std::weak_ptr<ui::View> photoView_;
    ui::Image still_;
    std::weak_ptr<ZOVTextOverlaysViewController> tool_;
};

// The transitions of the text tool on screen (one at a time): the platform holds its transitioning
// delegate weakly.
std::shared_ptr<TextToolTransitions>& textToolTransitions() {
    static std::shared_ptr<TextToolTransitions> current;
    return current;
}

}  // namespace

void ZOVEditViewController::enterTextMode() {
    if (const ZOVEditToolRow* row = ZOVEditToolTable::rowForMode(ModePickerModes::Text)) openTool(*row, 1);
}

// The tool works over a still of the result without its captions, at the size the photo has on screen,
// rendered on a worker. When the photo has no captions, the picture on screen is read on the view's
// background queue meanwhile and the tool comes over it, unless the still came first, which then replaces
// it; when it has some (the tool draws them itself over its still), the tool comes with the still. What
// comes for a request asked for again since, or after the tool or another one opened, is dropped.
void ZOVEditViewController::presentTextTool() {
    if (textOverlaysViewController_) return;
    const auto captions = config()->filterConfigurationNamed("Text");
    const bool picturedInHand = !captions || captions->isDefault();
    // The tool this request opened, whichever picture came first: it opens once.
    struct Opened {
        bool once = false;
        std::weak_ptr<ZOVTextOverlaysViewController> tool;
    };
    auto opened = std::make_shared<Opened>();
    // Until one of its pictures comes the tool is opening: the progress HUD stands over the editor, taking
    // the presses and keys (a tool picked on the strip meanwhile would open under the text tool). It ends
    // as the tool opens, or as soon as no picture will come.
    if (auto hud = ui::ProgressHUD::HUDForView(view())) hud->hide(false);
    textToolOpening_ = ui::ProgressWork::begin(view());
    auto opening = std::shared_ptr<void>(nullptr, [progress = std::weak_ptr<ui::ProgressWork>(textToolOpening_)](void*) {
        base::Queue::main().async([progress] {
            if (auto open = progress.lock()) open->end();
        });
    });
    renderStillOnWorker(
        StillRoad::TextTool,
        [weak = weakSelf()] {
            auto self = weak.lock();
            if (!self) return imaging::Image();
            auto document = self->config();
            const FilterSettings settings = document->filterSettings();
            if (auto text = document->filterConfigurationNamed("Text")) text->resetToDefaults();
            imaging::Image output = self->stillGraphAtScale(self->glkFilteredImageView_->fitToViewScale());
            document->setFilterSettings(settings);
            return output;
        },
        displayColorSpace(),
        [weak = weakSelf(), opened, opening](const ui::Image& rendered) {
            auto self = weak.lock();
            if (!self) return;
            if (opened->once) {
                auto tool = opened->tool.lock();
                if (tool && self->textOverlaysViewController_ == tool) tool->setImage(atScreenScale(rendered));
                return;
            }
            // Unless the tool or another one was opened meanwhile.
            if (!self->textOverlaysViewController_ && !self->currentModeViewController_) {
                opened->once = true;
                if (auto progress = std::exchange(self->textToolOpening_, {})) progress->end();
                opened->tool = self->showTextTool(rendered);
            }
        });
    if (!picturedInHand) return;
    const std::uint64_t request = stillRequests_[static_cast<int>(StillRoad::TextTool)];
    readLayoutStillInBackground(displayColorSpace(), [weak = weakSelf(), opened, opening, request](const ui::Image& inHand) {
        auto self = weak.lock();
        if (!self || inHand.isNull() || self->stillRequests_[static_cast<int>(StillRoad::TextTool)] != request ||
            self->textOverlaysViewController_ || self->currentModeViewController_ || opened->once)
            return;
        opened->once = true;
        if (auto progress = std::exchange(self->textToolOpening_, {})) progress->end();
        opened->tool = self->showTextTool(inHand);
    });
}

std::shared_ptr<ZOVTextOverlaysViewController> ZOVEditViewController::showTextTool(const ui::Image& picture) {
    auto document = config();
    savedFilterSettings_ = document->filterSettings();
    const ui::Image still = atScreenScale(picture);
    auto tool = std::make_shared<ZOVTextOverlaysViewController>();
    tool->setImage(still);
    const ZOVUISkin& skin = ZOVUISkin::sharedSkin();
    tool->setThemeColors(skin.tintColor(), skin.backgroundColor());
    tool->setDelegate(selfPtr());
    base::Array definitions;
    if (auto parameter = document->parameterConfigurationNamed(kTextDefinitions))
        if (const base::Value* value = parameter->value().plain(); value && value->arrayValue())
            definitions = *value->arrayValue();
    tool->setTextOverlayDefinitions(std::move(definitions));
    textOverlaysViewController_ = tool;
    textToolTransitions() = std::make_shared<TextToolTransitions>(glkFilteredImageView_, still, tool);
    tool->setTransitioningDelegate(textToolTransitions());
    presentViewController(tool, true);
    // A presentation the screen refused (not in a window, another one showing) leaves no tool open.
    if (!tool->presentingViewController()) {
        textOverlaysViewController_.reset();
        return nullptr;
    }
    GAManager::trackScreen("Editor - Text");
    return tool;
}

void ZOVEditViewController::textOverlaysControllerDidApply(ZOVTextOverlaysViewController& controller) {
    registerSettingsUndo(savedFilterSettings_, base::localized("Text"));
    if (auto parameter = config()->parameterConfigurationNamed(kTextDefinitions))
        parameter->setValue(ParameterValue(base::Value(controller.textOverlayDefinitions())));
    glkFilteredImageView_->filterParametersDidChange();
    updateButtonStates();
    modePickerViewController()->updateActiveStates();
    dismissTextTool();
}

void ZOVEditViewController::textOverlaysControllerDidCancel(ZOVTextOverlaysViewController&) {
    dismissTextTool();
}

// The tool leaves its presenter (the top of the editor's containment), then the editor is back in no mode.
void ZOVEditViewController::dismissTextTool() {
    auto tool = textOverlaysViewController_;
    if (!tool) return;
    tool->dismissViewController(true, [weak = weakSelf()] {
        auto self = weak.lock();
        if (!self) return;
        self->textOverlaysViewController_.reset();
        self->currentPickerMode_ = ModePickerModes::None;
        self->modePickerViewController()->setCurrentMode(ModePickerModes::None, false);
    });
}
