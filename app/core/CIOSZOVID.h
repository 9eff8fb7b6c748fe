// CIOSZOVID: the account service's client. Checks an operation's arguments, probes reachability, runs
// the service request on a background queue and reports to callbacks (on that queue) or to a delegate
// (on the main queue). Holds the in-memory sign-in state. ZOVAccountInfo is the record for creating an
// account.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/Value.h"

// Credential and token sign-in failures.
enum SignInErrorType : int {
    SignInErrorTypeNetworkConnection = 0,
    SignInErrorTypeUsernameNil = 1,
    SignInErrorTypePasswordNil = 2,
    SignInErrorTypeTokenNil = 3,
    SignInErrorTypeAccountMigrated = 5,
    SignInErrorTypeAccountOrPasswordNotValid = 6,
    SignInErrorTypeAccountNotVerified = 7,
    SignInErrorTypeParamError = 8,
    SignInErrorTypeUnknown = 9,
};

class CIOSZOVIDSignInDelegate {
public:
    virtual ~CIOSZOVIDSignInDelegate() = default;
    virtual void signInSuccess() = 0;
    virtual void signInFailed(int code) = 0;
};

class CIOSZOVIDCreateAccountDelegate {
public:
    virtual ~CIOSZOVIDCreateAccountDelegate() = default;
    virtual void createAccountSuccess() = 0;
    virtual void CreateAccountFailed(int code) = 0;
};

class CIOSZOVIDAuthenticateDelegate {
public:
    virtual ~CIOSZOVIDAuthenticateDelegate() = default;
    virtual void authenticateSucceedWithToken(const std::string& token, const std::string& email,
                                              const std::string& perms, const std::string& language,
                                              const std::string& expTime) = 0;
    virtual void authenticateFailed(int code) = 0;
};

class ZOVAccountInfo {
public:
    ZOVAccountInfo() = default;
    ZOVAccountInfo(std::string email, std::string password, std::int64_t userType, std::string firstName,
                   std::string lastName, std::string language, bool optInState = true);

    std::string strEmail, strPassword, strFirstName, strLastName;
    std::string strLanguage = "EN";
    std::int64_t userType = 1;
    bool optInState = true;

    // 2 and 3 are kept; any other type becomes 1.
    void setZOVUserType(std::int64_t type);
    // The e-mail address or the password is empty.
    bool missingParams() const;
    // The account-creation parameters: "Email", "Password", "Type", "FirstName", "LastName", "Language"
    // when set, and "SendNewsFlag", "1" when the user opted in to news and "0" when not.
    base::Value vParam() const;
};

class CIOSZOVID {
public:
    using Failure = std::function<void(int code)>;

    static CIOSZOVID& sharedInstance();

    bool m_bSignInState() const;
    void setSignInState(bool signedIn);
    std::string currentlySignedInEmail() const;

    // Credential sign-in: success receives the user name.
    void signInWithUsername(const std::string& username, const std::string& password);
    void signInWithUsername(const std::string& username, const std::string& password,
                            const std::shared_ptr<CIOSZOVIDSignInDelegate>& delegate);
    void signInWithUsername(const std::string& username, const std::string& password,
                            std::function<void(const std::string& email)> onSuccess, Failure onFailure);

    // Token sign-in: success receives the reply's e-mail (possibly empty).
    void signInWithToken(const std::string& token);
    void signInWithToken(const std::string& token, const std::shared_ptr<CIOSZOVIDSignInDelegate>& delegate);
    void signInWithToken(const std::string& token, std::function<void(const std::string& email)> onSuccess,
                         Failure onFailure);

    using AuthenticateSuccess =
        std::function<void(const std::string& token, const std::string& email, const std::string& perms,
                           const std::string& language, const std::string& expTime)>;
    void authenticateUserWithUserName(const std::string& username, const std::string& password);
    void authenticateUserWithUserName(const std::string& username, const std::string& password,
                                      const std::shared_ptr<CIOSZOVIDAuthenticateDelegate>& delegate);
    void authenticateUserWithUserName(const std::string& username, const std::string& password,
                                      AuthenticateSuccess onSuccess, Failure onFailure);

    void createZovAccount(const ZOVAccountInfo& info);
    void createZovAccount(const ZOVAccountInfo& info, const std::shared_ptr<CIOSZOVIDCreateAccountDelegate>& delegate);
    void createZovAccount(const ZOVAccountInfo& info, std::function<void()> onSuccess, Failure onFailure);
    void CreateAccount(const std::string& email, const std::string& password, const std::string& firstName,
                       const std::string& lastName, const std::string& language, std::int64_t userType,
                       bool optInState, const std::shared_ptr<CIOSZOVIDCreateAccountDelegate>& delegate = nullptr);
    void CreateAccount(const std::string& email, const std::string& password, const std::string& firstName,
                       const std::string& lastName, const std::string& language, std::int64_t userType,
                       bool optInState, std::function<void()> onSuccess, Failure onFailure);

    // Outcome on the main queue, except the no-network failure (on the background thread).
    void createAccountWithFacebookToken(const std::string& token, const std::string& email,
                                        std::function<void()> onSuccess, Failure onFail);

    void notifySignInSuccessWithEmail(const std::string& email);
    void notifySignInFailed(int code);
    void notifyAuthenticateSucceedWithToken(const std::string& token, const std::string& email,
                                            const std::string& perms, const std::string& language,
                                            const std::string& expTime);
    void notifyAuthenticateFailed(int code);
    void notifyCreateAccountSuccess();
    void notifyCreateAccountFailed(int code);

    void signOut();
    // Signed in, with exactly this e-mail.
    bool getSignInStateWithEmail(const std::string& email) const;
    // The reachability status (0 not reachable).
    int checkNetwork() const;
    // Replaces the reachability probe (tests); none restores the machine's.
    void setNetworkProbe(std::function<int()> probe);

private:
    CIOSZOVID() = default;
    std::shared_ptr<CIOSZOVIDSignInDelegate> signInDelegate() const;
    std::shared_ptr<CIOSZOVIDCreateAccountDelegate> createAccountDelegate() const;
    std::shared_ptr<CIOSZOVIDAuthenticateDelegate> authenticateDelegate() const;
    void setSignedIn(const std::string& email);
    template <typename Delegate>
    void remember(std::weak_ptr<Delegate>& slot, const std::shared_ptr<Delegate>& delegate);

    mutable std::mutex mutex_;  // guards every field below
    bool signedIn_ = false;
    std::string email_;
    std::weak_ptr<CIOSZOVIDSignInDelegate> signInDelegate_;
    std::weak_ptr<CIOSZOVIDCreateAccountDelegate> createAccountDelegate_;
    std::weak_ptr<CIOSZOVIDAuthenticateDelegate> authenticateDelegate_;
    std::function<int()> networkProbe_;
};
