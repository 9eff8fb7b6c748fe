// FacebookHelper: links the user's social-network account: logs in with the read permissions it needs,
// fetches the profile and the liked pages, and turns the kit's errors into one result code. Its records:
// FacebookUser (the profile), FBLikes and FBLike (liked pages), FacebookError. Neither the profile nor
// the liked pages are written to the log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/FacebookKit.h"
#include "platform/base/Value.h"

class FacebookUser {
public:
    FacebookUser() = default;
    explicit FacebookUser(const base::Value& dictionary);
    base::Value Email, firstName, gender, userId, lastName, link, locale, name, timezone, updateTime, verified;
    std::string description() const;
};

class FBLike {
public:
    explicit FBLike(const base::Value& dictionary);
    base::Value fbPageName, fbPageId, fbPageLikedTime;
    std::string description() const;
};

class FBLikes {
public:
    explicit FBLikes(const base::Value& dictionary);
    // None when the reply held no page objects.
    const std::optional<std::vector<FBLike>>& fbLikes() const { return fbLikes_; }
    std::string description() const;

private:
    std::optional<std::vector<FBLike>> fbLikes_;
};

class FacebookError {
public:
    FacebookError() = default;
    static FacebookError initWithResult(int resultCode);
    static FacebookError initWithError(const std::optional<FacebookKit::KitError>& error);
    void setFetchEmailResultCodeWithErrorType(const std::string& type, std::int64_t code, std::int64_t subCode);
    static std::string idToString(const base::Value& value);
    static std::int64_t idToInteger(const base::Value& value);
    std::string description() const;

    std::string message, developerMessage, type;
    std::int64_t code = 0, error_subcode = 0;
    std::string error_user_title, error_user_msg;
    std::int32_t fetchEmailResultCode = 0;
};

class FacebookHelperDelegate {
public:
    virtual ~FacebookHelperDelegate() = default;
    virtual bool implementsFetchUserDataSuccess() const { return true; }
    virtual bool implementsFetchUserDataFailed() const { return true; }
    virtual void fetchUserDataSuccess(const FacebookUser&) {}
    virtual void fetchUserDataFailed(const FacebookError&) {}
};

class FacebookHelper {
public:
    static FacebookHelper& sharedInstance();

    bool loggedIn() const;
    bool grantedPermissions(const std::optional<base::Array>& permissions) const;
    std::optional<std::string> tokenString() const;
    void logOut();

    void logIn();
    void logInWithPermissions(const base::Array& permissions);
    void logInFetchUserInfo(bool fetchUserInfo);
    void logInWithPermissions(const base::Array& permissions, bool fetchUserInfo);
    // Login outcome codes of the failure: 0 permissions not all granted, 1 cancelled, 2 error, 3 no network.
    void logInWithPermissions(const base::Array& permissions, std::function<void()> onSuccess,
                              std::function<void(int outcome)> onFailure);

    void fetchUserData();
    void fetchUserDataWithDelegate(const std::shared_ptr<FacebookHelperDelegate>& delegate);
    void fetchUserDataWithSuccessBlock(std::function<void(const FacebookUser&)> success,
                                       std::function<void(const FacebookError&)> failed);
    // Failure codes: 0 other, 1 no network, 2 permission not granted, 3 cancelled, 4 login error,
    // 5 the request failed.
    void checkUserLikesOnsuccess(std::function<void(const std::optional<FBLikes>&)> success,
                                 std::function<void(int code)> failure);
    // Likes the maker's page (the setting below); the outcome is only logged.
    void likeMakerPage();
    static constexpr const char* kMakerPageKey = "Facebook.MakerPage";
    static constexpr const char* kDefaultMakerPage = "https://www.facebook.com/korvella";

    void notifyLogInSuccess(bool fetchUserInfo);
    void notifyLogInFailed(int outcome);
    void notifyFetchUserDataFailed(int resultCode);
    void notifyFetchUserDataSuccess(const std::optional<FacebookUser>& user);
    void notifyFetchUserDataFailedWithError(const FacebookError& error);

    bool checkNetwork() const;
    // Replaces the network probe (tests); none restores the machine's.
    void setNetworkProbe(std::function<bool()> probe);

    const std::optional<FacebookUser>& fbUser() const { return fbUser_; }
    std::weak_ptr<FacebookHelperDelegate> delegate;

private:
    FacebookHelper() = default;
    FacebookKit::LoginManager& loginManager();

    std::unique_ptr<FacebookKit::LoginManager> loginManager_;
    std::optional<FacebookUser> fbUser_;
    std::function<bool()> networkProbe_;
};
