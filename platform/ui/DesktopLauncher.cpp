#include "platform/ui/DesktopLauncher.h"

// GIO before Qt: its headers use names Qt defines as macros.
#include <gio/gio.h>

#include <QUrl>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/base/Log.h"

namespace ui {

namespace {

constexpr const char* kOpener = "xdg-open";

// Starts the program found on PATH with its output (both streams) going to an anonymous file, and
// waits for it on a thread of its own: what it said is read once it has ended (an application it
// starts may keep the file open for as long as it runs, so its end is never waited for).
bool startWatched(const std::vector<std::string>& arguments, DesktopLauncher::EndingHandler ended) {
    if (arguments.empty()) return false;
    const int output = ::memfd_create("pixqua-opener", MFD_CLOEXEC);
    if (output < 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, arguments[0].c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        ::close(output);
        return false;
    }
    std::thread([child, output, ended = std::move(ended)] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        DesktopLauncher::Ending ending;
        ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        char text[2048];
        const ssize_t length = ::pread(output, text, sizeof text, 0);
        if (length > 0) ending.said.assign(text, std::size_t(length));
        ::close(output);
        if (ended) ended(std::move(ending));
    }).detach();
    return true;
}

bool desktopHandlesScheme(const std::string& scheme) {
    GAppInfo* application = g_app_info_get_default_for_uri_scheme(scheme.c_str());
    if (!application) return false;
    g_object_unref(application);
    return true;
}

// A number as the links take it, whatever the process's locale ("48.8583701", never "48,8583701").
std::string decimal(double value) {
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 7).ptr;
    return std::string(text, end);
}

// The settings applications with a camera privacy page, by the desktops that ship them (a name in
// XDG_CURRENT_DESKTOP): the program and its arguments.
struct DesktopCameraSettings {
    const char* desktop;
    std::vector<std::string> command;
};
const std::vector<DesktopCameraSettings>& desktopCameraSettings() {
    static const std::vector<DesktopCameraSettings> table = {
        {"GNOME", {"gnome-control-center", "camera"}},
        {"Unity", {"gnome-control-center", "camera"}},
    };
    return table;
}

// The executable of that name in one of PATH's folders; empty when there is none.
std::string executableOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string folders = path;
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        // Only absolute folders: an empty or relative entry would run whatever the working folder holds.
        if (folder.empty() || folder.front() != '/') continue;
        const std::string candidate = folder + "/" + name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// The names of XDG_CURRENT_DESKTOP ("ubuntu:GNOME" holds two).
std::vector<std::string> currentDesktops() {
    std::vector<std::string> names;
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    if (!value) return names;
    std::string text = value;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(':', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) names.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

}  // namespace

bool DesktopLauncher::openCameraPrivacySettings() {
    const auto desktops = currentDesktops();
    for (const auto& entry : desktopCameraSettings()) {
        if (std::find(desktops.begin(), desktops.end(), entry.desktop) == desktops.end()) continue;
        std::string program = executableOnPath(entry.command.front());
        if (program.empty()) continue;
        std::vector<std::string> arguments = entry.command;
        arguments.front() = program;
        if (run(arguments)) return true;
    }
    return false;
}

DesktopLauncher& DesktopLauncher::shared() {
    static DesktopLauncher launcher;
    return launcher;
}

DesktopLauncher::DesktopLauncher() : starter_(startWatched), schemeHandlerQuery_(desktopHandlesScheme) {}

void DesktopLauncher::setRunner(Runner runner) {
    if (!runner) return setStarter(nullptr);
    setStarter([runner = std::move(runner)](const std::vector<std::string>& arguments, EndingHandler ended) {
        if (!runner(arguments)) return false;
        if (ended) ended({});
        return true;
    });
}

void DesktopLauncher::setStarter(Starter starter) {
    starter_ = starter ? std::move(starter) : Starter(startWatched);
}

void DesktopLauncher::setSchemeHandlerQuery(SchemeHandlerQuery query) {
    schemeHandlerQuery_ = query ? std::move(query) : SchemeHandlerQuery(desktopHandlesScheme);
}

bool DesktopLauncher::openLocation(double latitude, double longitude, const std::string& webPage) {
    openerFailedToStart_ = false;
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || std::abs(latitude) > 90 ||
        std::abs(longitude) > 180) {
        base::log("DesktopLauncher: refused to open a place outside the map");
        return false;
    }
    // The link is made of two numbers only: nothing from outside reaches the opener but them.
    if (schemeHandlerQuery_("geo"))
        return run({kOpener, "geo:" + decimal(latitude) + "," + decimal(longitude)});
    return openURL(webPage);
}

bool DesktopLauncher::run(const std::vector<std::string>& arguments, EndingHandler ended) {
    openerFailedToStart_ = !starter_(arguments, std::move(ended));
    if (!openerFailedToStart_) return true;
    base::log("DesktopLauncher: could not start " + arguments.front());
    return false;
}

bool DesktopLauncher::openURL(const std::string& url, EndingHandler ended) {
    openerFailedToStart_ = false;
    QUrl parsed(QString::fromStdString(url), QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != "http" && scheme != "https" && scheme != "mailto") ||
        ((scheme == "http" || scheme == "https") && parsed.host().isEmpty())) {
        base::log("DesktopLauncher: refused to open a link that is not a web or mail address");
        return false;
    }
    // The encoded form: one argument that starts with its scheme, so the opener never reads it as
    // an option.
    return run({kOpener, parsed.toString(QUrl::FullyEncoded).toStdString()}, std::move(ended));
}

bool DesktopLauncher::openFile(const std::string& path, EndingHandler ended) {
    openerFailedToStart_ = false;
    std::error_code error;
    std::filesystem::path file(path);
    if (!file.is_absolute() || !std::filesystem::exists(file, error)) {
        base::log("DesktopLauncher: no such file to open");
        return false;
    }
    return run(
        {kOpener, QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString()},
        std::move(ended));
}

}  // namespace ui
