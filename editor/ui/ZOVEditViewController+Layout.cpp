// ZOVEditViewController: the image area between the bars, the bars' look, the buttons' enabled states,
// one-line messages, the still picture laid over the image while it changes size, and full-screen
// viewing.
#include "app/ui/ZOVUISkin.h"
#include "editmodel/core/ParameterConfiguration.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editmodel/ui/ZOVHistogramView.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Font.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tools/ui/ZOVSlider.h"

// Works out where the photo goes from the root view's bounds, the bars, an open panel and
// full-screen state, and places the views to match. The scroll view's frame is the image frame
// plus a gap, and the filtered image view takes the page without that gap, so bars are placed
// first, then the scroll view, then the photo. While sizes animate, a still picture covers the
// hidden scroll view. The flags switchingViewMode_, sizeTransitionPending_ and resizedWhileShown_
// decide whether a layout pass may place things itself or must leave them to an animation or a
// queued step. The rest keeps buttons, slider and messages in step with the document.
bool ZOVEditViewController::verticallyCompact() const {
    return traitCollection().verticalSizeClass == ui::UserInterfaceSizeClass::Compact;
}

// Starts from the whole bounds and takes away what covers the photo. With bounds of 400 by 800, a
// navigation bar of 44, a picker of 50 and a bottom bar of 44, the frame is {0, 44} with size 400
// by 662. In full screen nothing is taken away. The result depends on the bars' current heights,
// so they must be right before this is called.
base::Rect ZOVEditViewController::imageViewFrameForCurrentState() const {
    auto root = const_cast<ZOVEditViewController*>(this)->view();
    base::Rect bounds = root->bounds();
    if (fullScreenViewModeActive_) return bounds;
    double x = bounds.origin.x, y = bounds.origin.y, w = bounds.size.width, h = bounds.size.height;
    const bool compact = verticallyCompact();
    double top = y;
    // In a compact height the two bars lie over the photo, so neither reduces its area; the picker
    // and a panel of type 1 still do.
    if (!compact) {
        const double barHeight = navigationBar_ ? navigationBar_->frame().size.height : 0;
        top = barHeight;
        h -= barHeight;
    }
    auto panelView = currentModeViewControllerView();
    if (panelView && currentModeViewType() == 1) {
        // A panel of this type counts instead of the picker and the bottom bar, not in addition to
        // them.
        h -= panelView->frame().size.height;
    } else {
        if (modesPanelShown_ && modePickerViewController_)
            h -= modePickerViewController_->view()->frame().size.height;
        if (!compact && bottomBarView_) h -= bottomBarView_->frame().size.height;
    }
    // Bars and panels taller than the bounds would give a negative height, so it stops at zero.
    base::Rect frame{{x, top}, {w, std::max(0.0, h)}};
    const double inset = currentModeViewImageInset();
    // The inset applies to all four sides: 10 turns 400 by 662 into 380 by 642, moved 10 right and
    // 10 down.
    if (inset > 0) frame = frame.insetBy(inset, inset);
    return frame;
}

// One page is the photo plus the gap to its neighbour: with a gap of 20, a photo area 400 wide
// gives a scroll view 420 wide. Code that needs the photo's own width has to subtract
// kScrollViewGap again.
base::Rect ZOVEditViewController::scrollViewFrameForCurrentState() const {
    base::Rect frame = imageViewFrameForCurrentState();
    frame.size.width += kScrollViewGap;
    return frame;
}

// Puts a still picture over the photo and hides the scroll view until
// hideImageViewForLayoutAnimation(). It does nothing when a still is already up or the photo is
// zoomed, so callers must check imageViewForLayoutAnimation_ before using it. Call it before the
// scroll view gets its new frame, because the still starts from the old one.
void ZOVEditViewController::showImageViewForLayoutAnimation() {
    if (imageViewForLayoutAnimation_ || zoomScale() != 1.0) return;
    // The picture on screen, never a render of the document here: the view draws that on its own
    // background queue once the image area has its new size.
    const ui::Image picture = std::exchange(layoutStillOverride_, {});
    auto still = std::make_shared<ui::ImageView>(picture);
    still->setContentMode(ui::ContentMode::ScaleAspectFit);
    // The scroll view's frame includes the gap, which is taken off so the still covers just the
    // photo.
    base::Rect frame = scrollView_->frame();
    frame.size.width -= kScrollViewGap;
    still->setFrame(frame);
    still->setBackgroundColor(glkFilteredImageView_->backgroundColor());
    if (picture.isNull()) {
        // Its pixels are read on the view's background queue: until they come, what the view shows
        // stands in (its drawn texture, taken over, at its size in the still's middle).
        auto shown = glkFilteredImageView_->snapshotViewTakingTexture();
        shown->setFrame({{(frame.size.width - shown->bounds().size.width) / 2,
                          (frame.size.height - shown->bounds().size.height) / 2},
                         shown->bounds().size});
        // Flexible margins keep the snapshot at its own size in the middle while the still around
        // it is animated to another size.
        shown->setAutoresizingMask(ui::Autoresizing::FlexibleMargins);
        shown->setUserInteractionEnabled(false);
        still->addSubview(shown);
        // Weak references, so a read that finishes late does not keep views alive that have
        // already been removed.
        std::weak_ptr<ui::ImageView> weakStill = still;
        std::weak_ptr<ui::View> weakShown = shown;
        readLayoutStillInBackground(displayColorSpace(), [weak = weakSelf(), weakStill, weakShown](const ui::Image& read) {
            auto self = weak.lock();
            auto still = weakStill.lock();
            // A still whose animation has ended meanwhile takes nothing.
            if (!self || !still || self->imageViewForLayoutAnimation_ != still || read.isNull()) return;
            still->setImage(read);
            // The snapshot goes only once the real picture is in place, so the still is not left
            // empty between the two.
            if (auto shown = weakShown.lock()) shown->removeFromSuperview();
        });
    }
    view()->insertSubviewAbove(still, scrollView_);
    imageViewForLayoutAnimation_ = still;
    // Hidden only after the still has been inserted above it; hideImageViewForLayoutAnimation()
    // shows it again.
    scrollView_->setHidden(true);
}

// Undoes showImageViewForLayoutAnimation() and may be called without a still, when it does
// nothing. The photo view is asked to draw again, since its size may have changed while it was
// hidden.
void ZOVEditViewController::hideImageViewForLayoutAnimation() {
    if (!imageViewForLayoutAnimation_) return;
    imageViewForLayoutAnimation_->removeFromSuperview();
    imageViewForLayoutAnimation_.reset();
    scrollView_->setHidden(false);
    glkFilteredImageView_->setNeedsDisplay();
}

// Needs both bars and returns until they exist. Everything one branch sets that would show in the
// other is set back there, so it can be called at each change of size class in either direction.
void ZOVEditViewController::updateBarAppearance() {
    if (!navigationBar_ || !bottomBarView_) return;
    const double scale = ui::Screen::main().scale();
    if (verticallyCompact()) {
        // The bars lie over the photo here, so their backgrounds are clear and a shadow keeps the
        // buttons readable on bright pictures.
        bottomBarView_->setBackgroundColor(ui::Color::clear());
        navigationBar_->setTranslucent(true);
        navigationBar_->setTransparent(true);
        for (ui::View* bar : {static_cast<ui::View*>(navigationBar_.get()), bottomBarView_.get()}) {
            bar->layer().setShadowColor(ui::Color::black());
            bar->layer().setShadowOpacity(1);
            bar->layer().setShadowOffset({1, 1});
            bar->layer().setShadowRadius(1);
            bar->layer().setShouldRasterize(true);
            // A rasterized layer is drawn at scale 1 by default, which would blur the bar on a
            // screen with a higher scale.
            bar->layer().setRasterizationScale(scale);
        }
        rawModeLabel_->setHidden(true);
    } else {
        bottomBarView_->setBackgroundColor(ui::Color::black());
        navigationBar_->setTranslucent(false);
        navigationBar_->setTransparent(false);
        for (ui::View* bar : {static_cast<ui::View*>(navigationBar_.get()), bottomBarView_.get()}) {
            // Zero opacity is enough to remove the shadow, so its colour, offset and radius can
            // stay as they were.
            bar->layer().setShadowOpacity(0);
            bar->layer().setShouldRasterize(false);
        }
        rawModeLabel_->setHidden(false);
    }
}

// Derives each state afresh from the undo manager, the configuration and the asset, so it can be
// called after any change, in any order. Before the view is loaded it returns, as the buttons
// belong to the view.
void ZOVEditViewController::updateButtonStates() {
    if (!isViewLoaded()) return;
    undoButton_->setEnabled(undoManager_.canUndo());
    redoButton_->setEnabled(undoManager_.canRedo());
    // A changed base image counts as a change even when all parameters are at their defaults.
    const bool documentChanged = !config()->allPararametersAreDefaults() || baseImageChanged_;
    if (inTuneMode_) {
        // In tune mode the reset button answers for the current mode alone, and is off when that
        // mode has no info. Outside it, the button answers for the whole document, and also stays
        // on for an unchanged asset that can still be reverted to its original.
        auto info = modePickerViewController()->infoForCurrentMode();
        resetButton_->setEnabled(info && info->hasAdjustments());
    } else {
        resetButton_->setEnabled(documentChanged || (currentAsset_ && currentAsset_->canRevertToOriginal()));
    }
    repeatLastImageAdjustmentsButton_->setEnabled(canRepeatLastImageAdjustments());
    // An unchanged document still has an original to show when a derived asset is being edited.
    showOriginalButton_->setEnabled(documentChanged || editingDerivedAsset_);
    if (haveUnsavedChanges()) {
        saveButton_->setTitleColor(ZOVUISkin::sharedSkin().tintColorSpecial());
        cancelBarButtonItem_->setTintColor(ui::Color(0.75, 0.25, 0.25, 1));
    } else {
        saveButton_->setTitleColor(ui::Color::gray());
        cancelBarButtonItem_->setTintColor(ui::Color::white());
    }
    if (inTuneMode_) {
        const bool tuneOrDetailSet =
            config()->tuneFilterConfiguration()->isSet() || config()->detailFilterConfiguration()->isSet();
        tuneBrushBarButtonItem_->setEnabled(tuneOrDetailSet);
        // Applying is possible only when the settings differ from those held in
        // filterSettingsBeforeTune_, so going back to the same values turns the button off again.
        tuneApplyBarButtonItem_->setEnabled(!(config()->filterSettings() == filterSettingsBeforeTune_));
    }
}

// An open mode view controller is told of the change and updates its own controls; the slider is
// touched only when there is none.
void ZOVEditViewController::updateControlsFromCurrentSettingsAnimated(bool animated) {
    if (currentModeViewController_) {
        notifyCurrentModeViewControllerOfConfigurationChange();
        return;
    }
    auto parameter = std::dynamic_pointer_cast<ParameterConfiguration>(sliderTargetConfigForCurrentMode());
    // A target that is not a single parameter has no one value for the slider, which then keeps
    // what it shows.
    if (!parameter || parameter->isGroup()) return;
    slider_->setValue(parameter->value().floatValue(), parameter->minValue().floatValue(),
                      parameter->maxValue().floatValue(), parameter->defaultValue().floatValue(), animated);
}

// Shows one message at a time near the bottom of the editor and lets it hide itself after
// kHUDMessageDuration. A message arriving while another is fully visible replaces its text in the
// same HUD.
void ZOVEditViewController::showHUDMessage(const std::string& message) {
    auto root = view();
    auto hud = ui::ProgressHUD::HUDForView(root);
    // A HUD that is already fading is not reused, since its running hide would take the new
    // message away too; a fresh one is added instead.
    if (!hud || !hud->isShowing() || hud->alpha() != 1.0) {
        hud = std::make_shared<ui::ProgressHUD>(root->bounds());
        hud->setRemoveFromSuperViewOnHide(true);
        root->addSubview(hud);
    }
    hud->setMode(ui::ProgressHUDMode::Text);
    // Touches go through the message to the editor beneath it.
    hud->setUserInteractionEnabled(false);
    hud->label()->setFont(ui::Font::systemFont(14));
    hud->label()->setTextColor(ui::Color::white());
    // A message wider than the window (an error's reason) goes on as many lines as it needs.
    hud->label()->setNumberOfLines(0);
    hud->label()->setLineBreakMode(ui::LineBreakMode::WordWrap);
    hud->setContentColor(ui::Color::white());
    hud->setLabelText(message);
    hud->setBezelColor(ui::Color::white(0.25));
    const double height = root->frame().size.height;
    auto panelView = currentModeViewControllerView();
    const double panelHeight = panelView ? panelView->frame().size.height
                                         : (bottomBarView_ ? bottomBarView_->frame().size.height : 0);
    const double pickerHeight = modePickerViewController()->view()->frame().size.height;
    // The offset counts from the middle of the view. With a height of 800, a panel of 44, a picker
    // of 50 and a margin of 20, it is 400 - 114 = 286, which puts the message around y 686, above
    // the controls.
    hud->setOffset({0, height / 2 - (panelHeight + pickerHeight + kHUDMessageMargin)});
    hud->show(false);
    hud->hide(true, kHUDMessageDuration);
    hud_ = hud;
}

// Sets a plain flag, not a count: a single endModalParameterChange() ends it, however many times
// this was called.
void ZOVEditViewController::beginModalParameterChange() {
    if (glkFilteredImageView_) glkFilteredImageView_->setInModalParameterChange(true);
}

void ZOVEditViewController::endModalParameterChange() {
    if (glkFilteredImageView_) glkFilteredImageView_->setInModalParameterChange(false);
}

void ZOVEditViewController::tapGesture(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::GestureRecognizerState::Ended) return;
    if (!switchingViewMode_ && zoomScale() == 1.0) toggleFullScreenViewMode();
}

// Acts on Began, while the finger is still down. The Ended state that follows must be ignored, or
// lifting the finger would ask for a second toggle.
void ZOVEditViewController::longPressGesture(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::GestureRecognizerState::Began) return;
    if (!switchingViewMode_ && zoomScale() == 1.0) toggleFullScreenViewMode();
}

// Full screen covers the whole superview, otherwise the editor stays within the safe area: a
// superview of 400 by 800 with a top inset of 20 gives {0, 20} and 400 by 780. Without a superview
// the root keeps the frame it has.
base::Rect ZOVEditViewController::editorFrameInSuperview() const {
    auto root = const_cast<ZOVEditViewController*>(this)->view();
    auto superview = root->superview();
    if (!superview) return root->frame();
    base::Rect bounds = superview->bounds();
    if (fullScreenViewModeActive_) return bounds;
    return bounds.inset(superview->safeAreaInsets());
}

// The mode flag flips at once, so every frame computed from here on is for the new state, while
// the views follow in a deferred animation. switchingViewMode_ stays set until the animation's
// completion; until then it turns away further toggles, holds the interface orientation and keeps
// the layout passes from placing the root themselves.
void ZOVEditViewController::toggleFullScreenViewMode() {
    if (switchingViewMode_) return;
    fullScreenViewModeActive_ = !fullScreenViewModeActive_;
    switchingViewMode_ = true;
    const bool entering = fullScreenViewModeActive_;
    base::Queue::main().after(kDeferredStep, [weak = weakSelf(), entering] {
        auto self = weak.lock();
        if (!self) return;
        auto root = self->view();
        auto pickerView = self->modePickerViewController()->view();
        if (entering) {
            // Taken before any frame changes, so that the still starts exactly where the photo is.
            self->showImageViewForLayoutAnimation();
            ui::View::animate(
                kAnimationDuration,
                [self, root, pickerView] {
                    // The root's frame comes first, because the still's target further down is
                    // computed from the root's bounds.
                    root->setFrame(self->editorFrameInSuperview());
                    auto bar = self->navigationBar_->frame();
                    bar.origin.y -= bar.size.height;
                    self->navigationBar_->setFrame(bar);
                    auto bottom = self->bottomBarView_->frame();
                    if (self->modesPanelShown_) {
                        auto picker = pickerView->frame();
                        // The bottom bar sits above the picker and has to travel both heights to
                        // leave the screen: 44 + 50 = 94 points in the earlier example.
                        bottom.origin.y += bottom.size.height + picker.size.height;
                        picker.origin.y += picker.size.height;
                        pickerView->setFrame(picker);
                        self->modesPanelShown_ = false;
                    } else {
                        bottom.origin.y += bottom.size.height;
                    }
                    self->bottomBarView_->setFrame(bottom);
                    if (self->imageViewForLayoutAnimation_)
                        self->imageViewForLayoutAnimation_->setFrame(self->imageViewFrameForCurrentState());
                    // Only made transparent: the histogram stays in the view with histogramShown_
                    // unchanged, so leaving full screen can bring it back.
                    self->histogramView_->setAlpha(0);
                    // Runs the layout pass inside the animation, so that changes made by it are
                    // animated together with the frames.
                    root->layoutIfNeeded();
                },
                [weak = std::weak_ptr<ZOVEditViewController>(self), pickerView](bool) {
                    auto self = weak.lock();
                    if (!self) return;
                    self->hideImageViewForLayoutAnimation();
                    // The scroll view kept its old frame during the animation; it and then the
                    // photo now get the full-screen size.
                    self->scrollView_->setFrame(self->scrollViewFrameForCurrentState());
                    self->placeFilteredImageView();
                    // The bars are hidden only here, after they have moved out, since hiding them
                    // earlier would cut the movement short.
                    self->navigationBar_->setHidden(true);
                    self->bottomBarView_->setHidden(true);
                    pickerView->setHidden(true);
                    self->switchingViewMode_ = false;
                });
        } else {
            // The bars must be visible before they start moving back in from beyond the edges.
            self->navigationBar_->setHidden(false);
            self->bottomBarView_->setHidden(false);
            // Set before the frames below are computed, so that they leave room for the picker
            // again.
            self->modesPanelShown_ = true;
            self->showImageViewForLayoutAnimation();
            // Follows the still, which copies the scroll view's frame from before this change. The
            // root has yet to shrink to the safe area, so the completion computes this frame once
            // more.
            self->scrollView_->setFrame(self->scrollViewFrameForCurrentState());
            ui::View::animate(
                kAnimationDuration,
                [self, root, pickerView] {
                    root->setFrame(self->editorFrameInSuperview());
                    const base::Rect bounds = root->bounds();
                    auto bar = self->navigationBar_->frame();
                    bar.origin = {0, 0};
                    self->navigationBar_->setFrame(bar);
                    auto bottom = self->bottomBarView_->frame();
                    if (self->modesPanelShown_) {
                        pickerView->setHidden(false);
                        auto picker = pickerView->frame();
                        // Placed from the bottom up: with bounds 780 high, a picker of 50 starts
                        // at 730 and a bottom bar of 44 at 686.
                        picker.origin = {0, bounds.size.height - picker.size.height};
                        pickerView->setFrame(picker);
                        bottom.origin.y = picker.origin.y - bottom.size.height;
                    } else {
                        bottom.origin.y = bounds.size.height - bottom.size.height;
                    }
                    self->bottomBarView_->setFrame(bottom);
                    if (self->imageViewForLayoutAnimation_)
                        self->imageViewForLayoutAnimation_->setFrame(self->imageViewFrameForCurrentState());
                    self->histogramView_->setAlpha(1);
                    root->layoutIfNeeded();
                },
                [weak = std::weak_ptr<ZOVEditViewController>(self)](bool) {
                    auto self = weak.lock();
                    if (!self) return;
                    self->scrollView_->setFrame(self->scrollViewFrameForCurrentState());
                    self->placeFilteredImageView();
                    // The still goes last, uncovering a photo that is already at its final place.
                    self->hideImageViewForLayoutAnimation();
                    self->switchingViewMode_ = false;
                });
        }
    });
}

// Keeps the root in the safe area, or over the whole superview in full screen, at each layout
// pass. During a switch the animation sets this frame, and setting it here would make the root
// jump to the end.
void ZOVEditViewController::viewWillLayoutSubviews() {
    auto root = view();
    if (root->superview() && !switchingViewMode_) root->setFrame(editorFrameInSuperview());
}

void ZOVEditViewController::viewDidLayoutSubviews() {
    // Laid out at another size than its views were placed for, and not by a resize while shown (the
    // editor opened in a window the user resized before, or shown in a window of another size than the
    // screen it was made for): the bars, the page and the photo are placed for it.
    // A resize while shown is placed in the layout pass that gives the root its new size.
    const base::Size size = view()->bounds().size;
    // A resize noted by viewWillTransitionToSize() is placed whatever else is going on. Any other
    // change of size waits while a transition, a mode switch, full screen or a still is in force.
    // layoutForRootSize() records the size, so further passes at the same size do not place
    // everything again.
    if (size != laidOutSize_ &&
        (resizedWhileShown_ || (!sizeTransitionPending_ && !switchingViewMode_ && !fullScreenViewModeActive_ &&
                                !imageViewForLayoutAnimation_))) {
        resizedWhileShown_ = false;
        layoutForRootSize();
    }
    if (!ignoreViewDidLayoutSubviews_) updateScrollViewContent();
    placeLoadingProgressHUD();
}

void ZOVEditViewController::viewWillTransitionToSize(base::Size size) {
    ui::ViewController::viewWillTransitionToSize(size);
    // The window takes its new size at once. No still picture is rendered for it (a render of the whole
    // photo on the main thread held the new size's first frame): the photo view shows the picture it has
    // at its new place in that frame and renders the new size in the background, and the bars and the
    // photo are placed in the layout pass that gives the root its new size.
    if (!imageViewForLayoutAnimation_) {
        // The flag tells the next layout pass with a new size to place the views; nothing is moved
        // here, since the root still has its old size.
        glkFilteredImageView_->setNeedsDisplay();
        resizedWhileShown_ = true;
        return;
    }
    // A still picture of a layout change under way follows the window, and goes once placed.
    imageViewForLayoutAnimation_->setFrame(imageViewFrameForCurrentState());
    imageViewForLayoutAnimation_->setBackgroundColor(glkFilteredImageView_->backgroundColor());
    // Keeps viewDidLayoutSubviews() from placing the views before the queued step below, which
    // places them and then removes the still.
    sizeTransitionPending_ = true;
    base::Queue::main().async([weak = weakSelf()] {
        auto self = weak.lock();
        if (!self || !self->isViewLoaded()) return;
        self->sizeTransitionPending_ = false;
        self->layoutForRootSize();
        self->hideImageViewForLayoutAnimation();
    });
}

// The order matters: the scroll view's frame is computed from the heights of the bars, and the
// photo's frame from the bounds of the scroll view.
void ZOVEditViewController::layoutForRootSize() {
    laidOutSize_ = view()->bounds().size;
    updateBarAppearance();
    layoutBars();
    scrollView_->setFrame(scrollViewFrameForCurrentState());
    placeFilteredImageView();
}

// After a size change: the bars at the edges of the new bounds (the picker at the bottom while shown, the
// bottom bar above it), keeping their heights.
void ZOVEditViewController::layoutBars() {
    auto root = view();
    const base::Rect bounds = root->bounds();
    // In full screen the bars are out of sight and stay where the switch put them; leaving it
    // moves them back.
    if (fullScreenViewModeActive_) return;
    navigationBar_->setFrame({{0, 0}, {bounds.size.width, navigationBar_->frame().size.height}});
    double bottomEdge = bounds.size.height;
    if (modePickerViewController_) {
        auto pickerView = modePickerViewController_->view();
        const double pickerHeight = pickerView->frame().size.height;
        // With bounds 800 high, a picker of 50 and a bottom bar of 44, a shown picker starts at
        // 750 and the bar at 706. A picker not shown waits at 800, just below the edge, and the
        // bar moves down to 756.
        pickerView->setFrame({{0, modesPanelShown_ ? bounds.size.height - pickerHeight : bounds.size.height},
                              {bounds.size.width, pickerHeight}});
        if (modesPanelShown_) bottomEdge -= pickerHeight;
    }
    const double bottomHeight = bottomBarView_->frame().size.height;
    bottomBarView_->setFrame({{0, bottomEdge - bottomHeight}, {bounds.size.width, bottomHeight}});
    // The new width may give an open panel its room between the buttons, or take it away.
    layoutBottomBar(openBottomBarPanelHeight());
}

// While the view mode is switching or a zoom or pan is in progress, only the window's present
// orientation is offered, so the screen does not rotate under the animation or the fingers.
// Without a window that falls back to portrait.
std::vector<ui::InterfaceOrientation> ZOVEditViewController::supportedInterfaceOrientations() const {
    using ui::InterfaceOrientation;
    if (!switchingViewMode_ && !(glkFilteredImageView_ && glkFilteredImageView_->zoomPanInProgress())) {
        // Upside-down portrait is offered on the pad only.
        if (ui::Screen::main().idiom() == ui::UserInterfaceIdiom::Pad)
            return {InterfaceOrientation::Portrait, InterfaceOrientation::PortraitUpsideDown,
                    InterfaceOrientation::LandscapeLeft, InterfaceOrientation::LandscapeRight};
        return {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeLeft,
                InterfaceOrientation::LandscapeRight};
    }
    auto* window = const_cast<ZOVEditViewController*>(this)->view()->window();
    return {window ? window->interfaceOrientation() : InterfaceOrientation::Portrait};
}

bool ZOVEditViewController::prefersStatusBarHidden() const {
    if (verticallyCompact()) return true;
    return fullScreenViewModeActive_;
}

// The filtered image view fills the scroll view's page for the current photo (the gap to the right
// belongs to the swipe neighbours).
void ZOVEditViewController::placeFilteredImageView() {
    if (!scrollView_ || !glkFilteredImageView_) return;
    base::Rect page = scrollView_->bounds();
    page.size.width = std::max(0.0, page.size.width - kScrollViewGap);
    // The page is found from the scroll position: with an offset of 420, a scroll view 420 wide
    // and a gap of 20, the photo gets x 420 and width 400. The offset must therefore already be at
    // the current photo's page.
    base::Rect frame{{scrollView_->contentOffset().x, 0}, page.size};
    // An equal frame is not set again, as this runs on many layout changes that leave the photo
    // where it is.
    if (glkFilteredImageView_->frame() != frame) glkFilteredImageView_->setFrame(frame);
}
