// A user's run through the application, scripted on the launched shell: a RAW file opened in the
// editor and its Exposure slider moved, a collage shared and saved as a copy, a flash pair fused with
// its slider moved and saved. Every main-queue block and every scripted step (the call a tap or a
// slider makes, in a watched stretch of its own) is timed by the main thread's watchdog; the result is
// the longest main-thread stall (goal: under 50 ms), beside the longest of the work the design itself
// does on the main thread, each such named in kDesignedMainThreadWork. The longest stretches are
// printed by name on stderr.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/ui/ZOVAppDelegate.h"
#include "bench/support/BenchPhotos.h"
#include "bench/support/EditorPresenter.h"
#include "browser/ui/ZOVHomeViewController.h"
#include "compose/ui/ZOVCollageViewController.h"
#include "compose/ui/ZOVFlashMixerActivity.h"
#include "compose/ui/ZOVFlashMixerViewController.h"
#include "editmodel/core/FilterConfigurationSet.h"
#include "editor/ui/ZOVEditMasterViewController.h"
#include "tools/ui/overlays/ZOVSelectiveFilterViewController.h"
#include "platform/ui/NavigationController.h"
#include "effects/ui/ZOVFilterSplashPaintViewController.h"
#include "editmodel/core/ParameterConfiguration.h"
#include "editor/ui/ZOVEditViewController.h"
#include "editor/ui/ModePickerViewController.h"
#include "editor/core/ModePickerMode.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/MainThreadChecks.h"
#include "platform/base/RunLoop.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "tools/ui/ZOVSlider.h"

namespace fs = std::filesystem;

namespace {

// In seconds. Passing it fails nothing: it decides which stretches are always printed and is
// reported, times 1000, as goal_ms.
constexpr double kGoalSeconds = 0.05;

// What the design itself puts on the main thread (the goal leaves these out; each is reported).
// None now: the collage's shared picture is rendered on a worker.
const std::vector<std::string> kDesignedMainThreadWork = {};

// Compares whole names, so an entry must repeat the task's name exactly. With the list empty this
// is false for every name, and the designed counter stays at 0.
bool isDesigned(const std::string& name) {
    return std::find(kDesignedMainThreadWork.begin(), kDesignedMainThreadWork.end(), name) !=
           kDesignedMainThreadWork.end();
}

// The longest time of each name seen, while installed.
class Stalls {
public:
    // The observer holds a bare pointer to this object, so a Stalls has to stay where it was built
    // until the destructor takes the observer off again.
    Stalls() {
        token_ = base::mainthread::addTaskObserver([this](const base::mainthread::TaskTiming& timing) {
            // A name seen for the first time starts at 0, so its first timing is kept. Timings of
            // 12, 40 and 25 ms under one name leave 40 ms.
            double& longest = longest_[timing.name];
            longest = std::max(longest, timing.seconds);
        });
    }
    ~Stalls() { base::mainthread::removeTaskObserver(token_); }
    std::vector<std::pair<std::string, double>> byLength() const {
        // The map is ordered by name, so its pairs are copied out and sorted by time, longest
        // first. The benchmarks rely on that order when they print only the first few below the
        // goal.
        std::vector<std::pair<std::string, double>> all(longest_.begin(), longest_.end());
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        return all;
    }

private:
    int token_ = 0;
    std::map<std::string, double> longest_;  // main thread only
};

using Presenter = benchsupport::EditorPresenter;

// What brushRoad saw (main thread only).
std::vector<std::pair<std::string, double>> brushStalls;

// Files of the run, in a folder of its own beside the application's home.
struct RunFiles {
    // The process id keeps two bench processes apart, but two RunFiles alive in one process would
    // share the folder, and the first destroyed would delete the other's files.
    fs::path folder = fs::temp_directory_path() / ("pixqua-bench-user-run-" + std::to_string(::getpid()));
    RunFiles() { fs::create_directories(folder); }
    ~RunFiles() {
        // The error_code overload reports a failed removal instead of throwing, which a destructor
        // must not do.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Gives the path of the written file, or an empty string when writing failed. libraryItem
    // turns that empty string into a null item, so the roads check only once.
    std::string jpeg(const std::string& name, int width, int height, unsigned seed) const {
        const std::string path = (folder / name).string();
        return benchsupport::writePhotoLikeJpeg(path, width, height, seed) ? path : std::string();
    }
    std::string dng(const std::string& name, int width, int height) const {
        const std::string path = (folder / name).string();
        auto destination = imageio::ImageDestination::createWithURL(path, imageio::types::DNG);
        if (!destination) return {};
        destination->addImage(benchsupport::photoLikeBitmap(width, height),
                              base::Value::dictionary({{imageio::keys::Orientation, 1}}));
        return destination->finalize() ? path : std::string();
    }
};

// A library item made from a file; none when the library refuses it.
std::shared_ptr<ZOVAsset> libraryItem(const std::string& file) {
    auto library = photos::PhotoLibrary::shared();
    if (!library || file.empty()) return nullptr;
    std::string identifier;
    // The new item's identifier is known only inside the change block, from the placeholder. It is
    // carried out by reference and used for the fetch once the change has succeeded.
    auto created = library->performChangesAndWait([&](photos::Changes& changes) {
        auto& request = changes.creationRequestForAsset();
        request.addResourceWithFileURL(photos::ResourceType::Photo, file, {});
        identifier = request.placeholderForCreatedAsset().localIdentifier;
    });
    if (!created.ok()) return nullptr;
    auto item = library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject();
    return item ? ZOVAsset::assetWithPHAsset(item) : nullptr;
}

// The shell launched on a home of its own (once per process; a launched one is kept).
std::shared_ptr<ZOVAppDelegate> launchedShell() {
    // Both benchmarks come through here. A process can have only one QApplication, so the second
    // caller gets the shell the first one launched, along with its home folder.
    if (auto running = ZOVAppDelegate::shared()) return running;
    // Static, so that the captureless exit handler below can name it. It is built before the
    // handler is registered and is therefore destroyed after the handler has run.
    static const fs::path home = fs::temp_directory_path() / ("pixqua-bench-home-" + std::to_string(::getpid()));
    fs::create_directories(home);
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(home, ignored);
    });
    // The environment has to be set before QApplication is constructed, because Qt picks its
    // platform plugin then. The last argument decides who wins: 1 always replaces the home, while
    // 0 keeps a platform the caller has already chosen, so a run can still be shown on a real
    // display.
    setenv("PIXQUA_HOME", home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);
    if (!QApplication::instance()) {
        // QApplication keeps references to argc and argv for its whole life, so these are static.
        // The application object itself is never deleted and lasts until the process ends.
        static int argc = 1;
        static char name[] = "bench_app";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
        ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
    }
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    // The first screen's factory and the warm-up are registered before the delegate is made and
    // told that it is launching.
    ZOVAppDelegate::setInitialViewControllerFactory([] { return std::make_shared<ZOVHomeViewController>(); });
    ZOVAppDelegate::setScreensWarmUp(&ZOVEditViewController::prepareFirstOpen);
    auto delegate = std::make_shared<ZOVAppDelegate>();
    ZOVAppDelegate::setShared(delegate);
    delegate->applicationWillFinishLaunching({});
    delegate->applicationDidFinishLaunching({});
    delegate->window()->makeKeyAndVisible();
    // Warm-up is waited for here, before either benchmark installs its Stalls, so that its work is
    // not counted as a stall of the user's run.
    delegate->waitForWarmUp(60);
    return delegate;
}

using base::mainthread::WatchedTask;

// Runs the main loop while it waits, so main-queue blocks go on executing and being timed; a plain
// sleep would hold them up. False means the time ran out, and the roads turn that into their
// failure text.
bool pumpUntil(const std::function<bool()>& condition, double seconds = 180) {
    return base::RunLoop::runUntil(condition, seconds);
}

// The top screen to present over.
std::shared_ptr<ui::ViewController> topScreen(ui::Window& window) {
    // Follows the chain of presented screens from the root to the last one. The roads use the
    // result without a null check, so the window needs a root screen by then.
    auto top = window.rootViewController();
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

// Like the other roads, returns an empty string on success and otherwise the reason, which the
// benchmark passes to SkipWithError.
std::string rawRoad(ui::Window& window, const RunFiles& files) {
    auto presenter = std::make_shared<Presenter>();
    // The RAW file goes to the editor straight from its path, without the photo library. It is
    // written before the watched step opens, so making it adds nothing to that step's time.
    auto raw = ZOVAsset::assetWithURL(files.dng("run.dng", 4000, 3000));
    std::shared_ptr<ZOVEditMasterViewController> container;
    {
        // The stretch lasts until the closing brace. The wait for loading comes after it, so the
        // time spent waiting is not taken for a stall of this step.
        WatchedTask step("script: open the RAW file in the editor");
        container = ZOVEditMasterViewController::initWithDelegate(presenter, presenter, raw);
        topScreen(window)->presentViewController(container, false);
        window.layoutIfNeeded();
    }
    auto editor = container->editViewController();
    if (!pumpUntil([&] { return editor->loadingState() == ZOVEditViewController::kWorkingImageLoaded; }))
        return "the RAW file did not open";
    // Without this check the road could go on to time the slider on an ordinary picture and report
    // it as the RAW case.
    if (!editor->isRawMode()) return "the RAW file opened outside RAW mode";
    auto exposure = editor->config()->parameterConfigurationNamed("Tune.Exposure");
    if (!exposure) return "no Exposure parameter";
    // Sets 0.1, 0.2 and so on up to 0.8. The 0.15 s of running loop after each value lets the work
    // it queued run, and be timed under its own names, before the next value arrives.
    for (int i = 1; i <= 8; ++i) {
        {
            WatchedTask step("script: Exposure slider step");
            exposure->setValue(base::Value(0.1 * i));
        }
        base::RunLoop::runFor(0.15);
    }
    // The loop runs on after the dismissal so that the closing work is timed too and the editor
    // can go away; the next road presents over whatever screen is then on top.
    container->dismissViewController(false);
    base::RunLoop::runFor(0.3);
    return {};
}

std::string collageRoad(ui::Window& window, const RunFiles& files) {
    ZOVCollageViewController::AssetList photos;
    // Four photos with seeds 1 to 4. A failed write or a refused item leaves a null in the list,
    // which the count below catches before the screen sees it.
    for (unsigned i = 0; i < 4; ++i) photos.push_back(libraryItem(files.jpeg("collage-" + std::to_string(i) + ".jpg", 3000, 2000, i + 1)));
    if (std::count(photos.begin(), photos.end(), nullptr)) return "the collage photos were not added";
    auto screen = ZOVCollageViewController::make();
    // The second list is made with the same length as the photos, here 4.
    screen->setAssets(photos, ZOVCollageViewController::CollectionList(photos.size()));
    {
        WatchedTask step("script: open the collage");
        topScreen(window)->presentViewController(screen, false);
        window.layoutIfNeeded();
    }
    if (!pumpUntil([&] { return screen->imageLoadingComplete(); })) return "the collage photos did not load";
    {
        WatchedTask step("script: tap Share");
        screen->actionAction();
    }
    std::shared_ptr<ui::ActivityViewController> sheet;
    // The sheet appears some time after the tap, so each poll looks again at what the screen
    // presents. Anything other than an activity sheet casts to null, and the wait goes on.
    if (!pumpUntil([&] {
            sheet = std::dynamic_pointer_cast<ui::ActivityViewController>(screen->presentedViewController());
            return sheet != nullptr;
        }))
        return "no share sheet";
    bool finished = false;
    // The handler already on the sheet is kept and called from the new one, so the application's
    // own completion work still runs as part of the measured road.
    auto original = sheet->completionWithItemsHandler;
    sheet->completionWithItemsHandler = [&finished, original](const ui::ActivityType& type, bool done,
                                                              const std::optional<base::Error>& error) {
        finished = true;
        if (original) original(type, done, error);
    };
    {
        WatchedTask step("script: tap Save a Copy");
        if (!sheet->chooseActivity(ZOVSaveActivity::activityTypeString())) return "no Save a Copy";
    }
    if (!pumpUntil([&] { return finished; })) return "the collage was not saved";
    screen->dismissViewController(false);
    base::RunLoop::runFor(0.3);
    return {};
}

std::string flashRoad(ui::Window& window, const RunFiles& files) {
    auto noFlash = libraryItem(files.jpeg("no-flash.jpg", 4000, 3000, 11));
    auto flash = libraryItem(files.jpeg("flash.jpg", 4000, 3000, 12));
    if (!noFlash || !flash) return "the flash pair was not added";
    auto activity = std::make_shared<ZOVFlashMixerActivity>();
    // Two flags, so that a cancel ends the wait below at once instead of using up its 180 s, yet
    // still counts as a failure.
    bool completed = false, cancelled = false;
    activity->setNoFlashImage(noFlash);
    activity->setFlashImage(flash);
    activity->setCompletionHandler([&completed] { completed = true; });
    activity->setCancelHandler([&cancelled] { cancelled = true; });
    std::shared_ptr<ZOVFlashMixerViewController> screen;
    {
        WatchedTask step("script: open the flash fusion");
        // The activity is prepared only after both pictures and both handlers are set, and its
        // screen is asked for after that.
        activity->prepareWithActivityItems({});
        screen = activity->fusionViewController();
        topScreen(window)->presentViewController(screen, false);
        window.layoutIfNeeded();
    }
    // Both conditions are needed: the slider steps should meet a finished preprocessing, and the
    // save step an enabled button.
    if (!pumpUntil([&] { return screen->saveButton()->isEnabled() && screen->preprocessingCompleted(); }))
        return "the flash fusion did not become ready";
    // Nine steps across the slider: i = 0 gives -1, i = 4 gives 0 and i = 8 gives 1.
    for (int i = 0; i <= 8; ++i) {
        {
            WatchedTask step("script: mix slider step");
            screen->mixSlider()->setValue(float(-1 + 0.25 * i));
            // The event is sent by hand, as a drag would send it, and after the value, so that
            // whoever listens reads the new position.
            screen->mixSlider()->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
        }
        base::RunLoop::runFor(0.1);
    }
    {
        WatchedTask step("script: tap Save in the flash fusion");
        screen->saveAction();
    }
    if (!pumpUntil([&] { return completed || cancelled; }) || !completed) return "the flash fusion was not saved";
    base::RunLoop::runFor(0.3);
    return {};
}

void BM_UserRunLongestMainThreadStall(benchmark::State& state) {
    auto delegate = launchedShell();
    auto window = delegate->window();
    RunFiles files;
    for (auto _ : state) {
        // Installed after the shell is up and made anew for each iteration, so neither the launch
        // nor an earlier iteration adds to the result.
        Stalls stalls;
        // The roads run in this order on one window and must share one signature to stand in this
        // list. The first failure ends the benchmark with its text and no time is reported.
        for (auto road : {rawRoad, collageRoad, flashRoad}) {
            if (auto failure = road(*window, files); !failure.empty()) return state.SkipWithError(failure.c_str());
        }
        double longest = 0, longestDesigned = 0;
        std::fprintf(stderr, "The main-thread stretches of the run over the goal, and the longest below it:\n");
        int printed = 0;
        for (const auto& [name, seconds] : stalls.byLength()) {
            // Designed work is kept out of the result but still reported, in a counter of its own.
            if (isDesigned(name))
                longestDesigned = std::max(longestDesigned, seconds);
            else
                longest = std::max(longest, seconds);
            // The counter moves only for stretches within the goal, because the left side is
            // tested first. With 80, 60, 40, 30, 20 and 10 ms, the first two are printed for being
            // over 50 and the next three as the longest below it; 10 is left out.
            if (seconds > kGoalSeconds || printed++ < 3)
                std::fprintf(stderr, "  %8.1f ms  %s%s\n", seconds * 1000, name.c_str(),
                             isDesigned(name) ? "  (the design's own main-thread work)" : "");
        }
        // The time handed to the library is the longest stall, not how long the run took. It is in
        // seconds and counts only because the benchmark is registered with UseManualTime.
        state.SetIterationTime(longest);
        state.counters["longest_stall_ms"] = longest * 1000;
        state.counters["longest_designed_main_thread_work_ms"] = longestDesigned * 1000;
        state.counters["goal_ms"] = kGoalSeconds * 1000;
    }
}

// The Adjustments brush on a photo: the editor opened and its Exposure raised, then, watched from the tap on
// Brush to the first stroke painted into the brush's mask, the tap, the paint screen coming up, a stroke
// as the window gets it (a press, a move every 8 ms, the release) made as soon as the screen is up, and the
// stroke painted. The longest main-thread stretch of that stretch is the result (goal: under 50 ms).
std::string brushRoad(ui::Window& window, const std::string& file) {
    auto presenter = std::make_shared<Presenter>();
    std::shared_ptr<ZOVEditMasterViewController> container;
    container = ZOVEditMasterViewController::initWithDelegate(presenter, presenter, ZOVAsset::assetWithURL(file));
    topScreen(window)->presentViewController(container, false);
    window.layoutIfNeeded();
    auto editor = container->editViewController();
    if (!pumpUntil([&] { return editor->loadingState() == ZOVEditViewController::kWorkingImageLoaded; }))
        return "the photo did not open";
    auto picker = editor->modePickerViewController();
    // Two picks, as a user makes them: first the Adjustments group, then Exposure. Tune mode comes
    // up later, hence the wait before the parameter is touched.
    picker->delegate()->didPickMode(picker->infoForMode(ModePickerModes::Adjustments));
    picker->delegate()->didPickMode(picker->infoForMode(ModePickerModes::Exposure));
    if (!pumpUntil([&] { return editor->inTuneMode(); })) return "no tune mode";
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(ParameterValue(base::Value(1.0)));
    editor->tuneModeSelectiveApplyAction();
    std::shared_ptr<ZOVSelectiveFilterViewController> chooser;
    // The assignment inside the condition keeps the chooser that ended the wait, so it need not be
    // fetched again.
    if (!pumpUntil([&] { return (chooser = editor->selectiveFilterViewController()) != nullptr; }))
        return "no brush chooser";
    // Lets work left over from opening the editor and raising Exposure run out before the observer
    // is installed, so it is not charged to the brush.
    base::RunLoop::runFor(0.5);
    Stalls stalls;
    {
        WatchedTask step("script: tap Brush");
        chooser->brushButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    }
    std::shared_ptr<ZOVFilterSplashPaintViewController> paint;
    // It is not enough that the paint screen exists: its view must be in a window and its
    // navigation controller must have finished being presented before the stroke is aimed at it.
    if (!pumpUntil([&] {
            paint = editor->filterSplashPaintViewController();
            return paint && paint->contentView() && paint->contentView()->window() && paint->navigationController() &&
                   !paint->navigationController()->isBeingPresented();
        }))
        return "the paint screen did not come up";
    auto view = paint->contentView();
    // Layout is settled before the bounds are read, since all points of the stroke are computed
    // from them.
    window.layoutIfNeeded();
    const base::Rect bounds = view->bounds();
    // Maps 0 to 1 onto the middle 60 percent of the view's width, at half its height. In a view
    // 1000 wide, 0 lands at 200, 0.5 at 500 and 1 at 800. The result is converted for the window,
    // which takes the mouse calls.
    auto at = [&](double f) {
        return view->convertPointToView({bounds.width() * (0.2 + 0.6 * f), bounds.height() / 2}, nullptr);
    };
    {
        WatchedTask step("script: press");
        window.mousePressed(at(0));
    }
    // Sixty moves 8 ms apart make a stroke of about half a second. The pause comes before the
    // watched stretch, so it is not timed, and as all moves share one name only the slowest is
    // kept. The last move already reaches the point of the release.
    for (int i = 1; i <= 60; ++i) {
        base::RunLoop::runFor(0.008);
        WatchedTask step("script: move");
        window.mouseMoved(at(i / 60.0));
    }
    {
        WatchedTask step("script: release");
        window.mouseReleased(at(1));
    }
    // An undo step in the paint document is the sign that the stroke has been painted.
    if (!pumpUntil([&] { return paint->document() && paint->document()->undoManager().canUndo(); }))
        return "the stroke was not painted";
    base::RunLoop::runFor(0.1);
    // Copied before the cancel and the dismissal below, so that closing the screens stays out of
    // the result. The copy goes through a global because the return value carries only the failure
    // text.
    brushStalls = stalls.byLength();
    editor->filterSplashCancelAction();
    base::RunLoop::runFor(0.5);
    container->dismissViewController(false);
    base::RunLoop::runFor(0.3);
    return {};
}

void BM_BrushFromTapToFirstStrokeLongestMainThreadStall(benchmark::State& state) {
    auto delegate = launchedShell();
    auto window = delegate->window();
    RunFiles files;
    const bool raw = state.range(0) == 1;
    // Written once, before the timed loop. 6000 by 4000 is 24 million pixels, the 24 MP of the
    // label.
    const std::string file = raw ? files.dng("brush.dng", 6000, 4000) : files.jpeg("brush.jpg", 6000, 4000, 21);
    state.SetLabel(raw ? "24 MP RAW (DNG)" : "24 MP JPEG");
    for (auto _ : state) {
        // brushStalls is filled only when the road succeeds, so a failure has to leave here before
        // it is read.
        if (auto failure = brushRoad(*window, file); !failure.empty()) return state.SkipWithError(failure.c_str());
        double longest = 0;
        std::fprintf(stderr, "%s: the longest main-thread stretches from the tap on Brush to the first stroke painted:\n",
                     raw ? "RAW" : "JPEG");
        int printed = 0;
        for (const auto& [name, seconds] : brushStalls) {
            longest = std::max(longest, seconds);
            if (seconds > kGoalSeconds || printed++ < 3)
                std::fprintf(stderr, "  %8.1f ms  %s\n", seconds * 1000, name.c_str());
        }
        // As in the other benchmark, the stall itself is reported as the iteration's time.
        state.SetIterationTime(longest);
        state.counters["longest_stall_ms"] = longest * 1000;
        state.counters["goal_ms"] = kGoalSeconds * 1000;
    }
}

}  // namespace

// Argument 0 is the JPEG and 1 the RAW file. One iteration is fixed because each is a whole
// scripted session; otherwise the library would choose a count of its own and repeat it.
BENCHMARK(BM_BrushFromTapToFirstStrokeLongestMainThreadStall)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserRunLongestMainThreadStall)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
