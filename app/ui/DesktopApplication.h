// DesktopApplication: the program's run: one instance per user (a second start hands its arguments
// to the first), the Qt application and the main queue, the first-run import of `--import DIR`, the
// application delegate's launch, the window with the root frame, and the desktop window's states
// told as the application's lifecycle until the window closes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/services/SingleInstance.h"
#include "platform/ui/WindowSystem.h"

class QObject;
class QWidget;

namespace ImportHandover {
class Importer;
}
namespace services {
class ApplicationLifecycle;
}
namespace ui {
class Application;
}

namespace DesktopApplication {

struct Options {
    bool showVersion = false;
    bool showHelp = false;
    bool recoverLibrary = false;  // rebuild the library's index from its files, then end
    std::vector<std::string> importFolders;
    std::vector<std::string> files;    // other arguments: files and URLs handed to the application
    std::vector<std::string> actions;  // --action NAME: the desktop's shortcut actions ("CapturePhoto", ...)
    std::string error;                 // a malformed command line
};

Options parseArguments(const std::vector<std::string>& arguments);

// Main queue, once the application delegate has launched: the files, URLs and actions of a command
// line become outside requests. The answer lists what could not be opened.
services::SingleInstance::Answer routeOutsideRequests(const Options& options);

// Main queue: arguments a later start handed over. Files, URLs and actions are routed at once; folders
// to import go to `importer`, which answers; otherwise the routing's answer is the reply.
void handleHandedArguments(const std::vector<std::string>& arguments, services::SingleInstance::Reply reply,
                           const std::shared_ptr<ImportHandover::Importer>& importer);
int run(int argc, char** argv);

// Main thread: every window's Quit key command (Ctrl+Q), and the desktop's quit signals (SIGTERM,
// SIGINT, SIGHUP: services::QuitSignals), end the event loop of `application`.
void installQuitCommand(ui::Application& application);
// Main thread: the window's states (shown, minimised or hidden, the application active or not) told
// to `lifecycle` from now on, for as long as the answer lives; the window as it is now is told at once.
std::unique_ptr<QObject> followWindowStates(services::ApplicationLifecycle& lifecycle, QWidget* window);
// Main thread, once the event loop has ended (by the Quit key command, the window's closing or the
// desktop's session): the application quits (the lifecycle's will-terminate; the screens let go of
// their devices and threads), runs its loop on while work it lets finish is under way
// (base::exitWork(): a movie being stored), then on while the background renders finish (bounded).
void finishBeforeExit(ui::Application& application, services::ApplicationLifecycle& lifecycle);
// Main thread: from now on, as long as the answer lives, the application finishes as above when its
// display's connection breaks (the server ends the client or goes), before the toolkit ends the
// process (its exit status is then the toolkit's); the main queue runs without the toolkit's loop.
// Null where the window system has no such road.
std::unique_ptr<ui::windowsystem::DisplayLossWatch> finishWhenDisplayIsLost(
    services::ApplicationLifecycle& lifecycle);

}  // namespace DesktopApplication
