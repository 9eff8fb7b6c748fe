// ui::Pasteboard: the desktop clipboard (Qt's clipboard) as the system's general pasteboard: text,
// images and file URLs.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Image.h"

namespace ui {

class Pasteboard {
public:
    static Pasteboard& general();

    bool hasStrings() const;
    std::string string() const;
    void setString(const std::string& text);

    bool hasImages() const;
    Image image() const;
    void setImage(const Image& image);

    // Absolute file paths, offered as file URLs (text/uri-list) and as text.
    std::vector<std::string> filePaths() const;
    void setFilePaths(const std::vector<std::string>& paths);

    // Copies of files the clipboard names: the picture (image/png and the other image types, when not
    // null) and file URLs (text/uri-list) of `paths`, which live in `heldFolder`. The clipboard keeps
    // that folder while it names its files; the next content set through this pasteboard removes it
    // (off the main thread).
    void setImageAndHeldFiles(const Image& image, const std::vector<std::string>& paths,
                              const std::string& heldFolder);
    // The folder of the files the clipboard names now; empty when it names none of its own.
    std::string heldFolder() const { return heldFolder_; }

private:
    Pasteboard() = default;
    void releaseHeldFolder();

    std::string heldFolder_;  // main thread only
};

}  // namespace ui
