#include "platform/ui/DesktopLauncher.h"

// GIO before Qt: its headers use names Qt defines as macros.
#include <gio/gio.h>

#include <QProcess>
#include <QStringList>
#include <QUrl>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "platform/base/Log.h"

namespace ui {

namespace {

constexpr const char* kOpener = "xdg-open";

bool startDetached(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return false;
    QStringList rest;
    for (size_t i = 1; i < arguments.size(); ++i) rest.push_back(QString::fromStdString(arguments[i]));
    return QProcess::startDetached(QString::fromStdString(arguments[0]), rest);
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

DesktopLauncher::DesktopLauncher() : runner_(startDetached), schemeHandlerQuery_(desktopHandlesScheme) {}

void DesktopLauncher::setRunner(Runner runner) {
    runner_ = runner ? std::move(runner) : Runner(startDetached);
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

bool DesktopLauncher::run(const std::vector<std::string>& arguments) {
    openerFailedToStart_ = !runner_(arguments);
    if (!openerFailedToStart_) return true;
    base::log("DesktopLauncher: could not start " + arguments.front());
    return false;
}

bool DesktopLauncher::openURL(const std::string& url) {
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
    return run({kOpener, parsed.toString(QUrl::FullyEncoded).toStdString()});
}

bool DesktopLauncher::openFile(const std::string& path) {
    openerFailedToStart_ = false;
    std::error_code error;
    std::filesystem::path file(path);
    if (!file.is_absolute() || !std::filesystem::exists(file, error)) {
        base::log("DesktopLauncher: no such file to open");
        return false;
    }
    return run(
        {kOpener,
         QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString()});
}

}  // namespace ui
