/*
 * Runs the collage screen: it loads the photos in the background, shows them as a strip or in the
 * cells of a page template, and shares the page as one image. images_, loaded_ and failed_ are
 * indexed by photo, while imageOrder_ maps each item on the page to its photo. A change of
 * template, ratio, size or photo set builds a new layout from the stored settings; the spacing
 * sliders adjust the current one. The loader works on queue_ and posts to the main queue under a
 * generation number, so results of an older pass are dropped.
 */
#include "compose/ui/CollageViewController.h"

#include <algorithm>
#include <cmath>

#include "app/core/GAManager.h"
#include "compose/core/CollageTemplateManager.h"
#include "compose/ui/CollageCollectionViewCell.h"
#include "compose/ui/CollageGridCollectionViewLayout.h"
#include "compose/ui/CollageStripCollectionViewLayout.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ProgressWork.h"
#include "tools/ui/ZOVSlider.h"

namespace {

// `ratio` is width divided by height.
struct AspectRatio {
    double ratio;
    const char* label;
};
// The position in this table is both the slider's value and what the user defaults store, so
// reordering it changes the meaning of saved choices. The limits 0 and 6 used by the slider and
// the clamps follow from its seven entries.
constexpr AspectRatio kAspectRatios[] = {{0.5625, "9:16"}, {2.0 / 3, "2:3"}, {0.75, "3:4"},     {1.0, "1:1"},
                                         {4.0 / 3, "4:3"}, {1.5, "3:2"},     {16.0 / 9, "16:9"}};
constexpr int kDefaultAspectIndex = 3;
constexpr double kFullImageSide = 2048;
constexpr double kControlPanelHeight = 80;
// In seconds; about the longest the loader takes to notice that it should stop while it waits for
// a photo.
constexpr double kWaitSlice = 0.05;
const ui::Color kTint = ui::Color::fromHSB(0.57, 0.9, 0.75, 1);

// Atomic because the loading queue reads it while another thread may set it.
std::atomic<double> gImageLoadingTimeout{30};

// Full images are kept at most 2048 points on their longer side.
ui::Image scaledToFit(const ui::Image& image, double side) {
    const base::Size size = image.size();
    // An empty image would divide by zero below.
    if (size.width <= 0 || size.height <= 0) return image;
    // The smaller factor makes both sides fit: 4096 by 1024 gives 0.5 and 2, so the result is 2048
    // by 512.
    const double factor = std::min(side / size.width, side / size.height);
    // At least 1, because a very thin picture could round to nothing: 10000 by 1 would get a
    // height of 0.2.
    const base::Size target{std::max(1.0, std::round(size.width * factor)),
                            std::max(1.0, std::round(size.height * factor))};
    if (target == size) return image;
    ui::ImageRendererFormat format;
    // One pixel per point, so the limit holds in pixels whatever the screen's scale.
    format.scale = 1;
    return ui::ImageRenderer(target, format).image([&](ui::GraphicsContext& context) {
        context.drawImage(image, {0, 0, target.width, target.height});
    });
}

// An empty image stands for a photo that has not arrived or has failed, so the loading code tests
// for it throughout.
bool isEmptyImage(const ui::Image& image) {
    return image.isNull() || image.size().width <= 0 || image.size().height <= 0;
}

std::shared_ptr<ui::Slider> makeCellSlider(double maximum) {
    auto slider = std::make_shared<ui::Slider>();
    slider->setMinimumValue(0);
    slider->setMaximumValue(maximum);
    SliderCustomThumb::setCustomThumbWithSize(*slider, 24, ui::Color::white(), ui::Color::lightGray());
    slider->setMinimumTrackTintColor(kTint);
    return slider;
}

}  // namespace

// Also affects a wait already running, since the loader reads the value again after each slice.
void CollageViewController::setImageLoadingTimeout(double seconds) {
    gImageLoadingTimeout = seconds;
}

double CollageViewController::imageLoadingTimeout() {
    return gImageLoadingTimeout;
}

CollageViewController::CollageViewController() = default;

// The loader holds its own shared references to the flag and the counter, so it can still read
// these changes after the controller is gone and stops at its next check.
CollageViewController::~CollageViewController() {
    abortImageLoading_->store(true);
    generation_->fetch_add(1);
}

// Works only while a shared pointer owns the controller, so not in the constructor or destructor.
std::shared_ptr<CollageViewController> CollageViewController::self() {
    return std::static_pointer_cast<CollageViewController>(shared_from_this());
}

// ---- Views ----

void CollageViewController::loadView() {
    auto root = std::make_shared<ui::View>();
    root->setBackgroundColor(ui::Color::black());
    setView(root);

    topBar_ = std::make_shared<ui::View>();
    closeButton_ = ui::Button::create();
    closeButton_->setTitle(base::localized("Close"));
    // The controller owns the button and the button keeps the handler, so capturing a shared
    // pointer here would form a cycle.
    closeButton_->addTarget([this] { cancelAction(); }, ui::ControlEvent::TouchUpInside);
    shareButton_ = ui::Button::create();
    shareButton_->setImage(ui::Image::named("ActivityButton"));
    shareButton_->addTarget([this] { actionAction(); }, ui::ControlEvent::TouchUpInside);
    topBar_->addSubview(closeButton_);
    topBar_->addSubview(shareButton_);
    root->addSubview(topBar_);

    // Starts without a layout; updateCollectionViewLayoutAnimated() installs the first one once
    // the view has its real size.
    collectionView_ = std::make_shared<ui::CollectionView>(base::Rect(0, 0, 320, 320), nullptr);
    collectionView_->setBackgroundColor(ui::Color::black());
    root->addSubview(collectionView_);
    addPhotosLabel_ = std::make_shared<ui::Label>();
    addPhotosLabel_->setText(base::localized("Add photos to make a collage"));
    addPhotosLabel_->setTextColor(ui::Color::white());
    addPhotosLabel_->setTextAlignment(ui::TextAlignment::Center);
    addPhotosLabel_->setNumberOfLines(0);
    root->addSubview(addPhotosLabel_);

    aspectRatioIcon_ = std::make_shared<ui::ImageView>(ui::Image::named("AspectLockButton"));
    aspectRatioSlider_ = ZOVSlider::create();
    aspectRatioSlider_->addTarget([this] { aspectRatioChanged(); }, ui::ControlEvent::ValueChanged);
    root->addSubview(aspectRatioIcon_);
    root->addSubview(aspectRatioSlider_);

    controlPanel_ = std::make_shared<ui::View>(base::Rect(0, 0, 320, kControlPanelHeight));
    root->addSubview(controlPanel_);
    cellAttributesView_ = std::make_shared<ui::View>();
    cellInsetSlider_ = makeCellSlider(12);
    cornerRoundingSlider_ = makeCellSlider(30);
    dropShadowSlider_ = makeCellSlider(10);
    dropShadowSlider_->setValue(0);
    cellInsetSlider_->addTarget([this] { cellInsetChanged(); }, ui::ControlEvent::ValueChanged);
    cornerRoundingSlider_->addTarget([this] { cornerRoundingChanged(); }, ui::ControlEvent::ValueChanged);
    dropShadowSlider_->addTarget([this] { dropShadowChanged(); }, ui::ControlEvent::ValueChanged);
    for (const auto& slider : {cellInsetSlider_, cornerRoundingSlider_, dropShadowSlider_})
        cellAttributesView_->addSubview(slider);
    backgroundListView_ = CollageBackgroundListView::make({0, 0, 320, kControlPanelHeight});

    tabBar_ = std::make_shared<ui::TabBar>();
    const std::pair<const char*, const char*> tabs[] = {{"Layout", "CollageButton"},
                                                        {"Spacing", "AdjustmentsButton"},
                                                        {"Background", "ModeIconColorEQ"},
                                                        {"Photos", "NewGroupItem"}};
    std::vector<std::shared_ptr<ui::TabBarItem>> items;
    // Tags 0 to 2 double as positions in controlPanelViews(), so both orders must change together.
    // Tag 3 has no panel and opens the photo picker.
    for (int tag = 0; tag < 4; ++tag) {
        auto item = std::make_shared<ui::TabBarItem>();
        item->setTitle(base::localized(tabs[tag].first));
        item->setImage(ui::Image::named(tabs[tag].second));
        item->setTag(tag);
        items.push_back(item);
    }
    tabBar_->setItems(items);
    tabBar_->didSelectItem = [this](ui::TabBar&, const std::shared_ptr<ui::TabBarItem>& item) {
        if (item) selectTab(item->tag());
    };
    root->addSubview(tabBar_);
}

void CollageViewController::viewDidLoad() {
    CollageTemplateManager::loadBundleTemplatesOnce();
    collectionView_->registerCell(kCellIdentifier,
                                  [](const std::string& id) { return CollageCollectionViewCell::make(id); });
    collectionView_->setDataSource(self());
    collectionView_->setDelegate(self());
    auto source = dataSource();
    // With no photos the collection view is hidden, leaving the label that asks for some.
    collectionView_->setHidden(!source || source->numberOfImages() == 0);
    collageCellInset_ = 3;
    collagePageInset_ = 10;
    // A starting value; buildControls() replaces it with the stored choice.
    collageAspectRatio_ = 1.0;
    buildControls();
}

void CollageViewController::buildControls() {
    backgroundListView_->setDelegate(self());
    // The panels lie on top of each other at the same size, all hidden at first; selectTab() then
    // shows one at a time.
    for (const auto& panel : controlPanelViews()) {
        if (!panel) continue;
        panel->setBackgroundColor(ui::Color::clear());
        panel->setFrame(controlPanel_->bounds());
        panel->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
        panel->setHidden(true);
        controlPanel_->addSubview(panel);
    }
    // Exists by now even though loadView() did not make it: controlPanelViews() created it for the
    // loop above.
    templateListView_->setHidden(false);
    cellInsetSlider_->setValue(collageCellInset_);
    cornerRoundingSlider_->setValue(0);

    const auto stored = base::UserDefaults::standard().objectForKey(kAspectRatioKey);
    // No stored value gives index 3, which is 1:1. A stored value outside the table is pulled in,
    // 9 becoming 6.
    int index = stored.isNull() ? kDefaultAspectIndex : int(std::clamp<std::int64_t>(stored.toInt(), 0, 6));
    collageAspectRatio_ = kAspectRatios[index].ratio;
    aspectRatioSlider_->setValue(float(index), 0, 6, kDefaultAspectIndex, false);
    aspectRatioSlider_->setDetents(std::vector<double>{0, 1, 2, 3, 4, 5, 6});
    aspectRatioSlider_->setPopoverEnabled(true);
    aspectRatioSlider_->setThumbSize(24);
    aspectRatioSlider_->setValueLabelFormatter([](double value) {
        // Takes the nearest entry, so 1.6 shows the label of index 2, 3:4. The clamp keeps the
        // index inside the table.
        return std::string(kAspectRatios[std::clamp(int(std::lround(value)), 0, 6)].label);
    });
    tabBar_->setTintColor(kTint);
    tabBar_->setSelectedItem(tabBar_->items().front());
}

// Returns the panels in the order of their tab tags. The template list is created on first use,
// because photos can be announced before the view is loaded; until then the other two entries may
// be null.
std::vector<std::shared_ptr<ui::View>> CollageViewController::controlPanelViews() const {
    if (!templateListView_) {
        auto* self = const_cast<CollageViewController*>(this);
        self->templateListView_ = CollageTemplateListView::make(controlPanel_ ? controlPanel_->bounds()
                                                                              : base::Rect(0, 0, 320, 80));
        self->templateListView_->setDelegate(
            std::static_pointer_cast<CollageViewController>(self->shared_from_this()));
        self->templateListView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    }
    return {templateListView_, cellAttributesView_, backgroundListView_};
}

// Stacks the controls from both ends and gives the page what is left. With a height of 800 and no
// insets the tab bar starts at 751, the panel at 671, the slider at 627 and the top bar ends at
// 44, which leaves the page 583.
void CollageViewController::viewDidLayoutSubviews() {
    const base::Rect bounds = view()->bounds();
    const base::EdgeInsets safe = view()->safeAreaInsets();
    const double width = bounds.size.width;
    topBar_->setFrame({0, safe.top, width, 44});
    closeButton_->setFrame({8, 0, 80, 44});
    shareButton_->setFrame({width - 52, 0, 44, 44});
    const double tabHeight = 49 + safe.bottom;
    tabBar_->setFrame({0, bounds.size.height - tabHeight, width, tabHeight});
    const double panelTop = tabBar_->frame().minY() - kControlPanelHeight;
    controlPanel_->setFrame({0, panelTop, width, kControlPanelHeight});
    const double sliderTop = panelTop - 44;
    aspectRatioIcon_->setFrame({12, sliderTop + 10, 24, 24});
    aspectRatioSlider_->setFrame({44, sliderTop, width - 60, 44});
    const double pageTop = topBar_->frame().maxY();
    // The page height stops at 0 on a screen too short for the controls.
    const base::Rect page(0, pageTop, width, std::max(0.0, sliderTop - pageTop));
    // Must be compared before setFrame() overwrites the old size.
    const bool resized = collectionView_->frame().size != page.size;
    collectionView_->setFrame(page);
    addPhotosLabel_->setFrame(page.insetBy(24, 0));
    const double third = kControlPanelHeight / 3;
    cellInsetSlider_->setFrame({16, 0, width - 32, third});
    cornerRoundingSlider_->setFrame({16, third, width - 32, third});
    dropShadowSlider_->setFrame({16, 2 * third, width - 32, third});
    for (const auto& panel : controlPanelViews()) panel->setFrame(controlPanel_->bounds());
    // The first pass builds a layout even if the size happens to match the 320 by 320 the
    // collection view started with. Later passes do so only on a change of size, because each
    // rebuild also resets how the photos are framed.
    if (!firstLayoutDone_) {
        firstLayoutDone_ = true;
        collectionView_->layoutIfNeeded();
        updateCollectionViewLayoutAnimated(false);
    } else if (resized) {
        updateCollectionViewLayoutAnimated(false);
    }
}

void CollageViewController::viewWillTransitionToSize(base::Size size) {
    ui::ViewController::viewWillTransitionToSize(size);
    // Put off to a later turn of the main queue, because the page size comes from the collection
    // view's frame, which may still be the old one here.
    base::Queue::main().async([weak = std::weak_ptr<CollageViewController>(self())] {
        if (auto strong = weak.lock()) strong->updateCollectionViewLayoutAnimated(true);
    });
}

void CollageViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Loading starts on the first appearance only, so coming back from another screen keeps the
    // photos and their order.
    if (!firstAppearanceDone_) {
        firstAppearanceDone_ = true;
        reloadData();
        backgroundListView_->setSelectedBackgroundIndex(0);
    }
    updateTabsForImageCount();
}

void CollageViewController::updateTabsForImageCount() {
    auto source = dataSource();
    const std::uint64_t n = source ? source->numberOfImages() : 0;
    const auto& items = tabBar_->items();
    // Leaves out the last tab, Photos, which must stay usable when there are no photos yet.
    for (size_t i = 0; i + 1 < items.size(); ++i) items[i]->setEnabled(n > 0);
    addPhotosLabel_->setHidden(n > 0);
    // Photos is an action and not a panel, so it does not stay highlighted.
    if (n == 0 || (tabBar_->selectedItem() && tabBar_->selectedItem()->tag() == 3))
        tabBar_->setSelectedItem(nullptr);
    shareButton_->setEnabled(n > 0);
}

void CollageViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    GAManager::trackScreen("Collage");
}

std::vector<ui::KeyCommand> CollageViewController::keyCommands() const {
    auto commands = ui::ViewController::keyCommands();
    // The commands can outlive the screen, so they hold it weakly and do nothing once it is gone.
    auto weak = std::weak_ptr<CollageViewController>(std::static_pointer_cast<CollageViewController>(
        const_cast<CollageViewController*>(this)->shared_from_this()));
    commands.push_back(ui::KeyCommand("r", ui::KeyModifier::Command, base::localized("Shuffle"), [weak] {
        if (auto strong = weak.lock()) strong->shuffleImages();
    }));
    commands.push_back(
        ui::KeyCommand(ui::KeyInput::Escape, ui::KeyModifier::None, base::localized("Close"), [weak] {
            if (auto strong = weak.lock()) strong->cancelAction();
        }));
    return commands;
}

// ---- Data ----

void CollageViewController::reloadData() {
    selectedImagesDidChangeAnimated(false);
    // Covers the case where the photo count did not change, so the call above left the template
    // list unfilled.
    if (templateListView_ && templateListView_->collagePageTemplates().empty()) populateTemplateListView();
    if (shareButton_) shareButton_->setEnabled(imageLoadingComplete_);
    if (!images_.empty()) updateCollectionViewLayoutAnimated(false);
}

// Starts over with the data source's current photos. The order and the three arrays indexed by
// photo are reset together and must keep the same length, since other methods check an index
// against one and use it in another.
void CollageViewController::selectedImagesDidChangeAnimated(bool) {
    auto source = dataSource();
    const std::uint64_t n = source ? source->numberOfImages() : 0;
    const size_t before = images_.size();
    if (shareButton_) shareButton_->setEnabled(false);
    imageOrder_.clear();
    for (std::uint64_t i = 0; i < n; ++i) imageOrder_.push_back(int(i));
    imageLoadingComplete_ = false;
    images_.assign(n, ui::Image());
    loaded_.assign(n, false);
    failed_.assign(n, false);
    // Templates are picked by photo count alone, so an equal count keeps the list and the template
    // chosen in it.
    if (n != before) populateTemplateListView();
    if (collectionView_) {
        // Comes after the reset, because the reload asks this controller for counts and cells and
        // so reads the new arrays.
        collectionView_->reloadData();
        updateCollectionViewLayoutAnimated(false);
    }
    loadImages(n);
}

void CollageViewController::loadImages(std::uint64_t count) {
    // A new pass: results of an earlier pass that arrive later are dropped.
    const std::uint64_t generation = generation_->fetch_add(1) + 1;
    // Clears the flag left by an earlier cancel. An older pass cannot resume because of it, as its
    // generation no longer matches.
    abortImageLoading_->store(false);
    std::weak_ptr<CollageViewController> weak = self();
    std::weak_ptr<CollageViewDataSource> weakSource = dataSource_;
    // The loader gets shared references to the flag and the counter, so it can check them without
    // keeping the controller alive.
    auto abort = abortImageLoading_;
    auto current = generation_;
    queue_.async([weak, weakSource, abort, current, generation, count] {
        // The small stand-ins first, all of them (each is a quick decode), then the photos.
        for (std::uint64_t i = 0; i < count; ++i) {
            if (abort->load() || current->load() != generation) break;
            // Locked for one photo at a time, so that the loader does not hold the data source for
            // the whole pass.
            auto source = base::lockReleasingOnMain(weakSource);
            if (!source) break;
            ui::Image thumbnail = source->aspectRatioThumbnailAtIndex(i);
            source.reset();
            // Nothing to deliver: the photo keeps the empty image it was reset to.
            if (isEmptyImage(thumbnail)) continue;
            base::Queue::main().async([weak, generation, i, thumbnail] {
                if (auto strong = weak.lock()) strong->deliverThumbnail(generation, i, thumbnail);
            });
        }
        for (std::uint64_t i = 0; i < count; ++i) {
            if (abort->load() || current->load() != generation) break;
            auto source = base::lockReleasingOnMain(weakSource);
            if (!source) break;
            // Both are shared with the callback, which may run after the loader has given up on
            // this photo and moved on.
            auto done = std::make_shared<base::Semaphore>(0);
            auto once = std::make_shared<std::atomic<bool>>(false);
            source->getImageAtIndex(i, [weak, done, once, generation, i](const ui::Image& image) {
                // The first to set the flag wins, so a source that answers twice delivers once.
                if (once->exchange(true)) return;
                const ui::Image fitted =
                    isEmptyImage(image) ? ui::Image() : scaledToFit(image, kFullImageSide);
                base::Queue::main().async([weak, generation, i, fitted] {
                    if (auto strong = weak.lock()) strong->deliverImage(generation, i, fitted);
                });
                // Signalled after the delivery is queued, so finishLoading(), which the loader
                // queues later, runs behind it on the main queue.
                done->signal();
            });
            // Released before the wait, which can last as long as the timeout.
            source.reset();
            // Waits in short slices so that closing the screen (or a new photo set) ends the wait at once.
            bool arrived = false;
            for (double waited = 0; !arrived; waited += kWaitSlice) {
                arrived = done->wait(kWaitSlice);
                // With the default of 30 seconds and slices of 0.05 this gives up after about 600
                // waits.
                if (arrived || waited + kWaitSlice >= gImageLoadingTimeout || abort->load() ||
                    current->load() != generation)
                    break;
            }
            if (!arrived) {
                // The photo never came: it shows as failed and the others still load. A late answer
                // is dropped (the once flag).
                once->store(true);
                base::logf("CollageViewController: photo %llu did not arrive in time",
                           static_cast<unsigned long long>(i));
                // An empty image is how deliverImage() learns of a failure. If the wait ended
                // because of a newer pass, the generation check there drops it.
                base::Queue::main().async([weak, generation, i] {
                    if (auto strong = weak.lock()) strong->deliverImage(generation, i, ui::Image());
                });
            }
        }
        // Queued even when a loop above ended early, so that photos not reached get marked as
        // failed. A newer pass makes it do nothing.
        base::Queue::main().async([weak, generation] {
            if (auto strong = weak.lock()) strong->finishLoading(generation);
        });
    });
}

void CollageViewController::deliverImage(std::uint64_t generation, std::uint64_t index,
                                         const ui::Image& image) {
    // The index refers to the photo set of its own pass, so the generation is checked before the
    // arrays are used.
    if (generation != generation_->load() || index >= images_.size()) return;
    // Set for a failure too: the photo has had its answer, and a thumbnail arriving afterwards is
    // ignored.
    loaded_[index] = true;
    if (isEmptyImage(image)) {
        // With a thumbnail already in place the photo does not count as failed, and the thumbnail
        // stays on the page.
        failed_[index] = isEmptyImage(images_[index]);
        showFailedPhotos();
        return;
    }
    setImageAtIndex(index, image);
}

void CollageViewController::deliverThumbnail(std::uint64_t generation, std::uint64_t index,
                                             const ui::Image& image) {
    // loaded_ keeps a small thumbnail from replacing the full photo.
    if (generation != generation_->load() || index >= images_.size() || loaded_[index]) return;
    setImageAtIndex(index, image);
}

// Stores the image by photo and looks up the item that shows it: with the order {2, 0, 1}, photo 0
// is in item 1. An item off screen has no cell and picks the image up in cellForItemAtIndexPath().
void CollageViewController::setImageAtIndex(std::uint64_t index, const ui::Image& image) {
    images_[index] = image;
    failed_[index] = false;
    for (size_t item = 0; item < imageOrder_.size(); ++item)
        if (imageOrder_[item] == int(index))
            if (auto cell = cellShowingItem(int(item))) {
                cell->setMessage({});
                cell->setImage(image);
            }
}

// Only adds messages; setImageAtIndex() removes one when an image arrives after all.
void CollageViewController::showFailedPhotos() {
    for (size_t item = 0; item < imageOrder_.size(); ++item)
        if (failed_[size_t(imageOrder_[item])])
            if (auto cell = cellShowingItem(int(item))) cell->setMessage(base::localized(kPhotoFailedText));
}

void CollageViewController::finishLoading(std::uint64_t generation) {
    if (generation != generation_->load()) return;
    imageLoadingComplete_ = true;
    auto source = dataSource();
    if (shareButton_) shareButton_->setEnabled(source && source->numberOfImages() > 0);
    // Catches photos the loader did not reach, for example because the data source went away.
    // Those with a thumbnail are left alone.
    for (size_t i = 0; i < images_.size(); ++i)
        if (!loaded_[i] && isEmptyImage(images_[i])) failed_[i] = true;
    showFailedPhotos();
}

// Null for an item that is off screen or whose cell is of another kind, so callers have to test
// the result.
std::shared_ptr<CollageCollectionViewCell> CollageViewController::cellShowingItem(int item) const {
    if (!collectionView_) return nullptr;
    return std::dynamic_pointer_cast<CollageCollectionViewCell>(
        collectionView_->cellForItemAtIndexPath({0, item}));
}

const std::vector<std::shared_ptr<CollagePageTemplate>>& CollageViewController::collagePageTemplates() {
    // The cached list is kept as long as its last template is made for the current number of
    // photos. An empty list is asked for again on each call.
    if (!collagePageTemplates_.empty() &&
        collagePageTemplates_.back()->maxElements() == std::int64_t(images_.size()))
        return collagePageTemplates_;
    collagePageTemplates_ = CollageTemplateManager::templatesForElementCount(std::int64_t(images_.size()));
    return collagePageTemplates_;
}

// Uses the list view's index on this controller's own vector. The two agree because
// populateTemplateListView() fills the view from that vector; an index outside it gives null.
std::shared_ptr<CollagePageTemplate> CollageViewController::collagePageTemplate() const {
    if (!templateListView_) return nullptr;
    const std::int64_t index = templateListView_->selectedPageTemplateIndex();
    if (index < 0 || index >= std::int64_t(collagePageTemplates_.size())) return nullptr;
    return collagePageTemplates_[size_t(index)];
}

bool CollageViewController::isStripTemplate() const {
    auto page = collagePageTemplate();
    return page && page->isStrip();
}

void CollageViewController::populateTemplateListView() {
    // Called for its side effect: it creates templateListView_ if there is none yet.
    controlPanelViews();
    const auto& templates = collagePageTemplates();
    templateListView_->setCollagePageTemplates(templates);
    if (!templates.empty())
        templateListView_->setSelectedPageTemplateIndex(
            std::min<std::int64_t>(std::int64_t(templates.size()) - 1, 2), false, false);
    auto source = dataSource();
    if (collectionView_) collectionView_->setHidden(!source || source->numberOfImages() == 0);
}

// ---- Page ----

std::shared_ptr<CollageCollectionViewLayoutProtocol> CollageViewController::currentLayout() const {
    if (!collectionView_) return nullptr;
    // Null as well before the first layout is installed, so the sliders' handlers test it.
    return std::dynamic_pointer_cast<CollageCollectionViewLayoutProtocol>(
        collectionView_->collectionViewLayout());
}

// Builds a new layout from the stored settings and installs it. It does nothing before the view is
// loaded; the first viewDidLayoutSubviews() then catches up.
void CollageViewController::updateCollectionViewLayoutAnimated(bool) {
    if (!collectionView_ || !isViewLoaded()) return;
    const bool strip = isStripTemplate();
    // Reaches the cells on screen; others get the same setting in cellForItemAtIndexPath().
    for (size_t i = 0; i < images_.size(); ++i)
        if (auto cell = cellShowingItem(int(i))) cell->setScrollEnabled(!strip);
    std::shared_ptr<ui::CollectionViewLayout> layout;
    std::shared_ptr<CollageCollectionViewLayoutProtocol> collage;
    base::Point offset;
    if (strip) {
        auto stripLayout = std::make_shared<CollageStripCollectionViewLayout>();
        stripLayout->setScrollDirection(collagePageTemplate()->orientation() ==
                                                CollagePageTemplate::kHorizontal
                                            ? ui::CollectionViewScrollDirection::Horizontal
                                            : ui::CollectionViewScrollDirection::Vertical);
        // The strip inherits setDelegate() from two bases. This one is the flow layout's, through
        // which sizeForItemAtIndexPath() is asked; the collage protocol's is set further down.
        stripLayout->ui::CollectionViewFlowLayout::setDelegate(
            std::static_pointer_cast<ui::CollectionViewDelegateFlowLayout>(self()));
        // A strip grows with its photos and has no page ratio to choose.
        aspectRatioSlider_->setHidden(true);
        aspectRatioIcon_->setHidden(true);
        layout = stripLayout;
        collage = stripLayout;
    } else {
        const base::Size frame = collectionView_->frame().size;
        const double r = collageAspectRatio_;
        // The largest page of ratio `r` that fits the frame. A frame of 400 by 600 with r = 1 is
        // limited by its width and gives 400 by 400; 400 by 300 with r = 1.5 also gives its full
        // width, 400 by 266.7.
        const base::Size page = frame.width < frame.height * r ? base::Size{frame.width, frame.width / r}
                                                               : base::Size{frame.height * r, frame.height};
        auto grid = CollageGridCollectionViewLayout::make();
        grid->setPageSize(page);
        grid->setCollagePageTemplate(collagePageTemplate());
        aspectRatioSlider_->setHidden(false);
        aspectRatioIcon_->setHidden(false);
        collectionView_->setContentSize(page);
        // Centres the page. One 400 high in a view 600 high gets an offset of -100, which moves it
        // down by 100.
        offset = {(page.width - collectionView_->bounds().size.width) / 2,
                  (page.height - collectionView_->bounds().size.height) / 2};
        layout = grid;
        collage = grid;
    }
    // All settings go in before the layout is attached, so its first pass already uses them.
    collage->setPageBackgroundColor(collageBackgroundColor_);
    collage->setCornerRounding(collageCellCornerRounding_);
    collage->setCellShadow(collageCellShadow_);
    collage->setCellInset(collageCellInset_);
    collage->setPageInset(collagePageInset_);
    collage->setDataSource(self());
    collage->setDelegate(self());
    collectionView_->setCollectionViewLayout(layout, false);
    collectionView_->setContentOffset(offset);
    collectionView_->layoutIfNeeded();
    // A new page frames every photo afresh.
    for (const auto& cell : collectionView_->visibleCells())
        if (auto collage = std::dynamic_pointer_cast<CollageCollectionViewCell>(cell))
            collage->didTransitionFromLayout();
    if (strip)
        base::Queue::main().after(0.01, [weak = std::weak_ptr<ui::CollectionView>(collectionView_)] {
            if (auto view = weak.lock()) view->flashScrollIndicators();
        });
}

// Reads the layout and the cells now and returns the drawing as a function to call later. The
// result can be called in every case; with no layout or no rendering it gives an empty image.
std::function<ui::Image()> CollageViewController::collageRenderingAtSize(base::Size size) {
    ++collageRenderCount_;
    auto layout = currentLayout();
    auto rendering = layout ? layout->collageRendering(size) : std::function<ui::Image()>();
    if (!rendering) return [] { return ui::Image(); };
    return rendering;
}

ui::Image CollageViewController::collageImageAtSize(base::Size size) {
    // Renders at once on the calling thread, which relies on the function returned above not being
    // empty.
    return collageRenderingAtSize(size)();
}

int CollageViewController::numberOfItemsInSection(ui::CollectionView&, int section) {
    auto source = dataSource();
    // The data source may already report a new set before the arrays are reset. With 5 photos
    // there and 3 here the answer is 3, so no cell indexes past the arrays.
    return section == 0 && source ? int(std::min<std::uint64_t>(source->numberOfImages(), images_.size()))
                                  : 0;
}

std::shared_ptr<ui::CollectionViewCell> CollageViewController::cellForItemAtIndexPath(
    ui::CollectionView& view, ui::IndexPath path) {
    auto cell = std::static_pointer_cast<CollageCollectionViewCell>(
        view.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, path));
    const bool strip = isStripTemplate();
    if (size_t(path.item) < imageOrder_.size()) {
        // Translates the item into a photo number; images_ and failed_ know nothing of the order
        // on the page.
        const size_t photo = size_t(imageOrder_[size_t(path.item)]);
        cell->setImage(images_[photo]);
        cell->setMessage(failed_[photo] ? base::localized(kPhotoFailedText) : std::string());
    }
    cell->setScrollEnabled(!strip);
    // Set on each use, 0 included, because a reused cell may still carry the radius from a strip.
    cell->setCornerRadius(strip ? collageCellCornerRounding_ : 0);
    cell->setShadow(collageCellShadow_);
    return cell;
}

// Gives a strip's items the photo's proportions, filling the view across the scroll direction.
// Anything unknown gets a size of zero.
std::optional<base::Size> CollageViewController::sizeForItemAtIndexPath(ui::CollectionView& view,
                                                                        ui::IndexPath path) {
    auto source = dataSource();
    auto flow = std::dynamic_pointer_cast<ui::CollectionViewFlowLayout>(view.collectionViewLayout());
    if (!source || !flow || path.item < 0 || size_t(path.item) >= imageOrder_.size()) return base::Size{};
    // Asks the data source and not the loaded image, so the strip has its final sizes before the
    // photos arrive.
    const base::Size photo = source->imageSizeAtIndex(std::uint64_t(imageOrder_[size_t(path.item)]));
    if (photo.width <= 0 || photo.height <= 0) return base::Size{};
    const base::EdgeInsets insets = flow->sectionInset();
    if (flow->scrollDirection() == ui::CollectionViewScrollDirection::Vertical) {
        const double width = view.bounds().size.width - insets.left - insets.right;
        // A photo of 3000 by 2000 in a view 400 wide with insets of 16 becomes 368 by 245.3.
        return base::Size{width, photo.height * width / photo.width};
    }
    const double height = view.bounds().size.height - insets.top - insets.bottom;
    return base::Size{photo.width * height / photo.height, height};
}

void CollageViewController::collectionViewItemAtIndexPathWillMoveToIndexPath(ui::CollectionView&,
                                                                             ui::IndexPath from,
                                                                             ui::IndexPath to) {
    const size_t a = size_t(from.item), b = size_t(to.item);
    if (a >= images_.size() || b >= images_.size()) return;
    // Exchanges the two photos and leaves the rest in place: moving item 0 to 2 turns {0, 1, 2, 3}
    // into {2, 1, 0, 3}. The images stay put, so a load still running delivers to the right photo.
    std::swap(imageOrder_[a], imageOrder_[b]);
    // The two cells are filled directly, without a reload.
    for (size_t item : {a, b})
        if (auto cell = cellShowingItem(int(item))) {
            const size_t photo = size_t(imageOrder_[item]);
            cell->setImage(images_[photo]);
            cell->setMessage(failed_[photo] ? base::localized(kPhotoFailedText) : std::string());
        }
}

void CollageViewController::shuffleImages() {
    const size_t count = images_.size();
    if (count < 2) return;
    std::vector<int> pool(imageOrder_.size());
    for (size_t i = 0; i < pool.size(); ++i) pool[i] = int(i);
    std::vector<int> order;
    // Takes entries out of the pool one by one, so each photo appears exactly once in the new
    // order. Picking position 1 of {0, 1, 2} gives photo 1 and leaves {0, 2}. The old order can
    // come up again.
    while (!pool.empty()) {
        const size_t pick = shuffleGenerator_() % pool.size();
        order.push_back(pool[pick]);
        pool.erase(pool.begin() + long(pick));
    }
    imageOrder_ = order;
    for (size_t item = 0; item < imageOrder_.size(); ++item)
        if (auto cell = cellShowingItem(int(item))) {
            const size_t photo = size_t(imageOrder_[item]);
            cell->setImage(images_[photo]);
            cell->setMessage(failed_[photo] ? base::localized(kPhotoFailedText) : std::string());
        }
    // A strip's item sizes depend on which photo each item shows, so the layout has to be built
    // again.
    updateCollectionViewLayoutAnimated(false);
}

// ---- Controls ----

void CollageViewController::aspectRatioChanged() {
    const int index = std::clamp(int(aspectRatioSlider_->value()), 0, 6);
    const double ratio = kAspectRatios[index].ratio;
    // Dragging within the same entry changes nothing, which avoids rebuilding the layout at each
    // slider event.
    if (ratio == collageAspectRatio_) return;
    collageAspectRatio_ = ratio;
    updateCollectionViewLayoutAnimated(true);
    // Stores the position in kAspectRatios, which buildControls() reads back, and not the ratio
    // itself.
    base::UserDefaults::standard().setValue(kAspectRatioKey, base::Value(index));
}

void CollageViewController::cellInsetChanged() {
    collageCellInset_ = double(float(cellInsetSlider_->value()));
    // The current layout is adjusted in place, so the photos keep their framing. The stored value
    // serves the next layout that is built.
    if (auto layout = currentLayout()) layout->setCellInset(collageCellInset_);
    collectionView_->layoutIfNeeded();
}

void CollageViewController::cornerRoundingChanged() {
    // Kept here as well, because new layouts and cells dequeued later take it from this field.
    collageCellCornerRounding_ = double(float(cornerRoundingSlider_->value()));
    if (auto layout = currentLayout()) layout->setCornerRounding(collageCellCornerRounding_);
    collectionView_->layoutIfNeeded();
}

void CollageViewController::dropShadowChanged() {
    collageCellShadow_ = double(float(dropShadowSlider_->value()));
    if (auto layout = currentLayout()) layout->setCellShadow(collageCellShadow_);
    // Applies the change now, so the page follows the slider as it moves.
    collectionView_->layoutIfNeeded();
}

void CollageViewController::collageTemplateListViewDidSelectTemplateAtIndex(CollageTemplateListView&,
                                                                            std::int64_t) {
    // The index is not needed: the list has stored the selection before this call, and
    // collagePageTemplate() reads it there.
    updateCollectionViewLayoutAnimated(true);
}

void CollageViewController::collageBackgroundListViewDidSelectBackgroundAtIndex(CollageBackgroundListView&,
                                                                                std::int64_t index) {
    const auto* fill = ZOVCompositionBackgrounds::backgrounds().backgroundAtIndex(size_t(index));
    if (!fill) return;
    collageBackgroundColor_ = *fill;
    if (auto layout = currentLayout()) layout->setPageBackgroundColor(collageBackgroundColor_);
    // The strip's colour setter only stores the value. The page takes it up when prepareLayout()
    // runs again, so the layout is invalidated here and laid out at once.
    collectionView_->collectionViewLayout()->invalidateLayout();
    collectionView_->setNeedsLayout();
    collectionView_->layoutIfNeeded();
}

void CollageViewController::selectTab(int tag) {
    if (tag == 3) {
        if (auto d = delegate()) d->collageViewShouldShowImagePicker(*this);
        // Moves the highlight back from Photos to the tab whose panel is still showing;
        // activeTabTag_ is not changed by this path.
        base::Queue::main().after(0.1, [weak = std::weak_ptr<CollageViewController>(self())] {
            auto strong = weak.lock();
            if (!strong) return;
            const auto& items = strong->tabBar_->items();
            if (size_t(strong->activeTabTag_) < items.size())
                strong->tabBar_->setSelectedItem(items[size_t(strong->activeTabTag_)]);
        });
        return;
    }
    const auto panels = controlPanelViews();
    if (tag < 0 || size_t(tag) >= panels.size()) return;
    auto from = panels[size_t(activeTabTag_)], to = panels[size_t(tag)];
    // Tapping the current tab skips the fade, as there is no other panel to bring in.
    if (from != to) {
        ui::View::transitionWithView(
            controlPanel_, 0.25, ui::AnimationOptions::withTransition(ui::AnimationTransition::CrossDissolve),
            [from, to] {
                from->setHidden(true);
                to->setHidden(false);
            });
    } else {
        to->setHidden(false);
    }
    // Assigned past the range check, so it can serve as an index into the panels on the next call.
    activeTabTag_ = tag;
}

void CollageViewController::cancelAction() {
    // The loader stops at its next check, within about one wait slice, even if the controller
    // lives on. Closing the screen is left to the delegate.
    abortImageLoading_->store(true);
    if (auto d = delegate()) d->collageViewShouldClose(*this);
}

void CollageViewController::actionAction() {
    // The page as it is now is taken here; the picture (4000 points a side) is rendered on a worker
    // under the progress HUD, and the sheet comes with it.
    std::weak_ptr<CollageViewController> weak = self();
    // collageRenderingAtSize() runs here, while the capture is being made, so the views are read
    // before the work moves to the worker. Only the drawing happens there.
    ui::runShowingProgressOnWorker(view(), [weak, render = collageRenderingAtSize({kShareSide, kShareSide})] {
        ui::Image shared = render();
        return ui::ProgressWork::MainPart([weak, shared] {
            auto strong = weak.lock();
            // The picture is dropped if the screen closed or is presenting something else in the
            // meantime.
            if (!strong || strong->presentedViewController()) return;
            strong->presentShareSheet(shared);
        });
    });
}

void CollageViewController::presentShareSheet(const ui::Image& shared) {
    sharedImage_ = shared;
    std::weak_ptr<CollageViewController> weak = self();
    auto sheet = std::make_shared<ui::ActivityViewController>(
        std::vector<ui::ActivityItem>{ui::ActivityItem::withImage(sharedImage_)}, shareActivities());
    // Where the sheet appears as a popover it needs a view to point at.
    sheet->popoverPresentationController().setSourceView(shareButton_);
    // The controller keeps the sheet in shareSheet_ and the sheet keeps this handler, so a strong
    // reference would form a cycle.
    sheet->completionWithItemsHandler = [weak](const ui::ActivityType& type, bool completed,
                                               const std::optional<base::Error>&) {
        auto screen = weak.lock();
        if (screen) screen->sharedImage_ = ui::Image();  // the activity that used it has it
        // Closing the sheet without choosing an activity, or an activity that did not finish,
        // shows no tick.
        if (!screen || type.empty() || !completed) return;
        auto tick = ui::ProgressHUD::showHUDAddedTo(screen->view(), true);
        tick->setMode(ui::ProgressHUDMode::Text);
        tick->setLabelText("\u2713");
        tick->label()->setFont(ui::Font::systemFont(40));
        const std::string word = screen->shareCompletionText(type);
        if (!word.empty()) tick->setDetailsLabelText(word);
        // Stays longer when there is a text to read.
        tick->hide(true, word.empty() ? 0.5 : 1.5);
    };
    shareSheet_ = sheet;
    presentViewController(sheet, true);
}
