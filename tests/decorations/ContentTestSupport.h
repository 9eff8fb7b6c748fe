// Helpers for the content tests: pack folders written in a test's own folder, images and contact sheets.
#pragma once

#include "platform/base/PropertyList.h"
#include "platform/ui/Image.h"
#include "support/TestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace contenttest {

inline void writePlist(const std::filesystem::path& path, const base::Value& value) {
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(base::PropertyList::writeFile(path.string(), value, base::PropertyList::Format::XML));
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A solid image; `mark` paints the top-left pixel so that turns and placement can be told apart.
inline void writeImage(const std::filesystem::path& path, int width, int height, QColor colour,
                       std::optional<QColor> mark = std::nullopt) {
    std::filesystem::create_directories(path.parent_path());
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    if (mark) image.setPixelColor(0, 0, *mark);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "png"));
}

// The images side by side on a grey sheet, `cell` pixels per image, written as <snapshot dir>/<name>.png when
// snapshots are asked for.
inline void writeContactSheet(const std::string& name, const std::vector<ui::Image>& images, int cell = 128,
                              int columns = 6) {
    auto folder = testsupport::snapshotDir();
    if (folder.empty() || images.empty()) return;
    const int rows = int((images.size() + columns - 1) / columns);
    QImage sheet(columns * (cell + 8) + 8, rows * (cell + 8) + 8, QImage::Format_ARGB32);
    sheet.fill(QColor(96, 96, 100));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (std::size_t index = 0; index < images.size(); ++index) {
        if (images[index].isNull()) continue;
        QImage pixels = images[index].orientedPixels();
        QSize fitted = pixels.size().scaled(cell, cell, Qt::KeepAspectRatio);
        const int x = 8 + int(index % columns) * (cell + 8) + (cell - fitted.width()) / 2;
        const int y = 8 + int(index / columns) * (cell + 8) + (cell - fitted.height()) / 2;
        painter.drawImage(QRect(QPoint(x, y), fitted), pixels);
    }
    painter.end();
    EXPECT_TRUE(sheet.save(QString::fromStdString((folder / (name + ".png")).string())));
}

inline bool contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace contenttest
