#include "app/ui/ImportHandover.h"

#include <filesystem>
#include <system_error>

#include "app/core/LibraryImport.h"
#include "app/core/OutsideRequests.h"
#include "app/ui/LibraryNotices.h"
#include "platform/base/ExitWork.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/services/ApplicationLifecycle.h"

namespace ImportHandover {
namespace {

namespace fs = std::filesystem;

std::string absolute(const std::string& path, const std::string& workingFolder) {
    if (path.empty()) return path;
    fs::path given(path);
    return (given.is_absolute() ? given : fs::path(workingFolder) / given).lexically_normal().string();
}

// The reason `folder` cannot be imported; empty when it can.
std::string refusalFor(const std::string& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) return "Not a folder: " + folder;
    fs::directory_iterator readable(folder, error);
    if (error) return "Cannot read " + folder + ": " + error.message();
    return {};
}

}  // namespace

std::vector<std::string> absoluteArguments(const std::vector<std::string>& arguments,
                                           const std::string& workingFolder) {
    std::vector<std::string> resolved;
    resolved.reserve(arguments.size());
    std::error_code noFile;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--import" && index + 1 < arguments.size()) {
            resolved.push_back(argument);
            resolved.push_back(absolute(arguments[++index], workingFolder));
        } else if (argument == "--action" && index + 1 < arguments.size()) {
            // An action's name is no path.
            resolved.push_back(argument);
            resolved.push_back(arguments[++index]);
        } else if (argument.starts_with("--import=")) {
            resolved.push_back("--import=" + absolute(argument.substr(9), workingFolder));
        } else if (argument.starts_with("--") ||
                   (OutsideRequests::isURL(argument) &&
                    !fs::exists(fs::symlink_status(absolute(argument, workingFolder), noFile)))) {
            resolved.push_back(argument);
        } else {
            resolved.push_back(absolute(argument, workingFolder));
        }
    }
    return resolved;
}

Importer::Importer(LibraryProvider library, HostProvider host)
    : library_(std::move(library)), host_(std::move(host)) {
    auto& center = base::NotificationCenter::defaultCenter();
    // Heard at once, on the thread that quits: the worker stops at its next batch.
    quitObserver_ = base::ScopedObserver(
        center, center.addObserver(services::kApplicationWillTerminateNotification, nullptr,
                                   [quitting = quitting_](const base::Notification&) { *quitting = true; }));
}

void Importer::importFolders(std::vector<std::string> folders, services::SingleInstance::Reply reply) {
    auto self = shared_from_this();
    // Checking the folders and opening the library touch the disk: all of it runs on the worker.
    // The application ends only once the worker has let go of the library and of this importer.
    worker_.async(
        [self, folders = std::move(folders), reply = std::move(reply), stay = base::ExitWork()]() mutable {
            // Let go of in reverse: the importer (and with it the worker's hold on its queue) first.
            const base::ExitWork held = std::move(stay);
            const auto importer = std::move(self);
            importer->run(folders, reply);
        });
}

void Importer::run(const std::vector<std::string>& folders, const services::SingleInstance::Reply& reply) {
    auto self = shared_from_this();
    const auto quitting = quitting_;
    if (*quitting) return reply({false, "Pixqua Pro is quitting; nothing was imported."});
    for (const auto& folder : folders) {
        if (auto refusal = refusalFor(folder); !refusal.empty()) return reply({false, refusal});
    }
    if (!library_) return reply({false, "The photo library cannot be opened."});
    auto opened = library_();
    if (!opened) return reply({false, LibraryNotices::cannotOpenMessage(opened.error())});
    auto library = *opened;
    // Nothing is copied into a library that may not be written.
    if (auto reason = library->readOnlyReason())
        return reply({false, base::printable(reason->localizedDescription) + ". Nothing was imported."});
    std::string accepted = "Importing ";
    for (std::size_t index = 0; index < folders.size(); ++index)
        accepted += (index ? ", " : "") + folders[index];
    reply({true, accepted + " in the running Pixqua Pro."});

    for (const auto& folder : folders) {
        if (*quitting) {
            base::log("Import: " + folder + " was not begun: the application quit");
            continue;
        }
        base::Queue::main().async([self, folder] { self->showProgress(folder, 0, 0); });
        auto summary = LibraryImport::importFolder(
            *library, folder,
            [&](std::size_t done, std::size_t total) {
                base::Queue::main().async(
                    [self, folder, done, total] { self->showProgress(folder, done, total); });
            },
            [&] { return quitting->load(); });
        std::string text =
            summary ? LibraryImport::describe(*summary, folder, 10) : summary.error().localizedDescription;
        base::log("Import: " + text);
        base::Queue::main().async([self, text] { self->showSummary(text); });
    }
}

void Importer::showProgress(const std::string& folder, std::size_t done, std::size_t total) {
    if (!hud_) {
        auto host = host_ ? host_() : nullptr;
        if (!host) return;
        hud_ = ui::ProgressHUD::showHUDAddedTo(host, true);
        hud_->setRemoveFromSuperViewOnHide(true);
    }
    hud_->setMode(total ? ui::ProgressHUDMode::Determinate : ui::ProgressHUDMode::Indeterminate);
    hud_->setLabelText("Importing " + fs::path(folder).filename().string());
    hud_->setDetailsLabelText(total ? std::to_string(done) + " of " + std::to_string(total) : std::string());
    hud_->setProgress(total ? double(done) / double(total) : 0);
}

void Importer::showSummary(const std::string& text) {
    if (!hud_) return;
    hud_->setMode(ui::ProgressHUDMode::Text);
    // The label holds one line: the summary goes where it wraps, so that what failed and why is read
    // whole, not cut after the folder's name.
    hud_->setLabelText({});
    hud_->setDetailsLabelText(text);
    hud_->hide(true, kSummarySeconds);
    hud_.reset();
}

}  // namespace ImportHandover
