// The effects tool's frame and browser: the pack strip, going into and out of a pack, the live
// thumbnails, selecting and previewing an effect, and the unedited image on demand. Its controls are in
// ZOVEffectsViewController+Controls.cpp.
#include "effects/ui/ZOVEffectsViewController.h"

#include <cmath>

#include "app/core/GAManager.h"
#include "app/ui/ViewUtilities.h"
#include "editmodel/core/FilterConfigurationSet.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVFilteredImageViewProtocol.h"
#include "effects/core/ZOVEffectTemplatesManager.h"
#include "effects/ui/ZOVEffectsViewCollectionViewCell.h"
#include "platform/base/Bundle.h"
#include "platform/base/Clock.h"
#include "platform/base/Localized.h"
#include "platform/gl/RenderWork.h"
#include "platform/imaging/UIImageConversion.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"
#include "tools/ui/decorations/DecorationStrip.h"

namespace {

constexpr double kStripHeight = 105;
constexpr double kCornerSize = 10;
// Seconds for which the pack just left stays highlighted in the pack list, so the user can see
// where they came from, before navigateUpToPacks() deselects it.
constexpr double kDeselectDelay = 0.3;

void track(const std::string& label) {
    GAManager::trackEvent("UI", "Editor", label);
}

}  // namespace

ZOVEffectsViewController::ZOVEffectsViewController() {
    customNavigationItem()->setTitle(base::localized("Effects"));
}

// Undoes what outlives this object: the overlay view, which a superview may still hold, and the
// masking caching that the first viewWillAppear() switched on in the manager.
ZOVEffectsViewController::~ZOVEffectsViewController() {
    if (auto overlay = overlayHost_.overlay()) overlay->removeFromSuperview();
    if (filterManager_) filterManager_->setMaskingCachingEnabled(false);
}

// Binds a member function through a weak reference, so the buttons and sliders owned here do not
// keep their owner alive through their handlers. It relies on weak_from_this(), which is still
// empty in the constructor, so handlers are attached in viewDidLoad() or later.
template <typename Action>
std::function<void()> ZOVEffectsViewController::action(Action member) {
    return panelAction<ZOVEffectsViewController>(weak_from_this(), member);
}

// ---- View ----

void ZOVEffectsViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect(0, 0, 320, kStripHeight));
    // Nearly opaque: the thumbnails and their names stand over the editor's mode strip.
    root->setBackgroundColor(ui::Color::black().withAlpha(0.95));
    flowLayout_ = std::make_shared<ui::CollectionViewFlowLayout>();
    flowLayout_->setScrollDirection(ui::CollectionViewScrollDirection::Horizontal);
    flowLayout_->setItemSize(
        {ZOVEffectsViewCollectionViewCell::kWidth, ZOVEffectsViewCollectionViewCell::kHeight});
    // In a horizontally scrolling layout the line spacing is the gap between neighbouring columns,
    // so this 4 is what separates one thumbnail from the next.
    flowLayout_->setMinimumLineSpacing(4);
    flowLayout_->setMinimumInteritemSpacing(0);
    collectionView_ = std::make_shared<ui::CollectionView>(root->bounds(), flowLayout_);
    collectionView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    root->addSubview(collectionView_);

    // The lower control panel: the gradients button, the strength slider and the show-original button.
    lowerControlPanel_ = std::make_shared<ui::View>(base::Rect(0, 0, 320, 44));
    // The frames are laid out for a width of 320 and the masks adapt them. At 375 the extra 55
    // goes to the slider, 212 to 267 wide, and the show-original button moves from x 272 to 327,
    // which keeps its right margin of 4.
    gradientsButton_ = std::make_shared<ui::Button>(ui::ButtonType::Custom, base::Rect(4, 0, 44, 44));
    gradientsButton_->setImage(ui::Image::named("GradientsButton"), ui::ControlState::Normal);
    strengthSlider_ = ZOVSlider::create({52, 4, 212, 36});
    strengthSlider_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    showOriginalButton_ = std::make_shared<ui::Button>(ui::ButtonType::Custom, base::Rect(272, 0, 44, 44));
    showOriginalButton_->setImage(ui::Image::named("ShowOriginalButton"), ui::ControlState::Normal);
    showOriginalButton_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    for (const auto& view :
         std::vector<std::shared_ptr<ui::View>>{gradientsButton_, strengthSlider_, showOriginalButton_})
        lowerControlPanel_->addSubview(view);
    // The label covers the same span as the slider, 52 to 264. The two are not meant to be seen
    // together: viewDidLoad() makes the label transparent and showOriginal() cross-fades between
    // them.
    originalImageLabel_ = std::make_shared<ui::Label>();
    originalImageLabel_->setText(base::localized("Original"));
    originalImageLabel_->setTextColor(ui::Color::white());
    originalImageLabel_->setTextAlignment(ui::TextAlignment::Center);
    originalImageLabel_->setFrame({52, 0, 212, 44});
    originalImageLabel_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    lowerControlPanel_->addSubview(originalImageLabel_);

    setupControlViews();
    setView(root);
}

void ZOVEffectsViewController::viewDidLoad() {
    ZOVEditModalViewController::viewDidLoad();
    auto self = std::static_pointer_cast<ZOVEffectsViewController>(shared_from_this());
    // The pack item: "< Back" on the left, Apply and Brush on the right.
    effectsNavigationItem_ = std::make_shared<ui::NavigationItem>();
    effectsNavigationItem_->setTitle("");
    // The navigation item is a member and holds this handler, so a strong capture would form a
    // cycle and the controller would not be released.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    effectsNavigationItem_->setLeftBarButtonItem(ui::BarButtonItem::withTitle(
        base::localized("< Back"), ui::BarButtonItemStyle::Plain, [weak](ui::BarButtonItem&) {
            if (auto panel = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock()))
                panel->navigateUpToPacks();
        }));
    effectsNavigationItem_->setRightBarButtonItem(applyBarButtonItem());
    addSecondaryBarButtonItemWithImage(
        ui::Image::named("Brush"), action(&ZOVEffectsViewController::brushAction), effectsNavigationItem_);

    collectionView_->registerCell(ZOVEffectsViewCollectionViewCell::kReuseIdentifier, [](const std::string&) {
        return std::make_shared<ZOVEffectsViewCollectionViewCell>();
    });
    collectionView_->setDataSource(std::static_pointer_cast<ui::CollectionViewDataSource>(self));
    collectionView_->setDelegate(std::static_pointer_cast<ui::CollectionViewDelegate>(self));
    collectionView_->setBackgroundColor(ui::Color::clear());
    lowerControlPanel_->setBackgroundColor(ui::Color::black().withAlpha(0.25));
    originalImageLabel_->setAlpha(0);

    strengthSlider_->addTarget(action(&ZOVEffectsViewController::sliderChanged),
                               ui::ControlEvent::ValueChanged);
    strengthSlider_->addTarget(action(&ZOVEffectsViewController::sliderDoubleTapped),
                               ui::ControlEvent::TouchDownRepeat);
    gradientsButton_->addTarget(action(&ZOVEffectsViewController::showGradientControlsAction),
                                ui::ControlEvent::TouchUpInside);
    showOriginalButton_->addTarget(action(&ZOVEffectsViewController::showOriginalTouchDownAction),
                                   ui::ControlEvent::TouchDown);
    // A finger may slide off the button before it lifts. Without TouchUpOutside the image would
    // then stay on the unedited version.
    showOriginalButton_->addTarget(action(&ZOVEffectsViewController::showOriginalTouchUpAction),
                                   ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside);
    connectControlActions();
}

void ZOVEffectsViewController::viewWillAppear(bool animated) {
    ZOVEditModalViewController::viewWillAppear(animated);
    if (!viewWillAppearInitDone_) {
        viewWillAppearInitDone_ = true;
        strengthSlider_->setValue(1.0f);
        // The panel goes into the parent's view because it stands above this tool's own view,
        // outside its bounds. That needs a parent, so it can't be done in loadView(). It starts
        // hidden, and the last line of this method shows it if an effect is selected.
        if (auto parent = parentViewController(); parent && parent->view()) {
            lowerControlPanel_->setHidden(true);
            parent->view()->addSubview(lowerControlPanel_);
        }
        if (auto manager = filterManager()) {
            manager->setMaskingCachingEnabled(true);
            // Holds on to the shared configuration object, so that showOriginal() can put a blank
            // one in its place in the manager and later give this same object back.
            filterConfigurationSet_ = manager->sharedConfig();
        }
        applyBarButtonItem()->setEnabled(false);
        if (auto secondary = secondaryBarButtonItem()) secondary->setEnabled(false);
    }
    lowerControlPanel_->setHidden(selectedEffect_ == nullptr);
}

void ZOVEffectsViewController::viewDidAppear(bool animated) {
    ZOVEditModalViewController::viewDidAppear(animated);
    GAManager::trackScreen("Editor - Effects");
    // The view can appear again, for instance after another screen covered it, and the controls
    // must be set up a single time. The screen is tracked on each appearance, so that call stands
    // before this check.
    if (viewDidAppearInitDone_) return;
    viewDidAppearInitDone_ = true;
    setupGradientControls();
    setupTextureControls();
    layoutPanels();
    activateFIOverlayView();
    applyGradientSettings();
    updateControlVisibility();
}

void ZOVEffectsViewController::viewDidLayoutSubviews() {
    ZOVEditModalViewController::viewDidLayoutSubviews();
    updateCollectionViewContentInset();
    layoutPanels();
}

void ZOVEffectsViewController::willMoveToParentViewController(ui::ViewController* parent) {
    // A null parent means the tool is being taken out of the editor. The panels must be removed by
    // hand, since those placed in the parent's view would not go away with this controller's view.
    if (!parent) {
        hideOverlayAnimated(true);
        for (const auto& panel : {lowerControlPanel_, gradientControlsView_, textureControlsView_})
            if (panel) panel->removeFromSuperview();
    }
    ZOVEditModalViewController::willMoveToParentViewController(parent);
}

// Also the return from the brush screen, which hid the controls: they come back as they were.
void ZOVEffectsViewController::activateOverlayViewAnimated(bool) {
    activateFIOverlayView();
}

// A list narrower than the view stands in the middle.
void ZOVEffectsViewController::updateCollectionViewContentInset() {
    if (collectionView_) DecorationStrip::centreItems(*collectionView_);
}

// The lower control panel spans the editor's width, 44 points high, right on top of the tool's view;
// the gradient panel sits right on top of it, the texture panel right below the navigation bar.
void ZOVEffectsViewController::layoutPanels() {
    // The lower panel's superview tells whether the panels are attached yet. Layout can run before
    // viewWillAppear() has attached them, and then there is nothing to place.
    auto parent = lowerControlPanel_ ? lowerControlPanel_->superview() : nullptr;
    if (!parent) return;
    const base::Rect own = view()->frame();
    const double width = parent->bounds().width();
    // With the tool's view starting at y 500, the lower panel takes 456 to 500 and the gradient
    // panel 416 to 456. Either of the two optional panels may not exist yet, hence the null
    // checks.
    lowerControlPanel_->setFrame({0, own.minY() - 44, width, 44});
    if (gradientControlsView_) gradientControlsView_->setFrame({0, own.minY() - 84, width, 40});
    if (textureControlsView_) {
        // On a phone in landscape the bar's height is taken off again, so the texture panel starts
        // at the bar's top edge. For a bar at y 20 with height 44, top is 64 in portrait and 20 in
        // landscape.
        double top = navigationBar() ? navigationBar()->frame().maxY() : 0;
        if (ui::Screen::main().idiom() == ui::UserInterfaceIdiom::Phone &&
            parent->bounds().height() < parent->bounds().width() && navigationBar())
            top -= navigationBar()->frame().height();
        textureControlsView_->setFrame({0, top, width, textureControlsHeight_});
    }
}

// ---- Browser ----

std::size_t ZOVEffectsViewController::numberOfEffectEntities() const {
    // A null currentEffectPack_ means that the browser is at the list of packs. The data source,
    // the selection code and the navigation all tell the two levels apart by this one pointer.
    return currentEffectPack_ ? currentEffectPack_->templates().size()
                              : ZOVEffectTemplatesManager::sharedManager().packs().size();
}

int ZOVEffectsViewController::numberOfItemsInSection(ui::CollectionView&, int) {
    return static_cast<int>(numberOfEffectEntities());
}

std::shared_ptr<ui::CollectionViewCell> ZOVEffectsViewController::cellForItemAtIndexPath(
    ui::CollectionView& collectionView, ui::IndexPath indexPath) {
    auto cell = std::dynamic_pointer_cast<ZOVEffectsViewCollectionViewCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier(
            ZOVEffectsViewCollectionViewCell::kReuseIdentifier, indexPath));
    if (!cell) return nullptr;
    const base::Size size = cell->thumbnailSize();
    // Must be set before the two calls that depend on it, thumbnailCIImage() and
    // emptyThumbnailImage(). Both keep their result, so the size they first succeed with is the
    // one that stays.
    thumbDimension_ = std::min(size.width, size.height);
    thumbnailCIImage();
    const std::size_t index = static_cast<std::size_t>(indexPath.item);
    if (!currentEffectPack_) {
        const auto& packs = ZOVEffectTemplatesManager::sharedManager().packs();
        if (index >= packs.size()) return cell;
        cell->setThumbnail(packs[index]->thumbnailImage());
        cell->setEffectName(packs[index]->name());
        cell->setEffectDisplayName(packs[index]->displayName());
        return cell;
    }
    const auto& templates = currentEffectPack_->templates();
    if (index >= templates.size()) return cell;
    const auto& effect = templates[index];
    // A reused cell may still show another effect's picture, so the placeholder goes in first. It
    // stays there if no thumbnail can be made.
    cell->setThumbnail(emptyThumbnailImage());
    cell->setEffectName(effect->name());
    cell->setEffectDisplayName(effect->displayName());
    // Finished thumbnails are kept by effect name. Moving between packs does not clear them, so
    // returning to a pack shows them at once without rendering.
    if (auto found = thumbnailCache_.find(effect->name()); found != thumbnailCache_.end())
        cell->setThumbnail(found->second);
    else
        requestThumbnail(cell, effect);
    return cell;
}

void ZOVEffectsViewController::didSelectItemAtIndexPath(ui::CollectionView& collectionView,
                                                        ui::IndexPath indexPath) {
    const std::size_t index = static_cast<std::size_t>(indexPath.item);
    if (!currentEffectPack_) {
        const auto& packs = ZOVEffectTemplatesManager::sharedManager().packs();
        if (index >= packs.size()) return;
        std::weak_ptr<ui::ViewController> weak = weak_from_this();
        // Entering a pack reloads the collection view, so it waits until the view has finished
        // handling this tap. The pack itself is captured, not its index, which would mean
        // something else once the browser has changed level.
        base::Queue::main().after(kDeferredTurn, [weak, pack = packs[index]] {
            if (auto panel = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock()))
                panel->navigateIntoPack(pack);
        });
        return;
    }
    // Every tap draws a new seed, so tapping the selected effect again re-rolls a random effect.
    double whole = 0;
    // The fraction of the current second serves as the seed: 1000.25 gives 0.25. modf() keeps the
    // sign, so a time before the reference date would give a negative fraction, and fabs() below
    // brings it into the range from 0 up to but not including 1.
    const double seed = std::modf(base::Clock::current().wallTime().secondsSinceReferenceDate, &whole);
    // Set before the effect is previewed. The preview resets the document but carries the "Effect"
    // values over, so the new seed survives unless the template's own settings replace it.
    if (auto parameter = parameterAtPath("Effect.Seed"))
        parameter->setValue(ParameterValue(base::Value(std::fabs(seed))));
    auto cell = std::dynamic_pointer_cast<ZOVEffectsViewCollectionViewCell>(
        collectionView.cellForItemAtIndexPath(indexPath));
    // There may be no cell for an item that is off screen, which can happen when
    // selectItemAtIndex() picks it. The name then comes from the template at that index.
    const auto& templates = currentEffectPack_->templates();
    didSelectEffectWithName(cell                       ? cell->effectName()
                            : index < templates.size() ? templates[index]->name()
                                                       : std::string());
    collectionView.scrollToItemAtIndexPath(indexPath, ui::CollectionViewScrollPosition::CenteredHorizontally,
                                           true);
}

void ZOVEffectsViewController::selectItemAtIndex(int index) {
    const ui::IndexPath path{0, index};
    collectionView_->selectItemAtIndexPath(path, false, ui::CollectionViewScrollPosition::None);
    // Selecting an item from code does not notify the delegate, so the handler is called directly.
    // It also does the scrolling, which is why the selection above asks for none.
    didSelectItemAtIndexPath(*collectionView_, path);
}

void ZOVEffectsViewController::navigateIntoPack(const std::shared_ptr<ZOVEffectPack>& pack) {
    if (!pack) return;
    // The pack item is pushed only when coming from the list of packs. Going from one pack
    // straight to another must not stack the same item twice, as navigateUpToPacks() pops just
    // one.
    if (!currentEffectPack_ && navigationBar()) {
        effectsNavigationItem_->setTitle(pack->displayName());
        auto items = navigationBar()->items();
        items.push_back(effectsNavigationItem_);
        navigationBar()->setItems(std::move(items), true);
    }
    // Must change before reloadData(), because the data source reads it to decide whether to count
    // and show packs or effects.
    currentEffectPack_ = pack;
    collectionView_->reloadData();
    updateCollectionViewContentInset();
    if (!pack->templates().empty())
        collectionView_->scrollToItemAtIndexPath({0, 0}, ui::CollectionViewScrollPosition::Left, false);
    ViewUtil::fadeAnimationWithDuration(*collectionView_, kFadeDuration);
    track("Effects Select Pack - " + pack->name());
}

void ZOVEffectsViewController::navigateUpToPacks() {
    if (!currentEffectPack_) return;
    // Pops the bar only while the pack item is on top, so an item that belongs to another screen
    // is left alone.
    if (auto bar = navigationBar(); bar && bar->topItem() == effectsNavigationItem_) {
        auto items = bar->items();
        items.pop_back();
        bar->setItems(std::move(items), true);
    }
    const auto& packs = ZOVEffectTemplatesManager::sharedManager().packs();
    // Packs are compared by identity, and the search has to run before currentEffectPack_ is
    // cleared below. If the pack is no longer in the list, the first one is highlighted.
    int packIndex = 0;
    for (std::size_t i = 0; i < packs.size(); ++i)
        if (packs[i] == currentEffectPack_) packIndex = static_cast<int>(i);
    currentEffectPack_ = nullptr;
    showTextureColorSlider(false);
    textureColorButton_->setSelected(false);
    textureColorSlider_->setValue(0.0f);
    // With the pack already cleared, this deselects the effect, disables Apply and Brush, and
    // queues a preview without an effect, which takes the last one off the image.
    didSelectEffectWithName(std::nullopt);
    updateControlVisibility();
    collectionView_->reloadData();
    updateCollectionViewContentInset();
    const ui::IndexPath path{0, packIndex};
    collectionView_->selectItemAtIndexPath(path, false,
                                           ui::CollectionViewScrollPosition::CenteredHorizontally);
    ViewUtil::fadeAnimationWithDuration(*collectionView_, kFadeDuration);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // By the time this runs the tool may have been closed, so the controller is held weakly and
    // the call is dropped if it has gone.
    base::Queue::main().after(kDeselectDelay, [weak, path] {
        if (auto panel = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock()))
            panel->collectionView_->deselectItemAtIndexPath(path, true);
    });
}

void ZOVEffectsViewController::didSelectEffectWithName(const std::optional<std::string>& name) {
    selectedEffect_ = currentEffectPack_ && name ? currentEffectPack_->effectWithName(*name) : nullptr;
    const bool selected = selectedEffect_ != nullptr;
    applyBarButtonItem()->setEnabled(selected);
    if (auto secondary = secondaryBarButtonItem()) secondary->setEnabled(selected);

    // The strength slider: the effect's range; the value carries over unless it is 0.
    userParameterMapping_ = selectedEffect_ ? selectedEffect_->userParameterMapping() : std::nullopt;
    // Each key falls back on its own when the effect has no mapping, lacks the key or holds
    // something other than a number. An effect without a mapping therefore gets the range 0 to 1
    // with default 1.
    auto number = [this](const char* key, float fallback) {
        if (!userParameterMapping_) return fallback;
        auto found = userParameterMapping_->find(key);
        return found != userParameterMapping_->end() && found->second.isNumber()
                   ? found->second.toFloat(fallback)
                   : fallback;
    };
    const float minimum = number("Amount.Min", 0), maximum = number("Amount.Max", 1),
                defaultValue = number("Amount.Default", 1);
    // With a default of 0.8, a slider at 0.4 stays at 0.4 for the next effect, while a slider at 0
    // starts at 0.8, so that the newly chosen effect is visible.
    const float value = strengthSlider_->value() > 0 ? strengthSlider_->value() : defaultValue;
    strengthSlider_->setValue(value, minimum, maximum, defaultValue, true);
    applySliderSetting();

    // The document changes in a later turn of the main queue, so the calls below run before it
    // does. The texture buttons are therefore updated twice: now, and again when the fade has
    // completed.
    previewEffectWithName(name, action(&ZOVEffectsViewController::updateTextureButtonStates));
    activateFIOverlayView();
    updateControlVisibility();
    updateTextureButtonStates();
    if (currentEffectPack_ && selectedEffect_)
        track("Effects Select Effect - " + currentEffectPack_->name() + " - " + selectedEffect_->name());
}

void ZOVEffectsViewController::previewEffectWithName(const std::optional<std::string>& name,
                                                     std::function<void()> completion) {
    // The effect is looked up now, not in the deferred block, because the user may have left the
    // pack by then and currentEffectPack_ would no longer be the right place to look.
    auto effect = currentEffectPack_ && name ? currentEffectPack_->effectWithName(*name) : nullptr;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    base::Queue::main().after(kDeferredTurn, [weak, effect, completion] {
        auto panel = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock());
        if (!panel) return;
        panel->fade(
            [weak, effect] {
                auto self = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock());
                FilterConfigurationSet* document = self ? self->document() : nullptr;
                if (!document) return;
                // Every "Effect" value but the name and the whole mask stay; the rest starts again.
                FilterConfigurationSet kept;
                kept.copyFilterParameterValuesForFilterNamed("Effect", *document);
                kept.copyFilterParameterValuesForFilterNamed("Mask", *document);
                // The order decides which value wins: defaults first, then the kept "Effect" and
                // "Mask" values, then the template's settings, then the slider and gradient
                // values. Applying the slider any earlier would let the template overwrite the
                // user's strength.
                document->resetToDefaults();
                document->copyFilterParameterValuesForFilterNamed("Effect", kept);
                document->copyFilterParameterValuesForFilterNamed("Mask", kept);
                // The previous effect's name came back with the kept values. It is cleared before
                // the template is applied, so with no effect chosen the name stays empty.
                if (auto name = document->parameterConfigurationNamed("Effect.Name"))
                    name->setValue(ParameterValue(base::Value(std::string())));
                if (effect) document->applySettings(effect->filterSettings());
                // The slider and the document agree on the mapped value wherever its path leads.
                self->applySliderSetting();
                self->applyGradientSettings();
                // Cached masking results may stem from the settings just replaced, so they are
                // dropped before the image is drawn again.
                if (auto manager = self->filterManager()) manager->clearMaskingCache();
                if (effect && effect->canColorize()) {
                    // The slider keeps its value while the colour button is off, so the button
                    // decides: off means a tint of 0, whatever the slider says.
                    const float tint =
                        self->textureColorButton_->isSelected() ? self->textureColorSlider_->value() : 0;
                    self->setTint(tint);
                }
            },
            completion);
    });
}

// Runs the change inside the image view's fade, or at once if there is no image view, so the
// document is updated either way. The completion may be empty, as it is when showOriginal() calls
// this.
void ZOVEffectsViewController::fade(std::function<void()> change, std::function<void()> completion) {
    if (auto imageView = filteredImageView()) {
        imageView->performFadeAnimationWithDuration(kFadeDuration, change, completion);
        return;
    }
    change();
    if (completion) completion();
}

// ---- Show original ----

void ZOVEffectsViewController::showOriginalTouchDownAction() {
    if (showOriginalActive_) return;
    showOriginalRequest_.cancel();
    showOriginalDownTime_ = base::Clock::current().now();
    showOriginal(true);
}

void ZOVEffectsViewController::showOriginalTouchUpAction() {
    showOriginalRequest_.cancel();
    // Lets the fade to the original finish before fading back. If a fade took 0.3 seconds, a tap
    // of 0.1 would wait another 0.2, while a press of one second would go back without delay.
    const double held = base::Clock::current().now() - showOriginalDownTime_;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    showOriginalRequest_ = base::Queue::main().after(std::max(kFadeDuration - held, 0.0), [weak] {
        if (auto panel = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock()))
            panel->showOriginal(false);
    });
}

void ZOVEffectsViewController::showOriginal(bool show) {
    showOriginalActive_ = show;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    fade([weak, show] {
        auto self = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock());
        auto manager = self ? self->filterManager() : nullptr;
        if (!manager) return;
        // The edits themselves are not touched: the manager is handed a new, blank configuration
        // and later the kept one. The masking cache is cleared on each swap, since its contents
        // were made under the other configuration.
        manager->clearMaskingCache();
        manager->setConfig(show || !self->filterConfigurationSet_ ? std::make_shared<FilterConfigurationSet>()
                                                                  : self->filterConfigurationSet_);
    });
    ui::View::animate(kFadeDuration, [weak, show] {
        auto self = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock());
        if (!self) return;
        self->strengthSlider_->setAlpha(show ? 0 : 1);
        self->originalImageLabel_->setAlpha(show ? 1 : 0);
    });
}

// ---- Thumbnails ----

imaging::Image ZOVEffectsViewController::thumbnailSourceFromImage(const imaging::Image& image,
                                                                  double dimension) {
    const base::Rect extent = image.extent();
    if (!image || extent.isEmpty() || extent.isInfinite() || dimension <= 0) return {};
    // Takes the largest centred square. For an image of 4000 by 3000 and a dimension of 80, side
    // is 3000, the square spans x 500 to 3500, and the scale is 80/3000.
    const double side = std::min(extent.width(), extent.height());
    const base::Rect square{extent.midX() - side / 2, extent.midY() - side / 2, side, side};
    // The square is moved to the origin before it is scaled, because scaling also multiplies the
    // offset. It then lands on the target rectangle, which starts at 0, 0.
    const imaging::Image scaled =
        image.cropped(square)
            .transformed(base::AffineTransform::translation(-square.minX(), -square.minY()))
            .applyingFilter("CILanczosScaleTransform",
                            {{"inputScale", dimension / side}, {"inputAspectRatio", 1.0}});
    // Rendered once, so every job starts from the small square.
    auto manager = ZOVFilterManager::create();
    // Multiplying back can miss the whole number by a tiny amount, such as 79.999 for 80. Rounding
    // gives the bitmap whole pixel sizes.
    const base::Rect target{0, 0, std::round(side * (dimension / side)),
                            std::round(side * (dimension / side))};
    auto bitmap = manager->ciContext()->render(scaled.cropped(target), target, imaging::PixelFormat::RGBA8,
                                               imaging::ColorSpace::SRGB);
    if (!bitmap) return {};
    return imaging::Image::fromBitmap(std::move(*bitmap));
}

const imaging::Image& ZOVEffectsViewController::thumbnailCIImage() {
    // The small source is made on first use and then kept. If there is no input image yet, or
    // rendering fails, it stays empty and the next call tries again.
    if (!thumbnailCIImage_) {
        auto manager = filterManager();
        if (manager && manager->inputImage())
            thumbnailCIImage_ = thumbnailSourceFromImage(manager->inputImage(), thumbDimension_);
    }
    return thumbnailCIImage_;
}

const ui::Image& ZOVEffectsViewController::emptyThumbnailImage() {
    if (emptyThumbnailImage_.isNull()) {
        const double d = thumbDimension_;
        emptyThumbnailImage_ =
            ui::ImageRenderer({d, d}, {1, false, false}).image([d](ui::GraphicsContext& context) {
                // The path runs along the very edge of the image, so the outer half of the 2-wide
                // stroke falls outside and a line about 1 wide remains on the straight sides.
                ui::BezierPath path = ui::BezierPath::roundedRect({0, 0, d, d}, 10);
                context.setStrokeColor(ui::Color::gray());
                context.setLineWidth(2);
                context.setLineDash(0, {5, 2});
                context.strokePath(path);
            });
    }
    return emptyThumbnailImage_;
}

ui::Image ZOVEffectsViewController::renderThumbnail(const imaging::Image& source,
                                                    const FilterSettings& settings,
                                                    const base::Dictionary& metadata) {
    if (!source) return {};
    // Thumbnails are rendered on a background queue, so each one gets a manager of its own. The
    // editor's manager and the user's document are not involved.
    auto manager = ZOVFilterManager::create();
    manager->setInputImage(source);
    manager->setMetadata(metadata);
    manager->config().resetToDefaults();
    if (!settings.empty()) manager->config().applySettings(settings);
    const imaging::Image output = manager->outputImage();
    if (!output || output.extent().isInfinite()) return {};
    // Renders the source's extent, not the output's, so an effect that enlarges or shrinks the
    // image still gives a thumbnail of the same size as the others.
    auto bitmap = manager->ciContext()->render(output, source.extent(), imaging::PixelFormat::RGBA8,
                                               ZOVFilterManager::intermediateColorSpaceForDevice());
    if (!bitmap) return {};
    const double scale = ui::Screen::main().nativeScale();
    const ui::Image flat(imaging::qimageFromBitmap(*bitmap).copy());
    // Converts pixels to points. At a scale of 2, a bitmap of 160 pixels becomes 80 points, the
    // corner radius 5 points and the border half a point, so the picture is drawn 158 pixels wide
    // inside it.
    const base::Size size{bitmap->width / scale, bitmap->height / scale};
    // Rounded corners of 10 pixels inside a transparent border of one pixel.
    ui::ImageRenderer renderer(size, {scale, false, false});
    return renderer.image([&](ui::GraphicsContext& context) {
        const base::Rect inner = base::Rect{0, 0, size.width, size.height}.insetBy(1 / scale, 1 / scale);
        context.clipToPath(ui::BezierPath::roundedRect(inner, kCornerSize / scale));
        context.drawImage(flat, inner);
    });
}

void ZOVEffectsViewController::requestThumbnail(const std::shared_ptr<ZOVEffectsViewCollectionViewCell>& cell,
                                                const std::shared_ptr<ZOVEffectTemplate>& effect) {
    const imaging::Image source = thumbnailCIImage();
    if (!source) return;
    if (!thumbnailQueue_)
        thumbnailQueue_.emplace(base::Bundle::main().bundleIdentifier() +
                                ".PresetsViewController.thumbnailQueue");
    // Metadata and source are fetched here and passed to the job by value, so the job does not
    // have to reach into the controller from another thread.
    const base::Dictionary metadata = filterManager() ? filterManager()->metadata() : base::Dictionary{};
    std::weak_ptr<ZOVEffectsViewCollectionViewCell> weakCell = cell;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The job watches the name the cell shows, never the cell itself: a view is released on the main
    // thread only. A thumbnail under way is a render the application waits for before it exits.
    gl::renderWork().async(
        *thumbnailQueue_, [weak, weakCell, shown = cell->shownName(), effect, source, metadata] {
            // Fast scrolling can queue many jobs for cells that have since been reused. Skipping
            // them saves the render, and since nothing is cached, the effect is requested again
            // when it next comes into view.
            if (shown->get() != effect->name()) return;  // the cell shows another effect now
            const ui::Image image = renderThumbnail(source, effect->filterSettings(), metadata);
            // A failed render is not cached either: the placeholder stays, and a later request for
            // this effect tries again.
            if (image.isNull()) return;
            // The cache and the cell are used on the main thread, so the result is handed back
            // there. It is cached even if its cell has gone, so the work is not lost.
            base::Queue::main().async([weak, weakCell, name = effect->name(), image] {
                auto panel = std::static_pointer_cast<ZOVEffectsViewController>(weak.lock());
                if (!panel) return;
                panel->thumbnailCache_[name] = image;
                // The name is checked a second time because the cell may have been reused while
                // the thumbnail was rendering, and would then show the wrong picture.
                if (auto cell = weakCell.lock(); cell && cell->effectName() == name)
                    cell->setThumbnail(image);
            });
        });
}

// Only looks the thumbnail up: a null image means it is not ready yet, and no render is started
// for it.
ui::Image ZOVEffectsViewController::cachedThumbnail(const std::string& name) const {
    auto found = thumbnailCache_.find(name);
    return found == thumbnailCache_.end() ? ui::Image() : found->second;
}
