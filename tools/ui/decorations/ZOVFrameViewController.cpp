/*
 * Drives a panel for choosing a photo frame: a strip that lists packs or the frames of one pack, a
 * slider for the mat thickness, and a preview laid over the photo. Choices are written into a
 * single shared configuration, and the setters then tell the preview which key changed.
 * `currentFramePack_` decides what the strip lists, so it changes before the strip is refreshed.
 * The first viewWillAppear builds the preview and copies the starting configuration, which
 * cancelButtonAction later restores and changesFrame compares against. Delayed work holds the
 * panel weakly and does nothing once it is gone.
 */
#include "tools/ui/decorations/ZOVFrameViewController.h"

#include <algorithm>

#include "app/core/GAManager.h"
#include "app/ui/ZOVUISkin.h"
#include "decorations/core/ZOVFrameTemplatesManager.h"
#include "decorations/ui/ZOVFrameCollectionViewCell.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVFilteredImageViewProtocol.h"
#include "engine/core/CIImageUtil.h"
#include "platform/base/Localized.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/Screen.h"
#include "tools/ui/decorations/DecorationStrip.h"

namespace {

constexpr double kZoomDelay = 0.25;
constexpr double kCancelDelay = 0.25;
// Just long enough to move the pack change out of the strip's own selection callback and into a
// later turn of the main queue.
constexpr double kPackSelectDelay = 0.01;
constexpr double kFadeOut = 0.25;
// Zoom given to the photo view while the preview is up; willMoveToParentViewController sets it
// back to 1.0.
constexpr double kHiddenZoomScale = 0.01;

void trackFrameEvent(const std::string& label) {
    GAManager::trackEvent("UI", "Editor", label);
}

}  // namespace

// The registry is kept as a plain pointer and not owned, so one passed in must outlive the panel.
ZOVFrameViewController::ZOVFrameViewController(const ZOVFrameTemplatesManager* registry)
    : registry_(registry ? registry : &ZOVFrameTemplatesManager::sharedManager()) {
    // Until setFrameConfiguration is called the panel works on the default look with its mat
    // hidden. Later changes write into this same object and never swap the pointer, because the
    // preview is handed it once, in viewWillAppear.
    auto placeholder = ZOVFrameConfiguration::defaultConfiguration();
    placeholder.setFrameMatVisible(false);
    frameConfiguration_ = std::make_shared<ZOVFrameConfiguration>(std::move(placeholder));
    customNavigationItem()->setTitle(base::localized("Frames"));
}

ZOVFrameViewController::~ZOVFrameViewController() {
    hiddenZoomTimer_.cancel();
    for (auto& timer : timers_) timer.cancel();
}

// Relies on shared_from_this, so it works only while a shared_ptr owns the panel: not from the
// constructor or the destructor.
std::weak_ptr<ZOVFrameViewController> ZOVFrameViewController::weakPanel() {
    return std::static_pointer_cast<ZOVFrameViewController>(shared_from_this());
}

const std::vector<ZOVFramePackPtr>& ZOVFrameViewController::packs() const {
    return registry_->packs();
}

// ---- Configuration ----

void ZOVFrameViewController::setFrameConfiguration(const ZOVFrameConfiguration& configuration) {
    *frameConfiguration_ = configuration;
    // The whole configuration was replaced, so one full redraw stands in for notices about single
    // keys.
    if (frameView_) frameView_->setNeedsDisplay();
    updateMatSlider();
}

void ZOVFrameViewController::setFrameTemplate(ZOVFrameTemplatePtr frameTemplate) {
    // The old template and thickness are read before the set: the preview is given the old
    // template, and the thickness is compared because a new template can bring another one. If it
    // goes from 0.2 to 0.5, `matThickness` is reported first and `frameTemplate` after it; if it
    // stays at 0.2, only the template is reported.
    ZOVFrameTemplatePtr old = frameConfiguration_->frameTemplate();
    const double thickness = frameConfiguration_->matThickness();
    frameConfiguration_->setFrameTemplate(std::move(frameTemplate));
    if (frameView_) {
        if (thickness != frameConfiguration_->matThickness())
            frameView_->observeValueForKeyPath("matThickness");
        frameView_->observeValueForKeyPath("frameTemplate", old);
    }
    updateMatSlider();
}

// Leaves the slider alone: during a drag the slider is where the value comes from, and
// cancelButtonAction follows with setFrameTemplate, which brings the slider into line.
void ZOVFrameViewController::setMatThickness(double thickness) {
    frameConfiguration_->setMatThickness(thickness);
    if (frameView_) frameView_->observeValueForKeyPath("matThickness");
}

void ZOVFrameViewController::setMatColor(std::optional<std::string> color) {
    frameConfiguration_->setMatColor(std::move(color));
    if (frameView_) frameView_->observeValueForKeyPath("matColor");
}

// The slider shows the configuration's mat thickness, not a starting position of its own. Without a frame
// (no template, or the empty frame) there is no mat to size: the slider is off and shows none, as the
// preview and the saved photo show none.
void ZOVFrameViewController::updateMatSlider() {
    // The slider exists only from loadView on, while a configuration may be set earlier;
    // viewDidLoad calls this again to catch up.
    if (!matSlider_) return;
    const bool mat = frameConfiguration_->hasAdjustableMat();
    matSlider_->setEnabled(mat);
    matSlider_->setValue(mat ? static_cast<float>(frameConfiguration_->matThickness()) : 0.0f, false);
}

// Without a starting copy there is nothing to compare, so the answer is yes. When neither look has
// an adjustable mat the answer is no, even if leftover values differ: starting without a frame at
// thickness 0.2 and ending without one at 0.5 counts as unchanged. Otherwise the two property
// lists decide.
bool ZOVFrameViewController::changesFrame() const {
    if (!originalFrameConfiguration_) return true;
    const ZOVFrameConfiguration& original = *originalFrameConfiguration_;
    if (!frameConfiguration_->hasAdjustableMat() && !original.hasAdjustableMat()) return false;
    return frameConfiguration_->propertyList() != original.propertyList();
}

// Builds the list afresh on each call, in the order of the registry or of the open pack, so an
// item's index on the strip is also its index there. A null template marks a pack, which is how
// the cell and selection methods tell the two levels apart.
std::vector<ZOVFrameViewController::FrameEntity> ZOVFrameViewController::frameEntities() const {
    std::vector<FrameEntity> entities;
    if (currentFramePack_) {
        for (const auto& frame : currentFramePack_->templates())
            entities.push_back({currentFramePack_, frame});
    } else {
        for (const auto& pack : packs()) entities.push_back({pack, nullptr});
    }
    return entities;
}

// ---- View ----

void ZOVFrameViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect(0, 0, 375, kPanelHeight));
    root->setBackgroundColor(ui::Color::black().withAlpha(0.6));
    collectionView_ = DecorationStrip::makeStrip({0, 0, 375, kStripHeight});
    // With the 375 point root, 16 + 343 leaves the same 16 points on the right; the flexible width
    // keeps both margins when the panel is resized.
    matSlider_ = ZOVSlider::create({16, kStripHeight + 6, 343, 36});
    matSlider_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    matSlider_->setValue(static_cast<float>(frameConfiguration_->matThickness()), 0, 1, 0, false);
    root->addSubview(collectionView_);
    root->addSubview(matSlider_);
    setView(root);
}

void ZOVFrameViewController::viewDidLoad() {
    ZOVEditModalViewController::viewDidLoad();
    // The button and slider callbacks capture this weak pointer, since a strong one would let the
    // panel's own controls keep it alive.
    auto weak = weakPanel();
    packNavigationItem_ = DecorationStrip::makePackItem(
        [weak] {
            if (auto panel = weak.lock()) panel->backAction();
        },
        applyBarButtonItem());
    // Needs `packNavigationItem_` to exist already, as the brush button is attached to that item.
    addSecondaryBarButtonItemWithImage(
        ui::Image::named("Brush"),
        [weak] {
            if (auto panel = weak.lock()) panel->brushAction();
        },
        packNavigationItem_);

    collectionView_->registerCell(ZOVFrameCollectionViewCell::kReuseIdentifier, [](const std::string&) {
        return ZOVFrameCollectionViewCell::make(ZOVUISkin::sharedSkin().selectionColor());
    });
    auto self = std::static_pointer_cast<ZOVFrameViewController>(shared_from_this());
    collectionView_->setDataSource(self);
    collectionView_->setDelegate(self);

    // loadView gave the slider the stored thickness whether or not there is a frame; this switches
    // it off and shows 0 when there is no mat.
    updateMatSlider();
    matSlider_->addTarget(
        [weak] {
            if (auto panel = weak.lock()) panel->matSizeChanged();
        },
        ui::ControlEvent::ValueChanged);
    matSlider_->addTarget(
        [weak] {
            if (auto panel = weak.lock()) panel->sliderTouchDownRepeatAction();
        },
        ui::ControlEvent::TouchDownRepeat);
}

void ZOVFrameViewController::viewWillAppear(bool animated) {
    ZOVEditModalViewController::viewWillAppear(animated);
    // Only the first appearance sets things up. A later one keeps the preview and the starting
    // copy, so cancelling still returns to the look from before the first.
    if (frameView_) return;
    auto imageView = std::dynamic_pointer_cast<ui::View>(filteredImageView());
    frameView_ = std::make_shared<ZOVFrameView>(imageView ? imageView->bounds() : view()->bounds());
    if (imageView) frameView_->setBackgroundColor(imageView->backgroundColor());
    frameView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    frameView_->setFrameConfiguration(frameConfiguration_);
    if (auto manager = filterManager()) {
        // The photo is rendered only with a context and a non-empty image; otherwise the preview
        // is shown without one being set.
        if (auto context = manager->ciContext(); context && !manager->inputImage().extent().isEmpty()) {
            if (auto photo = CIImageUtil::createUIImageWithContext(manager->inputImage(), *context,
                                                                   ui::Screen::main().scale()))
                frameView_->setPhoto(*photo);
        }
    }
    if (imageView) imageView->addSubview(frameView_);
    // A copy by value, taken before viewDidAppear can open a pack and set a template, so later
    // edits to the shared configuration don't reach it.
    originalFrameConfiguration_ = *frameConfiguration_;
    updateMatSlider();
    auto weak = weakPanel();
    // Has a handle of its own, apart from `timers_`, so that closing the panel can cancel just
    // this step.
    hiddenZoomTimer_ = base::Queue::main().after(kZoomDelay, [weak] {
        auto panel = weak.lock();
        if (!panel) return;
        if (auto imageView = panel->filteredImageView()) {
            imageView->setZoomScale(kHiddenZoomScale);
            if (auto view = std::dynamic_pointer_cast<ui::View>(imageView)) view->setNeedsDisplay();
        }
    });
}

// Opens the strip at the pack that holds the current frame. When the registry finds no such pack,
// the strip stays as it is.
void ZOVFrameViewController::viewDidAppear(bool animated) {
    ZOVEditModalViewController::viewDidAppear(animated);
    GAManager::trackScreen("Editor - Frames");
    const ZOVFrameTemplatePtr& frame = frameConfiguration_->frameTemplate();
    if (auto pack = registry_->packForTemplate(frame)) navigateIntoPack(pack, frame);
}

void ZOVFrameViewController::viewDidLayoutSubviews() {
    ZOVEditModalViewController::viewDidLayoutSubviews();
    updateCollectionViewContentInset();
}

void ZOVFrameViewController::willMoveToParentViewController(ui::ViewController* parent) {
    ZOVEditModalViewController::willMoveToParentViewController(parent);
    // A null parent means the panel is being removed; being added to a parent needs nothing more
    // here.
    if (parent) return;
    // Closed within the quarter second: the zoom-out never comes after the zoom back.
    hiddenZoomTimer_.cancel();
    if (auto imageView = filteredImageView()) {
        imageView->setZoomScale(1.0);
        if (auto view = std::dynamic_pointer_cast<ui::View>(imageView)) view->setNeedsDisplay();
    }
    if (frameView_ && frameView_->superview()) {
        // The local pointer keeps the preview alive until the fade ends, even if the panel is
        // destroyed first.
        auto frameView = frameView_;
        ui::View::animate(
            kFadeOut, [frameView] { frameView->setAlpha(0); },
            [frameView](bool) { frameView->removeFromSuperview(); });
    }
}

// ---- Browsing ----

void ZOVFrameViewController::navigateIntoPack(const ZOVFramePackPtr& pack,
                                              const ZOVFrameTemplatePtr& selectTemplate) {
    if (!pack) return;
    // The item is pushed only when coming from the list of packs. viewDidAppear can run again with
    // a pack open, and another push would put the same item on the bar twice.
    if (!currentFramePack_ && packNavigationItem_) {
        packNavigationItem_->setTitle(pack->displayName());
        DecorationStrip::push(navigationBar().get(), packNavigationItem_, true);
    }
    // Set before the strip is refreshed, because frameEntities reads it to choose between packs
    // and frames.
    currentFramePack_ = pack;
    if (collectionView_) DecorationStrip::showPackItems(*collectionView_);
    // Null when an empty pack is opened from the strip; the current frame then stays as it was.
    if (selectTemplate) {
        setFrameTemplate(selectTemplate);
        const auto& frames = pack->templates();
        // Compares templates by value, not by pointer, so an equal template held by another object
        // is still found. A match on the third frame selects item 2.
        auto found = std::find_if(frames.begin(), frames.end(), [&](const ZOVFrameTemplatePtr& frame) {
            return *frame == *selectTemplate;
        });
        if (found != frames.end() && collectionView_)
            collectionView_->selectItemAtIndexPath(ui::IndexPath{0, static_cast<int>(found - frames.begin())},
                                                   true,
                                                   ui::CollectionViewScrollPosition::CenteredHorizontally);
    }
    trackFrameEvent("Frames Select Pack - " + pack->name());
}

void ZOVFrameViewController::navigateUpToPacks() {
    if (!currentFramePack_) return;
    // Leaving a pack also takes its frame off the photo, so the list of packs goes with the empty
    // frame.
    setFrameTemplate(ZOVFrameTemplate::templateForEmptyFrame());
    popPackNavigationItem(true);
    const auto& all = packs();
    // The pack's position is looked up before the pointer is cleared, and the pointer is cleared
    // before the strip shows the packs again. The fourth pack gives index 3; a pack that isn't in
    // the registry gives no index.
    auto found = std::find(all.begin(), all.end(), currentFramePack_);
    currentFramePack_ = nullptr;
    if (!collectionView_) return;
    timers_.push_back(DecorationStrip::showPacks(
        *collectionView_, found == all.end() ? std::nullopt : std::optional<int>(int(found - all.begin()))));
}

void ZOVFrameViewController::popPackNavigationItem(bool animated) {
    DecorationStrip::popIfTop(navigationBar().get(), packNavigationItem_, animated);
}

// ---- Actions ----

void ZOVFrameViewController::matSizeChanged() {
    if (!frameConfiguration_->hasAdjustableMat()) return;
    // Goes through the setter so that the preview hears of each change during a drag.
    setMatThickness(matSlider_->value());
}

void ZOVFrameViewController::sliderTouchDownRepeatAction() {
    if (!frameConfiguration_->hasAdjustableMat()) return;
    matSlider_->setValue(static_cast<float>(kDoubleTapMatThickness), true);
    // The rest of the double tap's press moves the slider no more (its release would take it back).
    matSlider_->cancelTrackingWithEvent(nullptr);
    // Sent last, since matSizeChanged reads the slider's value at that moment and stores it in the
    // configuration.
    matSlider_->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
}

// The starting look comes back, the template last so that the preview animates back to it.
void ZOVFrameViewController::cancelButtonAction() {
    if (originalFrameConfiguration_) {
        const ZOVFrameConfiguration& original = *originalFrameConfiguration_;
        // The values are put back one by one, not by assigning the whole copy, so that the preview
        // is told of the colour, thickness and template. The shadow values have no notice of their
        // own and go in ahead of those that do.
        frameConfiguration_->setFrameShadowOffset(original.frameShadowOffset());
        frameConfiguration_->setFrameShadowBlur(original.frameShadowBlur());
        setMatColor(original.matColor());
        setMatThickness(original.matThickness());
        setFrameTemplate(original.frameTemplate());
    }
    auto weak = weakPanel();
    // The wait gives the preview time to animate back before the base class handles the cancel.
    // The base method is named in full because a plain call would land in this override again and
    // only start another wait.
    timers_.push_back(base::Queue::main().after(kCancelDelay, [weak] {
        auto panel = weak.lock();
        if (!panel) return;
        panel->popPackNavigationItem(false);
        panel->ZOVEditModalViewController::cancelButtonAction();
    }));
}

void ZOVFrameViewController::doneButtonAction() {
    // Held locally so that the event below still has its pack after the base class has finished
    // its own work.
    const ZOVFramePackPtr pack = currentFramePack_;
    if (pack) popPackNavigationItem(false);
    ZOVEditModalViewController::doneButtonAction();
    const ZOVFrameTemplatePtr& frame = frameConfiguration_->frameTemplate();
    // Reported only for a named frame in a named, open pack. After navigateUpToPacks no pack is
    // open, so applying the empty frame sends nothing.
    if (pack && frame && !pack->name().empty() && !frame->name().empty())
        trackFrameEvent("Frames Apply Frame - " + pack->name() + " - " + frame->name());
}

void ZOVFrameViewController::brushAction() {
    if (auto owner = delegate()) owner->modeViewControllerDidSelectBrushMode(*this);
}

// ---- Strip ----

void ZOVFrameViewController::updateCollectionViewContentInset() {
    if (collectionView_) DecorationStrip::centreItems(*collectionView_);
}

int ZOVFrameViewController::numberOfItemsInSection(ui::CollectionView&, int) {
    return static_cast<int>(frameEntities().size());
}

std::shared_ptr<ui::CollectionViewCell> ZOVFrameViewController::cellForItemAtIndexPath(
    ui::CollectionView& strip, ui::IndexPath path) {
    auto cell = std::dynamic_pointer_cast<ZOVFrameCollectionViewCell>(
        strip.dequeueReusableCellWithReuseIdentifier(ZOVFrameCollectionViewCell::kReuseIdentifier, path));
    if (!cell) return nullptr;
    // Cells are reused, so an overlay left from an earlier item is cleared first.
    cell->setThumbnailOverlayImage(ui::Image());
    const auto entities = frameEntities();
    // An index outside the current list gets the cell back without a new thumbnail or label,
    // instead of reading past the end.
    if (path.item < 0 || path.item >= static_cast<int>(entities.size())) return cell;
    const FrameEntity& entity = entities[path.item];
    if (entity.frameTemplate) {
        cell->setThumbnail(entity.frameTemplate->thumbnailImage());
        cell->setLabelText(entity.frameTemplate->displayName());
    } else {
        cell->setThumbnail(entity.pack->thumbnailImage());
        cell->setLabelText(entity.pack->displayName());
    }
    return cell;
}

void ZOVFrameViewController::didSelectItemAtIndexPath(ui::CollectionView& strip, ui::IndexPath path) {
    const auto entities = frameEntities();
    if (path.item < 0 || path.item >= static_cast<int>(entities.size())) return;
    const FrameEntity entity = entities[path.item];
    if (entity.frameTemplate) {
        setFrameTemplate(entity.frameTemplate);
        strip.scrollToItemAtIndexPath(path, ui::CollectionViewScrollPosition::CenteredHorizontally, true);
        trackFrameEvent("Frames Select Frame - " + entity.pack->name() + " - " +
                        entity.frameTemplate->name());
        return;
    }
    auto weak = weakPanel();
    // The pack is captured by value, as the list it came from is gone when the timer fires.
    timers_.push_back(base::Queue::main().after(kPackSelectDelay, [weak, pack = entity.pack] {
        auto panel = weak.lock();
        if (!panel) return;
        // Opening a pack applies its first frame at once; an empty pack opens with no selection.
        panel->navigateIntoPack(pack, pack->templates().empty() ? nullptr : pack->templates().front());
    }));
}
