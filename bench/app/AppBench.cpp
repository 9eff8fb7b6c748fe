// Application benchmark: a cold start to the first painted home screen over a 50,000-item library
// (delegate launch, catalog, window, home rows and the camera-roll strip drawn; the GL driver loads on
// workers meanwhile), beside the bare first fetch of the same library's camera roll in the same run
// (the reference; goal: under 3 times). Counters: the ratio, whether the first frame waited for GL
// (0: painted with the CPU while the compositor was being made), the shadows cut from kept tiles and
// the ratio of the main thread's CPU times (cpu_ratio_to_bare_fetch).
// The CPU column of both is the main thread's CPU time (what the goal compares).
// BM_ColdStartInFreshProcesses runs each of the two alone in fresh processes, seven of each, and
// counts from exec: the time from the spawn to the first painted home (to the fetched list), and the
// main thread's CPU time since the process began, which takes in loading the libraries and making the
// QApplication; it reports the ratios' median and range (goal: under 3 times from exec too).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/ZOVAppDelegate.h"
#include "browser/ui/ZOVHomeViewController.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/services/CrashReporter.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ShadowMask.h"
#include "platform/ui/Window.h"

namespace fs = std::filesystem;

namespace {

constexpr int kItems = 50000;
double referenceSeconds = 0;

// The folder of the copy the fresh processes read, made with the library (see largeLibrary).
std::string freshProcessesHome;

// A library of kItems rows written straight into its index (opening and fetching need no files).
// A fresh process of the cold-start benchmark reads a copy its parent made of it as it was made
// (PIXQUA_BENCH_HOME): the benchmarks run in this process before it hold the library itself open, as
// one instance of the application does.
const std::string& largeLibrary() {
    static const std::string folder = [] {
        if (const char* parentHome = std::getenv("PIXQUA_BENCH_HOME")) {
            setenv("PIXQUA_HOME", parentHome, 1);
            return base::Paths::libraryFolder();
        }
        // The library lives in a folder of this run's own, removed when the run ends.
        struct RunFolder {
            fs::path path;
            ~RunFolder() {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
        };
        static const RunFolder run{fs::temp_directory_path() /
                                   ("pixqua-bench-app-" + std::to_string(::getpid()))};
        static const RunFolder freshRun{run.path.string() + "-fresh"};
        const fs::path& home = run.path;
        fs::remove_all(home);
        fs::create_directories(home);
        setenv("PIXQUA_HOME", home.c_str(), 1);
        std::string path = base::Paths::libraryFolder();
        { auto created = photos::PhotoLibrary::open(path); }
        sqlite3* database = nullptr;
        sqlite3_open((fs::path(path) / "Index.sqlite").c_str(), &database);
        sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(
            database,
            "INSERT INTO assets(local_id, media_type, subtypes, playback, source_type, creation_date, "
            "modification_date, added_date, favorite, hidden, selfie, represents_burst, width, "
            "height, duration, adjusted) VALUES(?, 1, 0, 1, 1, ?, ?, ?, 0, 0, 0, 0, 4032, 3024, 0, 0)",
            -1, &insert, nullptr);
        for (int i = 0; i < kItems; ++i) {
            std::string identifier = "BENCH-" + std::to_string(i) + "/L0/001";
            double date = 600000000.0 + double(i) * 60.0;
            sqlite3_bind_text(insert, 1, identifier.c_str(), -1, SQLITE_TRANSIENT);
            for (int column = 2; column <= 4; ++column) sqlite3_bind_double(insert, column, date);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(database);
        // Opened and closed once as the application does, so that the reference and the cold start
        // both find the index as a clean exit leaves it (vouched for by its last check).
        { auto reopened = photos::PhotoLibrary::open(path); }
        fs::remove_all(freshRun.path);
        fs::copy(home, freshRun.path, fs::copy_options::recursive);
        freshProcessesHome = freshRun.path.string();
        return path;
    }();
    return folder;
}

// The calling thread's CPU time (the main thread's in both benchmarks).
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}
double referenceCpuSeconds = 0;

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// In a fresh process its parent spawned (PIXQUA_BENCH_SPAWNED_AT, on the steady clock): the time since
// the spawn and the main thread's CPU time since the process began (the calling thread is the main
// thread), in seconds.
void countFromExec(benchmark::State& state) {
    const char* spawnedAt = std::getenv("PIXQUA_BENCH_SPAWNED_AT");
    if (!spawnedAt) return;
    state.counters["seconds_from_exec"] = steadySeconds() - std::atof(spawnedAt);
    state.counters["cpu_seconds_from_exec"] = threadCpuSeconds();
}

void BM_BareFirstFetchOfTheCameraRoll(benchmark::State& state) {
    const std::string& folder = largeLibrary();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        auto library = photos::PhotoLibrary::open(folder);
        if (!library) {
            state.SkipWithError("the library does not open");
            return;
        }
        auto album =
            (*library)
                ->fetchAssetCollectionsWithType(photos::AssetCollectionType::SmartAlbum,
                                                photos::AssetCollectionSubtype::SmartAlbumUserLibrary)
                .lastObject();
        auto result = (*library)->fetchAssetsInAssetCollection(*album);
        benchmark::DoNotOptimize(result.lastObject());
        referenceSeconds = seconds(start);
        referenceCpuSeconds = threadCpuSeconds() - cpuStart;
        countFromExec(state);
        state.SetIterationTime(referenceSeconds);
        state.counters["main_thread_cpu_ms"] = referenceCpuSeconds * 1000;
        if (result.count() != std::size_t(kItems)) state.SkipWithError("the fetch misses items");
    }
}

void BM_ColdStartToFirstPaintedHome(benchmark::State& state) {
    largeLibrary();
    static int argc = 1;
    static char name[] = "bench_app";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static auto* application = new QApplication(argc, argv);
    (void)application;
    ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        // With PIXQUA_BENCH_STEPS, each step's time and, on the main thread, the main thread's CPU time.
        const bool steps = std::getenv("PIXQUA_BENCH_STEPS") != nullptr;
        const auto mainThread = std::this_thread::get_id();
        auto printStep = [start, cpuStart, mainThread](std::string_view step) {
            if (std::this_thread::get_id() == mainThread)
                std::fprintf(stderr, "%8.1f ms (main thread CPU %5.1f ms) %.*s\n", seconds(start) * 1000,
                             (threadCpuSeconds() - cpuStart) * 1000, int(step.size()), step.data());
            else
                std::fprintf(stderr, "%8.1f ms %.*s\n", seconds(start) * 1000, int(step.size()), step.data());
        };
        if (steps) ZOVAppDelegate::setStepObserver(printStep);
        ZOVAppDelegate::setScreensWarmUp(&ZOVEditViewController::prepareFirstOpen);  // as the program does
        ZOVAppDelegate::setInitialViewControllerFactory(
            [] { return std::make_shared<ZOVHomeViewController>(); });
        auto delegate = std::make_shared<ZOVAppDelegate>();
        ZOVAppDelegate::setShared(delegate);
        delegate->applicationWillFinishLaunching({});
        delegate->applicationDidFinishLaunching({});
        auto window = delegate->window();
        window->makeKeyAndVisible();
        auto home = std::static_pointer_cast<ZOVHomeViewController>(delegate->homeViewController());
        bool started = base::RunLoop::runUntil([&] { return home->didInitializeContentView(); }, 30);
        if (steps) printStep("content started");
        window->layoutIfNeeded();
        if (steps) printStep("laid out");
        const bool paintedWithGL = !ui::Compositor::isBeingPrepared() && ui::Compositor::forFrame();
        ui::Image picture = window->render();
        double elapsed = seconds(start);
        const double cpu = threadCpuSeconds() - cpuStart;
        countFromExec(state);
        state.counters["first_frame_with_gl"] = paintedWithGL ? 1 : 0;
        state.counters["shadow_tile_hits"] = double(ui::shadowMaskCacheStatistics().hits);
        state.SetIterationTime(elapsed);
        auto cell = home->cameraRollCell();
        if (!started || picture.isNull() || !cell || cell->dataManager()->assetCount() != std::size_t(kItems))
            state.SkipWithError("the home screen did not show the library");
        if (referenceSeconds > 0) state.counters["ratio_to_bare_fetch"] = elapsed / referenceSeconds;
        // What the goal compares: the main thread's CPU time beside the bare fetch's.
        if (referenceCpuSeconds > 0) state.counters["cpu_ratio_to_bare_fetch"] = cpu / referenceCpuSeconds;
        state.counters["main_thread_cpu_ms"] = cpu * 1000;
        delegate->waitForWarmUp(60);
        services::CrashReporter::shared().stop();
    }
}

// What this binary prints when it runs one single-sample benchmark in a process of its own, spawned
// now, on the library this process made.
std::optional<std::string> freshProcessOutput(const std::string& benchmarkName) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    std::string name = "bench_app", filter = "--benchmark_filter=^" + benchmarkName + "/";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable = *entry;
        if (!variable.starts_with("PIXQUA_BENCH_HOME=") && !variable.starts_with("PIXQUA_BENCH_SPAWNED_AT="))
            environment.emplace_back(variable);
    }
    environment.push_back("PIXQUA_BENCH_HOME=" + freshProcessesHome);
    const std::size_t spawnedAt = environment.size();
    environment.emplace_back();
    std::vector<char*> environmentPointers;
    for (auto& variable : environment) environmentPointers.push_back(variable.data());
    environmentPointers.push_back(nullptr);
    char* arguments[] = {name.data(), filter.data(), nullptr};
    pid_t child = -1;
    environment[spawnedAt] = "PIXQUA_BENCH_SPAWNED_AT=" + std::to_string(steadySeconds());
    environmentPointers[spawnedAt] = environment[spawnedAt].data();
    const int spawned =
        posix_spawn(&child, "/proc/self/exe", &actions, nullptr, arguments, environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t read; spawned == 0 && (read = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) break;
        output.append(buffer, std::size_t(read));
    }
    ::close(pipeEnds[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

// A counter of a benchmark's console line ("name=value", the value with the console's unit prefix:
// "812.3m", "1.2k"), or -1.
double counterIn(const std::string& output, const std::string& name) {
    const std::size_t at = output.find(" " + name + "=");
    if (at == std::string::npos) return -1;
    const char* text = output.c_str() + at + name.size() + 2;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text) return -1;
    switch (*end) {
        case 'k': return value * 1e3;
        case 'M': return value * 1e6;
        case 'm': return value * 1e-3;
        case 'u': return value * 1e-6;
        default: return value;
    }
}

// A cold start happens once per process, and one is a single sample of a figure that varies from
// run to run as much as what is left to cut: the two benchmarks above run each alone in fresh
// processes of this binary, and the ratios of their times from exec are reported by their median and
// their range.
void BM_ColdStartInFreshProcesses(benchmark::State& state) {
    constexpr int kProcesses = 7;
    largeLibrary();
    for (auto _ : state) {
        std::vector<double> cpuRatios, wallRatios, coldSeconds, bareSeconds;
        for (int i = 0; i < kProcesses; ++i) {
            const auto bare = freshProcessOutput("BM_BareFirstFetchOfTheCameraRoll");
            const auto cold = freshProcessOutput("BM_ColdStartToFirstPaintedHome");
            if (!bare || !cold) return state.SkipWithError("a fresh process failed");
            const double bareWall = counterIn(*bare, "seconds_from_exec"),
                         bareCpu = counterIn(*bare, "cpu_seconds_from_exec"),
                         coldWall = counterIn(*cold, "seconds_from_exec"),
                         coldCpu = counterIn(*cold, "cpu_seconds_from_exec");
            if (bareWall <= 0 || bareCpu <= 0 || coldWall <= 0 || coldCpu <= 0)
                return state.SkipWithError("a fresh process reported no time from exec");
            cpuRatios.push_back(coldCpu / bareCpu);
            wallRatios.push_back(coldWall / bareWall);
            coldSeconds.push_back(coldWall);
            bareSeconds.push_back(bareWall);
        }
        auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        state.SetIterationTime(median(coldSeconds));
        state.counters["processes"] = kProcesses;
        state.counters["bare_fetch_ms_from_exec_median"] = median(bareSeconds) * 1000;
        state.counters["ratio_from_exec_median"] = median(wallRatios);
        state.counters["ratio_from_exec_min"] = *std::min_element(wallRatios.begin(), wallRatios.end());
        state.counters["ratio_from_exec_max"] = *std::max_element(wallRatios.begin(), wallRatios.end());
        state.counters["cpu_ratio_from_exec_median"] = median(cpuRatios);
    }
}

}  // namespace

BENCHMARK(BM_BareFirstFetchOfTheCameraRoll)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStartToFirstPaintedHome)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdStartInFreshProcesses)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
