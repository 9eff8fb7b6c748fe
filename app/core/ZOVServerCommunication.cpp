/*
 * Turns account operations into blocking JSON exchanges and reduces each answer to a small integer
 * code. An operation passes its method name and parameters to sendRequest, which builds the text,
 * posts it through the shared HTTP client and extracts the "result" member. The operation then
 * checks the type of that result, and either looks its word up in a table or tests the token flag
 * and copies string members out. Nothing is kept between calls; endpoints and the timeout are read
 * from the user defaults for each request.
 */
#include "app/core/ZOVServerCommunication.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "platform/base/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/Json.h"

namespace {

// The index of `word` in `words` plus `first`, or `other`.
template <std::size_t N>
int codeForWord(const std::string& word, const std::array<std::string_view, N>& words, int first, int other) {
    // The position in the table is the code, so reordering or inserting words changes what callers
    // receive.
    for (std::size_t i = 0; i < N; ++i)
        if (word == words[i]) return first + static_cast<int>(i);
    return other;
}

// A null place means the caller does not want the member. A member that is absent or not a string
// leaves the place as it was, so callers should initialise it.
void storeString(const base::Value& reply, std::string_view member, std::string* place) {
    if (!place) return;
    if (const std::string* text = reply[member].string()) *place = *text;
}

// Token validation and authentication share their success rule: "token_valid" is the number 1.
bool tokenIsValid(const base::Value& reply) {
    base::Value valid;
    // The default of 0 makes a missing or non-numeric member count as invalid. A JSON true is
    // rejected too, because setValue does not accept booleans as numbers.
    ZOVServerCommunication::setValue(reply["token_valid"], &valid, base::Value::Type::Double, base::Value(0));
    return valid.toDouble() == 1;
}

}  // namespace

std::string ApplicationConfiguration::productionEndpoint() {
    return base::UserDefaults::standard().stringForKey(kProductionEndpointKey, kDefaultProductionEndpoint);
}

std::string ApplicationConfiguration::stagingEndpoint() {
    return base::UserDefaults::standard().stringForKey(kStagingEndpointKey, kDefaultStagingEndpoint);
}

double ZOVServerCommunication::requestTimeout() {
    double seconds = base::UserDefaults::standard().doubleForKey(kRequestTimeoutKey, kDefaultRequestTimeout);
    // The finite test comes first because clamp would pass NaN through. A setting of 0 gives 0.1,
    // 1000 gives 300, and NaN or infinity gives the default 30.
    return std::clamp(std::isfinite(seconds) ? seconds : kDefaultRequestTimeout, 0.1, 300.0);
}

std::optional<std::string> ZOVJsonHelper::createJSONRequest(const std::optional<std::string>& method,
                                                            const base::Value& params) {
    if (!method || !(params.isArray() || params.isDictionary())) return std::nullopt;
    // Parameters travel as a JSON array: a dictionary {"a": 1} becomes [{"a": 1}], while an array
    // is sent unchanged.
    base::Value wrapped = params.isDictionary() ? base::Value(base::Array{params}) : params;
    return stringWithJsonObject(base::Value::dictionary({{"method", *method}, {"params", wrapped}, {"id", 1}}));
}

std::optional<std::string> ZOVJsonHelper::stringWithJsonObject(const base::Value& object) {
    if (!object.isArray() && !object.isDictionary()) return std::nullopt;
    return net::json::serialize(object, true);
}

// Malformed JSON, a top level that is not an object and a missing "result" all give none, so the
// caller cannot tell them apart.
std::optional<base::Value> ZOVJsonHelper::parseJsonData(const std::string& data) {
    const auto parsed = net::json::parse(data);
    if (!parsed || !parsed->isDictionary() || !parsed->contains("result")) return std::nullopt;
    return (*parsed)["result"];
}

// Three steps can fail: building the request, the transfer, and reading the reply. Only the
// transfer writes `error`, so a false return may leave it untouched, and `parsedReply` is assigned
// only on success.
bool ZOVServerCommunication::sendRequest(const std::string& method, const base::Value& params,
                                         base::Value* parsedReply, base::Error* error) {
    auto request = ZOVJsonHelper::createJSONRequest(method, params);
    if (!request) return false;
    std::string payload;
    if (!sendHttpsRequest(*request, &payload, error)) return false;
    auto reply = ZOVJsonHelper::parseJsonData(payload);
    if (!reply) return false;
    if (parsedReply) *parsedReply = std::move(*reply);
    return true;
}

bool ZOVServerCommunication::sendHttpsRequest(const std::string& request, std::string* outPayload,
                                              base::Error* error) {
    std::string url = ApplicationConfiguration::useStagingServer() ? ApplicationConfiguration::stagingEndpoint()
                                                                   : ApplicationConfiguration::productionEndpoint();
    return sendHttpsRequest(request, url, outPayload, error);
}

bool ZOVServerCommunication::sendHttpsRequest(const std::string& request, const std::string& url,
                                              std::string* outPayload, base::Error* error) {
    net::HttpRequest http;
    http.method = "POST";
    http.url = url;
    http.body = request;
    // The length is in bytes, which is what size() counts, so text with multi-byte characters is
    // still measured correctly.
    http.headers = {{"Content-Length", std::to_string(request.size())},
                    {"Accept", "application/json, */*"},
                    {"Content-Type", "application/json"}};
    http.timeout = requestTimeout();
    // Connecting may not outlast the whole exchange: the default 30 leaves the limit at 15, while
    // a setting of 5 lowers it to 5.
    http.connectTimeout = std::min(kConnectTimeout, http.timeout);
    auto response = net::HttpClient::shared().sendSynchronousRequest(http);
    // Only a failed transfer stops here. An HTTP error page passes as a body and is turned down
    // later by parseJsonData unless it is an object with a "result".
    if (!response.ok()) {
        if (error) *error = response.error();
        return false;
    }
    if (outPayload) *outPayload = std::move(response->body);
    return true;
}

bool ZOVServerCommunication::setValue(const base::Value& value, base::Value* place, base::Value::Type expectedType,
                                      const base::Value& defaultValue) {
    if (!place) return false;
    auto hasType = [expectedType](const base::Value& candidate) {
        if (expectedType == base::Value::Type::Integer || expectedType == base::Value::Type::Double)
            return candidate.isNumber() && !candidate.isBool();
        return candidate.type() == expectedType;
    };
    if (hasType(value)) {
        *place = value;
        return true;
    }
    // The default must pass the same type test, so a mismatched default leaves the place alone.
    if (hasType(defaultValue)) {
        *place = defaultValue;
        return true;
    }
    return false;
}

int ZOVServerCommunication::checkAccount(const base::Value& params, base::Error* error) {
    return checkOrMigrateAccount(params, nullptr, nullptr, error);
}

int ZOVServerCommunication::checkOrMigrateAccount(const base::Value& params, std::string*, std::string*,
                                                  base::Error* error) {
    base::Value reply;
    // Starting from "failed" keeps `status` a string even when the request fails or the result is
    // not a dictionary; the dereference in the return statement relies on that.
    base::Value status("failed");
    if (sendRequest("CheckAccount", params, &reply, error) && reply.isDictionary())
        setValue(reply["status"], &status, base::Value::Type::String, base::Value("failed"));
    static constexpr std::array<std::string_view, 5> kStatuses = {"success", "success_migrated", "failed",
                                                                   "failed_not_verified", "param_error"};
    // Codes start at 0, so "failed_not_verified" at index 3 gives 3. An unknown word gives 2, the
    // same code as "failed".
    return codeForWord(*status.string(), kStatuses, 0, 2);
}

int ZOVServerCommunication::validateUserToken(const std::string& token, std::string*, std::string* email,
                                              std::string* perms, std::string* language, std::string* expTime) {
    base::Value reply;
    if (!sendRequest("ValidateUserToken", base::Value::array({token, "0"}), &reply, nullptr)) return 1;
    // Returns before any place is written, so a rejected token leaves all the caller's strings
    // unchanged.
    if (!reply.isDictionary() || !tokenIsValid(reply)) return 1;
    storeString(reply, "email", email);
    storeString(reply, "perms", perms);
    storeString(reply, "language", language);
    storeString(reply, "exp_time", expTime);
    return 0;
}

int ZOVServerCommunication::authenticateUserWithParams(const base::Value& params, std::string*, std::string* token,
                                                       std::string* email, std::string* perms,
                                                       std::string* language, std::string* expTime) {
    base::Value reply;
    if (!sendRequest("AuthenticateUser", params, &reply, nullptr)) return 1;
    // The same success rule as validateUserToken; the difference is that the reply also carries a
    // token, which is stored below.
    if (!reply.isDictionary() || !tokenIsValid(reply)) return 1;
    storeString(reply, "token", token);
    storeString(reply, "email", email);
    storeString(reply, "perms", perms);
    storeString(reply, "language", language);
    storeString(reply, "exp_time", expTime);
    return 0;
}

int ZOVServerCommunication::createZOVIDAccountWithParams(const base::Value& params, base::Error* error) {
    base::Value reply;
    // A failed request and a result of another type both give 0, which is why the word codes begin
    // at 1.
    if (!sendRequest("CreateAccountExt", params, &reply, error) || !reply.isString()) return 0;
    static constexpr std::array<std::string_view, 7> kWords = {
        "failed",         "created", "exists_verified_updated", "exists_not_verified_updated",
        "exists_verified_wrong_password", "param_error_bad_email", "param_error"};
    // "created" at index 1 gives 2 and the last word at index 6 gives 7, leaving 8 free for
    // unlisted words.
    return codeForWord(*reply.string(), kWords, 1, 8);
}

int ZOVServerCommunication::createAccountLinkedToFacebook(const std::string& token, const std::string& email) {
    base::Value reply;
    // The service takes the e-mail first, the reverse of this function's parameter order.
    if (!sendRequest("CreateAccountLinkedToFacebook", base::Value::array({email, token}), &reply, nullptr))
        return 1;
    if (!reply.isString()) return 0;
    static constexpr std::array<std::string_view, 7> kWords = {
        "failed", "created", "exists", "param_error", "param_error_bad_email", "param_error_bad_token",
        "error_contacting_fb"};
    // Codes start at 2 because 0 and 1 are taken by the cases above: "created" at index 1 gives 3.
    // The numbers differ from those of createZOVIDAccountWithParams, so the two results need
    // separate handling.
    return codeForWord(*reply.string(), kWords, 2, 0);
}
