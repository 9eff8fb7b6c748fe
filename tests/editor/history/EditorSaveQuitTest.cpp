// Quitting the application while the editor saves, as the user does (Ctrl+Q on the window), in a
// child process of its own that ends the way the program does. The save's library change is held
// half-way (the edit's files staged, nothing committed) until the quit has been heard. The process
// ends with status 0 once the save is stored: the photo holds the whole edit (its settings and its
// render) and the library's index and files agree.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "HistoryTestSupport.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/Window.h"
#include "support/ApplicationQuit.h"
#include "support/HeldLibraryChanges.h"
#include "support/TestSupport.h"
#include "tests/platform/photos/LibraryConsistency.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSourceVariable = "PIXQUA_TEST_EDITOR_QUIT_SOURCE";
constexpr double kQuitTestWait = 60;  // seconds of real time a step may take at most
constexpr double kSavedExposure = 0.8;

// The child: `source` added to the library and opened in the editor in the application's window, an
// exposure change and Save, its library change held until the quit is heard, then Ctrl+Q delivered
// to the window once the event loop runs. Answers the loop's exit code once the application has
// finished as the program's does.
int quitDuringASave(const std::string& source) {
    testsupport::QuittingApplication application;
    auto asset = historytest::addLibraryPhoto(source);
    if (!asset) return 10;
    auto presenter = std::make_shared<historytest::SavingPresenter>();
    presenter->assets = {asset};
    auto container = ZOVEditMasterViewController::initWithDelegate(presenter, presenter, asset);
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(container);
    window->showOnScreen("Pixqua Pro");
    window->layoutIfNeeded();
    auto editor = container->editViewController();
    if (!base::RunLoop::runUntil([&] { return editor->loadingState() == ZOVEditViewController::kWorkingImageLoaded; },
                                 kQuitTestWait))
        return 11;
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(kSavedExposure));

    testsupport::HeldLibraryChanges held;
    editor->saveAction();
    if (!base::RunLoop::runUntil([&] { return held.held() >= 1; }, kQuitTestWait)) return 12;
    // The held change goes on once every listener has heard the quit, as a save under way does.
    const int code = application.quitByKey(window->hostWidget(), [&held] { held.release(); });
    // The save has told the editor it is done.
    return editor->saveInProgress() || editor->haveUnsavedChanges() ? 13 : code;
}

TEST(EditorSaveQuitTest, QuittingDuringASaveEndsWithStatusZeroAndTheEditStored) {
    if (const char* source = std::getenv(kSourceVariable))
        // Through the statics' ends, as the program's end is.
        std::exit(quitDuringASave(source));

    testsupport::ScopedHome home;
    const fs::path source = home.path() / "source.jpg";
    editortest::writeJPEG(source, 48, 32, QColor(90, 90, 90));
    const int status = testsupport::runTestInChild("EditorSaveQuitTest.QuittingDuringASaveEndsWithStatusZeroAndTheEditStored",
                                                   [&] { setenv(kSourceVariable, source.c_str(), 1); });
    EXPECT_TRUE(WIFEXITED(status)) << "wait status " << status;
    ASSERT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << "wait status " << status;

    const std::string folder = base::Paths::libraryFolder();
    photostest::expectConsistent(folder, fs::file_size(source), 0);
    auto opened = photos::PhotoLibrary::open(folder);
    ASSERT_TRUE(opened) << opened.error().localizedDescription;
    auto items = (*opened)->fetchAssets().objects();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items.front()->hasAdjustments());
    EXPECT_NEAR(historytest::storedValue(**opened, *items.front(), "Tune.Exposure").value_or(0), kSavedExposure, 1e-6);
}

}  // namespace
