// The account service's wire protocol: the endpoint choice (ApplicationConfiguration), the JSON request
// and reply (ZOVJsonHelper) and one blocking operation per service method (ZOVServerCommunication).
// Every exchange is one JSON request sent by HTTPS POST; the reply's "result" member is the answer.
// The operations block their thread for the whole transfer and run only on background threads.
#pragma once

#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/base/Value.h"

class ApplicationConfiguration {
public:
    // Settings holding the service's two endpoints (both HTTPS); the defaults are the service's own.
    static constexpr const char* kProductionEndpointKey = "ZOVID.ProductionEndpoint";
    static constexpr const char* kStagingEndpointKey = "ZOVID.StagingEndpoint";
    static constexpr const char* kDefaultProductionEndpoint = "https://zovid.korvella.com:443/ZOVID/client/";
    static constexpr const char* kDefaultStagingEndpoint = "https://zovid-staging.korvella.com/ZOVID/client/";

    // Every request goes to the production endpoint.
    static bool useStagingServer() { return false; }
    static std::string productionEndpoint();
    static std::string stagingEndpoint();
};

class ZOVJsonHelper {
public:
    // {"method": method, "params": params, "id": 1} as pretty-printed text; a dictionary of parameters is
    // sent as a one-element array holding it. None when the method or the parameters are missing.
    static std::optional<std::string> createJSONRequest(const std::optional<std::string>& method,
                                                        const base::Value& params);
    // An array or a dictionary as pretty-printed JSON text; none for anything else.
    static std::optional<std::string> stringWithJsonObject(const base::Value& object);
    // The "result" member of a body whose top level is an object; none otherwise.
    static std::optional<base::Value> parseJsonData(const std::string& data);
};

class ZOVServerCommunication {
public:
    // Seconds allowed for the connection, and for the whole exchange (the setting, else 30).
    static constexpr double kConnectTimeout = 15;
    static constexpr const char* kRequestTimeoutKey = "ZOVID.RequestTimeout";
    static constexpr double kDefaultRequestTimeout = 30;
    static double requestTimeout();

    // True when the request was built, a body came back and it held a reply (stored in `parsedReply`).
    static bool sendRequest(const std::string& method, const base::Value& params, base::Value* parsedReply,
                            base::Error* error);
    // Sends to the configured endpoint.
    static bool sendHttpsRequest(const std::string& request, std::string* outPayload, base::Error* error);
    // True when a body was received (stored in `outPayload`), whatever the HTTP status.
    static bool sendHttpsRequest(const std::string& request, const std::string& url, std::string* outPayload,
                                 base::Error* error);
    // The typed extractor of reply members: the value when it has the expected type, else the default
    // when that has it; false (place untouched) when there is no place or neither has the type.
    static bool setValue(const base::Value& value, base::Value* place, base::Value::Type expectedType,
                         const base::Value& defaultValue);

    // "CheckAccount" with [user name, password]: 0 success, 1 success_migrated, 2 failed (also no reply
    // or an unknown status), 3 failed_not_verified, 4 param_error. `error` receives the failure of a
    // transfer that brought no answer.
    static int checkAccount(const base::Value& params, base::Error* error);
    static int checkOrMigrateAccount(const base::Value& params, std::string* firstName, std::string* lastName,
                                     base::Error* error);
    // "ValidateUserToken" with [token, "0"]: 0 when "token_valid" is the number 1, else 1. The places
    // that are given receive the reply's string members.
    static int validateUserToken(const std::string& token, std::string* tokenValid, std::string* email,
                                 std::string* perms, std::string* language, std::string* expTime);
    // "AuthenticateUser" with [user name, password, "10080", "0"]: as for token validation.
    static int authenticateUserWithParams(const base::Value& params, std::string* tokenValid, std::string* token,
                                          std::string* email, std::string* perms, std::string* language,
                                          std::string* expTime);
    // "CreateAccountExt" with the account-creation parameters: 0 no reply or not a string, 1 failed,
    // 2 created, 3 exists_verified_updated, 4 exists_not_verified_updated, 5 exists_verified_wrong_password,
    // 6 param_error_bad_email, 7 param_error, 8 any other word.
    static int createZOVIDAccountWithParams(const base::Value& params, base::Error* error);
    // "CreateAccountLinkedToFacebook" with [e-mail, token]: 0 not a string or an unlisted word, 1 no
    // reply, 2 failed, 3 created, 4 exists, 5 param_error, 6 param_error_bad_email, 7 param_error_bad_token,
    // 8 error_contacting_fb.
    static int createAccountLinkedToFacebook(const std::string& token, const std::string& email);
};
