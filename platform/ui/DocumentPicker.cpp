/*
 * Turns picks of files, save paths and folders into requests for the installed provider, with a
 * progress HUD covering the wait. The pick functions fill in a request and pass it to run, which
 * wraps both callbacks so that the first to arrive hides the HUD. The default provider uses Qt's
 * blocking dialogs, so with it a pick returns only after its completion has been called.
 */
#include "platform/ui/DocumentPicker.h"

#include <QFileDialog>
#include <QStandardPaths>
#include <QTimer>

#include "platform/ui/DesktopInput.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

class QtFileDialogs : public FileDialogProvider {
public:
    // Each static QFileDialog call runs its own event loop and returns when the user has answered,
    // so the completion is called before run returns.
    void run(const FileDialogRequest& request,
             std::function<void(std::vector<std::string>)> completion) override {
        QWidget* parent = Window::keyWindow() ? Window::keyWindow()->hostWidget() : nullptr;
        QString title = QString::fromStdString(request.title);
        QString directory = request.directory.empty()
                                ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                                : QString::fromStdString(request.directory);
        QStringList filters;
        for (const auto& filter : request.nameFilters) filters.push_back(QString::fromStdString(filter));
        // Qt separates filters by two semicolons: "Images (*.png)" and "Text (*.txt)" become
        // "Images (*.png);;Text (*.txt)".
        QString filter = filters.join(";;");
        QStringList chosen;
        // Runs inside the dialog's own event loop, that is once the dialog is on screen.
        if (request.didShow) QTimer::singleShot(0, [didShow = request.didShow] { didShow(); });
        switch (request.mode) {
            case FileDialogRequest::Mode::Open:
                chosen.push_back(QFileDialog::getOpenFileName(parent, title, directory, filter));
                break;
            case FileDialogRequest::Mode::OpenMultiple:
                chosen = QFileDialog::getOpenFileNames(parent, title, directory, filter);
                break;
            case FileDialogRequest::Mode::Save:
                chosen.push_back(QFileDialog::getSaveFileName(
                    parent, title, directory + "/" + QString::fromStdString(request.suggestedName), filter));
                break;
            case FileDialogRequest::Mode::Folder:
                chosen.push_back(QFileDialog::getExistingDirectory(parent, title, directory));
                break;
        }
        std::vector<std::string> paths;
        // Qt answers a cancelled single choice with an empty string. Dropping it gives the empty
        // list that means cancelled to the caller.
        for (const auto& path : chosen)
            if (!path.isEmpty()) paths.push_back(path.toStdString());
        completion(std::move(paths));
    }
};

// Returns a reference to the one shared slot, built on first use, so that setProvider can replace
// its content in place.
std::shared_ptr<FileDialogProvider>& installed() {
    static std::shared_ptr<FileDialogProvider> provider = std::make_shared<QtFileDialogs>();
    return provider;
}

}  // namespace

// The reference does not own the provider: it may dangle once setProvider replaces it, which is
// why run copies the shared pointer instead.
FileDialogProvider& DocumentPicker::provider() {
    return *installed();
}

void DocumentPicker::setProvider(std::shared_ptr<FileDialogProvider> provider) {
    installed() = provider ? std::move(provider) : std::make_shared<QtFileDialogs>();
}

void DocumentPicker::run(const FileDialogRequest& request, Completion completion) {
    // The provider stays alive while its dialog runs, even if another is installed meanwhile.
    auto provider = installed();
    // A dialog can take seconds to come up (it reads the folder first): progress shows meanwhile.
    std::shared_ptr<ProgressHUD> hud;
    if (Window* window = Window::keyWindow())
        if (auto root = window->rootViewController()) hud = showProgressHUDNow(root->view());
    // May run twice, once from didShow and once from the completion. The weak pointer and the
    // comparison with the view's current HUD make it do nothing when this HUD is gone or another
    // has taken its place.
    auto hideProgress = [weak = std::weak_ptr<ProgressHUD>(hud)] {
        if (auto shown = weak.lock(); shown && ProgressHUD::HUDForView(shown->superview()) == shown)
            shown->hide(false);
    };
    // The request is const, so a copy carries the wrapped didShow; the caller's own callback still
    // runs, after the HUD is hidden.
    FileDialogRequest shown = request;
    shown.didShow = [hideProgress, didShow = request.didShow] {
        hideProgress();
        if (didShow) didShow();
    };
    // Hides the HUD here too, since a provider may answer without ever calling didShow. This comes
    // before the caller's completion, which may put up views of its own.
    provider->run(shown, [hideProgress, completion = std::move(completion)](std::vector<std::string> paths) {
        hideProgress();
        if (completion) completion(std::move(paths));
    });
}

void DocumentPicker::pickDocuments(std::vector<std::string> nameFilters, bool allowsMultipleSelection,
                                   Completion completion) {
    FileDialogRequest request;
    request.mode =
        allowsMultipleSelection ? FileDialogRequest::Mode::OpenMultiple : FileDialogRequest::Mode::Open;
    request.nameFilters = std::move(nameFilters);
    run(request, std::move(completion));
}

void DocumentPicker::pickSaveDestination(const std::string& suggestedName, Completion completion) {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Save;
    request.suggestedName = suggestedName;
    run(request, std::move(completion));
}

void DocumentPicker::pickFolder(Completion completion) {
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Folder;
    run(request, std::move(completion));
}

}  // namespace ui
