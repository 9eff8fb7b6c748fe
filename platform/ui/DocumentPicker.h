// ui::DocumentPicker: the desktop's open, save and folder dialogs, giving absolute file paths (the
// file URLs of the chosen documents). The dialogs come from a provider: Qt's file dialogs by
// default; headless tests install one that answers through the same interface.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

struct FileDialogRequest {
    enum class Mode { Open, OpenMultiple, Save, Folder };
    Mode mode = Mode::Open;
    std::string title;
    std::string directory;                 // where the dialog starts; empty: the user's documents
    std::string suggestedName;             // Save: the name offered
    std::vector<std::string> nameFilters;  // "Images (*.png *.jpg)"
    // Called by the provider once its dialog is on screen (the progress shown until then goes).
    std::function<void()> didShow;
};

// Shows a dialog and calls the completion once with the chosen absolute paths (none: cancelled).
class FileDialogProvider {
public:
    virtual ~FileDialogProvider() = default;
    virtual void run(const FileDialogRequest& request,
                     std::function<void(std::vector<std::string> paths)> completion) = 0;
};

class DocumentPicker {
public:
    using Completion = std::function<void(std::vector<std::string> paths)>;

    static void pickDocuments(std::vector<std::string> nameFilters, bool allowsMultipleSelection,
                              Completion completion);
    // The path to save a document to (with the suggested name), or none when cancelled.
    static void pickSaveDestination(const std::string& suggestedName, Completion completion);
    static void pickFolder(Completion completion);
    // Shows progress over the key window from the call until the dialog is up (or has answered).
    static void run(const FileDialogRequest& request, Completion completion);

    static FileDialogProvider& provider();
    // nullptr restores Qt's dialogs.
    static void setProvider(std::shared_ptr<FileDialogProvider> provider);
};

}  // namespace ui
