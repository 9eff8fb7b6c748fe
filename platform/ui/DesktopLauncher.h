// ui::DesktopLauncher: hands files and links to the desktop's own handlers (xdg-open, which goes
// through the desktop portal where there is one), always as an argument vector, never through a
// shell. Tests inject the runner.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ui {

class DesktopLauncher {
public:
    // Starts arguments[0] with the rest as its arguments, detached; true when it started.
    using Runner = std::function<bool(const std::vector<std::string>& arguments)>;

    static DesktopLauncher& shared();

    // Opens a web or mail link (http, https, mailto) in the desktop's handler. Other schemes and
    // malformed links are refused.
    bool openURL(const std::string& url);
    // Opens an existing local file (absolute path) with the desktop's handler for its type.
    bool openFile(const std::string& path);
    // Opens a place in the desktop's map application when one handles geo: links, else `webPage` (a
    // web map page, by openURL's rules). Coordinates out of range are refused.
    bool openLocation(double latitude, double longitude, const std::string& webPage);

    // Opens the desktop's camera privacy settings where the desktop has them (GNOME's settings
    // panel, found on PATH and started without a shell); false when this desktop offers none.
    bool openCameraPrivacySettings();

    // Whether the last open failed because the desktop's opener did not start (rather than being
    // refused): the user is then told to install it. Main thread.
    bool openerFailedToStart() const { return openerFailedToStart_; }

    // Whether the desktop has an application for links of a scheme ("geo").
    using SchemeHandlerQuery = std::function<bool(const std::string& scheme)>;

    // nullptr restores the default (a detached process).
    void setRunner(Runner runner);
    // nullptr restores the default (the desktop's default applications, through GIO).
    void setSchemeHandlerQuery(SchemeHandlerQuery query);

private:
    DesktopLauncher();
    bool run(const std::vector<std::string>& arguments);
    Runner runner_;
    SchemeHandlerQuery schemeHandlerQuery_;
    bool openerFailedToStart_ = false;
};

}  // namespace ui
