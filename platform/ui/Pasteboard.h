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

private:
    Pasteboard() = default;
};

}  // namespace ui
