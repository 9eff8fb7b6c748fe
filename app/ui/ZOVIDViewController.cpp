#include "app/ui/ZOVIDViewController.h"

#include <algorithm>
#include <utility>

#include "app/core/GAManager.h"
#include "app/ui/WeakAction.h"
#include "app/ui/ZOVColorTypeButton.h"
#include "app/ui/ZOVUISkin.h"
#include "platform/base/ExitWork.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"
#include "platform/services/SecretStore.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"

namespace {

constexpr double kMargin = 20;
constexpr double kFieldHeight = 40;
constexpr double kButtonHeight = 44;
constexpr double kTopMargin = 20;  // below the bar
// A store that ends sooner shows no progress.
constexpr double kStoreHUDGraceSeconds = 0.25;

std::shared_ptr<ui::TextField> makeField(const std::string& placeholder, bool secure) {
    auto field = std::make_shared<ui::TextField>(base::Rect(0, 0, 100, kFieldHeight));
    field->setPlaceholder(placeholder);
    field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    field->setSecureTextEntry(secure);
    field->shouldReturn = [](ui::TextField& self) {
        self.resignFirstResponder();
        return true;
    };
    return field;
}


// The secret store's calls of the screen, one at a time and in the order made (a store made as one page
// closes is there for the look-up of the next one), off the main thread: reaching the service may take
// seconds, and a locked keyring asks the user to unlock it inside a call.
const base::Queue& secretStoreQueue() {
    static auto* queue = new base::Queue("sign-in.secret-store");
    return *queue;
}

// What the page's opening takes from the user defaults: the e-mail, and the passwords an older version
// left there, which move into the secret store.
struct StoredAccount {
    std::string email;
    bool hasEmail = false;
    std::string legacyPassword;  // an older version's password in the clear
    bool hasLegacyPassword = false;
    std::string typedAfterTab;  // what an e-mail stored while Tab still typed a tab held after it
    std::string storedWithTab;  // the e-mail as stored, when it holds a tab
};

// Reads the account from the defaults. An e-mail stored while Tab still typed a tab holds what was typed
// after it, meant for the password field: the e-mail is what came before the tab.
StoredAccount readStoredAccount() {
    auto& defaults = base::UserDefaults::standard();
    StoredAccount account;
    base::Value stored = defaults.value(ZOVIDViewController::kEmailKey);
    if (const std::string* text = stored.string()) {
        account.hasEmail = true;
        account.email = *text;
        if (const std::size_t tab = text->find('\t'); tab != std::string::npos) {
            account.storedWithTab = *text;
            account.email = text->substr(0, tab);
            for (char c : text->substr(tab + 1))
                if (c != '\t') account.typedAfterTab += c;
        }
    }
    base::Value legacy = defaults.value(ZOVIDViewController::kLegacyPasswordKey);
    if (!legacy.isNull()) {
        account.hasLegacyPassword = true;
        if (const std::string* password = legacy.string()) account.legacyPassword = *password;
    }
    return account;
}

// On the secret store's queue: the passwords the defaults held go into the secret store (when one
// runs). What followed a tab becomes the password only where none is kept for the address. The older
// version's password leaves the defaults once it was offered to the store (and in any case): a start
// that ends before then moves it again.
void moveIntoSecretStore(const StoredAccount& account) {
    using services::SecretStore;
    const char* service = ZOVIDViewController::kSecretService;
    if (!account.email.empty() && !account.typedAfterTab.empty() && !SecretStore::password(service, account.email))
        SecretStore::storePassword(service, account.email, account.typedAfterTab);
    if (!account.hasLegacyPassword) return;
    if (!account.legacyPassword.empty() && !account.email.empty())
        SecretStore::storePassword(service, account.email, account.legacyPassword);
    base::UserDefaults::standard().removeValue(ZOVIDViewController::kLegacyPasswordKey);
}

// On the main thread, once moveIntoSecretStore has run: the e-mail stored with a tab keeps what came
// before it, unless Done has stored another meanwhile.
void mendEmailTypedWithATab(const StoredAccount& account) {
    if (account.storedWithTab.empty()) return;
    auto& defaults = base::UserDefaults::standard();
    base::Value stored = defaults.value(ZOVIDViewController::kEmailKey);
    if (const std::string* text = stored.string(); text && *text == account.storedWithTab)
        defaults.setValue(ZOVIDViewController::kEmailKey, account.email);
}

}  // namespace

const char* ZOVIDViewController::signInErrorName(int code) {
    switch (code) {
        case SignInErrorTypeNetworkConnection:
            return "SignInErrorTypeNetworkConnection";
        case SignInErrorTypeUsernameNil:
            return "SignInErrorTypeUsernameNil";
        case SignInErrorTypePasswordNil:
            return "SignInErrorTypePasswordNil";
        case SignInErrorTypeTokenNil:
            return "SignInErrorTypeTokenNil";
        case SignInErrorTypeAccountMigrated:
            return "SignInErrorTypeAccountMigrated";
        case SignInErrorTypeAccountOrPasswordNotValid:
            return "SignInErrorTypeAccountOrPasswordNotValid";
        case SignInErrorTypeAccountNotVerified:
            return "SignInErrorTypeAccountNotVerified";
        case SignInErrorTypeParamError:
            return "SignInErrorTypeParamError";
        default:
            return "SignInErrorTypeUnknown";
    }
}

std::string ZOVIDViewController::accountPageURL(const std::string& pathAndQuery) {
    std::string site = base::UserDefaults::standard().stringForKey(kAccountWebSiteKey, kDefaultAccountWebSite);
    while (!site.empty() && site.back() == '/') site.pop_back();
    return base::localized(site + pathAndQuery);
}

void ZOVIDViewController::loadView() {
    // The fields and buttons are a page that scrolls under the bar where the window is too low for them.
    auto root = std::make_shared<ui::ScrollView>(base::Rect(0, 0, 375, 667));
    root->setAlwaysBounceVertical(false);
    root->setContentInsetAdjustmentBehavior(
        ui::ScrollViewContentInsetAdjustmentBehavior::Never);  // the bar's, below
    root->setBackgroundColor(ZOVUISkin::sharedSkin().backgroundColor());
    auto self = std::static_pointer_cast<ZOVIDViewController>(shared_from_this());

    emailTextField_ = makeField(base::localized("E-mail"), false);
    passwordTextField_ = makeField(base::localized("Password"), true);
    // What the user types wins over a stored password looked up late.
    emailTextField_->addTarget([weak = std::weak_ptr<ZOVIDViewController>(self)] {
        if (auto strong = weak.lock()) strong->fieldEdited(false);
    }, ui::ControlEvent::EditingChanged);
    passwordTextField_->addTarget([weak = std::weak_ptr<ZOVIDViewController>(self)] {
        if (auto strong = weak.lock()) strong->fieldEdited(true);
    }, ui::ControlEvent::EditingChanged);
    signinButton_ = std::make_shared<ZOVColorTypeButton>();
    signinButton_->setTitle(base::localized("Sign In"));
    signinButton_->addTarget(weakAction(self, &ZOVIDViewController::signinAction), ui::ControlEvent::TouchUpInside);
    signoutButton_ = std::make_shared<ZOVColorTypeButton>();
    signoutButton_->setTitle(base::localized("Sign Out"));
    signoutButton_->addTarget(weakAction(self, &ZOVIDViewController::signoutAction), ui::ControlEvent::TouchUpInside);
    forgotPasswordButton_ = ui::Button::create(ui::ButtonType::System);
    forgotPasswordButton_->setTitle(base::localized("Forgot your password?"));
    forgotPasswordButton_->addTarget(weakAction(self, &ZOVIDViewController::forgotPasswordAction),
                                     ui::ControlEvent::TouchUpInside);
    createAccountButton_ = ui::Button::create(ui::ButtonType::System);
    createAccountButton_->setTitle(base::localized("Create an account"));
    createAccountButton_->addTarget(weakAction(self, &ZOVIDViewController::createAccountAction),
                                    ui::ControlEvent::TouchUpInside);

    double y = kTopMargin, width = root->bounds().width() - 2 * kMargin;
    for (const std::shared_ptr<ui::View>& view :
         std::initializer_list<std::shared_ptr<ui::View>>{emailTextField_, passwordTextField_, signinButton_,
                                                          signoutButton_, forgotPasswordButton_,
                                                          createAccountButton_}) {
        double height = view == emailTextField_ || view == passwordTextField_ ? kFieldHeight : kButtonHeight;
        view->setFrame(base::Rect(kMargin, y, width, height));
        view->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
        root->addSubview(view);
        y += height + 12;
    }
    // A tap beside the fields puts the keyboard away.
    std::weak_ptr<ZOVIDViewController> weak = self;
    root->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& tap) {
        auto strong = weak.lock();
        if (!strong || tap.state() != ui::GestureRecognizerState::Ended) return;
        strong->emailTextField_->resignFirstResponder();
        strong->passwordTextField_->resignFirstResponder();
    }));
    setView(root);
}

void ZOVIDViewController::viewDidLoad() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Escape closes the screen as Done does.
    addKeyCommand({ui::KeyInput::Escape, ui::KeyModifier::None, base::localized("Done"), [weak] {
                       if (auto strong = std::static_pointer_cast<ZOVIDViewController>(weak.lock()))
                           strong->doneAction();
                   }});
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::withTitle(
        base::localized("Done"), ui::BarButtonItemStyle::Done, [weak](ui::BarButtonItem&) {
            if (auto strong = std::static_pointer_cast<ZOVIDViewController>(weak.lock())) strong->doneAction();
        }));
}

void ZOVIDViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (auto* navigation = navigationController()) {
        auto bar = navigation->navigationBar();
        bar->setBarTintColor(ZOVUISkin::sharedSkin().themeColor());
        bar->setTintColor(ui::Color::white());
        bar->setTitleColor(ui::Color::white());
    }
    auto& defaults = base::UserDefaults::standard();
    lookUpPassword();
    bool signedIn = defaults.boolForKey(kSignedInKey, false);
    showSignedIn(signedIn);
    if (signedIn) setEditable(false);
}

void ZOVIDViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    auto page = std::static_pointer_cast<ui::ScrollView>(view());
    // The page starts below the bar that lies over the top of it, and scrolls to its last button.
    double top = page->safeAreaInsets().top;
    if (auto* navigation = navigationController(); navigation && !navigation->isNavigationBarHidden()) {
        auto bar = navigation->navigationBar();
        top =
            std::max(top, bar->convertRectToView(bar->bounds(), page.get()).maxY() - page->contentOffset().y);
    }
    const bool atStart = page->contentOffset().y <= page->minimumContentOffset().y + 0.5;
    page->setContentInset({std::max(0.0, top), 0, page->safeAreaInsets().bottom, 0});
    page->setContentSize({page->bounds().width(), createAccountButton_->frame().maxY() + kMargin});
    const base::Point offset = page->contentOffset();
    page->setContentOffset({offset.x, atStart ? page->minimumContentOffset().y
                                              : std::min(offset.y, page->maximumContentOffset().y)});
}

void ZOVIDViewController::viewDidAppear(bool animated) {
    GAManager::trackScreen(std::string(GAManagerText::kScreenZOVID));
    ui::ViewController::viewDidAppear(animated);
    tellPasswordUnread();
}

void ZOVIDViewController::tellPasswordUnread() {
    if (passwordUnread_.empty()) return;
    // Said once the appearance is over (a screen still appearing presents nothing).
    std::weak_ptr<ZOVIDViewController> weak = std::static_pointer_cast<ZOVIDViewController>(shared_from_this());
    base::Queue::main().async([weak, reason = std::exchange(passwordUnread_, {})] {
        if (auto strong = weak.lock())
            strong->presentSecretStoreFailure(base::localized("Password Not Read"),
                                              base::localized("Your stored password could not be read: ") + reason);
    });
}

void ZOVIDViewController::presentSecretStoreFailure(const std::string& title, const std::string& message,
                                                    std::function<void()> then) {
    // The navigation controller presents for the screen: something it shows already is not stacked on.
    auto* navigation = navigationController();
    if (presentedViewController() || (navigation && navigation->presentedViewController()) || !view()->window()) {
        if (then) then();
        return;
    }
    auto alert = ui::AlertController::create(title, message, ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::create(base::localized("OK"), ui::AlertActionStyle::Cancel,
                                             [then = std::move(then)](ui::AlertAction&) {
                                                 if (then) then();
                                             }));
    presentViewController(alert, true);
}

void ZOVIDViewController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    endBusy();  // closed while a sign-in runs: its reply is dropped
    ++lookupTicket_;  // and a look-up still under way writes nothing into the page
}

void ZOVIDViewController::lookUpPassword() {
    // The fields show at once; the stored password follows when the secret store has answered.
    StoredAccount account = readStoredAccount();
    if (account.hasEmail) emailTextField_->setText(account.email);
    const unsigned ticket = ++lookupTicket_;
    fieldsEdited_ = false;
    // Until the look-up answers, the empty password field does not say the password is to go.
    passwordKnown_ = account.email.empty();
    if (account.email.empty() && !account.hasLegacyPassword) return;
    ++lookupsUnderWay_;
    std::weak_ptr<ZOVIDViewController> weak = std::static_pointer_cast<ZOVIDViewController>(shared_from_this());
    // A password moved out of the defaults is kept even when the application quits meanwhile.
    std::optional<base::ExitWork> keep;
    if (account.hasLegacyPassword || !account.typedAfterTab.empty()) keep.emplace();
    secretStoreQueue().async([weak, ticket, account = std::move(account), keep = std::move(keep)] {
        moveIntoSecretStore(account);
        auto found = account.email.empty()
                         ? base::Result<std::optional<std::string>>(std::optional<std::string>())
                         : services::SecretStore::findPassword(kSecretService, account.email);
        base::Queue::main().async([weak, ticket, account, found = std::move(found)] {
            mendEmailTypedWithATab(account);
            if (auto strong = weak.lock()) strong->passwordLookedUp(ticket, found);
        });
    });
}

void ZOVIDViewController::passwordLookedUp(unsigned ticket, const base::Result<std::optional<std::string>>& found) {
    --lookupsUnderWay_;
    if (ticket != lookupTicket_) return;  // the page was closed meanwhile
    // What the user typed meanwhile stays, and the answer is no longer news to them.
    if (fieldsEdited_) return;
    passwordKnown_ = bool(found);
    if (!found) {
        passwordUnread_ = found.error().localizedDescription;
        if (appearanceState() == AppearanceState::Appeared) tellPasswordUnread();
        return;
    }
    if (*found) passwordTextField_->setText(**found);
}

void ZOVIDViewController::fieldEdited(bool password) {
    fieldsEdited_ = true;
    passwordKnown_ = passwordKnown_ || password;
}

void ZOVIDViewController::showSignedIn(bool signedIn) {
    signinButton_->setColorType(signedIn ? ZOVColorTypeButton::kColorTypeDefault : ZOVColorTypeButton::kColorTypePrimary);
    signoutButton_->setColorType(signedIn ? ZOVColorTypeButton::kColorTypePrimary : ZOVColorTypeButton::kColorTypeDefault);
    signinButton_->setEnabled(!signedIn);
    signoutButton_->setEnabled(signedIn);
}

void ZOVIDViewController::setEditable(bool editable) {
    emailTextField_->setEnabled(editable);
    passwordTextField_->setEnabled(editable);
}

void ZOVIDViewController::endBusy() {
    busy_ = false;
}

void ZOVIDViewController::signinAction() {
    if (busy_) return;
    busy_ = true;
    signinButton_->setEnabled(false);
    setEditable(false);
    auto self = std::static_pointer_cast<ZOVIDViewController>(shared_from_this());
    CIOSZOVID::sharedInstance().signInWithUsername(emailTextField_->text(), passwordTextField_->text(), self);
}

void ZOVIDViewController::signInSuccess() {
    if (!busy_) {
        // The screen was closed before the reply came: the user did not see a sign-in happen.
        CIOSZOVID::sharedInstance().signOut();
        return;
    }
    busy_ = false;
    base::UserDefaults::standard().setValue(kSignedInKey, true);
    base::log("signInSuccess");
    signoutButton_->setEnabled(true);
    signinButton_->setColorType(ZOVColorTypeButton::kColorTypeDefault);
    signoutButton_->setColorType(ZOVColorTypeButton::kColorTypePrimary);
}

namespace {

// What the user is told when signing in failed, by error code.
std::string signInFailureMessage(int code) {
    switch (code) {
        case SignInErrorTypeNetworkConnection:
            return base::localized(
                "The account service could not be reached. Check the network connection and try again.");
        case SignInErrorTypeUsernameNil:
            return base::localized("Enter the e-mail address of your account.");
        case SignInErrorTypePasswordNil:
            return base::localized("Enter your password.");
        case SignInErrorTypeAccountOrPasswordNotValid:
            return base::localized("The e-mail address or the password is not correct.");
        case SignInErrorTypeAccountNotVerified:
            return base::localized(
                "The account is not verified yet: follow the link in the e-mail you were sent.");
        default:
            return base::localized("Signing in did not succeed. Try again later.");
    }
}

}  // namespace

void ZOVIDViewController::signInFailed(int code) {
    if (!busy_) return;
    busy_ = false;
    signinButton_->setEnabled(true);
    setEditable(true);
    base::log(signInErrorName(code));
    // The user is told too, once: a message still shown is not stacked on.
    if (presentedViewController() || !view()->window()) return;
    auto alert = ui::AlertController::create(base::localized("Sign In Failed"), signInFailureMessage(code),
                                             ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::create(base::localized("OK"), ui::AlertActionStyle::Cancel));
    presentViewController(alert, true);
}

void ZOVIDViewController::signoutAction() {
    fieldEdited(true);  // emptied: a late look-up fills nothing
    base::UserDefaults::standard().setValue(kSignedInKey, false);
    CIOSZOVID::sharedInstance().signOut();
    setEditable(true);
    showSignedIn(false);
    emailTextField_->setText("");
    passwordTextField_->setText("");
}

void ZOVIDViewController::doneAction() {
    if (storing_) return;  // closing already: Done and Escape once more do nothing
    endBusy();
    ++lookupTicket_;  // a look-up still under way writes nothing into a closing page
    auto& defaults = base::UserDefaults::standard();
    std::string previousEmail = defaults.stringForKey(kEmailKey, "");
    std::string email = emailTextField_->text(), password = passwordTextField_->text();
    defaults.setValue(kEmailKey, email);
    // The password is kept only in the secret store; without one it is not kept at all. An empty field
    // whose stored password was never read (the store did not answer) leaves that password alone.
    const bool removePrevious = !previousEmail.empty() && previousEmail != email;
    const bool keepsStored = password.empty() && !passwordKnown_ && email == previousEmail;
    if (!removePrevious && (email.empty() || keepsStored)) {
        finish();
        return;
    }
    storing_ = true;
    emailTextField_->resignFirstResponder();
    passwordTextField_->resignFirstResponder();
    setEditable(false);
    // The store shows its progress over the page and its bar; the page goes when it is done.
    auto* navigation = navigationController();
    auto host = navigation ? navigation->view() : view();
    storeHUD_ = std::make_shared<ui::ProgressHUD>(host->bounds());
    storeHUD_->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);
    storeHUD_->setRemoveFromSuperViewOnHide(true);
    storeHUD_->setGraceTime(kStoreHUDGraceSeconds);
    host->addSubview(storeHUD_);
    storeHUD_->show(true);
    std::weak_ptr<ZOVIDViewController> weak = std::static_pointer_cast<ZOVIDViewController>(shared_from_this());
    // What the user typed is stored even when the application quits meanwhile.
    secretStoreQueue().async([weak, previousEmail, email, password, removePrevious, keepsStored,
                              keep = base::ExitWork()] {
        using services::SecretStore;
        if (removePrevious) SecretStore::removePassword(kSecretService, previousEmail);
        std::string unkept;
        if (!email.empty() && !keepsStored) {
            if (password.empty()) {
                SecretStore::removePassword(kSecretService, email);
            } else if (auto stored = SecretStore::storePassword(kSecretService, email, password);
                       !stored && stored.error().code == SecretStore::kErrorNoAnswer) {
                unkept = stored.error().localizedDescription;
            }
        }
        base::Queue::main().async([weak, unkept] {
            if (auto strong = weak.lock()) strong->passwordStored(unkept);
        });
    });
}

void ZOVIDViewController::passwordStored(const std::string& unkept) {
    storing_ = false;
    if (storeHUD_) std::exchange(storeHUD_, nullptr)->hide(false);
    if (!view()->window()) return;  // closed another way meanwhile: nothing more to do or say
    // A secret store that did not answer is said before the screen goes (the password typed is kept
    // nowhere else).
    std::weak_ptr<ZOVIDViewController> weak = std::static_pointer_cast<ZOVIDViewController>(shared_from_this());
    if (!unkept.empty())
        presentSecretStoreFailure(base::localized("Password Not Kept"),
                                  base::localized("Your password was not kept: ") + unkept, [weak] {
                                      if (auto strong = weak.lock()) strong->finish();
                                  });
    else
        finish();
}

void ZOVIDViewController::finish() {
    if (auto target = delegate.lock()) target->zovIDViewControllerDidFinish(*this);
}

void ZOVIDViewController::forgotPasswordAction() {
    ui::DesktopLauncher::shared().openURL(accountPageURL("/recover_password"));
}

void ZOVIDViewController::createAccountAction() {
    ui::DesktopLauncher::shared().openURL(accountPageURL("/signup?type=personal"));
}
