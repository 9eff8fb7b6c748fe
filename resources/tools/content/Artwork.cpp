// The named images: each SVG source of the manifest rendered at 1x, 2x and 3x into Images/, and the
// application icon rendered at the sizes of the desktop's icon theme.
#include "ArtworkManifest.h"
#include "Content.h"

#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

namespace content {

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "content: %s\n", message.c_str());
    std::exit(1);
}

QImage render(const std::string& svgPath, int width, int height) {
    QSvgRenderer renderer(QString::fromStdString(svgPath));
    if (!renderer.isValid()) fail("cannot read the drawing " + svgPath);
    QImage image = canvas(width, height);
    QPainter painter(&image);
    prepare(painter);
    renderer.render(&painter, QRectF(0, 0, width, height));
    painter.end();
    return image;
}

}  // namespace

void generateArtwork(const std::string& artworkFolder) {
    std::string error;
    auto manifest = artwork::readManifest(artworkFolder + "/Manifest.txt", &error);
    if (!manifest) fail(error);
    for (const auto& entry : manifest->images) {
        const std::string source = artworkFolder + "/" + entry.name + ".svg";
        for (int scale : artwork::kScales)
            save(render(source, entry.width * scale, entry.height * scale),
                 "Images/" + artwork::imageFileName(entry.name, scale));
    }
}

void generateApplicationIcon(const std::string& svgPath) {
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        save(render(svgPath, size, size), "desktop/icons/hicolor/" + folder + "/apps/pixqua.png");
    }
}

}  // namespace content
