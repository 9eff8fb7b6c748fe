// ZOVAppDelegate: requests from outside the running screens (URLs, shortcut items) turned into
// navigation, and the camera's hand-back. All of it runs on the main thread.
#include <mutex>
#include <vector>

#include "app/core/GAManager.h"
#include "app/core/OutsideRequests.h"
#include "app/ui/ZOVAppDelegate.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/File.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/photos/PhotoLibrary.h"

namespace {

// Seconds between a navigation change made without animation and the request that follows it.
constexpr double kOutsideRequestDelay = 0.01;
constexpr std::uint64_t kOutsideRequestStillImage = 1;

std::mutex& outsideRequestScreensMutex() {
    static std::mutex mutex;
    return mutex;
}
ZOVAppDelegate::OutsideRequestScreens& outsideRequestScreensStorage() {
    static ZOVAppDelegate::OutsideRequestScreens screens;
    return screens;
}
ZOVAppDelegate::OutsideRequestScreens outsideRequestScreens() {
    std::lock_guard lock(outsideRequestScreensMutex());
    return outsideRequestScreensStorage();
}

// The library item with that local identifier; none when the library has none (or cannot be opened).
photos::AssetPtr outsideRequestLibraryAsset(const std::string& identifier) {
    auto library = photos::PhotoLibrary::shared();
    if (!library) return nullptr;
    return library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject();
}

// What the screen shows over itself: presentations are made from the top of its containment.
std::shared_ptr<ui::ViewController> outsideRequestPresented(std::shared_ptr<ui::ViewController> screen) {
    while (screen && screen->parentViewController()) screen = screen->parentViewController();
    return screen ? screen->presentedViewController() : nullptr;
}

}  // namespace

void ZOVAppDelegate::setOutsideRequestScreens(OutsideRequestScreens screens) {
    std::lock_guard lock(outsideRequestScreensMutex());
    outsideRequestScreensStorage() = std::move(screens);
}

bool ZOVAppDelegate::openURL(const std::string& url) {
    using OutsideRequests::URLAction;
    const OutsideRequests::URLRoute route = OutsideRequests::routeForURL(url);
    switch (route.action) {
        case URLAction::EditFile:
            // Only a regular file: a FIFO or a device would hold the main thread as it is read.
            if (!base::File::regularFileSize(route.filePath)) return false;
            return editAsset(ZOVAsset::assetWithURL(route.filePath), [](bool) {});
        case URLAction::OpenCamera:
            openCamera();
            return true;
        case URLAction::ViewAsset:
        case URLAction::EditAsset: {
            auto found = outsideRequestLibraryAsset(route.assetIdentifier);
            if (!found) return false;
            auto asset = ZOVAsset::assetWithPHAsset(found);
            if (route.action == URLAction::ViewAsset) return viewAsset(asset, [] {});
            return editAsset(asset, [](bool) {});
        }
        case URLAction::None:
            return false;
    }
    return false;
}

bool ZOVAppDelegate::viewAsset(const std::shared_ptr<ZOVAsset>& asset,
                               std::function<void()> completionHandler) {
    if (!asset) return false;
    if (navigationController_) navigationController_->popToRootViewController(false);
    if (auto navigate = outsideRequestScreens().navigateToAsset) navigate(asset);
    if (!completionHandler) return false;
    completionHandler();
    return true;
}

bool ZOVAppDelegate::editAsset(const std::shared_ptr<ZOVAsset>& asset,
                               std::function<void(bool)> completionHandler) {
    if (!asset || asset->assetType() != kOutsideRequestStillImage) return false;
    auto edit = outsideRequestScreens().editAsset;
    if (!edit) return false;
    if (navigationController_) navigationController_->popToRootViewController(false);
    edit(asset, [completionHandler](bool opened) {
        if (completionHandler) completionHandler(opened);
    });
    return true;
}

void ZOVAppDelegate::openCamera() {
    activateCameraWithFunction(OutsideRequests::kCameraFunctionStandard, nullptr);
}

void ZOVAppDelegate::activateCameraWithFunction(std::uint64_t function,
                                                std::function<void(bool)> completionHandler) {
    const OutsideRequestScreens screens = outsideRequestScreens();
    auto home = homeViewController();
    auto finish = [completionHandler](bool done) {
        if (completionHandler) completionHandler(done);
    };
    if (!home) {
        finish(false);
        return;
    }
    auto again = [weak = weak_from_this(), function, completionHandler] {
        base::Queue::main().after(kOutsideRequestDelay, [weak, function, completionHandler] {
            if (auto self = weak.lock()) self->activateCameraWithFunction(function, completionHandler);
        });
    };
    // The camera opens over what home shows once whatever home does has ended: a screen presented or
    // dismissed (the library's "cannot be opened" alert, which is there again once the camera closes), a
    // screen pushed or popped (home's own camera among them), the drawer moving.
    std::shared_ptr<ui::ViewController> presenter = home;
    bool transitioning = (navigationController_ && navigationController_->isTransitioning()) ||
                         (drawerController_ && drawerController_->isMoving());
    for (auto presented = outsideRequestPresented(home); presented;
         presented = presented->presentedViewController()) {
        transitioning |= presented->isBeingPresented() || presented->isBeingDismissed();
        presenter = presented;
    }
    if (transitioning) {
        again();
        return;
    }
    // A camera shown already, presented at any depth or pushed by home, takes the function: none is made.
    if (screens.switchCameraFunction) {
        for (auto presented = outsideRequestPresented(home); presented;
             presented = presented->presentedViewController())
            if (screens.switchCameraFunction(presented, function)) {
                finish(true);
                return;
            }
        if (auto pushed = navigationController_ ? navigationController_->topViewController() : nullptr;
            pushed && pushed != home && screens.switchCameraFunction(pushed, function)) {
            finish(true);
            return;
        }
    }
    auto camera = screens.makeCamera ? screens.makeCamera(function) : nullptr;
    if (!camera) {
        base::log("Outside request: there is no camera to open");
        finish(false);
        return;
    }
    presenter->presentViewController(camera, true, [finish] { finish(true); });
}

void ZOVAppDelegate::performActionForShortcutItem(const std::string& type,
                                                  std::function<void(bool)> completionHandler) {
    auto again = [weak = weak_from_this(), type, completionHandler] {
        if (auto self = weak.lock()) self->performActionForShortcutItem(type, completionHandler);
    };
    // First the drawer closes, and any screen of its own goes.
    if (drawerController_ && drawerController_->openSide() != ui::DrawerSide::None) {
        drawerController_->closeDrawer(false, [weak = weak_from_this(), again](bool) {
            auto self = weak.lock();
            if (!self) return;
            auto drawer = self->drawerController_->leftDrawerViewController();
            if (drawer && drawer->presentedViewController()) {
                drawer->dismissViewController(false, again);
            } else if (drawer && drawer->navigationController()) {
                drawer->navigationController()->popToRootViewController(false);
                again();
            } else {
                again();
            }
        });
        return;
    }
    const OutsideRequests::ShortcutRoute route = OutsideRequests::routeForShortcutType(type);
    using Kind = OutsideRequests::ShortcutRoute::Kind;
    switch (route.kind) {
        case Kind::Camera:
            GAManager::trackEvent(GAManagerText::kCategoryUI, GAManagerText::kActionShortcut,
                                  route.analyticsLabel);
            base::Queue::main().after(
                kOutsideRequestDelay,
                [weak = weak_from_this(), function = route.cameraFunction, completionHandler] {
                    if (auto self = weak.lock())
                        self->activateCameraWithFunction(function, completionHandler);
                });
            return;
        case Kind::EditLatestPhoto: {
            GAManager::trackEvent(GAManagerText::kCategoryUI, GAManagerText::kActionShortcut,
                                  route.analyticsLabel);
            auto home = homeViewController();
            auto edit = outsideRequestScreens().editLatestAsset;
            if (!home || !edit) {
                if (completionHandler) completionHandler(false);
                return;
            }
            if (navigationController_ && navigationController_->topViewController() != home) {
                navigationController_->popToRootViewController(false);
                base::Queue::main().after(kOutsideRequestDelay, again);
                return;
            }
            edit([completionHandler](bool opened) {
                if (completionHandler) completionHandler(opened);
            });
            return;
        }
        case Kind::None:
            // Nothing to carry out: the caller hears so at once.
            if (completionHandler) completionHandler(false);
            return;
    }
}

void ZOVAppDelegate::captureViewControllerThumbnailTapped(
    const std::shared_ptr<ui::ViewController>& camera,
    const std::shared_ptr<const photos::Asset>& lastCapturedAsset) {
    // Home, the camera roll's grid and the viewer on the capture, whatever the camera was opened from: a
    // camera pushed on the main stack goes with the rest of it.
    if (lastCapturedAsset) viewAsset(ZOVAsset::assetWithPHAsset(lastCapturedAsset), nullptr);
    if (!camera) return;
    auto checkGone = [weakCamera = std::weak_ptr(camera)] {
        base::Queue::main().after(1.0, [weakCamera] {
            if (weakCamera.lock()) base::log("Warning: ZOVCaptureViewController is still alive");
        });
    };
    if (auto presenting = camera->presentingViewController()) {
        presenting->dismissViewController(true, checkGone);
        return;
    }
    // Pushed and still on its stack (nothing captured): back to where it was opened.
    if (auto* navigation = camera->navigationController()) {
        auto controllers = navigation->viewControllers();
        if (navigation->topViewController() == camera)
            navigation->popViewController(true);
        else if (std::erase(controllers, camera) > 0)
            navigation->setViewControllers(controllers, true);
    }
    checkGone();
}
