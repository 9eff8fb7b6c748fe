/*
 * Shows a card over a dimmed screen and turns the user's choices into at most one answer. loadView
 * lays out the views with the localised formats still unfilled; viewDidLoad then fills them and
 * connects the buttons and the activation notification. Closing, or an activation with access,
 * goes through finish, which starts the dismissal and calls completionHandler. Opening the
 * settings page gives no answer.
 */
#include "app/ui/ZOVPermissionDeniedViewController.h"

#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/ui/DesktopLauncher.h"

ZOVPermissionDeniedViewController::ZOVPermissionDeniedViewController(Texts texts)
    : texts_(std::move(texts)) {}

void ZOVPermissionDeniedViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 375, 667});
    // Black at 60% opacity, so the screen below stays visible around the card.
    root->setBackgroundColor(ui::Color::white(0, 0.6));
    // The side margins are equal: 24 + 327 + 24 = 375. The flexible margins take up other screen
    // sizes while the card keeps its own.
    contentView_ = std::make_shared<ui::View>(base::Rect{24, 170, 327, 280});
    contentView_->setAutoresizingMask(ui::Autoresizing::FlexibleMargins);
    contentView_->setBackgroundColor(ui::Color::white(0.15, 1));
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setFrame({16, 16, 295, 30});
    titleLabel_->setFont(ui::Font::boldSystemFont(20));
    titleLabel_->setTextColor(ui::Color::white());
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    titleLabel_->setText(base::localized(texts_.title));
    bodyLabel_ = std::make_shared<ui::Label>();
    bodyLabel_->setFrame({16, 54, 295, 140});
    bodyLabel_->setNumberOfLines(0);
    bodyLabel_->setTextColor(ui::Color::lightGray());
    bodyLabel_->setText(base::localized(texts_.body));
    continueButton_ = ui::Button::create(ui::ButtonType::System);
    continueButton_->setTitle(base::localized(texts_.continueTitle));
    closeButton_ = ui::Button::create(ui::ButtonType::System);
    closeButton_->setTitle(base::localized(texts_.closeTitle));
    // Two slots in a card 327 wide: the first spans 16 to 156, the second 171 to 311, which leaves
    // 16 on each side. closeFirst swaps only the frames, not the order in which the buttons are
    // added.
    const base::Rect first{16, 216, 140, 44}, second{171, 216, 140, 44};
    continueButton_->setFrame(texts_.closeFirst ? second : first);
    closeButton_->setFrame(texts_.closeFirst ? first : second);
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{titleLabel_, bodyLabel_,
                                                                             continueButton_, closeButton_})
        contentView_->addSubview(view);
    root->addSubview(contentView_);
    setView(root);
}

void ZOVPermissionDeniedViewController::viewDidLoad() {
    const std::string product = "Pixqua Pro";
    const std::string display =
        base::Bundle::main().objectForInfoDictionaryKey("CFBundleDisplayName").toString(product);
    // The texts are translations: their placeholders are filled, never read as a printf format.
    titleLabel_->setText(base::substitute(titleLabel_->text(), {product}));
    bodyLabel_->setText(base::substitute(bodyLabel_->text(), {product, display}));
    contentView_->layer().setCornerRadius(kCornerRadius);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Each handler locks the weak pointer for the length of its call, so the controller cannot be
    // destroyed while it is finishing.
    auto self = [weak] { return std::static_pointer_cast<ZOVPermissionDeniedViewController>(weak.lock()); };
    continueButton_->addTarget(
        [self] {
            if (auto strong = self()) strong->continueAction();
        },
        ui::ControlEvent::TouchUpInside);
    closeButton_->addTarget(
        [self] {
            if (auto strong = self()) strong->closeAction();
        },
        ui::ControlEvent::TouchUpInside);
    observer_ = base::ScopedObserver(
        base::NotificationCenter::defaultCenter(),
        base::NotificationCenter::defaultCenter().addObserver(
            services::kApplicationDidBecomeActiveNotification, [self](const base::Notification&) {
                if (auto strong = self()) strong->applicationDidBecomeActiveNotification();
            }));
}

void ZOVPermissionDeniedViewController::finish(bool granted) {
    // A second tap on Close during the fade would otherwise answer twice.
    if (done_) return;
    // Set before the handler runs, so a call that comes back here from the handler returns at
    // once.
    done_ = true;
    observer_.reset();
    dismissAnimated();
    // This does not wait for the completion block of the fade, so the handler must not count on
    // the overlay being gone.
    completionHandler(granted);
}

void ZOVPermissionDeniedViewController::continueAction() {
    if (!openSettingsPage()) base::log("ZOVPermissionDeniedViewController: no settings page could be opened");
}

bool ZOVPermissionDeniedViewController::openSettingsPage() {
    const std::string page = base::UserDefaults::standard().stringForKey(kSettingsPageKey);
    // An empty setting counts as no page, and the launcher is not asked.
    return !page.empty() && ui::DesktopLauncher::shared().openURL(page);
}

void ZOVPermissionDeniedViewController::closeAction() {
    finish(false);
}

void ZOVPermissionDeniedViewController::applicationDidBecomeActiveNotification() {
    // Access is checked on every activation, not only after a visit to the settings page. Without
    // access nothing is answered and the screen goes on waiting.
    if (!done_ && accessGranted()) finish(true);
}
