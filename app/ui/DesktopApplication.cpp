#include "app/ui/DesktopApplication.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <utility>

#include "app/core/OutsideRequests.h"
#include "app/ui/ImportHandover.h"
#include "app/ui/LibraryNotices.h"
#include "app/ui/ZOVAppDelegate.h"
#include "platform/base/ExitWork.h"
#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "platform/gl/RenderWork.h"
#include "platform/imageio/RawFilter.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/services/ApplicationLifecycle.h"
#include "platform/services/QuitSignals.h"
#include "platform/services/SingleInstance.h"
#include "platform/ui/AccessibilityBusGuard.h"
#include "platform/ui/Application.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowSystem.h"

#ifndef PIXQUA_VERSION
#define PIXQUA_VERSION "1.0.0"
#endif

namespace DesktopApplication {

namespace {
// The desktop's actions are the shortcut items of this type prefix.
constexpr const char* kShortcutTypePrefix = "com.vund.pixqua.";
// How long an ending application waits for the work it lets finish (a movie being stored).
constexpr double kExitWorkSeconds = 30;
// How long the first show waits, at most (after the launch), for the session's buses to answer before
// the window is shown without accessibility (they answer within milliseconds where they work).
constexpr double kAccessibilityBusSeconds = 0.5;
constexpr double kSessionBusSeconds = 1.0;
// The application is finishing (its event loop has ended): a quit signal then asks for nothing more.
bool finishing = false;
}  // namespace

Options parseArguments(const std::vector<std::string>& arguments) {
    Options options;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--version") {
            options.showVersion = true;
        } else if (argument == "--help") {
            options.showHelp = true;
        } else if (argument == "--recover-library") {
            options.recoverLibrary = true;
        } else if (argument == "--import") {
            if (index + 1 >= arguments.size()) {
                options.error = "--import needs a folder";
                return options;
            }
            options.importFolders.push_back(arguments[++index]);
        } else if (argument.starts_with("--import=")) {
            options.importFolders.push_back(argument.substr(9));
        } else if (argument == "--action" || argument.starts_with("--action=")) {
            std::string name;
            if (argument == "--action") {
                if (index + 1 >= arguments.size()) {
                    options.error = "--action needs a name";
                    return options;
                }
                name = arguments[++index];
            } else {
                name = argument.substr(9);
            }
            const auto& known = OutsideRequests::shortcutNames();
            if (std::find(known.begin(), known.end(), name) == known.end()) {
                options.error = "Unknown action " + name;
                return options;
            }
            options.actions.push_back(name);
        } else if (argument.starts_with("--")) {
            options.error = "Unknown option " + argument;
            return options;
        } else {
            options.files.push_back(argument);
        }
    }
    return options;
}

services::SingleInstance::Answer routeOutsideRequests(const Options& options) {
    auto delegate = ZOVAppDelegate::shared();
    std::vector<std::string> refused;
    for (const auto& file : options.files) {
        // A path is the file itself (relative to this start's folder); only URLs handed over here may
        // name a file.
        std::error_code noPath;
        const std::string url =
            OutsideRequests::isURL(file)
                ? file
                : OutsideRequests::fileURLForPath(std::filesystem::absolute(file, noPath).string());
        // Only a regular file is opened: a FIFO or a device would hold the main thread until something
        // wrote to it. The check looks at the file without opening it.
        if (auto route = OutsideRequests::routeForURL(url); route.action == OutsideRequests::URLAction::EditFile)
            if (auto regular = base::File::regularFileSize(route.filePath); !regular) {
                refused.push_back(file + " (" + regular.error().localizedDescription + ")");
                continue;
            }
        if (delegate && delegate->openURL(url)) continue;
        // Say why: an address of no kind we take (a file name with a colon, where no such file is), or
        // an item the library does not have.
        using OutsideRequests::URLAction;
        const URLAction action = OutsideRequests::routeForURL(url).action;
        if (!delegate)
            refused.push_back(file);
        else if (action == URLAction::None)
            refused.push_back(file +
                              " (no file of that name here, and not an address Pixqua Pro takes; for a "
                              "file whose name holds a colon, write ./" +
                              file + ")");
        else if (action == URLAction::ViewAsset || action == URLAction::EditAsset)
            refused.push_back(file + " (the library has no item with that assetId" +
                              (action == URLAction::EditAsset ? ", or none the editor opens)" : ")"));
        else
            refused.push_back(file);
    }
    for (const auto& action : options.actions) {
        if (!delegate) {
            refused.push_back("--action " + action);
            continue;
        }
        delegate->performActionForShortcutItem(
            std::string(kShortcutTypePrefix) + action, [action](bool done) {
                if (!done) base::log("Outside request: the action " + action + " was not carried out");
            });
    }
    if (refused.empty()) return {true, {}};
    std::string message = "cannot open";
    for (const auto& item : refused) message += " " + item;
    return {false, message};
}

void handleHandedArguments(const std::vector<std::string>& arguments, services::SingleInstance::Reply reply,
                           const std::shared_ptr<ImportHandover::Importer>& importer) {
    Options more = parseArguments(arguments);
    if (!more.error.empty()) {
        reply({false, more.error});
        return;
    }
    services::SingleInstance::Answer routed = routeOutsideRequests(more);
    if (!more.importFolders.empty() && importer) {
        if (!routed.accepted) std::fprintf(stderr, "pixqua: %s\n", routed.message.c_str());
        importer->importFolders(more.importFolders, std::move(reply));
        return;
    }
    reply(routed);
}

namespace {

// Folders given with --import, at this start or handed over by a later one, are copied on a worker with
// their progress over the window.
std::shared_ptr<ImportHandover::Importer> makeHandoverImporter() {
    return std::make_shared<ImportHandover::Importer>(
        [] { return photos::PhotoLibrary::openShared(); },
        []() -> std::shared_ptr<ui::View> {
            auto delegate = ZOVAppDelegate::shared();
            auto window = delegate ? delegate->window() : nullptr;
            auto root = window ? window->rootViewController() : nullptr;
            return root ? root->view() : nullptr;
        });
}

// Everything under our folders is the user's alone; installs made while files were created open to
// others are closed at start, off the main thread. The photo library is left as it is: it changes
// only the files it writes, and a library its owner made read-only is read as it stands.
void restrictFoldersToUser() {
    base::Queue::global(base::Queue::Priority::Background).async([] {
        // A folder this user cannot look into is left as it is (the library's alert says why).
        std::error_code unreadable;
        for (const auto& folder : {base::Paths::dataHome(), base::Paths::configFolder()})
            if (std::filesystem::exists(folder, unreadable) &&
                !base::Paths::restrictToUser(folder, {base::Paths::libraryFolder()}))
                base::log("Paths: some files under " + folder + " could not be made private");
    });
}

// One line of the command line's answer, fit to print whatever a damaged file put in it.
void say(const std::string& text) {
    std::fprintf(stderr, "pixqua: %s\n", base::printable(text).c_str());
}

// What opening the library does once it can be written (the names files its items lack, the capture
// facts) is done before the command ends, as a start does it.
void finishOpeningWork(photos::PhotoLibrary& library) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    library.notifyWhenCaptureFactsFilled([done] { done->set_value(); });
    finished.wait();
}

// Rebuilds the index of a library that needs it; 0 when the library is sound afterwards.
int recoverLibrary() {
    std::string folder = base::Paths::libraryFolder();
    auto opened = photos::PhotoLibrary::open(folder);
    if (!opened) {
        say("the photo library at " + folder + " cannot be opened: " + opened.error().localizedDescription);
        return 1;
    }
    auto library = *opened;
    if (!library->needsRecovery()) {
        if (auto reason = library->readOnlyReason()) {
            say(reason->localizedDescription);
            return 1;
        }
        say("the photo library at " + folder + " is sound; nothing to recover");
        finishOpeningWork(*library);
        return 0;
    }
    say(library->readOnlyReason()->localizedDescription);
    say("rebuilding the index from the files in " + folder);
    auto recovered = library->recoverIndex();
    if (!recovered) {
        say(recovered.error().localizedDescription);
        return 1;
    }
    for (auto& paragraph : LibraryNotices::recoveryReport(*recovered)) say(paragraph);
    finishOpeningWork(*library);
    return 0;
}

// Turns the window's and the application's states into lifecycle notifications.
class LifecycleBridge : public QObject {
public:
    LifecycleBridge(services::ApplicationLifecycle& lifecycle, QWidget* window)
        : lifecycle_(lifecycle), window_(window) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState) { update(); });
        connect(qGuiApp, &QGuiApplication::aboutToQuit, this, [this] { lifecycle_.quit(); });
        if (window_ && window_->windowHandle()) {
            connect(window_->windowHandle(), &QWindow::windowStateChanged, this,
                    [this](Qt::WindowState) { update(); });
            connect(window_->windowHandle(), &QWindow::visibilityChanged, this,
                    [this](QWindow::Visibility) { update(); });
        }
    }
    void update() {
        using State = services::ApplicationLifecycle::DesktopState;
        // A window hidden after it was shown is away as a minimised one is; another window taking
        // the focus only makes the application inactive.
        const bool hidden = window_ && window_->windowHandle() &&
                            window_->windowHandle()->visibility() == QWindow::Hidden &&
                            lifecycle_.state() != State::Launching;
        if (window_ && ((window_->windowState() & Qt::WindowMinimized) || hidden)) {
            lifecycle_.windowStateChanged(State::Minimised);
            return;
        }
        lifecycle_.windowStateChanged(qGuiApp->applicationState() == Qt::ApplicationActive ? State::Active
                                                                                           : State::Inactive);
    }

private:
    services::ApplicationLifecycle& lifecycle_;
    QWidget* window_;
};

}  // namespace

std::unique_ptr<QObject> followWindowStates(services::ApplicationLifecycle& lifecycle, QWidget* window) {
    auto bridge = std::make_unique<LifecycleBridge>(lifecycle, window);
    bridge->update();
    return bridge;
}

void installQuitCommand(ui::Application& application) {
    ui::setApplicationKeyCommands(
        {{"q", ui::KeyModifier::Command, base::localized("Quit"), [&application] { application.quit(); }}});
    // The desktop's quit (logout, the terminal's Ctrl+C) is the user's Quit. Once the application is
    // finishing, the loops it runs to let its work finish are not ended by it.
    finishing = false;
    services::QuitSignals::install([&application](int) {
        if (!finishing) application.quit();
    });
}

namespace {

// The application's end once its event loop is over: `runUntilEmpty` runs the main queue until the
// group is empty or the time is up, and answers whether it emptied.
void finish(services::ApplicationLifecycle& lifecycle,
            const std::function<bool(base::Group&, double)>& runUntilEmpty) {
    finishing = true;
    services::QuitSignals::noteEnding();
    // A RAW develop only a screen would show is stopped, not waited for; one a save reads goes on.
    imageio::RawFilter::stopDevelops(true);
    // The library's passes after opening stop between two items and go on at the next start.
    if (auto library = photos::PhotoLibrary::sharedIfOpen()) library->stopBackgroundPasses();
    // The screens hear of the quit (once, whichever way the event loop ended): the camera stops its
    // recording and its session there.
    lifecycle.quit();
    // Two rounds: work a render's end starts (an edit written once its picture is drawn, an item
    // stored once it is written) holds a token of its own, after the first wait for tokens.
    for (int round = 0; round < 2; ++round) {
        // A movie being finished and stored needs the main queue: the loop runs on until it is in
        // the library.
        if (!runUntilEmpty(base::exitWork(), kExitWorkSeconds))
            base::log("Exit: work still under way after " + std::to_string(int(kExitWorkSeconds)) + " s");
        // Background renders (the camera's last frame and its session's stop among them) finish
        // before the GL driver goes with the process. The loop runs meanwhile: a stream's stop waits
        // for the deliveries under way, which may be queued on the main queue.
        if (!runUntilEmpty(gl::renderWork(), 10))
            base::log("Exit: background renders still running after 10 s");
    }
    // Work under way on the global and the serial queues (a thumbnail being decoded, the library's
    // background pass reading files) ends before the statics and the codecs' data it uses go with
    // the process; the main queue runs meanwhile.
    if (!base::RunLoop::runUntil(base::Queue::backgroundWorkIdle, 10))
        base::log("Exit: work on the global or serial queues still running after 10 s");
    imageio::RawFilter::stopDevelops(false);
    // The crash reporter stays on to the end: a fault while the process ends is a crash too.
}

}  // namespace

void finishBeforeExit(ui::Application& application, services::ApplicationLifecycle& lifecycle) {
    finish(lifecycle, [&application](base::Group& group, double seconds) {
        return application.runUntilEmpty(group, seconds);
    });
}

std::unique_ptr<ui::windowsystem::DisplayLossWatch> finishWhenDisplayIsLost(
    services::ApplicationLifecycle& lifecycle) {
    return ui::windowsystem::watchForDisplayLoss([&lifecycle] {
        base::log("Exit: the connection to the display broke; the application ends as it quits");
        // The toolkit's loop cannot run without its display: the main queue runs on its own.
        finish(lifecycle, [](base::Group& group, double seconds) {
            auto emptied = std::make_shared<std::atomic<bool>>(false);
            group.notify(base::Queue::main(), [emptied] { emptied->store(true); });
            return base::RunLoop::runUntil([&] { return emptied->load(); }, seconds);
        });
    });
}

int run(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Every path made absolute here, once, in this start's working folder: this start's own requests
    // and those it hands over name the same files.
    std::error_code noWorkingFolder;
    const auto workingFolder = std::filesystem::current_path(noWorkingFolder).string();
    auto handover = ImportHandover::absoluteArguments(arguments, workingFolder);
    Options options = parseArguments(handover);
    if (!options.error.empty()) {
        std::fprintf(stderr, "pixqua: %s (see --help)\n", options.error.c_str());
        return 2;
    }
    if (options.showVersion) {
        std::printf("Pixqua Pro %s\n", PIXQUA_VERSION);
        return 0;
    }
    if (options.showHelp) {
        std::printf(
            "Usage: pixqua [--version] [--help] [--import DIR] [--recover-library] [--action NAME] "
            "[FILE|URL...]\n"
            "Pixqua Pro: camera, photo library, non-destructive editor, effects, frames,\n"
            "collage and fusion for Linux.\n"
            "  --import DIR   copy the photos and videos of DIR into the library (the originals stay)\n"
            "  --recover-library  rebuild a damaged or missing library index from the library's files\n"
            "                 (no file is moved or removed; the old index is kept beside the new one)\n"
            "  FILE           open an image file in the editor\n"
            "  URL            pixquapro://open?assetId=ID, pixquapro://edit?assetId=ID or "
            "pixquapro://camera\n"
            "                 (an assetId names a library item; only file URLs name files)\n"
            "  --action NAME  CapturePhoto, CapturePhotoSelfie, CaptureVideo or EditLatestPhoto\n"
            "The library lives in $PIXQUA_HOME, else $XDG_DATA_HOME/Pixqua.\n");
        return 0;
    }

    if (options.recoverLibrary) return recoverLibrary();

    // The buses the toolkit's accessibility bridge connects to while the window is first shown are
    // asked now, off the main thread, so that one that hangs does not hold the window.
    ui::AccessibilityBusGuard accessibility;

    // One instance per user: a second start hands its arguments over and ends.
    services::SingleInstance instance;
    ui::Application* applicationPointer = nullptr;
    auto importer = makeHandoverImporter();
    auto role =
        instance.start(handover, [&applicationPointer, importer](std::vector<std::string> handed,
                                                                 services::SingleInstance::Reply reply) {
            handleHandedArguments(handed, std::move(reply), importer);
            if (auto delegate = ZOVAppDelegate::shared(); delegate && delegate->window())
                if (QWidget* widget = delegate->window()->hostWidget()) {
                    widget->showNormal();
                    widget->raise();
                    widget->activateWindow();
                }
            (void)applicationPointer;
        });
    if (role && *role == services::SingleInstance::Role::HandedOver) {
        const auto& answer = instance.answer();
        std::fprintf(
            stderr, "pixqua: %s\n",
            !answer.message.empty() ? answer.message.c_str() : "handed over to the running instance");
        return answer.accepted ? 0 : 1;
    }
    if (!role && role.error().code == services::SingleInstance::kErrorTooLong) {
        std::fprintf(stderr, "pixqua: %s\n", role.error().localizedDescription.c_str());
        return 2;
    }
    if (!role && role.error().code == services::SingleInstance::kErrorNoAnswer) {
        // An instance runs (it took the connection): a second one would fight it for the library.
        std::fprintf(stderr, "pixqua: %s Try again when it responds.\n",
                     role.error().localizedDescription.c_str());
        return 1;
    }
    if (!role) base::log("Single instance: " + role.error().localizedDescription + "; running on our own");

    // The toolkit's input method (over the desktop portal) and desktop theme call the session bus as the
    // application is made: one that does not answer would hold the start there.
    accessibility.guardSessionBus(kSessionBusSeconds);
    ui::Application application(argc, argv);
    accessibility.toolkitMade();
    applicationPointer = &application;
    installQuitCommand(application);
    base::Paths::createFolder(base::Paths::dataHome());
    base::setLogFile(base::Paths::dataHome() + "/Pixqua.log");
    restrictFoldersToUser();
    ui::Screen::main().configureFromUserDefaults();
    // The window opens whole on the desktop: its height leaves room for the title bar.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        ui::fitScreenWithin(ui::Screen::main(), {double(available.width()), double(available.height() - 40)});
    }

    auto delegate = std::make_shared<ZOVAppDelegate>();
    ZOVAppDelegate::setShared(delegate);
    services::ApplicationLifecycle lifecycle(delegate);
    // The display may go while the start talks to it (the window made and shown): its loss is heard
    // from the first call on, before any worker of the launch runs, so that the end is ours (the work
    // finished, the threads ended) and not the X library's, which ends the process in the call.
    auto displayLoss = finishWhenDisplayIsLost(lifecycle);
    delegate->applicationWillFinishLaunching({});
    delegate->applicationDidFinishLaunching({});
    // The launch gave the buses time to answer; the first show makes the toolkit's bridge.
    accessibility.guardToolkit(kAccessibilityBusSeconds);
    delegate->window()->showOnScreen("Pixqua Pro");
    accessibility.restoreEnvironment();
    LibraryNotices::presentLibraryStateIfNeeded(delegate->window()->rootViewController());
    if (const std::string lost = ZOVAppDelegate::lostCameraWorkNotice(); !lost.empty())
        LibraryNotices::present(delegate->window()->rootViewController(), base::localized("Camera"), lost);
    if (!options.importFolders.empty()) {
        // This start's own folders: copied once the window is up, never before it on the main thread.
        importer->importFolders(options.importFolders, [](services::SingleInstance::Answer answer) {
            if (answer.accepted) return;
            std::fprintf(stderr, "pixqua: %s\n", answer.message.c_str());
            base::Queue::main().async([message = answer.message] {
                if (auto shown = ZOVAppDelegate::shared(); shown && shown->window())
                    LibraryNotices::presentImportRefusal(shown->window()->rootViewController(), message);
            });
        });
    }
    // Files, URLs and actions of this start, once the window is up.
    if (!options.files.empty() || !options.actions.empty()) {
        base::Queue::main().async([options] {
            auto routed = routeOutsideRequests(options);
            if (!routed.accepted) std::fprintf(stderr, "pixqua: %s\n", routed.message.c_str());
        });
    }
    auto bridge = followWindowStates(lifecycle, delegate->window()->hostWidget());
    int code = application.run();
    finishBeforeExit(application, lifecycle);
    // The window's widgets go before the Qt application does (a refused start ends here too).
    ZOVAppDelegate::setShared(nullptr);
    delegate.reset();
    return code;
}

}  // namespace DesktopApplication
