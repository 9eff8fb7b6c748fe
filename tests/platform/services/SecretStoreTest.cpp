#include <gtest/gtest.h>

#include <mutex>

#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/services/SecretStore.h"
#include "platform/services/PrivateSessionBus.h"
#include "support/TestSupport.h"

namespace {

using services::SecretStore;

bool waitForSecretService(bool available) {
    return base::RunLoop::runUntil([available] { return SecretStore::isAvailable() == available; }, 60);
}

// The session bus connection and the secret service found on it are made once per process and kept, so
// this case runs in a fresh process of its own (a later one would still speak to a bus that has gone).
TEST(SecretStoreTest, KeepsPasswordsOnlyWhileASecretServiceRunsAndNeverLogsThem) {
    if (!testsupport::PrivateSessionBus::canRunKeyring()) GTEST_SKIP() << "no keyring daemon installed";
    if (!testsupport::inFreshProcess()) return;
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    std::mutex mutex;
    std::string logged;
    base::setLogObserver([&](std::string_view line) {
        std::lock_guard lock(mutex);
        logged += std::string(line) + "\n";
    });
    // Taken away on every way out, a failed check's too: the tests after this one log on.
    struct ObserverScope {
        ~ObserverScope() { base::setLogObserver(nullptr); }
    } observing;

    // A bus without a secret service: nothing is kept, nothing is found.
    EXPECT_FALSE(SecretStore::isAvailable());
    auto refused = SecretStore::storePassword("zovid", "ann@example.com", "first-secret");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, SecretStore::kErrorUnavailable);
    EXPECT_FALSE(SecretStore::password("zovid", "ann@example.com"));

    // With the keyring: stored, replaced, kept apart per account, removed.
    bus.startKeyring();
    ASSERT_TRUE(waitForSecretService(true));
    ASSERT_TRUE(SecretStore::storePassword("zovid", "ann@example.com", "first-secret").ok());
    ASSERT_TRUE(SecretStore::storePassword("zovid", "ann@example.com", "second-secret").ok());
    ASSERT_TRUE(SecretStore::storePassword("zovid", "bob@example.com", "bobs-secret").ok());
    EXPECT_EQ(SecretStore::password("zovid", "ann@example.com"), "second-secret");
    EXPECT_EQ(SecretStore::password("zovid", "bob@example.com"), "bobs-secret");
    EXPECT_FALSE(SecretStore::password("other", "ann@example.com"));
    EXPECT_TRUE(SecretStore::removePassword("zovid", "ann@example.com"));
    EXPECT_FALSE(SecretStore::password("zovid", "ann@example.com"));
    EXPECT_EQ(SecretStore::password("zovid", "bob@example.com"), "bobs-secret");

    // The service goes away: the store says so again.
    bus.stopKeyring();
    ASSERT_TRUE(waitForSecretService(false));
    EXPECT_FALSE(SecretStore::storePassword("zovid", "ann@example.com", "third-secret").ok());
    EXPECT_FALSE(SecretStore::password("zovid", "bob@example.com"));

    base::setLogObserver(nullptr);
    for (const char* secret : {"first-secret", "second-secret", "bobs-secret", "third-secret"})
        EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
}

}  // namespace
