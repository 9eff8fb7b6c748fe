// services::SecretStore: passwords in the desktop's secret store (the Secret Service on the session
// bus, through libsecret), one per service and account. Where no secret service runs, nothing is
// kept: stores fail and look-ups find nothing, so the caller asks the user again. Reaching the service
// (the bus, its name, a session with it) ends within kAnswerSeconds: a secret service (or session bus)
// that takes a call and never answers makes it fail with kErrorNoAnswer. The store, look-up and removal
// that follow are not cut short, as a locked keyring asks the user to unlock it inside them. Passwords
// never go to a log, a file or the user defaults.
#pragma once

#include <optional>
#include <string>

#include "platform/base/Error.h"

namespace services {

class SecretStore {
public:
    static constexpr const char* kErrorDomain = "services.SecretStore";
    enum ErrorCode : int { kErrorUnavailable = 1, kErrorFailed = 2, kErrorNoAnswer = 3 };
    // How long a call waits to reach the session bus and the secret service, all those steps together.
    static constexpr double kAnswerSeconds = 3;

    // Whether a secret service answers on the session bus (asked afresh on each call).
    static bool isAvailable();
    // Stores (or replaces) the password of `account` for `service`.
    static base::Result<void> storePassword(const std::string& service, const std::string& account,
                                            const std::string& password);
    // The stored password; none when absent or when no secret service runs.
    static std::optional<std::string> password(const std::string& service, const std::string& account);
    // The same, but a secret service that did not answer (or failed) is an error.
    static base::Result<std::optional<std::string>> findPassword(const std::string& service,
                                                                 const std::string& account);
    // Removes the stored password; true when none is stored afterwards.
    static bool removePassword(const std::string& service, const std::string& account);
};

}  // namespace services
