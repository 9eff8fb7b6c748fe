/*
 * Runs the landing screen: a two-row table with an albums row above a camera-roll strip, a bottom
 * panel of buttons, and bar items that stand in for part of that panel in compact height. The
 * first viewDidAppear starts the path that checks photo access, looks for signs of a crashed sync
 * and then lets the table have rows. Browser, map and camera screens open through the performSegue
 * hook when one is set, otherwise by a direct push. Editing ends in openEditor, which stores the
 * picked item and the data manager that the editor's neighbour queries read. The strip cell,
 * thumbnail and identifier remembered at a tap decide whether pushing or popping the viewer zooms,
 * so they must be stored before navigation starts.
 */
#include "browser/ui/ZOVHomeViewController.h"

#include <algorithm>

#include "app/core/GAManager.h"
#include "app/ui/ZOVAppDelegate.h"
#include "app/ui/ZOVInfoViewController.h"
#include "app/ui/ZOVPhotosPermissionDeniedViewController.h"
#include "app/ui/ControllerUtilities.h"
#include "app/ui/LibraryNotices.h"
#include "app/ui/ZOVUISkin.h"
#include "browser/ui/ZOVBrowserRoutes.h"
#include "browser/ui/ZOVCollectionsViewController.h"
#include "browser/ui/ZOVThumbnailsViewController.h"
#include "browser/ui/ZOVZoomTransitions.h"
#include "platform/base/Format.h"
#include "platform/base/Localized.h"
#include "platform/ui/DesktopInput.h"
#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/services/CrashReporter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressWork.h"
#include "platform/ui/Screen.h"
#include "library/core/ZOVAsset.h"
#include "library/core/ZOVAssetsDataManager.h"
#include "library/core/ZOVAssetCollection.h"
#include "editor/ui/ZOVEditMasterViewController.h"
#include "viewer/ui/ZOVAssetPageViewController.h"
#include "viewer/ui/ZOVLivePhotoSavePrompt.h"
#include "viewer/ui/ZOVPhotoViewController.h"
#include "viewer/ui/ZOVPhotoViewTransitionAnimator.h"

namespace {
// The albums screen and the camera-roll grid, pushed on the home screen's navigation controller.
bool openBrowserScreen(ui::ViewController& home, const std::string& segue) {
    auto* navigation = home.navigationController();
    if (!navigation) return false;
    home.navigationItem()->setBackBarButtonItem(nullptr);
    // The marker is looked for anywhere in the name while the screen is chosen by prefix, so
    // segueToThumbnailsViewNoAnimation still opens the grid, just without the slide.
    bool animated = segue.find("NoAnimation") == std::string::npos;
    if (segue.starts_with("segueToCollectionsView")) {
        auto albums = std::make_shared<ZOVCollectionsViewController>();
        albums->setSourceType(ZOVCollectionsDataSource::kAlbums);
        navigation->pushViewController(albums, animated);
        return true;
    }
    if (segue.starts_with("segueToThumbnailsView")) {
        auto grid = std::make_shared<ZOVThumbnailsViewController>();
        grid->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
        grid->setShowRecent(true);
        navigation->pushViewController(grid, animated);
        return true;
    }
    // An unknown name pushes nothing. The callers here ignore the result, so a mistyped segue
    // shows up as a tap that does nothing.
    return false;
}

// Height of row 0. It is also subtracted from the table's height to size the strip row, so
// changing it moves both rows.
constexpr double kAlbumsRowHeight = 50;
// Floor for the strip row. When the table is too short for it, the content grows past the frame
// and scrolling is switched on instead of the strip being squeezed.
constexpr double kMinimumCameraRollRowHeight = 100;

// The screen behind a zoom is drawn from one cached picture until the flight is over.
void rasteriseDuring(ZOVPhotoViewTransitionAnimator& animator, const std::shared_ptr<ui::View>& view) {
    // The raster scale follows the display's native scale so that the cached picture is not drawn
    // at a lower resolution than the live view.
    view->layer().setShouldRasterize(true);
    view->layer().setRasterizationScale(ui::Screen::main().nativeScale());
    // The block holds the view strongly, so it is still there when the flight ends and the layer
    // goes back to being drawn live.
    animator.setAnimationEndedBlock([view] { view->layer().setShouldRasterize(false); });
}

// The edit screen's image view, looked up when the animator asks.
ZOVPhotoViewTransitionAnimator::ViewBlock editorContentView(const std::shared_ptr<ZOVEditMasterViewController>& editor) {
    // Held weakly so that the animator does not prolong the editor's life. A closed editor, or one
    // without an edit screen, yields a null view.
    std::weak_ptr<ZOVEditMasterViewController> weakEditor = editor;
    return [weakEditor](base::Rect*) -> std::shared_ptr<ui::View> {
        auto strong = weakEditor.lock();
        auto screen = strong ? strong->editViewController() : nullptr;
        return screen ? screen->contentView() : nullptr;
    };
}
}  // namespace

// The factory is kept and called later, when the camera-roll cell is first built. An empty factory
// is allowed and gives that cell null sources.
ZOVHomeViewController::ZOVHomeViewController(SourceFactory sourceFactory)
    : sourceFactory_(std::move(sourceFactory)) {}

// Builds the view tree with provisional frames for a 375 by 667 area; layoutButtonsPanel later
// replaces the table and panel frames with ones taken from the real bounds. The title panel and
// info button are not added to the root because viewDidLoad hands them to the navigation item.
void ZOVHomeViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 375, 667});
    tableView_ = std::make_shared<ui::TableView>(base::Rect{0, 0, 375, 667 - kButtonsPanelHeight},
                                                 ui::TableViewStyle::Plain);
    root->addSubview(tableView_);
    buttonsView_ =
        std::make_shared<ui::View>(base::Rect{0, 667 - kButtonsPanelHeight, 375, kButtonsPanelHeight});
    root->addSubview(buttonsView_);
    topPanelView_ = std::make_shared<ui::View>(base::Rect{0, 0, 200, 44});
    auto title = std::make_shared<ui::Label>();
    title->setFrame(topPanelView_->bounds());
    title->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    title->setText("Pixqua Pro");
    title->setFont(ui::Font::boldSystemFont(17));
    title->setTextColor(ui::Color::white());
    title->setTextAlignment(ui::TextAlignment::Center);
    topPanelView_->addSubview(title);
    infoButton_ = ui::Button::create(ui::ButtonType::InfoLight);
    infoButton_->setFrame({0, 0, 32, 32});
    setView(root);
}

// Applies the skin and connects the controls. The closures capture a weak pointer because this
// controller owns the buttons and recognizer that store them; a strong capture would form a cycle
// and keep the screen alive.
void ZOVHomeViewController::viewDidLoad() {
    const auto& skin = ZOVUISkin::sharedSkin();
    auto self = std::static_pointer_cast<ZOVHomeViewController>(shared_from_this());
    std::weak_ptr<ZOVHomeViewController> weak = self;
    topPanelView_->setBackgroundColor(ui::Color::clear());
    tableView_->setSeparatorColor(skin.tableSeparatorColor());
    view()->setTintColor(skin.tintColor());
    view()->setBackgroundColor(skin.homeBarBackgroundColor());
    buttonsView_->setBackgroundColor(skin.homeBarBackgroundColor());
    tableView_->setBackgroundColor(ui::Color::white(0, 0.25));
    // Starts fully transparent. The first viewDidAppear fades the table in, so without that step
    // it would stay invisible.
    tableView_->setAlpha(0);
    tableView_->setContentInset({4, 0, 0, 0});
    // The strip row's height is worked out from contentInset alone, so the table must not add
    // automatic insets that heightForRowAtIndexPath does not know about.
    tableView_->setContentInsetAdjustmentBehavior(ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    tableView_->setTableFooterView(std::make_shared<ui::View>(base::Rect{}));
    tableView_->setDataSource(self);
    tableView_->setDelegate(self);
    navigationItem()->setTitleView(topPanelView_);
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withCustomView(infoButton_));
    mapBarButtonItem_ = ui::BarButtonItem::withImage(ui::Image::named("MapButton"), ui::BarButtonItemStyle::Plain,
                                                     [weak](ui::BarButtonItem&) {
                                                         if (auto strong = weak.lock()) strong->mapAction();
                                                     });
    auto editItem = ui::BarButtonItem::withImage(ui::Image::named("EditButton"), ui::BarButtonItemStyle::Plain,
                                                 [weak](ui::BarButtonItem&) {
                                                     if (auto strong = weak.lock()) strong->editAction();
                                                 });
    auto cameraItem = ui::BarButtonItem::withImage(ui::Image::named("CameraButton"),
                                                   ui::BarButtonItemStyle::Plain, [weak](ui::BarButtonItem&) {
                                                       if (auto strong = weak.lock()) strong->cameraAction();
                                                   });
    // The set used in compact height, when the panel is hidden. It carries map, edit and camera;
    // collage has no bar item and stays reachable there through its key command.
    rightBarButtonItems_ = {mapBarButtonItem_, editItem, cameraItem};
    navigationItem()->setRightBarButtonItems({mapBarButtonItem_});
    // The buttons panel: camera, edit and collage, side by side.
    struct PanelButton {
        const char* image;
        const char* title;
        void (ZOVHomeViewController::*action)();
    };
    // The order of the entries is the order on screen, because layoutButtonsPanel places the
    // panel's subviews from left to right by index. A new entry gets its share of the width
    // without further changes.
    for (const PanelButton& entry :
         {PanelButton{"CameraButton", "Camera", &ZOVHomeViewController::cameraAction},
          PanelButton{"EditButton", "Edit", &ZOVHomeViewController::editAction},
          PanelButton{"CollageButton", "Collage", &ZOVHomeViewController::collageAction}}) {
        auto button = ui::Button::create(ui::ButtonType::System);
        button->setImage(ui::Image::named(entry.image));
        // The leading space leaves a gap between the image and the title.
        button->setTitle(" " + base::localized(entry.title));
        button->setTitleColor(skin.tintColor());
        // The member pointer is copied out because the list being looped over is a temporary. A
        // closure that referred to the entry itself would dangle by the time a tap arrives.
        auto action = entry.action;
        button->addTarget(
            [weak, action] {
                if (auto strong = weak.lock()) (strong.get()->*action)();
            },
            ui::ControlEvent::TouchUpInside);
        buttonsView_->addSubview(button);
    }
    // Must come after the loop, since the button width is the panel width divided by the number of
    // buttons already added.
    layoutButtonsPanel();
    infoButton_->addTarget(
        [weak] {
            if (auto strong = weak.lock()) strong->infoAction();
        },
        ui::ControlEvent::TouchUpInside);
    // The info button has two jobs: a tap toggles the drawer, a long press opens the catalog
    // tools.
    auto longPress =
        std::make_shared<ui::LongPressGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
            if (auto strong = weak.lock()) strong->infoButtonLongPressGesture(recognizer);
        });
    infoButton_->addGestureRecognizer(longPress);
}

void ZOVHomeViewController::viewWillAppear(bool animated) {
    // The viewer's push animation makes the shared toolbar visible, and this screen does not use
    // it.
    if (auto* navigation = navigationController()) navigation->setToolbarHidden(true, animated);
    // The height the screen comes back in may have changed while another screen was on top.
    applyVerticalSizeClass(traitCollection().verticalSizeClass == ui::UserInterfaceSizeClass::Compact, false);
}

void ZOVHomeViewController::traitCollectionDidChange(const ui::TraitCollection& previous) {
    const auto now = traitCollection().verticalSizeClass;
    // Before loadView has run, buttonsView_ is null and must not be touched; viewWillAppear
    // applies the right state later. Trait changes that leave the height class alone need no work.
    if (!isViewLoaded() || now == previous.verticalSizeClass) return;
    applyVerticalSizeClass(now == ui::UserInterfaceSizeClass::Compact, true);
}

// Switches between the two layouts: compact height hides the panel and puts its camera and edit
// actions in the bar, while regular height leaves just the map item there.
void ZOVHomeViewController::applyVerticalSizeClass(bool compact, bool animated) {
    // The flag has to be set before the layout pass requested at the end, because
    // layoutButtonsPanel reads it to decide whether the table gets the panel's space.
    buttonsView_->setHidden(compact);
    if (compact)
        navigationItem()->setRightBarButtonItems(rightBarButtonItems_);
    else
        navigationItem()->setRightBarButtonItems({mapBarButtonItem_});
    // A copy of the pointer lets the animation block keep the panel alive without capturing this
    // controller.
    auto panel = buttonsView_;
    const double alpha = compact ? 0 : 1;
    if (animated)
        ui::View::animate(kSizeClassAnimationDuration, [panel, alpha] { panel->setAlpha(alpha); });
    else
        panel->setAlpha(alpha);
    view()->setNeedsLayout();
}

// The panel along the bottom; the table above it, or down to the bottom while the panel is hidden.
void ZOVHomeViewController::layoutButtonsPanel() {
    // The root view's current bounds are the single input for both frames, so this can be repeated
    // at any layout pass with the same result.
    const base::Rect bounds = view()->bounds();
    const double panelTop = bounds.height() - kButtonsPanelHeight - view()->safeAreaInsets().bottom;
    // The panel also covers the bottom safe area. With an inset of 34 it is 34 taller than
    // kButtonsPanelHeight, so its background reaches the screen's edge while the buttons, which
    // keep kButtonsPanelHeight, stay above the inset.
    buttonsView_->setFrame({0, panelTop, bounds.width(), bounds.height() - panelTop});
    tableView_->setFrame({0, 0, bounds.width(), buttonsView_->isHidden() ? bounds.height() : panelTop});
    const auto& buttons = buttonsView_->subviews();
    if (buttons.empty()) return;
    // Equal shares: a width of 375 and three buttons give 125 each, at x 0, 125 and 250. The empty
    // check above keeps this from dividing by zero.
    const double width = bounds.width() / static_cast<double>(buttons.size());
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setFrame({width * static_cast<double>(i), 0, width, kButtonsPanelHeight});
}

void ZOVHomeViewController::viewDidAppear(bool) {
    GAManager::trackScreen(std::string(GAManagerText::kScreenHome));
    // A row stays highlighted while the screen it opened is on top, and the highlight fades here
    // on the way back.
    if (auto selected = tableView_->indexPathForSelectedRow())
        tableView_->deselectRowAtIndexPath(*selected, true);
    // Start-up runs once per controller. Returning from a pushed screen passes through here again
    // and must not repeat the access request or the crash question.
    if (!viewDidAppear_) {
        viewDidAppear_ = true;
        std::weak_ptr<ZOVHomeViewController> weak =
            std::static_pointer_cast<ZOVHomeViewController>(shared_from_this());
        // The short delay lets this callback return first, because the authorization path can
        // present an alert straight away when access is already granted.
        base::Queue::main().after(0.01, [weak] {
            auto strong = weak.lock();
            if (!strong) return;
            strong->authorizeAndStartContentView();
            auto table = strong->tableView_;
            // The fade does not wait for the permission answer. Until the content view is
            // initialised the table it reveals simply has no rows.
            ui::View::animate(0.5, [table] { table->setAlpha(1); });
        });
    }
    updateInfoBadge();
}

// infoBadgeView_ doubles as the record of whether the badge is up, so repeated calls with an
// unchanged state neither add a second badge nor restart the removal.
void ZOVHomeViewController::updateInfoBadge() {
    if (ZOVInfoViewController::badgeCount() != 0) {
        if (!infoBadgeView_) {
            infoBadgeView_ = std::make_shared<ui::BadgeView>();
            infoBadgeView_->setText(" ");
            infoBadgeView_->sizeToFit();
            // Centres the badge near the top right corner: with the 32-wide frame from loadView
            // the centre is at x 28, y 9.
            infoBadgeView_->setCenter({infoButton_->bounds().size.width - 4, 9});
            infoButton_->addSubview(infoBadgeView_);
        }
    } else if (infoBadgeView_) {
        auto badge = infoBadgeView_;
        // The member is cleared before the animation starts, so a count that rises again during
        // the shrink gets a new badge. The local copy keeps the old one alive until it is removed.
        infoBadgeView_.reset();
        ui::View::animate(
            0.3, [badge] { badge->setTransform(base::AffineTransform::scale(0.01, 0.01)); },
            [badge](bool) { badge->removeFromSuperview(); });
    }
}

// Leads to one of two outcomes: startContentView when access is granted, or the permission screen
// in the other cases. An undecided status asks the user first and then takes the same two ways.
void ZOVHomeViewController::authorizeAndStartContentView() {
    std::weak_ptr<ZOVHomeViewController> weak =
        std::static_pointer_cast<ZOVHomeViewController>(shared_from_this());
    switch (photos::PhotoLibrary::authorizationStatus()) {
        case photos::AuthorizationStatus::Restricted:
        case photos::AuthorizationStatus::Denied:
            // The table's fade-in also lasts half a second, so the message comes up at about the
            // time the fade ends.
            base::Queue::main().after(0.5, [weak] {
                if (auto strong = weak.lock()) strong->showRestrictedPhotoLibraryMessage();
            });
            break;
        case photos::AuthorizationStatus::NotDetermined:
            photos::PhotoLibrary::requestAuthorization([weak](photos::AuthorizationStatus status) {
                // The answer is moved to the main queue before any view is touched, so the code
                // does not depend on the thread the library replies on. The controller is locked
                // there because it may have closed while the question was open.
                base::Queue::main().async([weak, status] {
                    auto strong = weak.lock();
                    if (!strong) return;
                    if (status == photos::AuthorizationStatus::Authorized)
                        strong->startContentView();
                    else
                        strong->showRestrictedPhotoLibraryMessage();
                });
            });
            break;
        case photos::AuthorizationStatus::Authorized:
            startContentView();
            break;
    }
}

// Looks for a sync that was cut short by a crash before letting the content in. In that case the
// user is asked about a rebuild first, and the alert's buttons carry the start-up on.
void ZOVHomeViewController::startContentView() {
    auto& defaults = base::UserDefaults::standard();
    auto delegate = ZOVAppDelegate::shared();
    // Both signs are needed: a flag left set without a crash, or a crash with the flag clear, goes
    // straight to initialisation. A missing delegate counts as no crash.
    if (defaults.boolForKey(ZOVAppDelegate::kSyncInProgressKey, false) && delegate &&
        delegate->lastSessionDidCrash()) {
        // Cleared and written out before the question is shown, so the same interrupted sync does
        // not raise the alert again at the next start.
        defaults.setValue(ZOVAppDelegate::kSyncInProgressKey, false);
        defaults.synchronize();
        services::CrashReporter::shared().recordError(
            {"Pixqua Pro", -1, "The previous sync did not complete."});
        GAManager::trackEvent(GAManagerText::kCategoryDebug, GAManagerText::kActionLibrarySync,
                              GAManagerText::kLabelLibrarySyncFailed);
        std::weak_ptr<ZOVHomeViewController> weak =
            std::static_pointer_cast<ZOVHomeViewController>(shared_from_this());
        auto alert =
            ui::AlertController::create(base::format("%s failed to start correctly last time.", "Pixqua Pro"),
                                        base::localized("This may be caused by a problem with the photo "
                                                        "catalog.  Would you like to rebuild the catalog?"),
                                        ui::AlertControllerStyle::Alert);
        alert->addAction(ui::AlertAction::create(
            base::localized("OK"), ui::AlertActionStyle::Destructive, [weak](ui::AlertAction&) {
                base::UserDefaults::standard().setValue(ZOVAppDelegate::kWipeCatalogKey, true);
                if (auto strong = weak.lock()) strong->initializeContentView();
            }));
        // Declining must also initialise the content view. viewDidAppear does not start it a
        // second time, so the table would otherwise stay empty.
        alert->addAction(ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Cancel,
                                                 [weak](ui::AlertAction&) {
                                                     if (auto strong = weak.lock())
                                                         strong->initializeContentView();
                                                 }));
        alert->popoverPresentationController().setSourceView(view());
        alert->popoverPresentationController().setSourceRect(view()->bounds());
        presentViewController(alert, true);
        // The alert's actions finish the job. Falling through would fill the table before the user
        // has answered.
        return;
    }
    initializeContentView();
}

// The flag must be set before reloadData, because numberOfRowsInSection returns 0 while it is
// false and the reload would find nothing. The layout pass then measures the new rows and decides
// about scrolling.
void ZOVHomeViewController::initializeContentView() {
    didInitializeContentView_ = true;
    tableView_->reloadData();
    view()->setNeedsLayout();
}

void ZOVHomeViewController::showRestrictedPhotoLibraryMessage() {
    auto screen = std::make_shared<ZOVPhotosPermissionDeniedViewController>();
    std::weak_ptr<ZOVHomeViewController> weak =
        std::static_pointer_cast<ZOVHomeViewController>(shared_from_this());
    // The screen is owned by this controller, so its handler refers back weakly to avoid a cycle.
    // A grant continues with startContentView, which means the interrupted-sync check still takes
    // place.
    screen->completionHandler = [weak](bool granted) {
        auto strong = weak.lock();
        if (!strong) return;
        strong->permissionScreen_.reset();
        if (granted) strong->startContentView();
    };
    // Held in a member so that the screen outlives this call; the completion handler lets it go
    // once there is an answer.
    permissionScreen_ = screen;
    screen->presentFromViewController(shared_from_this());
}

// Opens the grid from the Return key. It does nothing unless the navigation controller is on top,
// so the key cannot push a screen underneath another one.
void ZOVHomeViewController::cameraRollAction() {
    auto* navigation = navigationController();
    if (!navigation || !ViewControllerUtil::isTopViewController(*navigation)) return;
    if (saysLibraryIsMissing()) return;
    if (performSegue)
        performSegue("segueToThumbnailsView", {});
    else
        openBrowserScreen(*this, "segueToThumbnailsView");
}

// Works in two steps: push the grid, then ask that grid to go on to the item. The result is false
// when the grid did not become the top controller or could not reach the item.
bool ZOVHomeViewController::navigateToAsset(const std::shared_ptr<ZOVAsset>& asset, bool animated) {
    const std::string segue = animated ? "segueToThumbnailsView" : "segueToThumbnailsViewNoAnimation";
    if (performSegue)
        performSegue(segue, {});
    else
        openBrowserScreen(*this, segue);
    // Relies on the push having updated the controller stack by the time it returns, even when it
    // is animated or was made through the performSegue hook.
    auto* navigation = navigationController();
    auto grid = navigation ? std::dynamic_pointer_cast<ZOVThumbnailsViewController>(navigation->topViewController())
                           : nullptr;
    return grid && grid->navigateToAsset(asset, animated);
}

void ZOVHomeViewController::albumsAction() {
    auto* navigation = navigationController();
    if (!navigation || !ViewControllerUtil::isTopViewController(*navigation)) return;
    if (saysLibraryIsMissing()) return;
    if (performSegue)
        performSegue("segueToCollectionsView", {});
    else
        openBrowserScreen(*this, "segueToCollectionsView");
}

// The photo map on the camera roll, with the items the camera-roll strip shows as items of interest.
void ZOVHomeViewController::mapAction() {
    // The test is on this screen rather than on the navigation controller, so a map request is
    // ignored when another screen is on top of home.
    if (!ViewControllerUtil::isTopViewController(*this)) return;
    if (saysLibraryIsMissing()) return;
    if (performSegue) {
        performSegue("segueToPhotoMap", {});
        return;
    }
    auto& routes = ZOVBrowserRoutes::shared();
    auto* navigation = navigationController();
    if (!routes.photoMap || !navigation) return;
    navigationItem()->setBackBarButtonItem(nullptr);
    // Two cases are kept apart: no strip leaves this without a value, while a strip that shows
    // nothing passes an empty list.
    std::optional<ZOVBrowserRoutes::AssetList> interest;
    std::shared_ptr<ZOVHomeCameraRollTableViewCell> row;
    // The strip cell is found by its type rather than by a fixed row number, so the search still
    // works if the rows are reordered.
    for (int index = 0; index < tableView_->numberOfRowsInSection(0); ++index)
        if (auto cell = std::dynamic_pointer_cast<ZOVHomeCameraRollTableViewCell>(
                tableView_->cellForRowAtIndexPath({0, index})))
            row = cell;
    if (row && row->stripViewController()) {
        interest.emplace();
        for (const auto& asset : row->stripViewController()->visibleAssets())
            interest->push_back(ZOVAsset::assetWithPHAsset(asset));
    }
    // The route may decline by returning null, and then nothing is pushed.
    if (auto map = routes.photoMap(ZOVAssetCollection::cameraRollCollection(), interest))
        navigation->pushViewController(map, true);
}

// Builds the shortcut list anew at each request. The actions are the same methods the buttons and
// rows use, so their own guards apply to key presses too.
std::vector<ui::KeyCommand> ZOVHomeViewController::keyCommands() const {
    // This method is const, so the weak pointer is to a const controller, and the constness is
    // cast away just before the call. If the controller is gone, the casts pass null along and the
    // key does nothing.
    std::weak_ptr<const ui::ViewController> weakConst = weak_from_this();
    auto call = [weakConst](void (ZOVHomeViewController::*method)()) {
        return [weakConst, method] {
            auto strong = std::const_pointer_cast<ui::ViewController>(weakConst.lock());
            if (auto home = std::static_pointer_cast<ZOVHomeViewController>(strong)) (home.get()->*method)();
        };
    };
    using Self = ZOVHomeViewController;
    using ui::KeyModifier::Command;
    using ui::KeyModifier::None;
    // Without a library there is no camera-roll album to take the title from; the key keeps its name.
    auto cameraRoll = ZOVAssetCollection::cameraRollCollection();
    auto cameraRollTitle = cameraRoll ? cameraRoll->localizedTitle() : std::nullopt;
    // The two E shortcuts differ in the step before the editor: Command-E shows the picker, and
    // adding Shift goes straight to the latest photo.
    return {
        {ui::KeyInput::Return, None, cameraRollTitle.value_or(base::localized("Camera Roll")),
         call(&Self::cameraRollAction)},
        {"a", Command, base::localized("Collections"), call(&Self::albumsAction)},
        {"e", Command, base::localized("Edit"), call(&Self::editAction)},
        {"e", ui::KeyModifier::Command | ui::KeyModifier::Shift, base::localized("Edit Latest"),
         call(&Self::editLatestAction)},
        {"m", Command, base::localized("Map"), call(&Self::mapAction)},
        {"l", Command, base::localized("Collage"), call(&Self::collageAction)},
        {"c", Command, base::localized("Camera"), call(&Self::cameraAction)},
    };
}

// The hook has priority. Without it, the registered camera route makes the screen, and a missing
// route, missing navigation controller or null result means no push.
void ZOVHomeViewController::cameraAction() {
    if (performSegue) {
        performSegue("segueToCamera", {});
        return;
    }
    auto& routes = ZOVBrowserRoutes::shared();
    auto* navigation = navigationController();
    if (!routes.camera || !navigation) return;
    navigationItem()->setBackBarButtonItem(nullptr);
    if (auto camera = routes.camera()) navigation->pushViewController(camera, true);
}

void ZOVHomeViewController::collageAction() {
    auto& routes = ZOVBrowserRoutes::shared();
    // Checked before any progress display starts, so a build without a collage screen does not
    // flash a HUD for nothing.
    if (!routes.collage) return;
    // What the collage screen reads (its templates) is read on a worker under the progress HUD; the
    // screen is made and presented once it is.
    std::weak_ptr<ZOVHomeViewController> weak =
        std::static_pointer_cast<ZOVHomeViewController>(shared_from_this());
    // The prepare function is copied into the closure, so the worker does not read the shared
    // routes. The controller travels as a weak pointer and is locked in the main part.
    ui::runShowingProgressOnWorker(view(), [weak, prepare = routes.prepareCollage] {
        if (prepare) prepare({});
        return ui::ProgressWork::MainPart([weak] {
            auto self = weak.lock();
            // Conditions are tested again because time has passed: the home screen may have closed
            // or presented something else meanwhile, and a controller shows one presented screen
            // at a time.
            if (!self || self->presentedViewController() || !ZOVBrowserRoutes::shared().collage) return;
            if (auto collage = ZOVBrowserRoutes::shared().collage({}, {}))
                self->presentViewController(collage, true);
        });
    });
}

// Toggles the left side of the drawer. If the drawer is closed, or open on another side, the
// request is to open the left.
void ZOVHomeViewController::infoAction() {
    auto delegate = ZOVAppDelegate::shared();
    auto drawer = delegate ? delegate->drawerController() : nullptr;
    if (!drawer) return;
    if (drawer->openSide() == ui::DrawerSide::Left)
        drawer->closeDrawer(true);
    else
        drawer->openDrawerSide(ui::DrawerSide::Left, true);
}

void ZOVHomeViewController::infoButtonLongPressGesture(ui::GestureRecognizer& recognizer) {
    // A long press reports several states as it goes on and ends. Reacting to the first one alone
    // gives one sheet per press.
    if (recognizer.state() != ui::GestureRecognizerState::Began) return;
    std::weak_ptr<ZOVHomeViewController> weak =
        std::static_pointer_cast<ZOVHomeViewController>(shared_from_this());
    auto sheet = ui::AlertController::create(base::localized("Catalog tools"), "",
                                             ui::AlertControllerStyle::ActionSheet);
    sheet->addAction(ui::AlertAction::create(base::localized("Rebuild catalog"),
                                             ui::AlertActionStyle::Destructive, [weak](ui::AlertAction&) {
                                                 if (auto strong = weak.lock())
                                                     strong->rebuildCatalogAction();
                                             }));
    sheet->addAction(ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Cancel));
    // Where the sheet is shown as a popover, it points at the info button that was pressed.
    sheet->popoverPresentationController().setSourceView(infoButton_);
    sheet->popoverPresentationController().setSourceRect(infoButton_->bounds());
    presentViewController(sheet, true);
}

// Schedules the rebuild by storing a flag and changes nothing in the running session.
void ZOVHomeViewController::rebuildCatalogAction() {
    auto& defaults = base::UserDefaults::standard();
    defaults.setValue(ZOVAppDelegate::kWipeCatalogKey, true);
    // The result decides the message, so the user is not promised a rebuild when the flag could
    // not be saved.
    bool stored = defaults.synchronize();
    // The flag is read at the next launch, which rebuilds the catalog (keeping the old one aside).
    auto alert = ui::AlertController::create(
        "",
        stored
            ? base::localized("The catalog will be rebuilt when Pixqua is restarted")
            : base::localized("The catalog rebuild could not be scheduled: the settings could not be saved."),
        ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::create(base::localized("OK"), ui::AlertActionStyle::Cancel));
    presentViewController(alert, true);
}

// Access is read at each call rather than cached, so a reload after the status changes gives the
// matching number of sections.
int ZOVHomeViewController::numberOfSectionsInTableView(ui::TableView&) {
    return photos::PhotoLibrary::authorizationStatus() == photos::AuthorizationStatus::Authorized ? 1 : 0;
}

// Row 0 is the albums row and row 1 the camera-roll strip. Between the grant and
// initializeContentView, for example while the crash alert is up, the table has one section with
// no rows.
int ZOVHomeViewController::numberOfRowsInSection(ui::TableView&, int section) {
    if (!didInitializeContentView_ || section != 0) return 0;
    return photos::PhotoLibrary::authorizationStatus() == photos::AuthorizationStatus::Authorized ? 2 : 0;
}

// The two cells are made once and kept in members instead of being recycled, so a reload hands
// back the same strip with whatever it currently holds.
std::shared_ptr<ui::TableViewCell> ZOVHomeViewController::cellForRowAtIndexPath(ui::TableView&,
                                                                                ui::IndexPath indexPath) {
    auto self = std::static_pointer_cast<ZOVHomeViewController>(shared_from_this());
    if (indexPath.row() == 1) {
        if (!cameraRollCell_) {
            // The factory is called twice on purpose: the labels and the strip each get a source
            // of their own. Without a factory both are null.
            auto labels = sourceFactory_ ? sourceFactory_() : nullptr;
            auto strip = sourceFactory_ ? sourceFactory_() : nullptr;
            cameraRollCell_ = ZOVHomeCameraRollTableViewCell::make(labels, strip);
        }
        cameraRollCell_->delegate = self;
        return cameraRollCell_;
    }
    if (!collectionsCell_) collectionsCell_ = std::make_shared<ZOVHomeCollectionsTableViewCell>();
    collectionsCell_->delegate = self;
    return collectionsCell_;
}

// Gives the strip row what the albums row and the insets leave over. With a frame height of 555
// and a top inset of 4 that is 555 - 4 - 0 - 50 = 501, and the two rows fit. At a height of 140
// the remainder is 86, so the floor of 100 applies and the rows come to 150, more than the frame.
double ZOVHomeViewController::heightForRowAtIndexPath(ui::TableView& tableView, ui::IndexPath indexPath) {
    if (indexPath.row() == 0) return kAlbumsRowHeight;
    base::EdgeInsets inset = tableView.contentInset();
    return std::max(tableView.frame().size.height - inset.top - inset.bottom - kAlbumsRowHeight,
                    kMinimumCameraRollRowHeight);
}

// Order matters here: the frames are set first, then the row heights are measured against them,
// and the need for scrolling is judged last from the resulting content size.
void ZOVHomeViewController::viewDidLayoutSubviews() {
    layoutButtonsPanel();
    // An empty update pair makes the table ask for its row heights again without rebuilding cells.
    // Row 1 depends on the frame that was just set.
    tableView_->beginUpdates();
    tableView_->endUpdates();
    std::weak_ptr<ZOVHomeViewController> weak =
        std::static_pointer_cast<ZOVHomeViewController>(shared_from_this());
    // The content size is read a moment later, after the height change has been taken in. The
    // table may have gone with its controller by then, hence the weak pointer.
    base::Queue::main().after(0.01, [weak] {
        auto strong = weak.lock();
        if (!strong) return;
        auto& table = *strong->tableView_;
        bool scrolls = table.contentSize().height > table.bounds().size.height;
        table.setScrollEnabled(scrolls);
        // Once everything fits, an offset left over from a taller layout would stay with no way to
        // scroll it back, so the table returns to the top. The count checks avoid naming a row
        // that does not exist while access or initialisation is pending.
        if (!scrolls && table.numberOfSections() > 0 && table.numberOfRowsInSection(0) > 0)
            table.scrollToRowAtIndexPath({0, 0}, ui::TableViewScrollPosition::Top, false);
    });
}

// The row is not looked at, and the albums screen opens in either case. The strip cell reports its
// taps through didSelectCameraRollTableViewCell instead.
void ZOVHomeViewController::didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath) {
    if (saysLibraryIsMissing()) return;
    if (performSegue)
        performSegue("segueToCollectionsView", {});
    else
        openBrowserScreen(*this, "segueToCollectionsView");
}

void ZOVHomeViewController::didSelectCameraRollTableViewCell(ZOVHomeCameraRollTableViewCell&) {
    if (saysLibraryIsMissing()) return;
    // The tap was handled inside the cell, so the row is marked as selected by hand. viewDidAppear
    // clears the mark on return.
    tableView_->selectRowAtIndexPath(ui::IndexPath{0, 1}, false, ui::TableViewScrollPosition::None);
    if (performSegue)
        performSegue("segueToThumbnailsView", {});
    else
        openBrowserScreen(*this, "segueToThumbnailsView");
}

void ZOVHomeViewController::cameraRollTableViewCellDidSelectAsset(
    ZOVHomeCameraRollTableViewCell& cell, const std::string& persistentIdentifier,
    const std::shared_ptr<ui::View>& thumbnailView) {
    // These three are stored before the viewer is pushed. The push animator needs the thumbnail
    // and identifier, and the later pop finds the strip through the cell. The two views are not
    // kept alive by this, so the animators check that they still exist.
    cellforSelectedStripItem_ = std::static_pointer_cast<ZOVHomeCameraRollTableViewCell>(cell.shared_from_this());
    selectedThumbnailView_ = thumbnailView;
    selectedAssetPersistentIdentifier_ = persistentIdentifier;
    // An identifier whose item is gone still opens the viewer, on the collection's first item.
    showAssetInViewer(ZOVAsset::assetWithPersistentIdentifier(persistentIdentifier), true);
}

// Pushes a viewer on the whole camera roll, starting at the given item, with a data manager that
// is made for this call.
void ZOVHomeViewController::showAssetInViewer(const std::shared_ptr<ZOVAsset>& asset, bool animated) {
    auto* navigation = navigationController();
    if (!navigation) return;
    auto dataManager = ZOVAssetsDataManager::create();
    dataManager->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
    dataManager->performFetchWithError(nullptr);
    auto viewer = std::make_shared<ZOVAssetPageViewController>();
    viewer->setAssetCollection(dataManager->assetCollection());
    viewer->setStartingAsset(asset);
    // The stored thumbnail belongs to the last tapped item, so its picture is handed over only
    // when the identifiers agree. Another item, or a null one, starts without a borrowed picture.
    if (asset && asset->persistentIdentifier() == selectedAssetPersistentIdentifier_)
        viewer->setPictureOnScreen(asset, zoomtransitions::shownPicture(selectedThumbnailView_.lock()));
    navigation->pushViewController(viewer, animated);
}

// Builds the flight from the tapped thumbnail to the viewer's page. The item is looked up again
// from the stored identifier, which must therefore still be that of the tap.
std::shared_ptr<ui::ViewControllerAnimatedTransitioning>
ZOVHomeViewController::animationControllerForTransitionToPageViewController(
    const std::shared_ptr<ZOVAssetPageViewController>& viewer) {
    auto asset = ZOVAsset::assetWithPersistentIdentifier(selectedAssetPersistentIdentifier_);
    std::weak_ptr<ui::View> thumbnail = selectedThumbnailView_;
    // The views are given as blocks and resolved when the animator asks. The first flag goes with
    // the start view and the second with the end view; the pop animator has them the other way
    // round because there the thumbnail is the destination.
    auto animator = zoomtransitions::makeAnimator([thumbnail](base::Rect*) { return thumbnail.lock(); },
                                                  zoomtransitions::viewerPage(viewer), true, false, {});
    // The strip's picture flies (the main thread never reads the file).
    zoomtransitions::givePhoto(*animator, asset, zoomtransitions::shownPicture(thumbnail.lock()));
    if (auto* navigation = navigationController()) {
        navigation->setToolbarHidden(false, false);
        // The toolbar is unhidden at once but at zero opacity, then faded over the flight's own
        // duration, so it arrives together with the photo.
        auto toolbar = navigation->toolbar();
        toolbar->setAlpha(0);
        ui::View::animate(animator->duration(), [toolbar] { toolbar->setAlpha(1); });
    }
    rasteriseDuring(*animator, view());
    return animator;
}

// Builds the flight back into the strip. It follows the item the viewer shows now, not the one
// that was tapped, so after swiping the photo lands on its own thumbnail.
std::shared_ptr<ui::ViewControllerAnimatedTransitioning>
ZOVHomeViewController::animationControllerForTransitionFromPageViewController(
    const std::shared_ptr<ZOVAssetPageViewController>& viewer) {
    auto asset = viewer->assetForCurrentItem();
    auto cell = cellforSelectedStripItem_.lock();
    auto strip = cell ? cell->stripViewController() : nullptr;
    // Brings the item's thumbnail into view before the flight asks for it.
    if (strip && asset && asset->phAsset()) strip->thumbnailViewForAsset(*asset->phAsset());
    std::weak_ptr<ZOVAssetStripCollectionViewController> weakStrip = strip;
    auto animator = zoomtransitions::makeAnimator(
        zoomtransitions::viewerPage(viewer),
        [weakStrip, asset](base::Rect*) -> std::shared_ptr<ui::View> {
            // Looked up again at flight time, since the strip may have given the item a different
            // view after the earlier call. A null result means there is no thumbnail to land on.
            auto strong = weakStrip.lock();
            return strong && asset && asset->phAsset() ? strong->thumbnailViewForAsset(*asset->phAsset()) : nullptr;
        },
        false, true, {});
    // The page's picture flies, else the strip's (the main thread never reads the file).
    ui::Image shown;
    // A page of another type gives no image here, which leaves the strip's thumbnail picture as
    // the fallback below.
    if (auto* page = dynamic_cast<ZOVPhotoViewController*>(viewer->currentAssetPageView()))
        shown = page->image();
    if (shown.isNull() && strip && asset && asset->phAsset())
        shown = zoomtransitions::shownPicture(strip->thumbnailViewForAsset(*asset->phAsset()));
    zoomtransitions::givePhoto(*animator, asset, shown);
    if (auto* navigation = navigationController()) {
        auto toolbar = navigation->toolbar();
        std::weak_ptr<ZOVHomeViewController> weak =
            std::static_pointer_cast<ZOVHomeViewController>(shared_from_this());
        ui::View::animate(
            animator->duration(), [toolbar] { toolbar->setAlpha(0); },
            [toolbar, weak](bool) {
                // Opacity is restored before hiding because the toolbar is shared by the
                // navigation controller. Left at 0, it would be invisible the next time a screen
                // shows it.
                toolbar->setAlpha(1);
                auto strong = weak.lock();
                if (auto* nav = strong ? strong->navigationController() : nullptr) nav->setToolbarHidden(true, false);
            });
    }
    rasteriseDuring(*animator, view());
    return animator;
}

std::shared_ptr<ui::ViewControllerAnimatedTransitioning> ZOVHomeViewController::zoomAnimatorForPushTo(
    const std::shared_ptr<ui::ViewController>& to) {
    auto viewer = std::dynamic_pointer_cast<ZOVAssetPageViewController>(to);
    // Only a viewer opened from the strip zooms out of a thumbnail.
    return viewer && !selectedAssetPersistentIdentifier_.empty() && selectedThumbnailView_.lock()
               ? animationControllerForTransitionToPageViewController(viewer)
               : nullptr;
}

// Unlike the push, this needs the strip cell and not the tapped thumbnail, because the thumbnail
// for the item on screen is found through the cell. Null means no zoom.
std::shared_ptr<ui::ViewControllerAnimatedTransitioning> ZOVHomeViewController::zoomAnimatorForPopFrom(
    const std::shared_ptr<ui::ViewController>& from) {
    auto viewer = std::dynamic_pointer_cast<ZOVAssetPageViewController>(from);
    return viewer && cellforSelectedStripItem_.lock() ? animationControllerForTransitionFromPageViewController(viewer)
                                                      : nullptr;
}

// Zooms from the picker into the editor. pickedAsset_ is read here, which is why openEditor sets
// it before presenting.
std::shared_ptr<ui::ViewControllerAnimatedTransitioning> ZOVHomeViewController::animationControllerForPresented(
    const std::shared_ptr<ui::ViewController>& presented, const std::shared_ptr<ui::ViewController>&,
    const std::shared_ptr<ui::ViewController>& source) {
    auto editor = std::dynamic_pointer_cast<ZOVEditMasterViewController>(presented);
    auto picker = std::dynamic_pointer_cast<ZOVMultiImagePickerViewController>(source);
    // Presentations of other screens, or an editor whose source is not the picker, get no zoom.
    if (!editor || !picker || !pickedAsset_) return nullptr;
    auto thumbnail = picker->thumbnailViewForAsset(*pickedAsset_);
    if (!thumbnail) return nullptr;
    auto animator = zoomtransitions::makeAnimator(
        [thumbnail](base::Rect*) -> std::shared_ptr<ui::View> { return thumbnail; },
        editorContentView(editor), zoomtransitions::thumbnailsAreCropped(), false, {});
    // The picker cell's picture flies (the main thread never reads the file).
    zoomtransitions::givePhoto(*animator, pickedAsset_, zoomtransitions::shownPicture(thumbnail));
    rasteriseDuring(*animator, picker->view());
    return animator;
}

// Zooms the edited photo back to the picker's thumbnail. Null is returned when the editor has no
// edit screen, is zoomed in or cannot render a picture.
std::shared_ptr<ui::ViewControllerAnimatedTransitioning> ZOVHomeViewController::animationControllerForDismissed(
    const std::shared_ptr<ui::ViewController>& dismissed) {
    auto editor = std::dynamic_pointer_cast<ZOVEditMasterViewController>(dismissed);
    auto screen = editor ? editor->editViewController() : nullptr;
    // Zoomed in, the photo on screen is not the one the thumbnail shows: the platform's dismissal.
    if (!screen || screen->zoomScale() != 1.0) return nullptr;
    // The flying picture is rendered by the editor at its fit-to-view scale, so it shows the photo
    // as edited rather than as the library thumbnail has it.
    auto photo =
        screen->photoStillUIImageAtScale(screen->filteredPhotoFitToViewScale(), imaging::ColorSpace::SRGB);
    if (photo.isNull()) return nullptr;
    // The current item is used rather than pickedAsset_, because the user can swipe to a neighbour
    // while editing.
    auto asset = screen->currentAsset();
    // Only the picker the editor goes back to shows the thumbnail. An editor opened over this screen
    // (a request from outside) has none on screen: its photo shrinks into the middle of the home screen.
    auto picker = imagePickerVC_.lock();
    // Drops just the local reference. The remembered picker stays, and the null here makes the
    // destination block answer with no thumbnail.
    if (picker && editor->presentingViewController() != picker) picker.reset();
    std::weak_ptr<ZOVMultiImagePickerViewController> weakPicker = picker;
    auto animator = zoomtransitions::makeAnimator(
        editorContentView(editor),
        [weakPicker, asset](base::Rect*) -> std::shared_ptr<ui::View> {
            auto strong = weakPicker.lock();
            return strong && asset ? strong->thumbnailViewForAsset(*asset) : nullptr;
        },
        false, zoomtransitions::thumbnailsAreCropped(), photo);
    if (picker) {
        // The photo the user swiped to may lie outside the grid's visible part.
        if (asset) picker->scrollAssetIntoView(*asset);
        // The picker is the screen behind this flight, so its view is the one to cache, where the
        // viewer's flights cache the home view.
        rasteriseDuring(*animator, picker->view());
    }
    return animator;
}

// A tap reported by the albums cell itself leads to the same screen as selecting its row.
void ZOVHomeViewController::didSelectCollectionsTableViewCell(ZOVHomeCollectionsTableViewCell&) {
    if (performSegue)
        performSegue("segueToCollectionsView", {});
    else
        openBrowserScreen(*this, "segueToCollectionsView");
}

// ---- Editing ----

namespace {

// The editor presented over `controller` or over any screen it presents, if any.
std::shared_ptr<ZOVEditMasterViewController> editorPresentedBy(std::shared_ptr<ui::ViewController> controller) {
    while (controller) {
        // The given controller is tested first, then whatever it presents, so the editor nearest
        // to the start of the chain wins. A null start gives null.
        if (auto editor = std::dynamic_pointer_cast<ZOVEditMasterViewController>(controller)) return editor;
        controller = controller->presentedViewController();
    }
    return nullptr;
}


// Whether the item can still be made from the library (a deleted library item cannot).
std::shared_ptr<ZOVAsset> liveAsset(const std::shared_ptr<ZOVAsset>& asset) {
    if (!asset) return nullptr;
    // An item with no library object behind it has nothing to be deleted from, so it is accepted
    // as it is.
    if (!asset->phAsset()) return asset;
    // Looking the item up by identifier gives an object for the library's present state, or null
    // if it has gone. An item without an identifier counts as gone.
    auto identifier = asset->persistentIdentifier();
    return identifier ? ZOVAsset::assetWithPersistentIdentifier(*identifier) : nullptr;
}

}  // namespace

// The screen that presents on this screen's behalf (its outermost container).
std::shared_ptr<ui::ViewController> ZOVHomeViewController::presentingRoot() const {
    // The const cast is needed because this method is const while presenting is not. The walk ends
    // at the container without a parent, or at this screen if it has none.
    auto root = std::const_pointer_cast<ui::ViewController>(shared_from_this());
    while (root->parentViewController()) root = root->parentViewController();
    return root;
}

// The search starts with what the root presents, so it finds an editor opened directly over the
// root as well as one opened over the picker.
std::shared_ptr<ZOVEditMasterViewController> ZOVHomeViewController::presentedEditor() const {
    return editorPresentedBy(presentingRoot()->presentedViewController());
}

void ZOVHomeViewController::editAction() {
    auto* navigation = navigationController();
    if (!navigation || !ViewControllerUtil::isTopViewController(*navigation)) return;
    // The picker is built once and kept for later visits, so its settings and delegate are set a
    // single time.
    if (!cachedImagePickerVC_) {
        auto picker = std::make_shared<ZOVMultiImagePickerViewController>();
        picker->delegate = std::static_pointer_cast<ZOVHomeViewController>(shared_from_this());
        // Minimum and maximum are both 1, so the picker returns a single photo;
        // multiImagePickerDidFinishPickingAssets takes the first entry on that basis.
        picker->setMinimumImageCount(1);
        picker->setMaximumImageCount(1);
        picker->setShowEditedIndicator(true);
        cachedImagePickerVC_ = picker;
    }
    // Noted at each opening because the dismissal animator and editViewControllerShouldExit find
    // the picker through this reference.
    imagePickerVC_ = cachedImagePickerVC_;
    presentViewController(cachedImagePickerVC_, true);
}

void ZOVHomeViewController::editLatestAction() {
    auto* navigation = navigationController();
    if (!navigation || !ViewControllerUtil::isTopViewController(*navigation)) return;
    if (saysLibraryIsMissing()) return;
    editLatestAssetAnimated(true, nullptr);
}

// Tests and reports in one call: true means the library could not be opened and the notice is
// already being presented, so the caller should simply stop.
bool ZOVHomeViewController::saysLibraryIsMissing() {
    auto opened = photos::PhotoLibrary::openShared();
    if (opened) return false;
    LibraryNotices::presentCannotOpen(shared_from_this(), opened.error());
    return true;
}

// Finds the latest photo of the camera roll and passes it on with that collection, so its
// neighbours become available to the editor. Each early exit reports false to the handler.
void ZOVHomeViewController::editLatestAssetAnimated(bool animated, EditHandler handler) {
    // Refers to the handler in place, so it must not be used after the handler has been moved into
    // the final call.
    auto fail = [&handler] {
        if (handler) handler(false);
    };
    auto cameraRoll = ZOVAssetCollection::cameraRollCollection();
    auto library = photos::PhotoLibrary::shared();
    if (!cameraRoll || !cameraRoll->phAssetCollection() || !library) return fail();
    photos::FetchOptions options;
    // Videos are filtered out in the query, so a newer video does not take the place of the latest
    // photo.
    options.predicate = photos::Predicate::format("mediaType == %d", {int(photos::MediaType::Image)});
    auto photos = library->fetchAssetsInAssetCollection(*cameraRoll->phAssetCollection(), options);
    if (photos.empty()) return fail();
    // The last entry of the fetch counts as the latest: 12 photos give index 11. The empty check
    // above is what makes subtracting 1 valid.
    auto asset = ZOVAsset::assetWithPHAsset(photos.objectAtIndex(photos.count() - 1));
    if (!asset) return fail();
    editAsset(asset, cameraRoll, animated, std::move(handler));
}

// Short form for callers that have no collection; the null makes the longer overload look for a
// smart album that contains the item.
void ZOVHomeViewController::editAsset(const std::shared_ptr<ZOVAsset>& asset, bool animated, EditHandler handler) {
    editAsset(asset, nullptr, animated, std::move(handler));
}

// The root must have nothing presented before the editor can open. If something is, this dismisses
// it, after asking when edits are at stake, and then runs again from the start so that the checks
// are made afresh.
void ZOVHomeViewController::editAsset(const std::shared_ptr<ZOVAsset>& asset,
                                      std::shared_ptr<ZOVAssetCollection> collection, bool animated,
                                      EditHandler handler) {
    auto self = std::static_pointer_cast<ZOVHomeViewController>(shared_from_this());
    std::weak_ptr<ZOVHomeViewController> weak = self;
    auto root = presentingRoot();
    if (root->presentedViewController()) {
        // Carries the original arguments, including the handler, into the second attempt. The
        // controller is weak because the dismissal finishes later.
        auto retry = [weak, asset, collection, animated, handler] {
            if (auto strong = weak.lock()) strong->editAsset(asset, collection, animated, handler);
        };
        auto editor = presentedEditor();
        auto editView = editor ? editor->editViewController() : nullptr;
        // A presented screen that involves no editor, or an editor without unsaved changes, is
        // closed without a question.
        if (!editView || !editView->haveUnsavedChanges()) {
            root->dismissViewController(false, retry);
            return;
        }
        // An open edit is never thrown away without the user's word.
        auto alert = ui::AlertController::create(
            "", base::localized("The open photo has unsaved changes. Discard them and edit another photo?"),
            ui::AlertControllerStyle::Alert);
        alert->addAction(ui::AlertAction::create(base::localized("Discard Changes"),
                                                 ui::AlertActionStyle::Destructive, [weak, retry](ui::AlertAction&) {
                                                     if (auto strong = weak.lock())
                                                         strong->presentingRoot()->dismissViewController(false, retry);
                                                 }));
        // Keeping the open edit ends the request, so the waiting handler is told that nothing was
        // opened.
        alert->addAction(ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Cancel,
                                                 [handler](ui::AlertAction&) {
                                                     if (handler) handler(false);
                                                 }));
        // The root is already presenting, so the alert has to go over the topmost screen instead
        // of the root itself.
        presentOverTopmost(root, alert);
        return;
    }
    // Checked here, after any dismissal, because the item may have been deleted while another
    // screen was closing or the question was open.
    auto live = liveAsset(asset);
    if (!live) {
        // The item is gone from the library: there is nothing to edit.
        if (handler) handler(false);
        return;
    }
    // The collection supplies the photos to swipe to. For a library item that came without one,
    // the first smart album holding it is used; if there is none, openEditor makes no fetch.
    if (!collection && live->phAsset()) {
        auto library = photos::PhotoLibrary::shared();
        auto smartAlbums = library ? library->fetchAssetCollectionsContainingAsset(
                                         *live->phAsset(), photos::AssetCollectionType::SmartAlbum)
                                   : photos::FetchResult<photos::AssetCollection>();
        if (auto first = smartAlbums.firstObject()) collection = ZOVAssetCollection::assetCollectionWithPHAssetCollection(first);
    }
    showActivityIndicator(true);
    // The handler is called for success and failure alike, so the spinner started above is removed
    // either way before the result is passed on.
    openEditor(live, collection, root, animated, [weak, handler](bool opened) {
        if (auto strong = weak.lock()) strong->showActivityIndicator(false);
        if (handler) handler(opened);
    });
}

// The common last step for opening an editor, with or without the picker. The picked item, the
// data manager and the transitioning delegate must be in place before presenting, because the zoom
// animator and the neighbour queries read them.
void ZOVHomeViewController::openEditor(const std::shared_ptr<ZOVAsset>& asset,
                                       const std::shared_ptr<ZOVAssetCollection>& collection,
                                       const std::shared_ptr<ui::ViewController>& presenter, bool animated,
                                       EditHandler handler, std::shared_ptr<ZOVAssetsDataManager> neighbours,
                                       const ui::Image& standIn) {
    auto self = std::static_pointer_cast<ZOVHomeViewController>(shared_from_this());
    // This screen is passed in both roles: it answers the editor's questions about neighbouring
    // items and receives its save and exit calls. No item, or no editor made from it, ends with a
    // false result.
    auto editor = asset ? ZOVEditMasterViewController::initWithDelegate(self, self, asset) : nullptr;
    if (!editor) {
        if (handler) handler(false);
        return;
    }
    if (!standIn.isNull())
        if (auto screen = editor->editViewController()) screen->setPictureOnScreen(asset, standIn);
    pickedAsset_ = asset;
    // Neighbours that the caller has already fetched are taken over. Otherwise a new manager is
    // made, which stays empty unless a collection was given.
    assetsDataManagerForEditMode_ = neighbours ? std::move(neighbours) : ZOVAssetsDataManager::create();
    // A manager that already has its collection was filled on the worker, and fetching again would
    // repeat that work here. The fetch is limited to images so that swiping does not reach a
    // video.
    if (collection && !assetsDataManagerForEditMode_->assetCollection()) {
        assetsDataManagerForEditMode_->setAssetCollection(collection);
        ZOVAssetsDataSourceFetchOptions options;
        options.imagesOnly = true;
        assetsDataManagerForEditMode_->performFetchWithOptions(options, nullptr);
    }
    editor->setTransitioningDelegate(std::static_pointer_cast<ui::ViewControllerTransitioningDelegate>(self));
    // Success is reported from the presentation's completion, so the handler runs when the editor
    // is up and not when the request is made.
    presenter->presentViewController(editor, animated, [handler] {
        if (handler) handler(true);
    });
}

void ZOVHomeViewController::showActivityIndicator(bool show) {
    // The superview owns the spinner and the member merely observes it, so once it is removed and
    // released the lock gives null. That makes a repeated show or hide harmless.
    auto shown = activityIndicatorView_.lock();
    if (!show) {
        if (shown) shown->removeFromSuperview();
        return;
    }
    if (shown) return;
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::WhiteLarge);
    spinner->setCenter(view()->bounds().center());
    spinner->setAlpha(0);
    view()->addSubview(spinner);
    spinner->startAnimating();
    activityIndicatorView_ = spinner;
    ui::View::animate(0.3, [spinner] { spinner->setAlpha(1); });
}

void ZOVHomeViewController::multiImagePickerDidFinishPickingAssets(
    ZOVMultiImagePickerViewController& picker, const std::vector<std::shared_ptr<ZOVAsset>>& assets) {
    // An empty result leaves the picker open and starts nothing.
    if (assets.empty() || !assets.front()) return;
    auto collections = picker.pickedAssetsCollections();
    // With a single picked photo the first collection is the one it came from. Without one the
    // editor opens with no neighbours.
    std::shared_ptr<ZOVAssetCollection> collection = collections.empty() ? nullptr : collections.front();
    std::weak_ptr<ZOVMultiImagePickerViewController> weakPicker =
        std::static_pointer_cast<ZOVMultiImagePickerViewController>(picker.shared_from_this());
    // The picked photo stands in for the editor's first picture until its own is decoded.
    const ui::Image shown = zoomtransitions::shownPicture(picker.thumbnailViewForAsset(*assets.front()));
    std::weak_ptr<ZOVHomeViewController> weak = std::static_pointer_cast<ZOVHomeViewController>(shared_from_this());
    // What the editor needs before its screen is built is read on a worker: the item as the library
    // holds it now, the neighbours it swipes to, the screen's images and the editor's GL context. The
    // main thread then only builds the screen.
    base::Queue::global(base::Queue::Priority::High).async([weak, weakPicker, picked = assets.front(), collection,
                                                            shown] {
        // The picked object may be out of date, so it is looked up again. If that gives null, the
        // preparation below is skipped and the main part returns without opening anything.
        auto asset = liveAsset(picked);
        std::shared_ptr<ZOVAssetsDataManager> neighbours;
        if (asset && collection) {
            // Fetched here and handed over complete, so that openEditor finds the collection
            // already set and does not fetch on the main thread.
            neighbours = ZOVAssetsDataManager::create();
            neighbours->setAssetCollection(collection);
            ZOVAssetsDataSourceFetchOptions options;
            options.imagesOnly = true;
            neighbours->performFetchWithOptions(options, nullptr);
        }
        if (asset) ZOVEditViewController::prepareFirstOpen();
        if (asset) ZOVEditViewController::prepareSharedContext();
        // Screens are touched from the main queue alone. The weak pointers are locked there, since
        // the user may have closed the picker during the preparation.
        base::Queue::main().async([weak, weakPicker, asset, collection, neighbours, shown] {
            auto self = weak.lock();
            auto pickerScreen = weakPicker.lock();
            // The picker has gone meanwhile (cancelled, or the home screen closed): nothing opens.
            if (!self || !asset || !pickerScreen || !pickerScreen->view()->window() ||
                pickerScreen->presentedViewController())
                return;
            // Presented from the picker rather than the root, which is what lets
            // animationControllerForPresented recognise the picker as the source and zoom out of
            // its cell.
            self->openEditor(asset, collection, pickerScreen, true, nullptr, neighbours, shown);
        });
    });
}

// The cached picker is dismissed but kept, so the next editAction presents the same one again.
void ZOVHomeViewController::multiImagePickerDidCancel(ZOVMultiImagePickerViewController& picker) {
    picker.dismissViewController(true);
}

std::uint64_t ZOVHomeViewController::imageCount() {
    if (!assetsDataManagerForEditMode_) return 0;
    // The count is signed and is clamped before the conversion: a value of -1 would otherwise
    // become a huge unsigned number and let any index through.
    return std::uint64_t(std::max<std::int64_t>(0, assetsDataManagerForEditMode_->numberOfAssetsInSection(0)));
}

// Out-of-range indexes give null, which the neighbour lookups rely on at the end of the list.
std::shared_ptr<ZOVAsset> ZOVHomeViewController::assetAtIndex(std::uint64_t index) {
    if (!assetsDataManagerForEditMode_ || index >= imageCount()) return nullptr;
    return assetsDataManagerForEditMode_->assetAtIndexPath({0, int(index)});
}

std::shared_ptr<ZOVAsset> ZOVHomeViewController::assetBeforeAsset(const std::shared_ptr<ZOVAsset>& asset) {
    auto path = asset && assetsDataManagerForEditMode_ ? assetsDataManagerForEditMode_->indexPathForAsset(*asset)
                                                       : std::nullopt;
    // An item that is not in the list has no predecessor, and neither has the first one: item 3
    // leads to 2, while item 0 is answered before anything is subtracted.
    if (!path || path->item == 0) return nullptr;
    return assetAtIndex(std::uint64_t(path->item - 1));
}

std::shared_ptr<ZOVAsset> ZOVHomeViewController::assetAfterAsset(const std::shared_ptr<ZOVAsset>& asset) {
    auto path = asset && assetsDataManagerForEditMode_ ? assetsDataManagerForEditMode_->indexPathForAsset(*asset)
                                                       : std::nullopt;
    if (!path) return nullptr;
    // No test for the last item is needed here: with five photos, item 4 asks for index 5 and
    // assetAtIndex answers null.
    return assetAtIndex(std::uint64_t(path->item + 1));
}

// Chooses how an edit is stored. An ordinary photo is updated in place at once; for a Live Photo
// the user is prompted, with a choice between updating it and making a new item from the edited
// file.
void ZOVHomeViewController::editViewControllerSaveModifiedImage(ZOVEditViewController&, const std::string& url,
                                                                const ui::Image&,
                                                                const std::shared_ptr<ZOVAsset>& asset,
                                                                const base::Dictionary& adjustmentData,
                                                                SaveCompletion completion) {
    // Without an item there is nothing to write to, so the caller gets an error and no identifier
    // instead of silence.
    if (!asset) {
        if (completion) completion(std::nullopt, ZOVAsset::saveError());
        return;
    }
    // The in-place save is wrapped as a value because two paths use it: called directly for
    // ordinary photos, and offered by the prompt for Live Photos.
    ZOVSaveRoad replace = [asset, url, adjustmentData](ZOVAsset::CommitCompletion done) {
        asset->setEditedImageWithURL(url, adjustmentData, std::move(done));
    };
    // The subtypes are a bit mask, so the Live bit is tested by itself and other bits do not
    // affect the choice.
    if ((asset->mediaSubtypes() & photos::kMediaSubtypePhotoLive) == 0) return replace(std::move(completion));
    presentLivePhotoSavePrompt(
        shared_from_this(), replace,
        [url](ZOVAsset::CommitCompletion done) {
            ZOVAsset::createNewPhotoLibraryAssetWithImageAtURL(url, std::move(done));
        },
        std::move(completion));
}

void ZOVHomeViewController::editViewControllerShouldExit(ZOVEditViewController&) {
    // Clears the picker's selection before it comes back into view, so the photo just edited is
    // not still marked as picked.
    if (auto picker = imagePickerVC_.lock()) picker->setPickedAssets(std::nullopt, std::nullopt);
    if (auto editor = presentedEditor()) editor->dismissViewController(true);
    // Ends the editing session's neighbour list. From here on imageCount gives 0 and the lookups
    // give null; the dismissal zoom is unaffected because it takes its item from the editor.
    assetsDataManagerForEditMode_.reset();
}
