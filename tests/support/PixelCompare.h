// Comparing what a screen shows with the file it saves: both pictures brought to one size, their mean
// difference, and both written out where a comparison fails.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "support/TestSupport.h"

namespace testsupport {

// The mean difference of the red, green and blue levels (0...255) of two RGBA8888 pictures; 255 when
// their sizes differ or they are empty.
inline double meanDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < 3; ++c) sum += std::abs(int(p[4 * x + c]) - int(q[4 * x + c]));
    }
    return sum / (3.0 * a.width() * a.height());
}

// A saved picture scaled to the size of a view's pixels read one pixel in from each side: scaled to
// two pixels more each way and its border left out as the view's was.
inline QImage scaledInside(const QImage& saved, QSize size) {
    if (saved.isNull()) return {};
    return saved.convertToFormat(QImage::Format_RGBA8888)
        .scaled(size + QSize(2, 2), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .copy(1, 1, size.width(), size.height());
}

// Prints the mean difference of what was shown and what was saved and fails above `tolerance`, with
// both pictures written to $PIXQUA_SNAPSHOT_DIR/shown-saved (else ./shown-saved) and their paths told.
inline void expectShownIsSaved(const std::string& name, const QImage& shown, const QImage& saved,
                               double tolerance) {
    const double difference = meanDifference(shown, saved);
    std::cout << "[ shown vs saved ] " << name << " mean difference " << difference << "\n";
    if (difference <= tolerance) return;
    std::filesystem::path folder = snapshotDir();
    folder = folder.empty() ? std::filesystem::current_path() / "shown-saved" : folder / "shown-saved";
    std::filesystem::create_directories(folder);
    const auto shownPath = folder / (name + "-shown.png"), savedPath = folder / (name + "-saved.png");
    shown.save(QString::fromStdString(shownPath.string()));
    saved.save(QString::fromStdString(savedPath.string()));
    ADD_FAILURE() << name << ": the view shows what Save does not write (mean difference " << difference << " > "
                  << tolerance << "); shown: " << shownPath.string() << ", saved: " << savedPath.string();
}

}  // namespace testsupport
