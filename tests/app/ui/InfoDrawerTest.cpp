// The info drawer: its rows, the addresses its actions hand to the desktop (as argument vectors),
// the label each action reports, the legal notices' Done, and the mail fallback.
#include "AppUiTestSupport.h"
#include "app/ui/ZOVIDViewController.h"
#include "app/ui/ZOVInfoViewController.h"
#include "app/ui/ZOVLegalViewController.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "support/WindowGestures.h"
#include "support/WindowResize.h"

#include <sys/utsname.h>

#include <QUrl>
#include <QUrlQuery>
#include <fstream>
#include <optional>

namespace {

// Puts a real drawer inside the root controller and replaces two process-wide outlets with
// recorders: the desktop launcher's runner and the crash log sink. A test triggers an action by
// selector, by control event or by a tap, then reads the launch arguments from `launched` and the
// log text from `lines`. Screens and alerts are looked up with `presented()`, after the clock has
// been advanced and the run loop drained so that the presentation or dismissal has finished.
// Clearing `launcherWorks` before an action makes the launch report failure, which leads to the
// fallback alerts.
class InfoDrawerTest : public apptest::AppUiTest {
protected:
    // The base fixture goes first because `root` comes from it. The recorders are in place before
    // the drawer is built, so anything it logs or launches while loading would be recorded too.
    void SetUp() override {
        apptest::AppUiTest::SetUp();
        ui::DesktopLauncher::shared().setRunner([this](const std::vector<std::string>& arguments) {
            launched.push_back(arguments);
            // The return value is the launcher's success or failure. The arguments are recorded
            // either way, so a failed attempt can still be inspected.
            return launcherWorks;
        });
        // The line is copied into a string because the view need not outlive the call.
        base::setCrashLogSink([this](std::string_view line) { lines.emplace_back(line); });
        info = std::make_shared<ZOVInfoViewController>();
        root->addChildViewController(info);
        root->view()->addSubview(info->view());
        info->didMoveToParentViewController(root.get());
    }
    // Both hooks capture `this` and outlive the fixture, so they are cleared before it is
    // destroyed. Otherwise a later log line or launch would write into dead vectors.
    void TearDown() override {
        base::setCrashLogSink(nullptr);
        ui::DesktopLauncher::shared().setRunner(nullptr);
        apptest::AppUiTest::TearDown();
    }
    // What the drawer presented (presentations from a child go to the controller that presents).
    std::shared_ptr<ui::ViewController> presented() const {
        // Null when neither controller presents anything, which is how the tests check that a page
        // has closed.
        auto shown = info->presentedViewController();
        return shown ? shown : root->presentedViewController();
    }
    std::vector<std::vector<std::string>> launched;
    std::vector<std::string> lines;
    // Read at each launch, so a test can change it after SetUp.
    bool launcherWorks = true;
    std::shared_ptr<ZOVInfoViewController> info;
};

TEST_F(InfoDrawerTest, RowsAndTheirActions) {
    const auto& data = info->tableData();
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(data[0][0].selector, "whatsNewAction:");
    EXPECT_EQ(data[1][1].name, "Legal Notices");
    EXPECT_EQ(data[2][2].icon, "Website");

    struct Case {
        const char* selector;
        const char* logLine;
        const char* addressStart;
    };
    for (const Case& test : {Case{"supportAction:", "GAM (event): UI - Info - Support", "https://"},
                             Case{"websiteAction:", "GAM (event): UI - Info - Website", "https://"},
                             Case{"twitterAction:", "GAM (event): UI - Info - Twitter", "https://"},
                             Case{"contactAction:", "GAM (event): UI - Info - Contact", "mailto:"}}) {
        // Cleared at the start of a pass, not at the end, so the last case's launch is still there
        // after the loop. Contact must stay last in the list, since the checks below the loop read
        // its mail address.
        launched.clear();
        lines.clear();
        info->performAction(test.selector);
        // Comparing the whole vector also fails on an extra or repeated log line.
        EXPECT_EQ(lines, std::vector<std::string>{test.logLine}) << test.selector;
        ASSERT_EQ(launched.size(), 1u) << test.selector;
        ASSERT_EQ(launched[0].size(), 2u);  // the handler and the address, never a shell line
        EXPECT_EQ(launched[0][0], "xdg-open");
        EXPECT_TRUE(launched[0][1].starts_with(test.addressStart)) << launched[0][1];
    }
    // The contact mail carries no raw spaces or newlines in its address.
    EXPECT_EQ(launched[0][1].find(' '), std::string::npos);
    EXPECT_EQ(launched[0][1].find('\n'), std::string::npos);
}

TEST_F(InfoDrawerTest, LegalNoticesReportSupportAndCloseWithDone) {
    info->performAction("legalAction:");
    // Checked before time advances, while the action's own event is the only line. The legal
    // screen adds its line once it appears, and an exact comparison would then fail.
    EXPECT_EQ(lines, std::vector<std::string>{"GAM (event): UI - Info - Support"});
    advance(1);
    base::RunLoop::drain();
    // The cast gives null both when nothing is presented and when something else is, so one
    // assertion covers both.
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(presented());
    ASSERT_TRUE(navigation);
    auto legal = std::dynamic_pointer_cast<ZOVLegalViewController>(navigation->topViewController());
    ASSERT_TRUE(legal);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GAM (screen): Legal"), lines.end());
    legal->doneAction();
    advance(1);
    base::RunLoop::drain();
    EXPECT_FALSE(presented());
    // Done without a delegate does nothing.
    ZOVLegalViewController alone;
    alone.doneAction();
}

TEST_F(InfoDrawerTest, TheHeadersAccountButtonOpensTheSignInScreenAndItsDoneClosesIt) {
    auto header = info->viewForHeaderInSection(*info->tableView(), 0);
    ASSERT_TRUE(header);
    auto button = std::dynamic_pointer_cast<ui::Button>(header->viewWithTag(2));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->titleForState(ui::ControlState::Normal), "zovID");
    // The version label beside it ends before the button.
    auto version = header->viewWithTag(1);
    ASSERT_TRUE(version);
    // Equality passes: the label may touch the button but not run under it.
    EXPECT_LE(version->frame().maxX(), button->frame().minX());
    // Sent straight to the control, so this checks the button's wiring and not whether a pointer
    // can reach it.
    button->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(lines, std::vector<std::string>{"GAM (event): UI - Info - Support"});
    advance(1);
    base::RunLoop::drain();
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(presented());
    ASSERT_TRUE(navigation);
    auto account = std::dynamic_pointer_cast<ZOVIDViewController>(navigation->topViewController());
    ASSERT_TRUE(account);
    EXPECT_EQ(account->navigationItem()->title(), "zovID");
    account->doneAction();
    advance(1);
    base::RunLoop::drain();
    EXPECT_FALSE(presented());
}

// The drawer's pages follow the window resized while they are shown: the sign-in page and the legal
// notices keep every control inside the window or within the wheel's reach, at every size.
TEST_F(InfoDrawerTest, ThePagesFollowTheWindow) {
    for (const char* action : {"zovIDAction:", "legalAction:"}) {
        SCOPED_TRACE(action);
        info->performAction(action);
        advance(1);
        base::RunLoop::drain();
        auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(presented());
        ASSERT_TRUE(navigation);
        // The callback runs the clock, the run loop and a layout pass, so that positions are
        // measured after a resize has settled.
        testsupport::expectScreensFollowTheWindow(
            *window,
            [this] {
                advance(0.6);
                base::RunLoop::drain();
                window->layoutIfNeeded();
            },
            action);
        navigation->dismissViewController(false, nullptr);
        advance(1);
        base::RunLoop::drain();
        // The next page needs the first one gone, or `presented()` could return the old page and
        // the second pass would test the wrong screen.
        ASSERT_FALSE(presented());
    }
}

// The contact mail, its row pressed where the drawer shows it, tells the machine it was written on:
// its operating system as os-release names it and its kernel's release.
TEST_F(InfoDrawerTest, TheContactMailDescribesThisMachine) {
    // Found by selector, so the test survives rows being reordered. Empty if no row has that
    // action.
    std::optional<ui::IndexPath> contact;
    const auto& data = info->tableData();
    for (std::size_t section = 0; section < data.size(); ++section)
        for (std::size_t row = 0; row < data[section].size(); ++row)
            if (data[section][row].selector == "contactAction:") contact = ui::IndexPath{int(section), int(row)};
    ASSERT_TRUE(contact);
    auto table = info->tableView();
    // The row is scrolled into view and laid out first, because the tap lands where the cell is
    // drawn.
    table->scrollToRowAtIndexPath(*contact, ui::TableViewScrollPosition::Middle, false);
    window->layoutIfNeeded();
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, table->cellForRowAtIndexPath(*contact)));
    // The launch is awaited instead of expected at once, and each poll moves the clock on a
    // little.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { advance(0.05); return !launched.empty(); }, 10));
    const QUrl mail(QString::fromStdString(launched.back().at(1)));
    ASSERT_EQ(mail.scheme(), "mailto");
    // Full decoding turns the percent escapes back into spaces and newlines, which the line
    // searches below depend on.
    const std::string body = QUrlQuery(mail).queryItemValue("body", QUrl::FullyDecoded).toStdString();
    utsname name{};
    ASSERT_EQ(::uname(&name), 0);
    std::string system;
    std::ifstream release("/etc/os-release");
    // The prefix with its opening quote is 13 characters, and the closing quote makes 14 to leave
    // out. For PRETTY_NAME="Debian 12", 23 characters long, substr(13, 9) gives Debian 12.
    for (std::string line; std::getline(release, line);)
        if (line.starts_with("PRETTY_NAME=\"")) system = line.substr(13, line.size() - 14);
    // Reached when the file cannot be read or has no quoted PRETTY_NAME. The expected text is then
    // the kernel's name and release.
    if (system.empty()) system = std::string(name.sysname) + " " + name.release;
    // The newlines on both sides require the whole line to match, so a longer or cut-off value
    // fails.
    EXPECT_NE(body.find("\nDevice: " + system + "\n"), std::string::npos) << body;
    EXPECT_NE(body.find("\nLinux Version: " + std::string(name.release) + "\n"), std::string::npos) << body;
    // Leaving out the first letter catches both "Unknown" and "unknown".
    EXPECT_EQ(body.find("nknown"), std::string::npos) << body;
}

TEST_F(InfoDrawerTest, ContactWithoutAMailHandlerSaysSo) {
    // The runner now returns false, as if no program could take the address.
    launcherWorks = false;
    info->performAction("contactAction:");
    advance(1);
    base::RunLoop::drain();
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(presented());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Unable to Send Email");
}

}  // namespace

TEST_F(InfoDrawerTest, SupportWithoutABrowserSaysWhereThePageIs) {
    launcherWorks = false;
    info->performAction("supportAction:");
    advance(1);
    base::RunLoop::drain();
    ASSERT_EQ(launched.size(), 1u);
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(presented());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Unable to Open the Page");
    // The message must contain the very address that failed to open, so the user can still reach
    // the page by other means.
    EXPECT_NE(alert->message().find(launched[0][1]), std::string::npos) << alert->message();
}

TEST_F(InfoDrawerTest, TheLastSectionHasItsFooterWithTheCompanionAppOnlyWhenOneIsSet) {
    auto& defaults = base::UserDefaults::standard();
    // The defaults are shared, so a leftover value is removed before the footer is examined.
    defaults.removeValue(ZOVInfoViewController::kCompanionAppKey);
    window->layoutIfNeeded();
    auto& table = *info->tableView();
    const int last = info->numberOfSectionsInTableView(table) - 1;
    EXPECT_FALSE(info->viewForFooterInSection(table, 0));
    // A section without a footer view must also reserve no height, or a blank gap would show.
    EXPECT_EQ(info->heightForFooterInSection(table, 0), 0);
    auto footer = info->viewForFooterInSection(table, last);
    ASSERT_TRUE(footer);
    EXPECT_GT(info->heightForFooterInSection(table, last), 0);
    // The table shows it below the last row.
    EXPECT_TRUE(footer->superview());
    EXPECT_FALSE(footer->isHidden());
    auto companion = std::dynamic_pointer_cast<ui::Button>(footer->viewWithTag(1));
    ASSERT_TRUE(companion);
    EXPECT_TRUE(companion->isHidden());
    // Called directly because the button is hidden. With no address set, the action must launch
    // nothing.
    info->vantrelAction();
    EXPECT_TRUE(launched.empty());

    defaults.setValue(ZOVInfoViewController::kCompanionAppKey, "https://apps.example.org/camera");
    // A second drawer is built after the value is set, so its footer is made with the address
    // present. It has no parent here, so its view is loaded by hand.
    auto fresh = std::make_shared<ZOVInfoViewController>();
    fresh->loadViewIfNeeded();
    auto shown = fresh->viewForFooterInSection(*fresh->tableView(), last);
    ASSERT_TRUE(shown);
    auto button = std::dynamic_pointer_cast<ui::Button>(shown->viewWithTag(1));
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->isHidden());
    button->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    // Nothing had been launched before this press, as checked above, so the single entry belongs
    // to the companion button.
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", "https://apps.example.org/camera"}));
    // Removed again so that the address does not carry over into later tests.
    defaults.removeValue(ZOVInfoViewController::kCompanionAppKey);
}
