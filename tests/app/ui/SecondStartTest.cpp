// A second start on a library another process holds, from a runtime folder of its own (so that it
// does not hand over to the first): it says why once, waits for the user's answer, and ends failing.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/ui/DesktopApplication.h"
#include "platform/base/Paths.h"
#include "platform/base/Timer.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kChildVariable = "PIXQUA_TEST_SECOND_START";

TEST(SecondStart, ALibraryHeldByAnotherProcessIsSaidOnceAndTheStartEndsFailing) {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "the child's own run";
    testsupport::ScopedHome home;
    auto held = photos::PhotoLibrary::open(base::Paths::libraryFolder());
    ASSERT_TRUE(held) << held.error().localizedDescription;
    const fs::path runtime = home.path() / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path output = home.path() / "second-start.txt";
    const int status = testsupport::runTestInChild("SecondStart.Child", [&] {
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv(kChildVariable, "1", 1);
        const int descriptor = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (descriptor >= 0) ::dup2(descriptor, STDERR_FILENO);
    });
    std::ifstream file(output);
    const std::string said(std::istreambuf_iterator<char>(file), {});
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << said;
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    std::size_t told = 0;
    for (std::size_t at = said.find("in use"); at != std::string::npos; at = said.find("in use", at + 1)) ++told;
    EXPECT_EQ(told, 1u) << said;
    // The first holder was left alone.
    EXPECT_FALSE((*held)->isReadOnly());
}

// The child: the application itself, whose user answers the alert once it is up.
TEST(SecondStart, Child) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "run by the test above";
    bool answered = false;
    auto answer = base::Timer::scheduled(0.05, true, [&answered](base::Timer& timer) {
        auto* window = ui::Window::keyWindow();
        auto root = window ? window->rootViewController() : nullptr;
        auto alert = root ? std::dynamic_pointer_cast<ui::AlertController>(root->presentedViewController()) : nullptr;
        if (!alert || alert->actions().empty()) return;
        answered = true;
        timer.invalidate();
        alert->performAction(alert->actions().front());
    });
    char name[] = "pixqua";
    char* arguments[] = {name, nullptr};
    const int code = DesktopApplication::run(1, arguments);
    std::fprintf(stderr, "the user answered: %s\n", answered ? "yes" : "no");
    std::fflush(nullptr);
    _exit(code);
}

}  // namespace
