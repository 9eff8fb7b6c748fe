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
    // How a started opener ended: its exit status (0: it handed the item over) and what it said.
    struct Ending {
        int status = 0;
        std::string said;
    };
    using EndingHandler = std::function<void(Ending)>;
    // Starts as a Runner does and, when it started, calls `ended` once the program has ended (on a
    // thread of its own: the program may run as long as the application it opens).
    using Starter = std::function<bool(const std::vector<std::string>& arguments, EndingHandler ended)>;

    static DesktopLauncher& shared();

    // Opens a web or mail link (http, https, mailto) in the desktop's handler. Other schemes and
    // malformed links are refused.
    // With `ended`, how the opener ended is told there (see Starter) once it started.
    bool openURL(const std::string& url, EndingHandler ended = {});
    // Opens an existing local file (absolute path) with the desktop's handler for its type.
    bool openFile(const std::string& path, EndingHandler ended = {});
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

    // nullptr restores the default (a process waited for on a thread of its own). A Runner's
    // programs end as soon as they start, having said nothing.
    void setRunner(Runner runner);
    void setStarter(Starter starter);
    // nullptr restores the default (the desktop's default applications, through GIO).
    void setSchemeHandlerQuery(SchemeHandlerQuery query);

private:
    DesktopLauncher();
    bool run(const std::vector<std::string>& arguments, EndingHandler ended = {});
    Starter starter_;
    SchemeHandlerQuery schemeHandlerQuery_;
    bool openerFailedToStart_ = false;
};

}  // namespace ui
