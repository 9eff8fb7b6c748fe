#include "platform/ui/DesktopLauncher.h"

#include <QProcess>
#include <QStringList>
#include <QUrl>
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

}  // namespace

DesktopLauncher& DesktopLauncher::shared() {
    static DesktopLauncher launcher;
    return launcher;
}

DesktopLauncher::DesktopLauncher() : runner_(startDetached) {}

void DesktopLauncher::setRunner(Runner runner) {
    runner_ = runner ? std::move(runner) : Runner(startDetached);
}

bool DesktopLauncher::run(const std::vector<std::string>& arguments) {
    if (runner_(arguments)) return true;
    base::log("DesktopLauncher: could not start " + arguments.front());
    return false;
}

bool DesktopLauncher::openURL(const std::string& url) {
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
