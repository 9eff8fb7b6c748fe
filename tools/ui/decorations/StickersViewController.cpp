/*
 * Lets the user place stickers over the photo and converts between the sticker views on screen and
 * a stored list of definitions measured relative to the displayed image. The image view gets the
 * gestures when the panel loads and a clear layer for the stickers when it first appears; from
 * then on the layer, not the stored list, holds the current state. The strip shows either the
 * packs or one pack's stickers, depending only on the current pack, which has to be changed before
 * the strip is reloaded. Choosing a pack enters it, and choosing a sticker adds a view at the
 * layer's centre. Leaving the parent takes the gestures off and fades the layer out.
 */
#include "tools/ui/decorations/StickersViewController.h"

#include <algorithm>
#include <cmath>

#include "app/core/GAManager.h"
#include "app/ui/ZOVUISkin.h"
#include "common/GeometryHelpers.h"
#include "decorations/core/ZOVStickerTemplatesManager.h"
#include "decorations/ui/StickersCollectionViewCell.h"
#include "editmodel/ui/ZOVFilteredImageViewProtocol.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/ui/NavigationBar.h"
#include "tools/ui/decorations/DecorationStrip.h"

namespace {

// Just long enough to move work out of the current call and into a later turn of the main queue.
constexpr double kDeferredTurn = 0.01;
constexpr double kPulseDuration = 0.25;
constexpr double kPulseScale = 1.1;
constexpr double kLeaveDelay = 0.1;
constexpr double kLeaveFade = 0.3;

void track(const std::string& label) {
    GAManager::trackEvent("UI", "Editor", label);
}

// A missing key and a value of another type both give an empty string, which the caller treats as
// a definition it cannot use.
std::string stringFor(const base::Dictionary& definition, const char* key) {
    auto found = definition.find(key);
    return found != definition.end() && found->second.isString() ? *found->second.string() : std::string();
}

// A missing key counts as 0, so a definition without an angle is upright and one without a
// position sits at the image's top left corner.
float numberFor(const base::Dictionary& definition, const char* key) {
    auto found = definition.find(key);
    return found == definition.end() ? 0.0f : found->second.toFloat(0);
}

// Sticker sizes are stored as a ratio of diagonals, which gives one number whatever the
// proportions of the sticker or the photo. A size of 300 by 400 gives 500.
float diagonalOf(base::Size size) {
    return std::sqrt(static_cast<float>(size.width * size.width + size.height * size.height));
}

}  // namespace

// The panel keeps the pointer for later lookups, so a registry passed in has to outlive it.
StickersViewController::StickersViewController(const ZOVStickerTemplatesManager* registry)
    : registry_(registry ? registry : &ZOVStickerTemplatesManager::sharedManager()) {
    customNavigationItem()->setTitle(base::localized("Stickers"));
}

StickersViewController::~StickersViewController() {
    for (auto& timer : timers_) timer.cancel();
}

// Needs the panel to be owned by a shared pointer already, so it cannot be called from the
// constructor.
std::weak_ptr<StickersViewController> StickersViewController::weakPanel() {
    return std::static_pointer_cast<StickersViewController>(shared_from_this());
}

// The work runs only if the panel still exists, and receives it as an argument so that callers
// need not capture it. The handle is kept so that the destructor can cancel what is still pending.
void StickersViewController::after(double seconds, std::function<void(StickersViewController&)> work) {
    auto weak = weakPanel();
    timers_.push_back(base::Queue::main().after(seconds, [weak, work = std::move(work)] {
        if (auto panel = weak.lock()) work(*panel);
    }));
}

// Null when there is no filtered image view or when it is not a view; callers check before using
// it.
std::shared_ptr<ui::View> StickersViewController::imageView() const {
    return std::dynamic_pointer_cast<ui::View>(filteredImageView());
}

base::Rect StickersViewController::imageDisplayRect() const {
    auto view = filteredImageView();
    return view ? view->imageDisplayRect() : base::Rect();
}

// The order is that of the layer's subviews, from back to front, which the long press relies on
// for its restacking.
std::vector<std::shared_ptr<ZOVStickerView>> StickersViewController::stickerViews() const {
    std::vector<std::shared_ptr<ZOVStickerView>> stickers;
    if (!stickersView_) return stickers;
    for (const auto& view : stickersView_->subviews())
        if (auto sticker = std::dynamic_pointer_cast<ZOVStickerView>(view)) stickers.push_back(sticker);
    return stickers;
}

// ---- Definitions ----

base::Array StickersViewController::stickerDefinitions() const {
    // Before the first appearance there are no views to read, so the stored list is still the
    // answer.
    if (!stickersView_) return stickerDefinitions_;
    const base::Rect R = imageDisplayRect();
    const float diagonal = diagonalOf(R.size);
    // Without an image rectangle nothing on screen can be measured: the stored stickers stand, never an
    // empty list the user did not make.
    if (!(R.size.width > 0 && R.size.height > 0 && diagonal > 0)) return stickerDefinitions_;
    base::Array definitions;
    for (const auto& sticker : stickerViews()) {
        // A sticker without a name or a pack cannot be found again: it is not stored.
        if (!sticker->stickerTemplate() || sticker->stickerTemplate()->name().empty() ||
            sticker->stickerPackName().empty())
            continue;
        // Positions are fractions of the image rectangle and the scale is a ratio of diagonals.
        // With the image at (0, 100) and 300 by 400 in size, a 60 by 80 sticker centred at (150,
        // 200) is stored as position 0.5, 0.25 and scale 100 / 500 = 0.2.
        const base::Point centre = sticker->center();
        base::Dictionary definition;
        definition["Name"] = base::Value(sticker->stickerTemplate()->name());
        definition["Pack"] = base::Value(sticker->stickerPackName());
        definition["PositionX"] = base::Value((centre.x - R.origin.x) / R.size.width);
        definition["PositionY"] = base::Value((centre.y - R.origin.y) / R.size.height);
        definition["Scale"] = base::Value(static_cast<double>(diagonalOf(sticker->stickerSize()) / diagonal));
        definition["Angle"] = base::Value(sticker->rotationAngle());
        definition["Mirror"] = base::Value(sticker->mirror());
        definitions.push_back(base::Value(std::move(definition)));
    }
    return definitions;
}

void StickersViewController::applyStickersConfiguration() {
    if (!stickersView_) return;
    // Walks a copy, because removing a view changes the list of subviews being iterated.
    for (const auto& view : std::vector<std::shared_ptr<ui::View>>(stickersView_->subviews()))
        view->removeFromSuperview();
    for (const base::Value& entry : stickerDefinitions_) {
        const base::Dictionary* definition = entry.dictionaryValue();
        if (!definition) continue;
        const std::string name = stringFor(*definition, "Name"), pack = stringFor(*definition, "Pack");
        if (name.empty() || pack.empty()) continue;
        // The template is looked up by name within its pack; when the registry no longer has it,
        // the entry is passed over and the others still appear.
        auto sticker = registry_->templateWithName(name, pack);
        if (!sticker) continue;
        auto mirror = definition->find("Mirror");
        addStickerWithTemplate(sticker, pack,
                               {numberFor(*definition, "PositionX"), numberFor(*definition, "PositionY")},
                               numberFor(*definition, "Scale"), numberFor(*definition, "Angle"),
                               mirror != definition->end() && mirror->second.toBool(false));
    }
}

// Places a stored sticker, undoing the measurements made by stickerDefinitions: the fractions are
// scaled by the current image rectangle and offset by its origin, and the scale is multiplied by
// its diagonal. A scale of 0.2 on an image with a diagonal of 500 gives a sticker diagonal of 100.
std::shared_ptr<ZOVStickerView> StickersViewController::addStickerWithTemplate(
    const ZOVStickerTemplatePtr& sticker, const std::string& packName, base::Point position, double scale,
    double angle, bool mirror) {
    if (!stickersView_) return nullptr;
    const base::Rect R = imageDisplayRect();
    base::log("imageRect = " + R.description());
    auto view = ZOVStickerView::initWithStickerTemplate(
        sticker, packName, {R.origin.x + position.x * R.size.width, R.origin.y + position.y * R.size.height},
        scale * diagonalOf(R.size));
    view->setRotationAngle(angle);
    view->setMirror(mirror);
    view->setDelegate(std::static_pointer_cast<StickersViewController>(shared_from_this()));
    stickersView_->addSubview(view);
    return view;
}

// Adds a sticker the user has just picked, at the layer's centre and with a fixed diagonal, after
// clearing the selection. It starts at scale zero, grows to 1.1 and settles at its natural size,
// about half a second in all (0.01 + 0.25 + 0.25).
std::shared_ptr<ZOVStickerView> StickersViewController::addStickerWithTemplate(
    const ZOVStickerTemplatePtr& sticker, const std::string& packName) {
    if (!stickersView_) return nullptr;
    selectStickerView(nullptr, false);
    const base::Rect layer = stickersView_->bounds();
    auto view = ZOVStickerView::initWithStickerTemplate(sticker, packName, {layer.midX(), layer.midY()},
                                                        kNewStickerDiagonal);
    view->setTransform(base::AffineTransform::scale(0, 0));
    view->setDelegate(std::static_pointer_cast<StickersViewController>(shared_from_this()));
    // The short delay lets the view join the layer below before its first animation starts.
    ui::View::animate(
        kPulseDuration, kDeferredTurn, {},
        [view] { view->setTransform(base::AffineTransform::scale(kPulseScale, kPulseScale)); },
        [view](bool) {
            ui::View::animate(kPulseDuration,
                              [view] { view->setTransform(base::AffineTransform::identity()); });
        });
    stickersView_->addSubview(view);
    return view;
}

// ---- Selection and stacking ----

void StickersViewController::selectStickerView(const std::shared_ptr<ZOVStickerView>& sticker,
                                               bool animated) {
    // Setting every view, not just the new one, keeps at most one sticker selected; a null sticker
    // matches none and so clears the selection.
    for (const auto& view : stickerViews()) view->setSelected(view == sticker);
    if (sticker && animated) pulse(sticker);
}

void StickersViewController::pulse(const std::shared_ptr<ZOVStickerView>& sticker) {
    // The transform is remembered and the pulse is applied on top of it, so that whatever the
    // sticker's transform already holds is back in place at the end.
    const base::AffineTransform kept = sticker->transform();
    ui::View::animate(
        kPulseDuration, [sticker, kept] { sticker->setTransform(kept.scaledBy(kPulseScale, kPulseScale)); },
        [sticker, kept](bool) {
            ui::View::animate(kPulseDuration, [sticker, kept] { sticker->setTransform(kept); });
        });
}

// Picks among the stickers under the point the one whose centre is nearest, not the one in front:
// with centres 30 and 12 away, the second wins even if the first covers it. Null when no sticker
// contains the point.
std::shared_ptr<ZOVStickerView> StickersViewController::stickerViewClosestToPoint(base::Point point) const {
    std::shared_ptr<ZOVStickerView> closest;
    double best = 0;
    for (const auto& sticker : stickerViews()) {
        // The hit is tested in the sticker's own coordinates, so a turned sticker is hit where it
        // really lies; the distance below is measured in the layer's coordinates, where the centre
        // is given.
        const base::Point local = sticker->convertPointFromView(point, stickersView_.get());
        if (!sticker->pointInside(local, nullptr)) continue;
        const double distance = distanceBetweenPoints(sticker->center(), point);
        if (!closest || distance < best) {  // on equal distance the one further back stays
            closest = sticker;
            best = distance;
        }
    }
    return closest;
}

void StickersViewController::tapGesture(ui::TapGestureRecognizer& recognizer) {
    if (recognizer.state() != ui::kGestureRecognized || !stickersView_) return;
    // A tap beside all stickers finds none and so clears the selection.
    selectStickerView(stickerViewClosestToPoint(recognizer.locationInView(stickersView_.get())), false);
}

// Restacks the sticker under the finger: one that is not in front comes to the front, and the
// front one goes behind a sticker it overlaps, so repeated presses can reach stickers that cover
// each other.
void StickersViewController::longPressGesture(ui::LongPressGestureRecognizer& recognizer) {
    // Acts once per press; the later states of the same press are ignored.
    if (recognizer.state() != ui::GestureRecognizerState::Began || !stickersView_) return;
    auto S = stickerViewClosestToPoint(recognizer.locationInView(stickersView_.get()));
    const auto stickers = stickerViews();
    if (!S) {
        selectStickerView(nullptr, false);
        return;
    }
    // A sticker was found, so the list has at least one entry and its last one is the front-most.
    if (S != stickers.back()) {
        stickersView_->bringSubviewToFront(S);
        selectStickerView(S, true);
        return;
    }
    // The front-most sticker goes directly behind the front-most sticker that overlaps it.
    std::shared_ptr<ZOVStickerView> selected;
    // Going from back to front, each overlapping sticker moves S again, so the last one decides.
    // With A, B, S from back to front and both overlapping S, it goes below A, then below B,
    // ending as A, S, B with B selected. The list was taken beforehand, so the moves do not
    // disturb the loop.
    for (const auto& F : stickers) {
        if (F == S || !F->frame().intersects(S->frame())) continue;
        stickersView_->insertSubviewBelow(S, F);
        selected = F;
    }
    // With no overlap, the order and the selection stay as they were.
    if (selected) selectStickerView(selected, true);
}

std::optional<bool> StickersViewController::stickerViewShouldReceiveTouchAtPoint(ZOVStickerView& sticker,
                                                                                 base::Point) {
    // Selecting on touch lets a drag begin on an unselected sticker without a tap first; the touch
    // is accepted in either case.
    if (!sticker.selected())
        selectStickerView(std::static_pointer_cast<ZOVStickerView>(sticker.shared_from_this()), false);
    return true;
}

// ---- View ----

void StickersViewController::loadView() {
    // The width of 375 is only a starting value; the strip stretches with the root view and keeps
    // 6 points free above and below.
    auto root = std::make_shared<ui::View>(base::Rect(0, 0, 375, kPanelHeight));
    root->setBackgroundColor(ui::Color::black().withAlpha(0.6));
    collectionView_ = DecorationStrip::makeStrip({0, 6, 375, kPanelHeight - 12});
    root->addSubview(collectionView_);
    setView(root);
}

void StickersViewController::viewDidLoad() {
    ZOVEditModalViewController::viewDidLoad();
    // The callbacks below belong to objects the panel itself holds, so a strong reference in them
    // would keep the panel alive for ever.
    auto weak = weakPanel();
    // The pack level shows the same apply button as the tool's own item. It is read here once, so
    // a button set on the tool's item later would not appear at the pack level.
    stickersNavigationItem_ = DecorationStrip::makePackItem(
        [weak] {
            if (auto panel = weak.lock()) panel->backAction();
        },
        customNavigationItem()->rightBarButtonItem());
    collectionView_->registerCell(StickersCollectionViewCell::kReuseIdentifier, [](const std::string&) {
        return StickersCollectionViewCell::make(ZOVUISkin::sharedSkin().selectionColor());
    });
    auto self = std::static_pointer_cast<StickersViewController>(shared_from_this());
    collectionView_->setDataSource(self);
    collectionView_->setDelegate(self);

    tap_ = std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto panel = weak.lock()) panel->tapGesture(static_cast<ui::TapGestureRecognizer&>(recognizer));
    });
    longPress_ = std::make_shared<ui::LongPressGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
        if (auto panel = weak.lock())
            panel->longPressGesture(static_cast<ui::LongPressGestureRecognizer&>(recognizer));
    });
    // The recognizers go on the image view, which does not belong to the panel, so they have to be
    // taken off again when the panel leaves its parent.
    if (auto view = imageView()) {
        view->addGestureRecognizer(tap_);
        view->addGestureRecognizer(longPress_);
    }
}

void StickersViewController::viewWillAppear(bool animated) {
    ZOVEditModalViewController::viewWillAppear(animated);
    // The layer is made once; on a later appearance the stickers stand as the user left them
    // instead of being rebuilt from the stored list.
    if (stickersView_) return;
    auto view = imageView();
    if (!view) return;
    // The layer covers the image view exactly, so the image rectangle can be used directly as
    // coordinates for sticker centres.
    stickersView_ = std::make_shared<ui::View>(view->bounds());
    stickersView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    stickersView_->setBackgroundColor(ui::Color(0, 0, 0, 0));
    view->addSubview(stickersView_);
    applyStickersConfiguration();
}

void StickersViewController::viewDidAppear(bool animated) {
    ZOVEditModalViewController::viewDidAppear(animated);
    GAManager::trackScreen("Editor - Stickers");
}

void StickersViewController::viewDidLayoutSubviews() {
    ZOVEditModalViewController::viewDidLayoutSubviews();
    updateCollectionViewContentInset();
}

// Stickers keep their place on the photo, not on the screen, through a turn of the device.
void StickersViewController::viewWillTransitionToSize(base::Size size) {
    ZOVEditModalViewController::viewWillTransitionToSize(size);
    if (!stickersView_) return;
    // The stickers are measured here, against the old image rectangle, and rebuilt a moment later
    // against the new one. A sticker at a quarter of a 400 wide image, 100 from its left edge,
    // then stands 200 from the edge of an 800 wide one. Measuring after the layout would mix old
    // centres with the new rectangle. The layer is hidden in between so that stickers are not seen
    // at their old places.
    stickerDefinitions_ = stickerDefinitions();
    stickersView_->setHidden(true);
    after(kDeferredTurn, [](StickersViewController& panel) {
        if (!panel.stickersView_) return;
        panel.applyStickersConfiguration();
        panel.stickersView_->setHidden(false);
    });
}

void StickersViewController::willMoveToParentViewController(ui::ViewController* parent) {
    ZOVEditModalViewController::willMoveToParentViewController(parent);
    // Only removal, announced by a null parent, needs the clean-up below.
    if (parent) return;
    if (auto view = imageView()) {
        if (tap_) view->removeGestureRecognizer(tap_);
        if (longPress_) view->removeGestureRecognizer(longPress_);
    }
    if (!stickersView_) return;
    // The animation holds the layer itself, so the fade and the removal finish even if the panel
    // is destroyed first.
    auto layer = stickersView_;
    ui::View::animate(
        kLeaveFade, kLeaveDelay, {}, [layer] { layer->setAlpha(0); },
        [layer](bool) { layer->removeFromSuperview(); });
}

// ---- Browsing ----

std::vector<StickersViewController::StickerEntity> StickersViewController::stickerEntities() const {
    std::vector<StickerEntity> entities;
    if (currentStickerPack_) {
        for (const auto& sticker : currentStickerPack_->templates())
            entities.push_back({currentStickerPack_, sticker});
    } else {
        for (const auto& pack : registry_->packs()) entities.push_back({pack, nullptr});
    }
    return entities;
}

void StickersViewController::navigateIntoPack(const ZOVStickerPackPtr& pack) {
    if (!pack) return;
    // The navigation item is pushed only when coming from the list of packs; moving from one pack
    // straight to another must not push it twice.
    if (!currentStickerPack_ && stickersNavigationItem_) {
        stickersNavigationItem_->setTitle(pack->displayName());
        DecorationStrip::push(navigationBar().get(), stickersNavigationItem_, true);
    }
    // Set before the strip reloads, since the reload asks stickerEntities for the new contents.
    currentStickerPack_ = pack;
    if (collectionView_) DecorationStrip::showPackItems(*collectionView_);
    track("Stickers Select Pack - " + pack->name());
}

void StickersViewController::navigateUpToPacks() {
    if (!currentStickerPack_) return;
    popStickersNavigationItem(true);
    const auto& packs = registry_->packs();
    // The pack's position is looked up before the current pack is cleared, and the pack is cleared
    // before the reload so that the strip lists packs again. A pack no longer in the registry
    // gives no index, and the strip then reloads without selecting anything.
    auto found = std::find(packs.begin(), packs.end(), currentStickerPack_);
    currentStickerPack_ = nullptr;
    if (!collectionView_) return;
    // The deselection timer joins the others so that the destructor cancels it too.
    timers_.push_back(DecorationStrip::showPacks(
        *collectionView_,
        found == packs.end() ? std::nullopt : std::optional<int>(int(found - packs.begin()))));
}

void StickersViewController::popStickersNavigationItem(bool animated) {
    DecorationStrip::popIfTop(navigationBar().get(), stickersNavigationItem_, animated);
}

void StickersViewController::cancelButtonAction() {
    // The pack's item comes off first and without animation, so that the base class does not find
    // it on top of the tool's own.
    popStickersNavigationItem(false);
    ZOVEditModalViewController::cancelButtonAction();
}

void StickersViewController::doneButtonAction() {
    // The pack is held in a local copy because its name is needed after the base class has
    // finished. Nothing is tracked when the user applies from the list of packs.
    const ZOVStickerPackPtr pack = currentStickerPack_;
    if (pack) popStickersNavigationItem(false);
    ZOVEditModalViewController::doneButtonAction();
    if (pack) track("Stickers Apply Sticker - " + pack->name());
}

// ---- Strip ----

void StickersViewController::updateCollectionViewContentInset() {
    // Runs after every layout, since the centring depends on the strip's current width.
    if (collectionView_) DecorationStrip::centreItems(*collectionView_);
}

int StickersViewController::numberOfItemsInSection(ui::CollectionView&, int) {
    return static_cast<int>(stickerEntities().size());
}

std::shared_ptr<ui::CollectionViewCell> StickersViewController::cellForItemAtIndexPath(
    ui::CollectionView& strip, ui::IndexPath path) {
    auto cell = std::dynamic_pointer_cast<StickersCollectionViewCell>(
        strip.dequeueReusableCellWithReuseIdentifier(StickersCollectionViewCell::kReuseIdentifier, path));
    if (!cell) return nullptr;
    const auto entities = stickerEntities();
    // A path outside the current level gets the cell back unfilled instead of reading past the
    // list.
    if (path.item < 0 || path.item >= static_cast<int>(entities.size())) return cell;
    const StickerEntity& entity = entities[path.item];
    if (entity.sticker) {
        cell->setThumbnail(entity.sticker->thumbnail());
        cell->setDisplayName(entity.sticker->displayName());
        // A reused cell may still be marked from its time as a pack. Pack cells are left alone,
        // because the pack just left is shown selected for a moment.
        cell->setSelected(false);
    } else {
        cell->setThumbnail(entity.pack->thumbnailImage());
        cell->setDisplayName(entity.pack->displayName());
    }
    return cell;
}

void StickersViewController::didSelectItemAtIndexPath(ui::CollectionView& strip, ui::IndexPath path) {
    const auto entities = stickerEntities();
    if (path.item < 0 || path.item >= static_cast<int>(entities.size())) return;
    const StickerEntity entity = entities[path.item];
    if (!entity.sticker) {
        // Entering a pack reloads the strip, so it waits until the strip has finished reporting
        // this selection. The pack is captured rather than the path, which would mean something
        // else once the level has changed.
        after(kDeferredTurn,
              [pack = entity.pack](StickersViewController& panel) { panel.navigateIntoPack(pack); });
        return;
    }
    // Stickers act like buttons: clearing the selection at once lets the same one be picked again
    // to add another copy.
    strip.deselectItemAtIndexPath(path, false);
    addStickerWithTemplate(entity.sticker, entity.pack->name());
    track("Stickers Select Sticker - " + entity.pack->name() + " - " + entity.sticker->name());
}
