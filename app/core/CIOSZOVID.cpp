/*
 * Runs sign-in, token check, authentication and account creation against the account service
 * through one shared instance. The short overloads pass an empty delegate, the delegate overloads
 * store it and wrap the notify methods as callbacks, and the callback overloads do the work.
 * There, empty arguments fail at once on the caller's thread; then a background job checks the
 * network, makes the service call and maps its reply to a result code. The notify methods record a
 * successful sign-in and tell the delegate on the main queue, while operations given plain
 * callbacks leave the sign-in state unchanged. One mutex guards that state.
 */
#include "app/core/CIOSZOVID.h"

#include "app/core/CommonFunctions.h"
#include "app/core/ZOVServerCommunication.h"
#include "platform/base/Queue.h"

namespace {

// The work runs after the caller has returned, so it must capture its arguments by value, never by
// reference.
void inBackground(std::function<void()> work) {
    base::Queue::global(base::Queue::Priority::Default).async(std::move(work));
}

// Tells the delegate on the main queue when one is set now, reading it again there.
template <typename Delegate, typename Read, typename Call>
void tellOnMain(const std::shared_ptr<Delegate>& now, Read read, Call call) {
    // A delegate that is absent now gets no message, even if one is set before the main queue gets
    // to run.
    if (!now) return;
    // The job captures the reader, not the delegate itself, so a waiting message does not keep the
    // delegate alive. If the delegate has been destroyed meanwhile, nothing is called; if it has
    // been replaced, the new one is told.
    base::Queue::main().async([read, call] {
        if (auto delegate = read()) call(*delegate);
    });
}

}  // namespace

// ---- ZOVAccountInfo ----

ZOVAccountInfo::ZOVAccountInfo(std::string email, std::string password, std::int64_t type, std::string firstName,
                               std::string lastName, std::string language, bool optIn)
    : strEmail(std::move(email)),
      strPassword(std::move(password)),
      strFirstName(std::move(firstName)),
      strLastName(std::move(lastName)),
      strLanguage(std::move(language)),
      userType(type),
      optInState(optIn) {}

// The constructor and the public field take a type as given, so this rule holds only for values
// set here: 5 becomes 1 through this method but stays 5 through the constructor.
void ZOVAccountInfo::setZOVUserType(std::int64_t type) {
    userType = type == 2 || type == 3 ? type : 1;
}

bool ZOVAccountInfo::missingParams() const {
    return strEmail.empty() || strPassword.empty();
}

// A record with only an e-mail, a password and the default values gives "Email", "Password",
// "Type" as "1", "Language" as "EN" and "SendNewsFlag" as "1"; the empty names are left out.
base::Value ZOVAccountInfo::vParam() const {
    base::Dictionary params;
    auto put = [&](const char* key, const std::string& value) {
        if (!value.empty()) params[key] = value;
    };
    put("Email", strEmail);
    put("Password", strPassword);
    // The type is sent as text, and 0 counts as not set.
    if (userType != 0) params["Type"] = std::to_string(userType);
    put("FirstName", strFirstName);
    put("LastName", strLastName);
    put("Language", strLanguage);
    params["SendNewsFlag"] = optInState ? "1" : "0";
    return base::Value(std::move(params));
}

// ---- CIOSZOVID ----

CIOSZOVID& CIOSZOVID::sharedInstance() {
    // It is never deleted because the jobs and callbacks below capture a plain this pointer and
    // may still be running while the process exits.
    static CIOSZOVID* instance = new CIOSZOVID();  // lives for the whole run
    return *instance;
}

bool CIOSZOVID::m_bSignInState() const {
    std::lock_guard lock(mutex_);
    return signedIn_;
}

// Changes the flag alone: the stored e-mail stays, so setting false and then true makes the former
// e-mail match again in getSignInStateWithEmail.
void CIOSZOVID::setSignInState(bool signedIn) {
    std::lock_guard lock(mutex_);
    signedIn_ = signedIn;
}

std::string CIOSZOVID::currentlySignedInEmail() const {
    std::lock_guard lock(mutex_);
    return email_;
}

// Both fields change under one lock, so a reader cannot see the new flag together with the
// previous e-mail.
void CIOSZOVID::setSignedIn(const std::string& email) {
    std::lock_guard lock(mutex_);
    signedIn_ = true;
    email_ = email;
}

// The caller gets an owning pointer, which keeps the delegate alive during the call, or null when
// none was set or the delegate is gone.
std::shared_ptr<CIOSZOVIDSignInDelegate> CIOSZOVID::signInDelegate() const {
    std::lock_guard lock(mutex_);
    return signInDelegate_.lock();
}

std::shared_ptr<CIOSZOVIDCreateAccountDelegate> CIOSZOVID::createAccountDelegate() const {
    std::lock_guard lock(mutex_);
    return createAccountDelegate_.lock();
}

std::shared_ptr<CIOSZOVIDAuthenticateDelegate> CIOSZOVID::authenticateDelegate() const {
    std::lock_guard lock(mutex_);
    return authenticateDelegate_.lock();
}

// The slot is one of this object's weak pointers, hence the lock around the assignment. Since only
// a weak reference is kept, whoever passes a delegate must keep it alive until the outcome
// arrives.
template <typename Delegate>
void CIOSZOVID::remember(std::weak_ptr<Delegate>& slot, const std::shared_ptr<Delegate>& delegate) {
    if (!delegate) return;  // a missing delegate keeps the one stored before
    std::lock_guard lock(mutex_);
    slot = delegate;
}

int CIOSZOVID::checkNetwork() const {
    std::function<int()> probe;
    {
        // The probe is copied out and called after the lock is released. The mutex is not
        // recursive, so a probe that used this object while the lock was held would deadlock.
        std::lock_guard lock(mutex_);
        probe = networkProbe_;
    }
    return probe ? probe() : CommonFunctions::checkNetWork();
}

void CIOSZOVID::setNetworkProbe(std::function<int()> probe) {
    std::lock_guard lock(mutex_);
    networkProbe_ = std::move(probe);
}

// Credential sign-in.

void CIOSZOVID::signInWithUsername(const std::string& username, const std::string& password) {
    signInWithUsername(username, password, std::shared_ptr<CIOSZOVIDSignInDelegate>());
}

// There is one slot for each kind of delegate, not for each request: a second call with another
// delegate redirects the outcome of a sign-in still under way. On success the user name is what
// gets stored as the signed-in e-mail.
void CIOSZOVID::signInWithUsername(const std::string& username, const std::string& password,
                                   const std::shared_ptr<CIOSZOVIDSignInDelegate>& delegate) {
    remember(signInDelegate_, delegate);
    signInWithUsername(
        username, password, [this](const std::string& email) { notifySignInSuccessWithEmail(email); },
        [this](int code) { notifySignInFailed(code); });
}

void CIOSZOVID::signInWithUsername(const std::string& username, const std::string& password,
                                   std::function<void(const std::string&)> onSuccess, Failure onFailure) {
    // These checks come before any queueing, so their failures reach the callback on the caller's
    // thread before this method returns. The user name goes first: with both arguments empty the
    // code is SignInErrorTypeUsernameNil.
    if (username.empty()) return onFailure(SignInErrorTypeUsernameNil);
    if (password.empty()) return onFailure(SignInErrorTypePasswordNil);
    // The job owns copies of the strings and callbacks because the caller's arguments may be gone
    // when it runs.
    inBackground([this, username, password, onSuccess = std::move(onSuccess), onFailure = std::move(onFailure)] {
        if (checkNetwork() == 0) return onFailure(SignInErrorTypeNetworkConnection);
        base::Error transfer;
        int code = ZOVServerCommunication::checkAccount(base::Value::array({username, password}), &transfer);
        // No answer came (no route, no name, a timeout): the service was not reached, which says nothing
        // of the credentials.
        if (transfer != base::Error{}) return onFailure(SignInErrorTypeNetworkConnection);
        // Replies 1 to 4 land on the enum values 5 to 8, so reply 3 reports 7, account not
        // verified. Any other value, negative ones included, reports 9.
        switch (code) {
            case 0:
                return onSuccess(username);
            case 1:
                return onFailure(SignInErrorTypeAccountMigrated);
            case 2:
                return onFailure(SignInErrorTypeAccountOrPasswordNotValid);
            case 3:
                return onFailure(SignInErrorTypeAccountNotVerified);
            case 4:
                return onFailure(SignInErrorTypeParamError);
            default:
                return onFailure(SignInErrorTypeUnknown);
        }
    });
}

// Token sign-in.

void CIOSZOVID::signInWithToken(const std::string& token) {
    signInWithToken(token, std::shared_ptr<CIOSZOVIDSignInDelegate>());
}

// The e-mail recorded on success comes from the service's reply, so an empty one in the reply
// leaves the state signed in with an empty e-mail.
void CIOSZOVID::signInWithToken(const std::string& token, const std::shared_ptr<CIOSZOVIDSignInDelegate>& delegate) {
    remember(signInDelegate_, delegate);
    signInWithToken(
        token, [this](const std::string& email) { notifySignInSuccessWithEmail(email); },
        [this](int code) { notifySignInFailed(code); });
}

void CIOSZOVID::signInWithToken(const std::string& token, std::function<void(const std::string&)> onSuccess,
                                Failure onFailure) {
    if (token.empty()) return onFailure(SignInErrorTypeTokenNil);
    inBackground([this, token, onSuccess = std::move(onSuccess), onFailure = std::move(onFailure)] {
        if (checkNetwork() == 0) return onFailure(SignInErrorTypeNetworkConnection);
        std::string email;
        // Only the e-mail is wanted here, so null is passed for the other results. A non-zero
        // result is not told apart by cause; each one ends as SignInErrorTypeUnknown.
        if (ZOVServerCommunication::validateUserToken(token, nullptr, &email, nullptr, nullptr, nullptr) == 0)
            return onSuccess(email);
        onFailure(SignInErrorTypeUnknown);
    });
}

// Authentication.

void CIOSZOVID::authenticateUserWithUserName(const std::string& username, const std::string& password) {
    authenticateUserWithUserName(username, password, std::shared_ptr<CIOSZOVIDAuthenticateDelegate>());
}

// Unlike credential sign-in, success here records the e-mail from the reply and not the user name
// that was passed in.
void CIOSZOVID::authenticateUserWithUserName(const std::string& username, const std::string& password,
                                             const std::shared_ptr<CIOSZOVIDAuthenticateDelegate>& delegate) {
    remember(authenticateDelegate_, delegate);
    authenticateUserWithUserName(
        username, password,
        [this](const std::string& token, const std::string& email, const std::string& perms,
               const std::string& language, const std::string& expTime) {
            notifyAuthenticateSucceedWithToken(token, email, perms, language, expTime);
        },
        [this](int code) { notifyAuthenticateFailed(code); });
}

// Failure codes here are a set of their own, not SignInErrorType: 1 for a non-zero service result,
// 2 for an empty user name, 3 for an empty password and 4 for no network. Code 2 therefore means
// something else than in signInWithUsername.
void CIOSZOVID::authenticateUserWithUserName(const std::string& username, const std::string& password,
                                             AuthenticateSuccess onSuccess, Failure onFailure) {
    if (username.empty()) return onFailure(2);
    if (password.empty()) return onFailure(3);
    inBackground([this, username, password, onSuccess = std::move(onSuccess), onFailure = std::move(onFailure)] {
        if (checkNetwork() == 0) return onFailure(4);
        // The service call fills these five strings, and they are passed on only when its result
        // is 0.
        std::string token, email, perms, language, expTime;
        int result = ZOVServerCommunication::authenticateUserWithParams(
            base::Value::array({username, password, "10080", "0"}), nullptr, &token, &email, &perms, &language,
            &expTime);
        if (result == 0) return onSuccess(token, email, perms, language, expTime);
        onFailure(1);
    });
}

// Plain account creation.

void CIOSZOVID::createZovAccount(const ZOVAccountInfo& info) {
    createZovAccount(info, std::shared_ptr<CIOSZOVIDCreateAccountDelegate>());
}

void CIOSZOVID::createZovAccount(const ZOVAccountInfo& info,
                                 const std::shared_ptr<CIOSZOVIDCreateAccountDelegate>& delegate) {
    remember(createAccountDelegate_, delegate);
    createZovAccount(info, [this] { notifyCreateAccountSuccess(); }, [this](int code) { notifyCreateAccountFailed(code); });
}

void CIOSZOVID::createZovAccount(const ZOVAccountInfo& info, std::function<void()> onSuccess, Failure onFailure) {
    // Presence is tested before form, so an empty e-mail gives 10, while a filled but malformed
    // one such as "a@b" gives 9.
    if (info.missingParams()) return onFailure(10);
    if (!CommonFunctions::isValidateEmail(info.strEmail)) return onFailure(9);
    // The parameters are built here, on the caller's thread, so the job does not depend on the
    // record still existing or staying unchanged.
    inBackground([this, params = info.vParam(), onSuccess = std::move(onSuccess), onFailure = std::move(onFailure)] {
        if (checkNetwork() == 0) return onFailure(8);
        int code = ZOVServerCommunication::createZOVIDAccountWithParams(params, nullptr);
        // Only reply 2 means success. Reply 0 becomes 7, reply 1 becomes 0, replies 3 to 7 drop by
        // one, so 5 reports 4, and the rest give 11. That leaves 8, 9 and 10 to the checks made
        // above, so a code tells which side refused.
        switch (code) {
            case 0:
                return onFailure(7);
            case 1:
                return onFailure(0);
            case 2:
                return onSuccess();
            case 3:
            case 4:
            case 5:
            case 6:
            case 7:
                return onFailure(code - 1);
            default:
                return onFailure(11);
        }
    });
}

// The record's constructor takes the type right after the password, before the names, so the order
// of the arguments changes here.
void CIOSZOVID::CreateAccount(const std::string& email, const std::string& password, const std::string& firstName,
                              const std::string& lastName, const std::string& language, std::int64_t userType,
                              bool optInState, const std::shared_ptr<CIOSZOVIDCreateAccountDelegate>& delegate) {
    createZovAccount(ZOVAccountInfo(email, password, userType, firstName, lastName, language, optInState), delegate);
}

void CIOSZOVID::CreateAccount(const std::string& email, const std::string& password, const std::string& firstName,
                              const std::string& lastName, const std::string& language, std::int64_t userType,
                              bool optInState, std::function<void()> onSuccess, Failure onFailure) {
    createZovAccount(ZOVAccountInfo(email, password, userType, firstName, lastName, language, optInState),
                     std::move(onSuccess), std::move(onFailure));
}

// Account linked to the social network.

void CIOSZOVID::createAccountWithFacebookToken(const std::string& token, const std::string& email,
                                               std::function<void()> onSuccess, Failure onFail) {
    // These two failures are reported directly on the caller's thread, before anything is queued.
    if (token.empty()) return onFail(1);
    if (email.empty()) return onFail(2);
    inBackground([this, token, email, onSuccess = std::move(onSuccess), onFail = std::move(onFail)] {
        if (checkNetwork() == 0) return onFail(0);
        int transport = ZOVServerCommunication::createAccountLinkedToFacebook(token, email);
        // Replies 1 to 8 move up by three to 4 to 11, and anything outside that range becomes 3,
        // which keeps 0, 1 and 2 for the checks above. Reply 3 becomes 6, the one outcome treated
        // as success; reply 0 becomes 3 and fails.
        int outcome = transport >= 1 && transport <= 8 ? transport + 3 : 3;
        base::Queue::main().async([outcome, onSuccess, onFail] {
            if (outcome == 6)
                onSuccess();
            else
                onFail(outcome);
        });
    });
}

// Notify operations.

void CIOSZOVID::notifySignInSuccessWithEmail(const std::string& email) {
    // The state is stored first, so a delegate that asks for it inside signInSuccess already sees
    // the new sign-in. It is stored even when there is no delegate to tell.
    setSignedIn(email);
    tellOnMain(signInDelegate(), [this] { return signInDelegate(); },
               [](CIOSZOVIDSignInDelegate& delegate) { delegate.signInSuccess(); });
}

// A failed attempt leaves the sign-in state alone: a user who was signed in before stays signed
// in.
void CIOSZOVID::notifySignInFailed(int code) {
    tellOnMain(signInDelegate(), [this] { return signInDelegate(); },
               [code](CIOSZOVIDSignInDelegate& delegate) { delegate.signInFailed(code); });
}

// Only the e-mail is kept in this object. The token, permissions, language and expiry time go to
// the delegate and are lost if none is set.
void CIOSZOVID::notifyAuthenticateSucceedWithToken(const std::string& token, const std::string& email,
                                                   const std::string& perms, const std::string& language,
                                                   const std::string& expTime) {
    setSignedIn(email);
    tellOnMain(authenticateDelegate(), [this] { return authenticateDelegate(); },
               [=](CIOSZOVIDAuthenticateDelegate& delegate) {
                   delegate.authenticateSucceedWithToken(token, email, perms, language, expTime);
               });
}

void CIOSZOVID::notifyAuthenticateFailed(int code) {
    tellOnMain(authenticateDelegate(), [this] { return authenticateDelegate(); },
               [code](CIOSZOVIDAuthenticateDelegate& delegate) { delegate.authenticateFailed(code); });
}

// Creating an account does not sign the user in, so no state changes here.
void CIOSZOVID::notifyCreateAccountSuccess() {
    tellOnMain(createAccountDelegate(), [this] { return createAccountDelegate(); },
               [](CIOSZOVIDCreateAccountDelegate& delegate) { delegate.createAccountSuccess(); });
}

void CIOSZOVID::notifyCreateAccountFailed(int code) {
    tellOnMain(createAccountDelegate(), [this] { return createAccountDelegate(); },
               [code](CIOSZOVIDCreateAccountDelegate& delegate) { delegate.CreateAccountFailed(code); });
}

// State.

void CIOSZOVID::signOut() {
    // The flag and the e-mail are cleared together under one lock; the stored delegates and the
    // network probe stay.
    std::lock_guard lock(mutex_);
    email_.clear();
    signedIn_ = false;
}

// The comparison is exact, including upper and lower case. After a credential sign-in through a
// delegate, the value to compare with is the user name as it was typed.
bool CIOSZOVID::getSignInStateWithEmail(const std::string& email) const {
    std::lock_guard lock(mutex_);
    return signedIn_ && email_ == email;
}
