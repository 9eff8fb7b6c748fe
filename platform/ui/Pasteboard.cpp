/*
 * Reads and writes text, images and file URLs on Qt's clipboard through one shared object. Each
 * setter first lets go of the folder held for the previous content, then hands Qt the new content.
 * Only setImageAndHeldFiles records a folder, so whichever setter runs next queues its removal.
 * Readers give empty results when there is no clipboard.
 */
#include "platform/ui/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <system_error>

#include "platform/base/Log.h"
#include "platform/base/Queue.h"

namespace ui {

namespace {

// Null while no application object exists; callers test for it, so reads come back empty and
// writes leave the clipboard alone.
QClipboard* clipboard() {
    return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
}

}  // namespace

Pasteboard& Pasteboard::general() {
    static Pasteboard pasteboard;
    return pasteboard;
}

bool Pasteboard::hasStrings() const {
    auto* board = clipboard();
    const QMimeData* data = board ? board->mimeData() : nullptr;
    return data && data->hasText();
}

std::string Pasteboard::string() const {
    auto* board = clipboard();
    return board ? board->text().toStdString() : std::string();
}

void Pasteboard::setString(const std::string& text) {
    releaseHeldFolder();
    if (auto* board = clipboard()) board->setText(QString::fromStdString(text));
}

bool Pasteboard::hasImages() const {
    auto* board = clipboard();
    const QMimeData* data = board ? board->mimeData() : nullptr;
    return data && data->hasImage();
}

Image Pasteboard::image() const {
    auto* board = clipboard();
    if (!board) return {};
    QImage pixels = board->image();
    return pixels.isNull() ? Image() : Image(std::move(pixels));
}

void Pasteboard::setImage(const Image& image) {
    releaseHeldFolder();
    if (auto* board = clipboard()) board->setImage(image.orientedPixels());
}

std::vector<std::string> Pasteboard::filePaths() const {
    std::vector<std::string> paths;
    auto* board = clipboard();
    const QMimeData* data = board ? board->mimeData() : nullptr;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

void Pasteboard::setFilePaths(const std::vector<std::string>& paths) {
    releaseHeldFolder();
    auto* board = clipboard();
    if (!board) return;
    // setMimeData takes ownership of this object, so it is not deleted here, and it is made only
    // once a clipboard is known to exist.
    auto* data = new QMimeData;
    QList<QUrl> urls;
    QStringList lines;
    for (const auto& path : paths) {
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
        lines.push_back(QString::fromStdString(path));
    }
    data->setUrls(urls);
    // Pasting as text yields plain paths, one per line, rather than file URLs: /a and /b become
    // "/a", a line break, "/b".
    data->setText(lines.join('\n'));
    board->setMimeData(data);
}

void Pasteboard::setImageAndHeldFiles(const Image& image, const std::vector<std::string>& paths,
                                      const std::string& heldFolder) {
    releaseHeldFolder();
    // Stored after the release, which would otherwise queue the new folder for deletion.
    heldFolder_ = heldFolder;
    auto* board = clipboard();
    if (!board) return;
    auto* data = new QMimeData;
    // Qt offers the image as image/png and as every other type it writes.
    if (!image.isNull()) data->setImageData(image.orientedPixels());
    QList<QUrl> urls;
    for (const auto& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    if (!urls.isEmpty()) data->setUrls(urls);
    board->setMimeData(data);
}

void Pasteboard::releaseHeldFolder() {
    if (heldFolder_.empty()) return;
    // The exchange empties the member at once and gives the job its own path, so a second release
    // finds nothing to do.
    base::Queue::global().async([folder = std::exchange(heldFolder_, {})] {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        if (error) base::log("Pasteboard: " + folder + " was not removed: " + error.message());
    });
}

}  // namespace ui
