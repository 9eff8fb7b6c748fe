// A process killed at any step of the library's work while the editor saves leaves a consistent library:
// saved in place, the photo is either as it was or holds the whole edit (settings and render agree); saved
// as a new item, the original is untouched and the new item, when there is one, is whole.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "editmodel/core/ParameterConfiguration.h"
#include "library/core/AdjustmentDataCodec.h"
#include "platform/imageio/ImageSource.h"
#include "platform/photos/PhotoLibrary.h"
#include "tests/platform/photos/LibraryConsistency.h"
#include "HistoryTestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kChildVariable = "PIXQUA_EDITOR_SAVE_CRASH_CHILD";
constexpr const char* kKillAtVariable = "PIXQUA_EDITOR_SAVE_CRASH_AT";
constexpr const char* kRoadVariable = "PIXQUA_EDITOR_SAVE_CRASH_ROAD";
constexpr double kExposure = 0.8;

// The child's work: a library photo opened in the editor, an exposure change and Save. Only the library's
// steps after the set-up count towards the kill point. Exits with 10 + the number of steps.
[[noreturn]] void work(const fs::path& home, bool asNew) {
    static bool counting = false;
    static int steps = 0;
    static int target = std::atoi(std::getenv(kKillAtVariable) ? std::getenv(kKillAtVariable) : "0");
    photos::PhotoLibrary::setFaultHook([](const char*) {
        if (counting && ++steps == target) raise(SIGKILL);
    });
    editortest::ensureApplication();
    ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
    auto library = photos::PhotoLibrary::shared();
    if (!library) _exit(3);
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    const std::string source = (home / "source.jpg").string();
    std::string identifier;
    if (!library
             ->performChangesAndWait([&](photos::Changes& changes) {
                 identifier =
                     changes.creationRequestForAssetFromImageAtFileURL(source).placeholderForCreatedAsset().localIdentifier;
             })
             .ok())
        _exit(4);
    auto asset = ZOVAsset::assetWithPHAsset(library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject());
    auto presenter = std::make_shared<historytest::SavingPresenter>();
    presenter->asNew = asNew;
    presenter->assets = {asset};
    auto container = ZOVEditMasterViewController::initWithDelegate(presenter, presenter, asset);
    auto window = std::make_shared<ui::Window>();
    window->setRootViewController(container);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    auto editor = container->editViewController();
    if (!base::RunLoop::runUntil([&] { return editor->loadingState() == ZOVEditViewController::kWorkingImageLoaded; },
                                 60))
        _exit(5);
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(kExposure));

    counting = true;
    editor->saveAction();
    base::RunLoop::runUntil([&] { return editor->saveInProgress(); }, 5);
    if (!base::RunLoop::runUntil([&] { return !editor->saveInProgress(); }, 60)) _exit(6);
    if (editor->haveUnsavedChanges()) _exit(7);
    _exit(steps < 200 ? 10 + steps : 210);
}

// The child is this test binary run again (fork, then exec: a fresh process); it does its work once the
// test program has started, before any test runs.
class ChildEntry : public ::testing::Environment {
public:
    void SetUp() override {
        if (const char* home = std::getenv(kChildVariable))
            work(home, std::string(std::getenv(kRoadVariable) ? std::getenv(kRoadVariable) : "") == "new");
    }
};
[[maybe_unused]] ::testing::Environment* const childEntry = ::testing::AddGlobalTestEnvironment(new ChildEntry);

// Runs the work in `home` (holding source.jpg); returns the child's wait status.
int runChild(const fs::path& home, bool asNew, int killAt) {
    pid_t child = fork();
    if (child == 0) {
        setenv("PIXQUA_HOME", home.c_str(), 1);
        setenv(kChildVariable, home.c_str(), 1);
        setenv(kRoadVariable, asNew ? "new" : "in-place", 1);
        setenv(kKillAtVariable, std::to_string(killAt).c_str(), 1);
        execl("/proc/self/exe", "test_editor_history", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// Mean brightness (0..255) of a library file.
double meanOf(const std::string& file) {
    auto source = imageio::ImageSource::createWithURL(file);
    if (!source) return -1;
    auto bitmap = (*source)->imageAtIndex(0);
    if (!bitmap || bitmap->width == 0) return -1;
    double sum = 0;
    for (int y = 0; y < bitmap->height; ++y)
        for (int x = 0; x < bitmap->width; ++x) {
            const std::uint8_t* p = bitmap->pixel(x, y);
            sum += (p[0] + p[1] + p[2]) / 3.0;
        }
    return sum / (double(bitmap->width) * bitmap->height);
}

void expectWholeOrUntouched(const fs::path& home, bool asNew, std::uintmax_t sourceSize, double sourceMean,
                            int killAt) {
    SCOPED_TRACE(std::string(asNew ? "as a new item" : "in place") + ", killed at step " + std::to_string(killAt));
    const std::string folder = (home / "Library").string();
    photostest::expectConsistent(folder, asNew ? 0 : sourceSize, killAt);
    auto opened = photos::PhotoLibrary::open(folder);
    ASSERT_TRUE(opened);
    auto library = *opened;
    auto items = library->fetchAssets().objects();
    ASSERT_GE(items.size(), 1u);
    ASSERT_LE(items.size(), asNew ? 2u : 1u);
    // The original is the item whose original file is the source photo.
    std::size_t originalIndex = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto file = library->fileForVersion(*items[i], photos::ImageRequestVersion::Original);
        if (file && fs::file_size(*file) == sourceSize) originalIndex = i;
    }
    const auto& original = items[originalIndex];
    auto shown = library->fileForVersion(*original, photos::ImageRequestVersion::Current);
    ASSERT_TRUE(shown);
    if (!asNew && original->hasAdjustments()) {
        // The whole edit: its settings and a brighter render.
        EXPECT_NEAR(historytest::storedValue(*library, *original, "Tune.Exposure").value_or(0), kExposure, 1e-6);
        EXPECT_GT(meanOf(*shown), sourceMean + 10);
    } else {
        EXPECT_FALSE(original->hasAdjustments());
        EXPECT_NEAR(meanOf(*shown), sourceMean, 3);
    }
    if (items.size() == 2) {
        auto added = library->fileForVersion(*items[1 - originalIndex], photos::ImageRequestVersion::Current);
        ASSERT_TRUE(added);
        EXPECT_GT(meanOf(*added), sourceMean + 10);
    }
}

// Each road (saved in place, saved as a new item) is a test of its own, so that ctest runs them side by side.
class EditorSaveCrashTest : public ::testing::TestWithParam<bool> {};

TEST_P(EditorSaveCrashTest, AKillAtAnyStepOfASaveLeavesTheLibraryWholeOrAsItWas) {
    testsupport::TempDir root;
    const bool asNew = GetParam();
    auto prepare = [&](const std::string& name) {
        auto home = root.path() / ((asNew ? "new-" : "in-place-") + name);
        fs::create_directories(home);
        editortest::writeJPEG(home / "source.jpg", 48, 32, QColor(90, 90, 90));
        return home;
    };
    auto whole = prepare("whole");
    const auto sourceSize = fs::file_size(whole / "source.jpg");
    int status = runChild(whole, asNew, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const int steps = WEXITSTATUS(status) - 10;
    ASSERT_GT(steps, 1) << "exit " << WEXITSTATUS(status);
    const double sourceMean = meanOf((whole / "source.jpg").string());
    expectWholeOrUntouched(whole, asNew, sourceSize, sourceMean, 0);
    for (int killAt = 1; killAt <= steps; ++killAt) {
        auto home = prepare("kill-" + std::to_string(killAt));
        status = runChild(home, asNew, killAt);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "step " << killAt << " status " << status;
        expectWholeOrUntouched(home, asNew, sourceSize, sourceMean, killAt);
    }
}

std::string saveRoadName(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "AsNew" : "InPlace";
}

INSTANTIATE_TEST_SUITE_P(Roads, EditorSaveCrashTest, ::testing::Bool(), saveRoadName);

}  // namespace
