// ZOVEditExport: the editor's export, send to another app and share sheet.
//
// Export asks the output settings dialog for format, size, metadata, album and file name, renders the edit
// (from the full image when the working image is downsampled) and adds it to the library as a new item.
// Send to another app writes the edit as "Image.jpg" into a private temporary folder of this editor's own
// and offers it in the open-in menu. The share sheet holds one item provider: its file is written into a
// share folder of its own, named after the photo's original name, and goes when the share ends. Owned by
// the editor, which it serves on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Geometry.h"
#include "platform/base/Value.h"

class ImageOutputSettingsViewController;
class ZOVEditViewController;
class ZOVExportActivity;
class ZOVOpenInAppActivity;
class ZOVShareFiles;
namespace imageio {
struct Bitmap;
}  // namespace imageio
namespace ui {
class DocumentInteractionController;
class GestureRecognizer;
class ProgressWork;
}  // namespace ui

class ZOVEditExport {
public:
    explicit ZOVEditExport(ZOVEditViewController& editor);
    ~ZOVEditExport();

    // The share sheet, and the long presses on the activity and Save buttons.
    void activityAction();
    void activityButtonLongPress(ui::GestureRecognizer& recognizer);
    void saveButtonLongPress(ui::GestureRecognizer& recognizer);
    void performSendToAppForActivity(ZOVOpenInAppActivity& activity);
    void performExportForActivity(ZOVExportActivity& activity);

    // The output settings dialog. Modes: 1 send to another app, 2 export (0 is taken as export).
    const std::shared_ptr<ImageOutputSettingsViewController>& imageOutputSettingsViewController();
    void presentImageOutputSettingsViewControllerForMode(int mode);
    void imageOutputSettingsViewControllerDidEndWithSave(ImageOutputSettingsViewController& controller,
                                                         bool save);

    // Renders the edit (at full resolution when the working image is downsampled), fitted to `size`, and
    // adds it to the library as a new item; the HUD goes and the outcome is told on the main queue.
    void exportImageAtSize(base::Size size, const std::optional<base::Dictionary>& metadata,
                           const std::optional<std::string>& fileFormatUTI,
                           std::optional<double> lossyCompressionAmount,
                           const std::optional<std::string>& albumName,
                           const std::optional<std::string>& filename);

    // Send to another app.
    void showSendToAppList();
    void showSendToAppListForOutputImageSize(base::Size size, bool preserveMetadata);
    // The file a send to another app writes (in a private temporary folder of this editor's own, which
    // goes with the editor); removed when the editor closes. Empty when no such folder can be made.
    std::string sendToAppFileURL() const;
    // Whether files handed to other applications keep the photo's metadata (the user's setting for them).
    bool sendToAppKeepsMetadata();
    const std::shared_ptr<ui::DocumentInteractionController>& documentInteractionController() const {
        return documentInteractionController_;
    }
    // The editor closes: the send-to-app folder goes (made or not).
    void finishSendToAppFiles();

private:
    class Roles;

    std::shared_ptr<Roles> roles();
    void finishExportWithError(const std::optional<base::Error>& error);
    // Whether the editor presents a screen, itself or through a container above it.
    bool presentsAnotherScreen();
    void presentSendToAppMenuStep(std::uint64_t send, std::shared_ptr<ui::ProgressWork> progress);
    // The edit at working resolution, fitted into `size` (none: whole), rendered under `progress` on the
    // export's queue in the saves' rendering context, as an export is: never on the main thread. `work`
    // runs there with the pixels (none when nothing could be rendered) and gives what runs on the main
    // queue, unless the progress ended or the editor's view left the window meanwhile. Main thread.
    using RenderedWork = std::function<std::function<void()>(std::optional<imageio::Bitmap> pixels)>;
    void renderEditUnderProgress(const std::shared_ptr<ui::ProgressWork>& progress, base::Size size,
                                 RenderedWork work);

    ZOVEditViewController& editor_;
    // What the editor is to the share sheet, its activities and item, the output settings dialog and the
    // open-in menu.
    std::shared_ptr<Roles> roles_;
    std::shared_ptr<ImageOutputSettingsViewController> imageOutputSettingsViewController_;
    std::shared_ptr<ui::DocumentInteractionController> documentInteractionController_;
    // The folder of the send-to-app file, made on first use.
    mutable std::shared_ptr<ZOVShareFiles> sendToAppFiles_;
    // Shared files handed on by reference (a desktop handler opening them, a clipboard naming them):
    // kept until the editor goes.
    std::vector<std::shared_ptr<ZOVShareFiles>> handedOnShareFiles_;
    // Each send gets a number; only the newest one's presentation step runs.
    std::uint64_t sendToAppCount_ = 0;
};
