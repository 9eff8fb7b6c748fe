// A start whose data folder cannot be used (it is a regular file, or a folder this user may not read)
// opens its window all the same: home says the photo library cannot be opened, and why, and a desktop
// action's camera opens once over that alert, leaving the folder's modes as they were. The start runs
// in a child process (under root, as an unprivileged user, for whom the folder's modes hold).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/ui/DesktopApplication.h"
#include "app/ui/ZOVAppDelegate.h"
#include "platform/base/Timer.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kActionVariable = "PIXQUA_TEST_START_WITHOUT_HOME_ACTION";
constexpr uid_t kNobodyUser = 65534;  // "nobody"

struct HomeRow {
    const char* name;
    bool unreadable;  // a folder no one but its owner's privileges may enter; else a regular file
    bool action;      // started with --action CapturePhoto
    const char* why;  // words of the reason the alerts give
};

class StartWithoutHome : public ::testing::TestWithParam<HomeRow> {};

TEST_P(StartWithoutHome, HomeSaysWhyAndAnActionsCameraOpensOverIt) {
    if (std::getenv(kActionVariable)) GTEST_SKIP() << "the child's own run";
    const HomeRow row = GetParam();
    const bool root = ::geteuid() == 0;
    testsupport::TempDir outside;
    const fs::path data = outside.path() / "home";
    const fs::path runtime = outside.path() / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    if (row.unreadable)
        fs::create_directories(data);
    else
        std::ofstream(data) << "not a folder";
    const fs::path output = outside.path() / "start.txt";
    if (root) {
        // The unprivileged user owns all of it and reaches it, as the user who made it does.
        testsupport::forEachEntry(outside.path(), [](const fs::path& path) {
            ASSERT_EQ(::lchown(path.c_str(), kNobodyUser, kNobodyUser), 0);
        });
        ::chmod(outside.path().c_str(), 0755);
    }
    if (row.unreadable) ::chmod(data.c_str(), 0);

    const int status = testsupport::runTestInChild("StartWithoutHome.Child", [&] {
        setenv(kActionVariable, row.action ? "CapturePhoto" : "", 1);
        setenv("PIXQUA_HOME", data.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("HOME", outside.path().c_str(), 1);
        const int descriptor = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (descriptor >= 0) ::dup2(descriptor, STDERR_FILENO);
        if (root &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyUser) != 0 || ::setuid(kNobodyUser) != 0))
            _exit(126);
    });
    std::ifstream file(output);
    const std::string said(std::istreambuf_iterator<char>(file), {});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status << "\n" << said;
    EXPECT_NE(said.find("home's alert: The photo library cannot be opened | "), std::string::npos) << said;
    EXPECT_NE(said.find(row.why), std::string::npos) << said;
    const auto opened = said.find("camera opened over home's alert");
    EXPECT_EQ(opened != std::string::npos, row.action) << said;
    if (opened != std::string::npos) {
        EXPECT_EQ(said.find("camera opened", opened + 1), std::string::npos) << said;
    }
    if (row.unreadable) {
        struct stat state {};
        ASSERT_EQ(::stat(data.c_str(), &state), 0);
        EXPECT_EQ(state.st_mode & 07777, 0u) << "the folder's modes were changed";
        ::chmod(data.c_str(), 0700);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Homes, StartWithoutHome,
    ::testing::Values(HomeRow{"AFile", false, false, "a file is in the place of a folder"},
                      HomeRow{"AFileWithTheCameraAction", false, true, "a file is in the place of a folder"},
                      HomeRow{"Unreadable", true, false, "permission denied"},
                      HomeRow{"UnreadableWithTheCameraAction", true, true, "permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

// The child: the application started as the user starts it, with the action when the row has one, over
// a plain home screen and a stand-in camera. Home's alert is written out ("home's alert: <title> |
// <message>"), and each camera that opens over it; the run ends once home's alert and, with the action,
// a camera over it have been shown.
TEST(StartWithoutHome, Child) {
    const char* action = std::getenv(kActionVariable);
    if (!action) GTEST_SKIP() << "run by the table above";
    const bool withCamera = *action != '\0';
    ZOVAppDelegate::setInitialViewControllerFactory([] { return std::make_shared<ui::ViewController>(); });
    std::set<const ui::ViewController*> cameras;
    ZOVAppDelegate::OutsideRequestScreens screens;
    screens.makeCamera = [&](std::uint64_t) {
        auto camera = std::make_shared<ui::ViewController>();
        cameras.insert(camera.get());
        return camera;
    };
    ZOVAppDelegate::setOutsideRequestScreens(screens);
    std::set<const ui::ViewController*> shown;
    bool home = false, camera = false;
    auto watch = base::Timer::scheduled(0.02, true, [&](base::Timer& timer) {
        auto* window = ui::Window::keyWindow();
        std::shared_ptr<ui::AlertController> homesAlert;
        for (auto controller = window ? window->rootViewController() : nullptr; controller;
             controller = controller->presentedViewController()) {
            if (!controller->view()->window() || controller->isBeingPresented()) continue;
            auto alert = std::dynamic_pointer_cast<ui::AlertController>(controller);
            if (alert && !homesAlert) homesAlert = alert;
            if (!shown.insert(controller.get()).second) continue;
            if (alert) {
                std::fprintf(stderr, "home's alert: %s | %s\n", alert->title().c_str(),
                             alert->message().c_str());
                home |= alert->title() == "The photo library cannot be opened";
            } else if (cameras.contains(controller.get())) {
                std::fprintf(stderr, "camera opened%s\n", homesAlert ? " over home's alert" : "");
                camera |= homesAlert != nullptr;
            }
        }
        if (!home || (withCamera && !camera)) return;
        timer.invalidate();
        ui::Application::shared()->exit(0);
    });
    std::string program = "pixqua", option = "--action", name = action;
    char* arguments[] = {program.data(), option.data(), name.data(), nullptr};
    const int code = DesktopApplication::run(withCamera ? 3 : 1, arguments);
    std::fflush(nullptr);
    _exit(code == 0 && home && (camera || !withCamera) ? 0 : 1);
}

}  // namespace
