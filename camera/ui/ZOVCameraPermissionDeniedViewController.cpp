#include "camera/ui/ZOVCameraPermissionDeniedViewController.h"

#include "app/ui/ZOVPhotosPermissionDeniedViewController.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Localized.h"
#include "platform/base/UserDefaults.h"
#include "platform/capture/DeviceManager.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/ui/DesktopLauncher.h"

std::function<bool()> ZOVCameraPermissionDeniedViewController::cameraAuthorized = [] {
    return capture::DeviceManager::shared().authorizationStatus(capture::MediaType::Video) ==
           capture::AuthorizationStatus::Authorized;
};

void ZOVCameraPermissionDeniedViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 375, 667});
    root->setBackgroundColor(ui::Color::white(0, 0.6));
    contentView_ = std::make_shared<ui::View>(base::Rect{24, 170, 327, 280});
    contentView_->setAutoresizingMask(ui::Autoresizing::FlexibleMargins);
    contentView_->setBackgroundColor(ui::Color::white(0.15, 1));
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setFrame({16, 16, 295, 30});
    titleLabel_->setFont(ui::Font::boldSystemFont(20));
    titleLabel_->setTextColor(ui::Color::white());
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->setText(base::localized("%s needs the camera"));
    bodyLabel_ = std::make_shared<ui::Label>();
    bodyLabel_->setFrame({16, 54, 295, 140});
    bodyLabel_->setNumberOfLines(0);
    bodyLabel_->setTextColor(ui::Color::lightGray());
    bodyLabel_->setText(base::localized(
        "%s takes photos and videos with your camera and saves them to your photo library. Allow %s to "
        "use the camera and the photo library in the system settings, then come back."));
    cancelButton_ = ui::Button::create(ui::ButtonType::System);
    cancelButton_->setFrame({16, 216, 140, 44});
    cancelButton_->setTitle(base::localized("Cancel"));
    continueButton_ = ui::Button::create(ui::ButtonType::System);
    continueButton_->setFrame({171, 216, 140, 44});
    continueButton_->setTitle(base::localized("Open Settings"));
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{titleLabel_, bodyLabel_,
                                                                             cancelButton_, continueButton_})
        contentView_->addSubview(view);
    root->addSubview(contentView_);
    setView(root);
}

void ZOVCameraPermissionDeniedViewController::viewDidLoad() {
    const std::string product = "Pixqua Pro";
    const std::string display =
        base::Bundle::main().objectForInfoDictionaryKey("CFBundleDisplayName").toString(product);
    titleLabel_->setText(base::format(titleLabel_->text().c_str(), product.c_str()));
    bodyLabel_->setText(base::format(bodyLabel_->text().c_str(), product.c_str(), display.c_str()));
    contentView_->layer().setCornerRadius(kCornerRadius);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto self = [weak] {
        return std::static_pointer_cast<ZOVCameraPermissionDeniedViewController>(weak.lock());
    };
    cancelButton_->addTarget(
        [self] {
            if (auto strong = self()) strong->cancelAction();
        },
        ui::ControlEvent::TouchUpInside);
    continueButton_->addTarget(
        [self] {
            if (auto strong = self()) strong->continueAction();
        },
        ui::ControlEvent::TouchUpInside);
    observer_ = base::ScopedObserver(
        base::NotificationCenter::defaultCenter(),
        base::NotificationCenter::defaultCenter().addObserver(
            services::kApplicationDidBecomeActiveNotification, [self](const base::Notification&) {
                if (auto strong = self()) strong->applicationDidBecomeActiveNotification();
            }));
}

void ZOVCameraPermissionDeniedViewController::finish(bool granted) {
    if (done_) return;
    done_ = true;
    observer_.reset();
    dismissAnimated();
    completionHandler(granted);
}

void ZOVCameraPermissionDeniedViewController::cancelAction() {
    finish(false);
}

void ZOVCameraPermissionDeniedViewController::continueAction() {
    // The deployment's page that says how this machine grants the camera (the same page the photo
    // library's permission screen opens); nothing to open without one.
    const std::string page = base::UserDefaults::standard().stringForKey(
        ZOVPhotosPermissionDeniedViewController::kSettingsPageKey);
    if (!page.empty()) ui::DesktopLauncher::shared().openURL(page);
}

void ZOVCameraPermissionDeniedViewController::applicationDidBecomeActiveNotification() {
    if (cameraAuthorized() &&
        photos::PhotoLibrary::authorizationStatus() == photos::AuthorizationStatus::Authorized)
        finish(true);
}
