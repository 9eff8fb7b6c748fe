/*
 * Logs a user into Facebook, fetches their profile or page likes through graph requests, and turns
 * failures into small numeric result codes. Login, whether asked for directly or started by a
 * fetch, runs through one callback-based method that checks the network, then the permissions
 * already held, and only then opens a login. Profile results go either to a caller's callbacks or,
 * through the notify methods, to a delegate held weakly, and the last user delivered that way is
 * kept. Login outcomes are renumbered for each kind of caller, so the same number means different
 * things in different callbacks.
 */
#include "app/ui/FacebookHelper.h"

#include <algorithm>

#include "app/core/CommonFunctions.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"

namespace {

// Null prints as "(null)" and a string as it is, without going through toString; other kinds use
// toString.
std::string text(const base::Value& value) {
    if (value.isNull()) return "(null)";
    return value.isString() ? *value.string() : value.toString();
}

// Entries that are not strings are dropped here, yet grantedPermissions counts such an entry as
// not granted. A list holding one therefore ends a login with outcome 0, whatever the user agreed
// to.
std::vector<std::string> stringsOf(const base::Array& permissions) {
    std::vector<std::string> names;
    for (const auto& permission : permissions)
        if (const auto* name = permission.string()) names.push_back(*name);
    return names;
}

}  // namespace

// ---- Records ----

FacebookUser::FacebookUser(const base::Value& d)
    : Email(d["email"]),
      firstName(d["first_name"]),
      gender(d["gender"]),
      userId(d["id"]),
      lastName(d["last_name"]),
      link(d["link"]),
      locale(d["locale"]),
      name(d["name"]),
      timezone(d["timezone"]),
      updateTime(d["updated_time"]),
      verified(d["verified"]) {}

// The text holds the user's email, name and id in the clear, which matters wherever it is written.
std::string FacebookUser::description() const {
    return "Email:" + text(Email) + ",firstName:" + text(firstName) + ",gender:" + text(gender) +
           ",userId:" + text(userId) + ",lastName:" + text(lastName) + ",link:" + text(link) +
           ",locale:" + text(locale) + ",name:" + text(name) + ",timezone:" + text(timezone) +
           ",updateTime:" + text(updateTime) + ",verified:" + text(verified) + ".";
}

FBLike::FBLike(const base::Value& d) : fbPageName(d["name"]), fbPageId(d["id"]), fbPageLikedTime(d["created_time"]) {}

std::string FBLike::description() const {
    return "FbLike:pageName:" + text(fbPageName) + ",pageId:" + text(fbPageId) +
           ",pageLikedTime:" + text(fbPageLikedTime);
}

// fbLikes_ stays unset when "data" is no array or holds no dictionary, so a set value has at least
// one like. Elements of other kinds are skipped without failing the rest.
FBLikes::FBLikes(const base::Value& dictionary) {
    const auto* data = dictionary["data"].arrayValue();
    if (!data) return;
    std::vector<FBLike> likes;
    for (const auto& element : *data)
        if (element.isDictionary()) likes.emplace_back(element);
    if (!likes.empty()) fbLikes_ = std::move(likes);
}

std::string FBLikes::description() const {
    std::string joined;
    if (fbLikes_)
        for (const auto& like : *fbLikes_) joined += (joined.empty() ? "" : ",") + like.description();
    return "FBLikes:{" + joined + "}";
}

// For failures with no graph error behind them: only the result code is set, the other fields keep
// their defaults.
FacebookError FacebookError::initWithResult(int resultCode) {
    FacebookError error;
    error.fetchEmailResultCode = resultCode;
    return error;
}

// Without an error, as when a reply came but was no dictionary, the result is a default
// FacebookError. Otherwise the fields are read first, because the result code is worked out from
// type, code and subcode together.
FacebookError FacebookError::initWithError(const std::optional<FacebookKit::KitError>& kitError) {
    FacebookError error;
    if (!kitError) return error;
    base::Value info(kitError->userInfo);
    error.message = idToString(info[FacebookKit::kRecoverySuggestionKey]);
    error.developerMessage = idToString(info[FacebookKit::kDeveloperMessageKey]);
    error.type = idToString(info["type"]);
    error.code = idToInteger(info[FacebookKit::kGraphErrorCodeKey]);
    error.error_subcode = idToInteger(info[FacebookKit::kGraphErrorSubcodeKey]);
    error.error_user_title = idToString(info["error_user_title"]);
    error.error_user_msg = idToString(info["error_user_msg"]);
    error.setFetchEmailResultCodeWithErrorType(error.type, error.code, error.error_subcode);
    return error;
}

// The type is judged first, then the 200 to 299 range, and both return at once, so the subcode
// counts only after the first switch. There a known subcode replaces the answer of the graph code:
// with another type, code 1 and subcode 463 give 5, then 15; code 1 and subcode 0 stay at 5.
void FacebookError::setFetchEmailResultCodeWithErrorType(const std::string& errorType, std::int64_t graphCode,
                                                         std::int64_t subCode) {
    if (errorType == "OAuthException") {
        fetchEmailResultCode = 4;
        return;
    }
    if (graphCode >= 200 && graphCode <= 299) {
        fetchEmailResultCode = 8;
        return;
    }
    switch (graphCode) {
        case 1: fetchEmailResultCode = 5; break;
        case 2: fetchEmailResultCode = 6; break;
        case 4:
        case 17: fetchEmailResultCode = 7; break;
        case 10: fetchEmailResultCode = 8; break;
        case 102: fetchEmailResultCode = 4; break;
        case 341: fetchEmailResultCode = 9; break;
        case 506: fetchEmailResultCode = 10; break;
        case 1609005: fetchEmailResultCode = 11; break;
        // Provisional for an unknown code: a subcode known below still replaces 18.
        default: fetchEmailResultCode = 18; break;
    }
    switch (subCode) {
        case 458: fetchEmailResultCode = 12; break;
        case 459: fetchEmailResultCode = 13; break;
        case 460: fetchEmailResultCode = 14; break;
        case 463: fetchEmailResultCode = 15; break;
        case 464: fetchEmailResultCode = 16; break;
        case 467: fetchEmailResultCode = 17; break;
        default: break;
    }
}

// Unlike text(), anything but a string gives an empty string, so a missing entry and an empty one
// look the same.
std::string FacebookError::idToString(const base::Value& value) {
    return value.isString() ? *value.string() : std::string();
}

// A bool is refused explicitly and gives 0, as does anything that is no number.
std::int64_t FacebookError::idToInteger(const base::Value& value) {
    return value.isNumber() && !value.isBool() ? value.toInt() : 0;
}

std::string FacebookError::description() const {
    return "Facebook error,message:" + message + ",developer message:" + developerMessage + ",type:" + type +
           ",code:" + std::to_string(code) + ",subcode:" + std::to_string(error_subcode) +
           ",title:" + error_user_title + ",user_message:" + error_user_msg;
}

// ---- FacebookHelper ----

FacebookHelper& FacebookHelper::sharedInstance() {
    static FacebookHelper* instance = new FacebookHelper();  // lives for the whole run
    return *instance;
}

// Made on first use, by a login or a logout, and then kept by this helper.
FacebookKit::LoginManager& FacebookHelper::loginManager() {
    if (!loginManager_) loginManager_ = std::make_unique<FacebookKit::LoginManager>();
    return *loginManager_;
}

bool FacebookHelper::loggedIn() const {
    return FacebookKit::AccessToken::currentAccessToken() != nullptr;
}

// False without a list or a current token. An empty list with a token is granted, since there is
// nothing to refuse.
bool FacebookHelper::grantedPermissions(const std::optional<base::Array>& permissions) const {
    auto token = FacebookKit::AccessToken::currentAccessToken();
    if (!permissions || !token) return false;
    return std::all_of(permissions->begin(), permissions->end(), [&](const base::Value& permission) {
        return permission.isString() && token->hasGranted(*permission.string());
    });
}

std::optional<std::string> FacebookHelper::tokenString() const {
    auto token = FacebookKit::AccessToken::currentAccessToken();
    if (!token) return std::nullopt;
    return token->tokenString();
}

void FacebookHelper::logOut() {
    if (loggedIn()) loginManager().logOut();
}

void FacebookHelper::logIn() {
    logInFetchUserInfo(false);
}

void FacebookHelper::logInWithPermissions(const base::Array& permissions) {
    logInWithPermissions(permissions, false);
}

void FacebookHelper::logInFetchUserInfo(bool fetchUserInfo) {
    logInWithPermissions(base::Array{base::Value("email")}, fetchUserInfo);
}

void FacebookHelper::logInWithPermissions(const base::Array& permissions, bool fetchUserInfo) {
    logInWithPermissions(
        permissions, [this, fetchUserInfo] { notifyLogInSuccess(fetchUserInfo); },
        [this](int outcome) { notifyLogInFailed(outcome); });
}

// Calls one of the two callbacks with outcome 3 for no network, 2 for an error, 1 for a cancelled
// login and 0 for a login that ended without all the permissions. The callback may run before this
// method returns, when the network is missing or the permissions are already held.
void FacebookHelper::logInWithPermissions(const base::Array& permissions, std::function<void()> onSuccess,
                                          std::function<void(int)> onFailure) {
    if (!checkNetwork()) return onFailure(3);
    if (grantedPermissions(permissions)) return onSuccess();
    loginManager().logInWithReadPermissions(
        stringsOf(permissions),
        [this, permissions, onSuccess, onFailure](const FacebookKit::LoginResult& result,
                                                  const std::optional<FacebookKit::KitError>& error) {
            if (error) return onFailure(2);
            if (result.isCancelled) return onFailure(1);
            // A login that ends without error may still lack a permission the user declined, so
            // the current token is asked again.
            if (grantedPermissions(permissions)) return onSuccess();
            onFailure(0);
        });
}

void FacebookHelper::fetchUserData() {
    fetchUserDataWithDelegate(nullptr);
}

void FacebookHelper::fetchUserDataWithDelegate(const std::shared_ptr<FacebookHelperDelegate>& newDelegate) {
    // Null keeps the earlier delegate; the fetch that follows a login relies on this, as it comes
    // through fetchUserData.
    if (newDelegate) delegate = newDelegate;
    fetchUserDataWithSuccessBlock([this](const FacebookUser& user) { notifyFetchUserDataSuccess(user); },
                                  [this](const FacebookError& error) { notifyFetchUserDataFailedWithError(error); });
}

void FacebookHelper::fetchUserDataWithSuccessBlock(std::function<void(const FacebookUser&)> success,
                                                   std::function<void(const FacebookError&)> failed) {
    if (!checkNetwork()) return failed(FacebookError::initWithResult(0));
    if (!loggedIn()) {
        // The outcome reaches the delegate through the login's notify operations.
        logInFetchUserInfo(true);
        return;
    }
    FacebookKit::GraphRequest("me?fields=email,first_name,last_name,gender,age_range")
        .startWithCompletionHandler([success, failed](const base::Value& result,
                                                      const std::optional<FacebookKit::KitError>& error) {
            if (error || !result.isDictionary()) return failed(FacebookError::initWithError(error));
            success(FacebookUser(result));
        });
}

// `success` gets no value when the reply is not a dictionary. Failure codes are 5 for a failed
// request and, from the login, 1 to 4, with 0 for an unknown outcome.
void FacebookHelper::checkUserLikesOnsuccess(std::function<void(const std::optional<FBLikes>&)> success,
                                             std::function<void(int)> failure) {
    auto request = [success, failure] {
        FacebookKit::GraphRequest("me/likes").startWithCompletionHandler(
            [success, failure](const base::Value& result, const std::optional<FacebookKit::KitError>& error) {
                // The pages a user likes are theirs: only the failure is logged.
                if (error) {
                    base::log("checkUserLikes, error:" + error->error.localizedDescription);
                    return failure(5);
                }
                if (result.isDictionary()) return success(FBLikes(result));
                success(std::nullopt);
            });
    };
    base::Array likes{base::Value("user_likes")};
    // With the permission held, the request goes out without a network check, and a missing
    // connection shows up as a request error.
    if (loggedIn() && grantedPermissions(likes)) return request();
    logInWithPermissions(likes, request, [failure](int outcome) {
        // Indexed by login outcome: not granted gives 2, cancelled 3, error 4, no network 1.
        static constexpr int kCodes[] = {2, 3, 4, 1};
        failure(outcome >= 0 && outcome <= 3 ? kCodes[outcome] : 0);
    });
}

// The page comes from the user defaults, else the built-in one. No login is started, and the
// outcome is only logged.
void FacebookHelper::likeMakerPage() {
    std::string page = base::UserDefaults::standard().stringForKey(kMakerPageKey, kDefaultMakerPage);
    FacebookKit::GraphRequest("/v2.4/me/og.likes", base::Dictionary{{"object", base::Value(page)}}, "POST")
        .startWithCompletionHandler([](const base::Value&, const std::optional<FacebookKit::KitError>& error) {
            base::log("liked page, error:" + (error ? error->error.localizedDescription : std::string("(null)")));
        });
}

void FacebookHelper::notifyLogInSuccess(bool fetchUserInfo) {
    if (fetchUserInfo) fetchUserData();
}

void FacebookHelper::notifyLogInFailed(int outcome) {
    // Indexed by login outcome: no network (3) becomes 0, the code fetchUserDataWithSuccessBlock
    // also gives for it; cancelled (1) becomes 2.
    static constexpr int kCodes[] = {1, 2, 3, 0};
    notifyFetchUserDataFailed(outcome >= 0 && outcome <= 3 ? kCodes[outcome] : 18);
}

void FacebookHelper::notifyFetchUserDataFailed(int resultCode) {
    notifyFetchUserDataFailedWithError(FacebookError::initWithResult(resultCode));
}

void FacebookHelper::notifyFetchUserDataSuccess(const std::optional<FacebookUser>& user) {
    // Stored before the delegate hears of it, and also when the delegate is gone.
    if (user) fbUser_ = user;
    if (auto target = delegate.lock(); target && target->implementsFetchUserDataSuccess() && user)
        target->fetchUserDataSuccess(*user);
}

void FacebookHelper::notifyFetchUserDataFailedWithError(const FacebookError& error) {
    if (auto target = delegate.lock(); target && target->implementsFetchUserDataFailed())
        target->fetchUserDataFailed(error);
}

// A probe that is set replaces the real check; setting an empty one brings the real check back.
bool FacebookHelper::checkNetwork() const {
    return networkProbe_ ? networkProbe_() : CommonFunctions::networkEnabled();
}

void FacebookHelper::setNetworkProbe(std::function<bool()> probe) {
    networkProbe_ = std::move(probe);
}
