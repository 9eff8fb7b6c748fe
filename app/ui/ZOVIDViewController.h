// ZOVIDViewController: signs the user in to and out of the account service. The e-mail and the
// signed-in flag are kept in the user defaults; the password only in the desktop's secret store, when
// one runs (otherwise it is not kept and the screen asks again). The password is never logged. The
// screen can be closed while a sign-in runs: the late reply is then dropped. The secret store is used off
// the main thread: the page shows its fields at once and the stored password when it has been read
// (unless the user has typed meanwhile); Done shows progress while the password is stored and closes
// the page when that is over.
#pragma once

#include <functional>

#include <memory>
#include <optional>
#include <string>

#include "app/core/CIOSZOVID.h"
#include "platform/base/Error.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class ProgressHUD;
class TextField;
}  // namespace ui
class ZOVColorTypeButton;
class ZOVIDViewController;

class ZOVIDViewControllerDelegate {
public:
    virtual ~ZOVIDViewControllerDelegate() = default;
    virtual void zovIDViewControllerDidFinish(ZOVIDViewController& controller) = 0;
};

class ZOVIDViewController : public ui::ViewController, public CIOSZOVIDSignInDelegate {
public:
    static constexpr const char* kEmailKey = "zovidEmail";
    static constexpr const char* kSignedInKey = "zovidSignedIn";
    // Where an older version kept the password in the clear; removed when the screen is shown.
    static constexpr const char* kLegacyPasswordKey = "zovidPassword";
    // The service name of the password in the secret store.
    static constexpr const char* kSecretService = "zovid";
    // The account web site (a setting); its pages are opened outside the application.
    static constexpr const char* kAccountWebSiteKey = "ZOVID.AccountWebSite";
    static constexpr const char* kDefaultAccountWebSite = "https://zovid.korvella.com";

    std::weak_ptr<ZOVIDViewControllerDelegate> delegate;

    const std::shared_ptr<ui::TextField>& emailTextField() const { return emailTextField_; }
    const std::shared_ptr<ui::TextField>& passwordTextField() const { return passwordTextField_; }
    const std::shared_ptr<ZOVColorTypeButton>& signinButton() const { return signinButton_; }
    const std::shared_ptr<ZOVColorTypeButton>& signoutButton() const { return signoutButton_; }
    const std::shared_ptr<ui::Button>& forgotPasswordButton() const { return forgotPasswordButton_; }
    const std::shared_ptr<ui::Button>& createAccountButton() const { return createAccountButton_; }
    bool isBusy() const { return busy_; }
    // The stored password is being read for the page (its answer has not come yet).
    bool isLookingUp() const { return lookupsUnderWay_ > 0; }
    // Done is storing the password; the page closes when it is over.
    bool isStoring() const { return storing_; }

    void doneAction();
    void signinAction();
    void signoutAction();
    void forgotPasswordAction();
    void createAccountAction();

    void signInSuccess() override;
    void signInFailed(int code) override;

    // The text logged for a sign-in failure code.
    static const char* signInErrorName(int code);
    static std::string accountPageURL(const std::string& pathAndQuery);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    bool prefersStatusBarHidden() const override { return false; }
    bool shouldAutorotate() const override { return false; }

private:
    void showSignedIn(bool signedIn);
    void setEditable(bool editable);
    void endBusy();
    // Fills the e-mail field from the defaults and reads the stored password on the secret store's queue.
    void lookUpPassword();
    void passwordLookedUp(unsigned ticket, const base::Result<std::optional<std::string>>& found);
    void fieldEdited(bool password);
    void tellPasswordUnread();
    void passwordStored(const std::string& unkept);
    // Tells the delegate the screen is done.
    void finish();
    // Tells the user the secret store could not be used (once: a message shown is not stacked on);
    // `then` runs when it is closed.
    void presentSecretStoreFailure(const std::string& title, const std::string& message,
                                   std::function<void()> then = {});

    std::shared_ptr<ui::TextField> emailTextField_, passwordTextField_;
    std::shared_ptr<ZOVColorTypeButton> signinButton_, signoutButton_;
    std::shared_ptr<ui::Button> forgotPasswordButton_, createAccountButton_;
    bool busy_ = false;
    // Each look-up's answer is taken only while its ticket is the page's (a close takes a new one).
    unsigned lookupTicket_ = 0;
    int lookupsUnderWay_ = 0;
    // The user changed a field since the look-up started (Sign Out empties them too).
    bool fieldsEdited_ = false;
    // The password field says what the user wants kept: it was read, typed or emptied.
    bool passwordKnown_ = true;
    bool storing_ = false;
    std::shared_ptr<ui::ProgressHUD> storeHUD_;
    // Why the stored password could not be read as the screen appeared, told once it has.
    std::string passwordUnread_;
};
