// The sign-in screen against a local account service: where the password is kept (the secret store
// on a private session bus with a keyring, or nowhere), what is logged, and a close while a sign-in runs.
// GIO before Qt: its headers use names Qt defines as macros.
#include <gio/gio.h>

#include <QKeyEvent>
#include <cctype>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "AppUiTestSupport.h"
#include "app/core/CIOSZOVID.h"
#include "app/core/ZOVServerCommunication.h"
#include "app/ui/ZOVColorTypeButton.h"
#include "app/ui/ZOVIDViewController.h"
#include "platform/base/ExitWork.h"
#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/net/LocalHttpsServer.h"
#include "platform/services/PrivateSessionBus.h"
#include "platform/services/SecretStore.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/TextField.h"
#include "support/PrivateDefaults.h"
#include "support/WindowGestures.h"

namespace {

using testsupport::HttpsReply;
using testsupport::HttpsRequest;

// Owns the secret service's name on the session bus and takes the calls made to it. Holding everything,
// it never answers one (a keyring daemon that hangs). Holding after the session, it answers what reaching
// it takes (its properties, a plain session) and holds each call that follows, as a keyring asking the
// user to unlock it does, until release() answers it.
class HungSecretService {
public:
    enum class Holds { Everything, AfterTheSession };
    static constexpr const char* kSession = "/org/freedesktop/secrets/session/held";
    static constexpr const char* kItem = "/org/freedesktop/secrets/collection/login/1";

    explicit HungSecretService(const std::string& address, Holds holds = Holds::Everything) : holds_(holds) {
        GError* error = nullptr;
        // The bus's socket is there before the daemon takes connections on it.
        base::RunLoop::runUntil(
            [&] {
                connection_ = g_dbus_connection_new_for_address_sync(
                    address.c_str(),
                    GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, nullptr, &error);
                g_clear_error(&error);
                return connection_ != nullptr;
            },
            20);
        if (!connection_) return;
        g_dbus_connection_set_exit_on_close(connection_, FALSE);
        filter_ = g_dbus_connection_add_filter(
            connection_,
            [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self) -> GDBusMessage* {
                if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
                    return message;
                static_cast<HungSecretService*>(self)->take(message);
                return nullptr;
            },
            this, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.secrets", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            5000, nullptr, &error);
        g_clear_error(&error);
        if (reply) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            owns_ = result == 1;  // the primary owner
            g_variant_unref(reply);
        }
    }
    ~HungSecretService() {
        if (!connection_) return;
        g_dbus_connection_remove_filter(connection_, filter_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        for (GDBusMessage* message : held_) g_object_unref(message);
    }
    HungSecretService(const HungSecretService&) = delete;
    HungSecretService& operator=(const HungSecretService&) = delete;
    bool owns() const { return owns_; }
    // The calls held now.
    std::size_t held() {
        std::lock_guard lock(mutex_);
        return held_.size();
    }
    // Answers the calls held now. With `found`, a search finds the item whose secret it is (nothing when
    // it is empty) and any other call fails; without, every call fails as one its service did not answer.
    // Later calls are held again.
    void release(std::optional<std::string> found) {
        std::vector<GDBusMessage*> calls;
        {
            std::lock_guard lock(mutex_);
            if (found && !found->empty()) password_ = found;
            calls.swap(held_);
        }
        for (GDBusMessage* call : calls) {
            if (found && std::string(g_dbus_message_get_member(call)) == "SearchItems") {
                const char* item[] = {kItem, nullptr};
                const char* none[] = {nullptr};
                reply(call, g_variant_new("(^ao^ao)", found->empty() ? none : item, none));
            } else {
                fail(call, "org.freedesktop.DBus.Error.NoReply");
            }
            g_object_unref(call);
        }
    }

private:
    // On the connection's thread.
    void take(GDBusMessage* message) {
        std::lock_guard lock(mutex_);
        const std::string member = g_dbus_message_get_member(message);
        if (holds_ == Holds::Everything) {
            g_object_unref(message);  // taken, never answered
            return;
        }
        if (member == "GetAll") {
            reply(message, g_variant_new("(@a{sv})", g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)));
        } else if (member == "OpenSession") {
            const gchar* algorithm = nullptr;
            g_variant_get_child(g_dbus_message_get_body(message), 0, "&s", &algorithm);
            if (g_strcmp0(algorithm, "plain") == 0)
                reply(message, g_variant_new("(vo)", g_variant_new_string(""), kSession));
            else
                fail(message, "org.freedesktop.DBus.Error.NotSupported");
        } else if (member == "GetSecrets" && password_) {
            // The secret of a search released with one (a read follows the search that found it).
            GVariantBuilder secrets;
            g_variant_builder_init(&secrets, G_VARIANT_TYPE("a{o(oayays)}"));
            GVariant* none = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1);
            GVariant* value =
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password_->data(), password_->size(), 1);
            g_variant_builder_add(&secrets, "{o(o@ay@ays)}", kItem, kSession, none, value, "text/plain");
            reply(message, g_variant_new("(a{o(oayays)})", &secrets));
        } else {
            held_.push_back(message);
            return;
        }
        g_object_unref(message);
    }
    void reply(GDBusMessage* call, GVariant* body) {
        GDBusMessage* answer = g_dbus_message_new_method_reply(call);
        g_dbus_message_set_body(answer, body);
        g_dbus_connection_send_message(connection_, answer, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(answer);
    }
    void fail(GDBusMessage* call, const char* name) {
        GDBusMessage* answer = g_dbus_message_new_method_error_literal(call, name, "held, then let go");
        g_dbus_connection_send_message(connection_, answer, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(answer);
    }

    const Holds holds_;
    GDBusConnection* connection_ = nullptr;
    guint filter_ = 0;
    bool owns_ = false;
    std::mutex mutex_;  // guards held_ and password_
    std::vector<GDBusMessage*> held_;
    std::optional<std::string> password_;
};

class FinishRecorder : public ZOVIDViewControllerDelegate {
public:
    void zovIDViewControllerDidFinish(ZOVIDViewController&) override { ++finished; }
    int finished = 0;
};

class SignInScreenTest : public apptest::AppUiTest {
protected:
    void SetUp() override {
        apptest::AppUiTest::SetUp();
        base::Queue::setMainThread();
        server = std::make_unique<testsupport::LocalHttpsServer>(
            [this](const HttpsRequest&) {
                std::lock_guard lock(mutex);
                return answer;
            },
            folder.path());
        net::HttpClient::shared().setTrustedCertificatesFile(server->certificateFile().string());
        auto& defaults = base::UserDefaults::standard();
        for (const char* key : {ZOVIDViewController::kEmailKey, ZOVIDViewController::kSignedInKey,
                                ZOVIDViewController::kLegacyPasswordKey})
            defaults.removeValue(key);
        defaults.setValue(ApplicationConfiguration::kProductionEndpointKey, server->url("/ZOVID/client/"));
        CIOSZOVID::sharedInstance().setNetworkProbe([] { return 1; });
        CIOSZOVID::sharedInstance().signOut();
        base::setLogObserver([this](std::string_view line) {
            std::lock_guard lock(mutex);
            logged.emplace_back(line);
        });
    }
    void TearDown() override {
        base::setLogObserver(nullptr);
        CIOSZOVID::sharedInstance().setNetworkProbe(nullptr);
        net::HttpClient::shared().setTrustedCertificatesFile(std::nullopt);
        apptest::AppUiTest::TearDown();
        server.reset();
    }
    void setAnswer(HttpsReply reply) {
        std::lock_guard lock(mutex);
        answer = std::move(reply);
    }
    // Opens a fresh screen in a navigation controller, as the info drawer does.
    std::shared_ptr<ZOVIDViewController> open() {
        auto screen = std::make_shared<ZOVIDViewController>();
        screen->delegate = recorder;
        window->setRootViewController(ui::NavigationController::withRoot(screen));
        window->layoutIfNeeded();
        base::RunLoop::drain();
        return screen;
    }
    bool loggedContains(const std::string& text) {
        std::lock_guard lock(mutex);
        for (const auto& line : logged)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    void type(ZOVIDViewController& screen, const std::string& email, const std::string& password) {
        screen.emailTextField()->setText(email);
        screen.passwordTextField()->setText(password);
    }
    // Until the page has its stored password (or knows it cannot have it) and a store started by Done is over.
    static bool settled(const ZOVIDViewController& screen) { return !screen.isLookingUp() && !screen.isStoring(); }
    // Keys as the desktop sends them to the window.
    void press(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
        ui::handleKeyEvent(*window, QKeyEvent(QEvent::KeyPress, key, modifiers, text));
    }
    void typeKeys(const std::string& text) {
        for (char c : text) {
            const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            press(upper, std::isupper(static_cast<unsigned char>(c)) ? Qt::ShiftModifier : Qt::NoModifier,
                  QString(QChar(c)));
        }
    }
    // What the window presents over the screen (its navigation controller presents it).
    std::shared_ptr<ui::ViewController> presented() { return window->rootViewController()->presentedViewController(); }
    // The alert presented once it has come, checked to say `text`.
    std::shared_ptr<ui::AlertController> alertSaying(const std::string& text) {
        base::RunLoop::runUntil([&] { return presented() != nullptr; }, 20);
        auto alert = std::dynamic_pointer_cast<ui::AlertController>(presented());
        EXPECT_TRUE(alert) << "nothing was said";
        if (alert) {
            EXPECT_NE(alert->message().find(text), std::string::npos) << alert->message();
        }
        return alert;
    }
    void pressOK(ui::AlertController& alert) {
        advance(1);  // the alert in place
        base::RunLoop::drain();
        window->layoutIfNeeded();
        auto button = alert.buttonForAction(alert.actions().front());
        ASSERT_TRUE(button);
        window->tap(button->convertPointToView(button->bounds().center(), nullptr));
        ASSERT_TRUE(base::RunLoop::runUntil(
            [&] {
                advance(0.1);  // the alert's way out
                return presented() == nullptr;
            },
            20))
            << "OK left it shown";
    }

    testsupport::TempDir folder;
    std::unique_ptr<testsupport::LocalHttpsServer> server;
    std::mutex mutex;  // guards answer and logged
    HttpsReply answer{200, R"({"result":{"status":"success"}})"};
    std::vector<std::string> logged;
    std::shared_ptr<FinishRecorder> recorder = std::make_shared<FinishRecorder>();
};

// The session bus connection and the secret service found on it are made once per process and kept, so
// this case runs in a fresh process of its own (a later one would still speak to a bus that has gone).
TEST_F(SignInScreenTest, WithAKeyringThePasswordLivesOnlyInTheSecretStore) {
    if (!testsupport::PrivateSessionBus::canRunKeyring()) GTEST_SKIP() << "no keyring daemon installed";
    if (!testsupport::inFreshProcess()) return;
    testsupport::PrivateSessionBus bus;
    bus.startKeyring();
    ASSERT_TRUE(base::RunLoop::runUntil([] { return services::SecretStore::isAvailable(); }, 60));
    auto& defaults = base::UserDefaults::standard();
    // An older version's password in the clear moves into the secret store and leaves the defaults.
    defaults.setValue(ZOVIDViewController::kEmailKey, "ann@example.com");
    defaults.setValue(ZOVIDViewController::kLegacyPasswordKey, "old-secret");
    auto screen = open();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return settled(*screen); }, 60));
    EXPECT_TRUE(defaults.value(ZOVIDViewController::kLegacyPasswordKey).isNull());
    EXPECT_EQ(screen->passwordTextField()->text(), "old-secret");
    EXPECT_TRUE(screen->passwordTextField()->isSecureTextEntry());

    type(*screen, "ann@example.com", "new-secret");
    screen->doneAction();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return recorder->finished == 1; }, 60));
    EXPECT_EQ(defaults.stringForKey(ZOVIDViewController::kEmailKey), "ann@example.com");
    EXPECT_TRUE(defaults.value(ZOVIDViewController::kLegacyPasswordKey).isNull());
    EXPECT_EQ(services::SecretStore::password(ZOVIDViewController::kSecretService, "ann@example.com"), "new-secret");

    auto reopened = open();
    EXPECT_EQ(reopened->emailTextField()->text(), "ann@example.com");
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return settled(*reopened); }, 60));
    EXPECT_EQ(reopened->passwordTextField()->text(), "new-secret");

    // Sign out, then Done with empty fields: nothing is kept for the account any more.
    reopened->signoutAction();
    reopened->doneAction();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return recorder->finished == 2; }, 60));
    EXPECT_EQ(defaults.stringForKey(ZOVIDViewController::kEmailKey, "x"), "");
    EXPECT_FALSE(services::SecretStore::password(ZOVIDViewController::kSecretService, "ann@example.com"));
    for (const char* secret : {"old-secret", "new-secret"}) EXPECT_FALSE(loggedContains(secret)) << secret;
}

TEST_F(SignInScreenTest, WithoutASecretServiceThePasswordIsNotKeptAndTheScreenAsksAgain) {
    testsupport::PrivateSessionBus bus;  // a session bus on which no secret service runs
    auto& defaults = base::UserDefaults::standard();
    auto screen = open();
    type(*screen, "ann@example.com", "typed-secret");
    screen->doneAction();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return recorder->finished == 1; }, 20));
    EXPECT_TRUE(defaults.value(ZOVIDViewController::kLegacyPasswordKey).isNull());
    auto reopened = open();
    EXPECT_EQ(reopened->emailTextField()->text(), "ann@example.com");
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return settled(*reopened); }, 20));
    EXPECT_EQ(reopened->passwordTextField()->text(), "");
    EXPECT_FALSE(loggedContains("typed-secret"));
}

// A secret service that takes the calls and never answers: within the store's time the screen says each time that the password could not be read or kept, and the password is kept nowhere
// else. Fresh process: the session connection found here is kept by the process.
TEST_F(SignInScreenTest, AHungSecretServiceIsToldWithinTheStoresTimeAndHoldsNothing) {
    if (::access(testsupport::PrivateSessionBus::kBusDaemon, X_OK) != 0) GTEST_SKIP() << "needs dbus-daemon";
    if (!testsupport::inFreshProcess()) return;
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    HungSecretService hung(bus.address());
    ASSERT_TRUE(hung.owns());
    using Clock = std::chrono::steady_clock;
    const auto within = std::chrono::duration<double>(2 * services::SecretStore::kAnswerSeconds);
    auto& defaults = base::UserDefaults::standard();
    defaults.setValue(ZOVIDViewController::kEmailKey, "ann@example.com");
    auto alertSaying = [&](const std::string& text) {
        auto alert = this->alertSaying(text);
        if (alert) {
            EXPECT_NE(alert->message().find("did not answer"), std::string::npos) << alert->message();
        }
        return alert;
    };

    auto opening = Clock::now();
    auto screen = open();
    auto unread = alertSaying("could not be read");
    EXPECT_LT(Clock::now() - opening, within);
    ASSERT_TRUE(unread);
    EXPECT_EQ(screen->passwordTextField()->text(), "");
    pressOK(*unread);

    type(*screen, "ann@example.com", "typed-secret");
    auto closing = Clock::now();
    screen->doneAction();
    auto unkept = alertSaying("not kept");
    EXPECT_LT(Clock::now() - closing, within);
    ASSERT_TRUE(unkept);
    EXPECT_EQ(recorder->finished, 0) << "the screen went before saying so";
    pressOK(*unkept);
    EXPECT_EQ(recorder->finished, 1);
    EXPECT_TRUE(defaults.value(ZOVIDViewController::kLegacyPasswordKey).isNull());
    EXPECT_FALSE(loggedContains("typed-secret"));
}

// A secret service that holds each call as a locked keyring does while it asks to be unlocked: the look-up
// as the page opens, the store and the clear as Done closes it. While a call is held the main queue
// turns, the page answers the keys and Quit would wait for a store; then the call's answer comes, once,
// to a page still open: the password it found fills the field the user did not type in, a service that
// did not answer is told, and a page that Done is closing goes when its store is over.
struct HeldCall {
    const char* name;
    const char* storedEmail;        // "": none, and the page opens without a look-up
    const char* typedBeforeDone;    // e-mail, Tab, password typed, then Escape starts the held call
    const char* typedWhileHeld;     // typed into the password field while the call is held
    bool escapeWhileHeld;           // Escape pressed while the call is held
    std::optional<std::string> answer;  // the password the service finds ("": none); none: it does not answer
    const char* passwordAfter;      // the page's password field once the answer has come
    const char* told;               // what the page says then ("": nothing)
};

void PrintTo(const HeldCall& row, std::ostream* out) { *out << row.name; }

class SignInHeldSecretStoreTest : public SignInScreenTest, public ::testing::WithParamInterface<HeldCall> {};

TEST_P(SignInHeldSecretStoreTest, TheWindowAnswersWhileTheCallIsHeldAndItsAnswerComesOnce) {
    if (::access(testsupport::PrivateSessionBus::kBusDaemon, X_OK) != 0) GTEST_SKIP() << "needs dbus-daemon";
    if (!testsupport::inFreshProcess()) return;
    const HeldCall& row = GetParam();
    testsupport::PrivateSessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    HungSecretService service(bus.address(), HungSecretService::Holds::AfterTheSession);
    ASSERT_TRUE(service.owns());
    if (*row.storedEmail) base::UserDefaults::standard().setValue(ZOVIDViewController::kEmailKey, row.storedEmail);

    auto screen = open();
    EXPECT_EQ(screen->emailTextField()->text(), row.storedEmail) << "the fields wait for the secret store";
    const bool closing = *row.typedBeforeDone;
    if (closing) {
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->emailTextField()));
        const std::string typed = row.typedBeforeDone;
        const auto tab = typed.find('\t');
        typeKeys(typed.substr(0, tab));
        press(Qt::Key_Tab, Qt::NoModifier, "\t");
        typeKeys(typed.substr(tab + 1));
        press(Qt::Key_Escape, Qt::NoModifier, "\x1b");
    }
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return service.held() > 0; }, 20)) << "no call reached the service";

    // Held: the main queue turns, and the window takes keys.
    bool turned = false;
    base::Queue::main().async([&] { turned = true; });
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return turned; }, 20));
    EXPECT_GT(service.held(), 0u);
    if (*row.typedWhileHeld) {
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->passwordTextField()));
        typeKeys(row.typedWhileHeld);
        EXPECT_EQ(screen->passwordTextField()->text(), row.typedWhileHeld);
    }
    if (row.escapeWhileHeld) {
        press(Qt::Key_Escape, Qt::NoModifier, "\x1b");
        EXPECT_EQ(recorder->finished, 1) << "Escape waited for the look-up";
    }
    if (closing) {
        // Done shows the store's progress and keeps the page until it is over; Escape once more does nothing.
        auto hud = ui::ProgressHUD::HUDForView(screen->navigationController()->view());
        ASSERT_TRUE(hud) << "no progress shown";
        advance(1);  // past its grace time
        EXPECT_TRUE(hud->isShowing());
        press(Qt::Key_Escape, Qt::NoModifier, "\x1b");
        EXPECT_EQ(recorder->finished, 0) << "the page went before its password was stored";
        EXPECT_TRUE(screen->isStoring());
    }
    EXPECT_EQ(presented(), nullptr);
    // The application's end (Quit) waits for what the user typed to be stored.
    auto exitWorkDone = std::make_shared<bool>(false);
    base::exitWork().notify(base::Queue::main(), [exitWorkDone] { *exitWorkDone = true; });
    base::RunLoop::drain();
    EXPECT_NE(*exitWorkDone, closing) << "Quit would not wait for the store";

    service.release(row.answer);
    if (*row.told) {
        auto alert = alertSaying(row.told);
        ASSERT_TRUE(alert);
        pressOK(*alert);
    }
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return settled(*screen); }, 30));
    advance(1);
    base::RunLoop::drain();
    EXPECT_EQ(presented(), nullptr) << "said more than once";
    EXPECT_EQ(screen->passwordTextField()->text(), row.passwordAfter);
    EXPECT_EQ(recorder->finished, closing || row.escapeWhileHeld ? 1 : 0);
    EXPECT_TRUE(base::RunLoop::runUntil([&] { return *exitWorkDone; }, 20));
    if (closing) {
        EXPECT_FALSE(ui::ProgressHUD::HUDForView(screen->navigationController()->view()));
    }
    for (const char* secret : {"kept-secret", "typed-secret"}) EXPECT_FALSE(loggedContains(secret)) << secret;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SignInHeldSecretStoreTest,
    ::testing::Values(
        HeldCall{"LookUpFills", "ann@example.com", "", "", false, "kept-secret", "kept-secret", ""},
        HeldCall{"LookUpUnanswered", "ann@example.com", "", "", false, std::nullopt, "", "could not be read"},
        HeldCall{"LookUpAfterTyping", "ann@example.com", "", "typed-secret", false, "kept-secret", "typed-secret",
                 ""},
        HeldCall{"LookUpOfAClosedPage", "ann@example.com", "", "", true, "kept-secret", "", ""},
        HeldCall{"Store", "", "ann@example.com\ttyped-secret", "", false, std::nullopt, "typed-secret",
                 "not kept"},
        HeldCall{"Clear", "", "ann@example.com\t", "", false, "", "", ""}),
    [](const ::testing::TestParamInfo<HeldCall>& info) { return std::string(info.param.name); });

// The road a user takes at a desk: a click in the e-mail field, the address typed, Tab, the password
// typed, Shift+Tab back and Tab again, Escape to close. Each field holds what was typed for it, and the
// defaults file holds the address and never the password. An address stored while Tab still typed a
// tab keeps what came before it; what followed it leaves the defaults.
TEST_F(SignInScreenTest, TabMovesBetweenTheFieldsAndNoPasswordReachesTheDefaults) {
    testsupport::PrivateSessionBus bus;  // no secret service: the password is kept nowhere
    auto& defaults = base::UserDefaults::standard();
    auto defaultsFile = [&] {
        defaults.synchronize();
        std::ifstream in(defaults.path(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto screen = open();
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, screen->emailTextField()));
    ASSERT_TRUE(screen->emailTextField()->isFirstResponder());
    typeKeys("ann@example.com");
    press(Qt::Key_Tab, Qt::NoModifier, "\t");
    EXPECT_TRUE(screen->passwordTextField()->isFirstResponder());
    typeKeys("Pw-Secret9");
    press(Qt::Key_Backtab, Qt::ShiftModifier, "\t");
    EXPECT_TRUE(screen->emailTextField()->isFirstResponder());
    press(Qt::Key_Tab, Qt::NoModifier, "\t");
    EXPECT_TRUE(screen->passwordTextField()->isFirstResponder());
    EXPECT_EQ(screen->emailTextField()->text(), "ann@example.com");
    EXPECT_EQ(screen->passwordTextField()->text(), "Pw-Secret9");
    press(Qt::Key_Escape, Qt::NoModifier, "\x1b");
    EXPECT_TRUE(base::RunLoop::runUntil([&] { return recorder->finished == 1; }, 20))
        << "Escape did not close the screen";
    EXPECT_EQ(defaults.stringForKey(ZOVIDViewController::kEmailKey), "ann@example.com");
    std::string file = defaultsFile();
    EXPECT_NE(file.find("ann@example.com"), std::string::npos);
    EXPECT_EQ(file.find("Pw-Secret9"), std::string::npos);

    // Stored by the old fault: the address, a tab, the password in the clear.
    defaults.setValue(ZOVIDViewController::kEmailKey, "bob@example.com\told-secret");
    auto reopened = open();
    EXPECT_EQ(reopened->emailTextField()->text(), "bob@example.com");
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return settled(*reopened); }, 20));
    EXPECT_EQ(defaults.stringForKey(ZOVIDViewController::kEmailKey), "bob@example.com");
    file = defaultsFile();
    EXPECT_EQ(file.find("old-secret"), std::string::npos);
    EXPECT_NE(file.find("bob@example.com"), std::string::npos);
    for (const char* secret : {"Pw-Secret9", "old-secret"}) EXPECT_FALSE(loggedContains(secret)) << secret;
}

TEST_F(SignInScreenTest, SignInOutcomesSetTheControlsTheFlagAndTheLog) {
    auto& defaults = base::UserDefaults::standard();
    auto screen = open();
    EXPECT_EQ(screen->signinButton()->colorType(), ZOVColorTypeButton::kColorTypePrimary);
    EXPECT_FALSE(screen->signoutButton()->isEnabled());

    // Empty e-mail: the client's argument check, logged by name; the screen stays editable.
    type(*screen, "", "pw-one");
    screen->signinAction();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !screen->isBusy(); }, 20));
    EXPECT_TRUE(loggedContains("SignInErrorTypeUsernameNil"));
    EXPECT_TRUE(screen->emailTextField()->isEnabled());
    // The user is told what went wrong.
    auto told = [&](const std::string& message) {
        auto alert = std::dynamic_pointer_cast<ui::AlertController>(screen->presentedViewController());
        if (!alert)
            alert = std::dynamic_pointer_cast<ui::AlertController>(
                window->rootViewController()->presentedViewController());
        ASSERT_TRUE(alert) << "nothing told for: " << message;
        EXPECT_EQ(alert->title() + ": " + alert->message(), "Sign In Failed: " + message);
        alert->presentingViewController()->dismissViewController(false);
    };
    told("Enter the e-mail address of your account.");
    EXPECT_TRUE(defaults.value(ZOVIDViewController::kSignedInKey).isNull());

    // A wrong password and a transfer that fails are logged alike.
    for (HttpsReply reply : {HttpsReply{200, R"({"result":{"status":"failed"}})"}, HttpsReply{502, "<html>"}}) {
        setAnswer(reply);
        {
            std::lock_guard lock(mutex);
            logged.clear();
        }
        type(*screen, "ann@example.com", "pw-two");
        screen->signinAction();
        EXPECT_FALSE(screen->emailTextField()->isEnabled());
        ASSERT_TRUE(base::RunLoop::runUntil([&] { return !screen->isBusy(); }, 20));
        EXPECT_TRUE(loggedContains("SignInErrorTypeAccountOrPasswordNotValid"));
        EXPECT_TRUE(screen->signinButton()->isEnabled());
        told("The e-mail address or the password is not correct.");
    }

    // No answer at all (nothing listens where the service should be): the service was not reached, which
    // says nothing of the password.
    defaults.setValue(ApplicationConfiguration::kProductionEndpointKey, "https://127.0.0.1:9/ZOVID/client/");
    {
        std::lock_guard lock(mutex);
        logged.clear();
    }
    screen->signinAction();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !screen->isBusy(); }, 20));
    EXPECT_TRUE(loggedContains("SignInErrorTypeNetworkConnection"));
    told("The account service could not be reached. Check the network connection and try again.");
    defaults.setValue(ApplicationConfiguration::kProductionEndpointKey, server->url("/ZOVID/client/"));

    setAnswer(HttpsReply{200, R"({"result":{"status":"success"}})"});
    screen->signinAction();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !screen->isBusy(); }, 20));
    EXPECT_TRUE(defaults.boolForKey(ZOVIDViewController::kSignedInKey, false));
    EXPECT_TRUE(loggedContains("signInSuccess"));
    EXPECT_TRUE(screen->signoutButton()->isEnabled());
    EXPECT_EQ(screen->signoutButton()->colorType(), ZOVColorTypeButton::kColorTypePrimary);
    EXPECT_FALSE(screen->emailTextField()->isEnabled());

    // Shown again while signed in: fields and Sign In disabled, Sign Out enabled.
    auto reopened = open();
    EXPECT_FALSE(reopened->emailTextField()->isEnabled());
    EXPECT_FALSE(reopened->passwordTextField()->isEnabled());
    EXPECT_FALSE(reopened->signinButton()->isEnabled());
    EXPECT_TRUE(reopened->signoutButton()->isEnabled());
    for (const char* secret : {"pw-one", "pw-two"}) EXPECT_FALSE(loggedContains(secret)) << secret;
}

TEST_F(SignInScreenTest, ClosingDuringASignInDropsTheLateReply) {
    setAnswer(HttpsReply{200, "", "text/plain", true});  // the service answers only when it stops
    auto& defaults = base::UserDefaults::standard();
    auto screen = open();
    type(*screen, "ann@example.com", "pw");
    screen->signinAction();
    ASSERT_TRUE(screen->isBusy());
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return server->requestCount() == 1; }, 20));
    screen->doneAction();  // Done works while the request runs
    EXPECT_TRUE(base::RunLoop::runUntil([&] { return recorder->finished == 1; }, 20));
    EXPECT_FALSE(screen->isBusy());

    setAnswer(HttpsReply{200, R"({"result":{"status":"success"}})"});
    screen->signInSuccess();  // the late reply
    EXPECT_TRUE(defaults.value(ZOVIDViewController::kSignedInKey).isNull());
    EXPECT_FALSE(CIOSZOVID::sharedInstance().m_bSignInState());
    EXPECT_FALSE(loggedContains("signInSuccess"));
}

TEST_F(SignInScreenTest, AccountPagesOpenOutsideTheApplication) {
    std::vector<std::vector<std::string>> launched;
    ui::DesktopLauncher::shared().setRunner([&](const std::vector<std::string>& arguments) {
        launched.push_back(arguments);
        return true;
    });
    base::UserDefaults::standard().setValue(ZOVIDViewController::kAccountWebSiteKey, "https://accounts.example.org/");
    auto screen = open();
    screen->forgotPasswordAction();
    screen->createAccountAction();
    ui::DesktopLauncher::shared().setRunner(nullptr);
    base::UserDefaults::standard().removeValue(ZOVIDViewController::kAccountWebSiteKey);
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched[0].back(), "https://accounts.example.org/recover_password");
    EXPECT_EQ(launched[1].back(), "https://accounts.example.org/signup?type=personal");
}

}  // namespace
