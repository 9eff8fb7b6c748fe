/*
 * Loads pictures and keeps their pixels as stored, with scale, orientation and rendering mode
 * beside them. Look-ups by name try the cache, then files from the densest scale down, decoding
 * through fromFile with the installed PNG decoder or Qt's reader. The search folder, the decoder
 * and the cache are process-wide, each behind its own mutex, and no two of these are held at once.
 */
#include "platform/ui/Image.h"

#include "platform/base/Bundle.h"
#include "platform/base/Log.h"

#include <QImageReader>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace ui {

namespace {

std::mutex& folderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string>& overriddenFolder() {
    static std::optional<std::string> folder;
    return folder;
}

std::string defaultBundleImageFolder() {
    return (std::filesystem::path(base::Bundle::main().resourcePath()) / "Images").string();
}

// The zero character is refused too, since namedIfPresent uses it to part folder and name in its
// cache key.
bool isPlainResourceName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

double scaleFromFileName(const std::string& path) {
    std::string stem = std::filesystem::path(path).stem().string();
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) return 3;
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) return 2;
    return 1;
}

}  // namespace

Image::Image() = default;

// A zero, negative or NaN scale becomes 1, so size() can divide by it.
Image::Image(QImage pixels, double scale, ImageOrientation orientation)
    : pixels_(std::move(pixels)), scale_(scale > 0 ? scale : 1), orientation_(orientation) {}

namespace {

std::mutex& pngDecoderMutex() {
    static std::mutex mutex;
    return mutex;
}

Image::PNGFileDecoder& pngDecoder() {
    static Image::PNGFileDecoder decoder;
    return decoder;
}

bool hasPNGExtension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".png";
}

}  // namespace

void Image::setPNGFileDecoder(PNGFileDecoder decoder) {
    std::lock_guard lock(pngDecoderMutex());
    pngDecoder() = std::move(decoder);
}

Image Image::fromFile(const std::string& path) {
    if (hasPNGExtension(path)) {
        PNGFileDecoder decoder;
        {
            // The decoder is copied under the lock and run after its release, so a slow decode
            // does not hold up other threads and a decoder may itself call setPNGFileDecoder.
            std::lock_guard lock(pngDecoderMutex());
            decoder = pngDecoder();
        }
        if (decoder) {
            QImage pixels = decoder(path);
            // A null result from the installed decoder is final; Qt's reader is not tried after
            // it.
            return pixels.isNull() ? Image() : Image(std::move(pixels), scaleFromFileName(path));
        }
    }
    QImageReader reader(QString::fromStdString(path));
    // The pixels stay as stored and the image is returned as Up, so an orientation recorded in the
    // file is left for the caller to apply through withOrientation.
    reader.setAutoTransform(false);
    QImage pixels = reader.read();
    if (pixels.isNull()) return Image();
    return Image(std::move(pixels), scaleFromFileName(path));
}

namespace {

// The named images decoded so far, by the folder searched and the name without ".png" (the scale is
// that of the file found there), as the platform keeps them: an image every cell shows by name is
// read and decoded once, and every caller shares its pixels. Decoding runs outside the lock; when two
// threads decode the same name at once, the first stored wins.
struct NamedImages {
    std::mutex mutex;  // guards images
    std::unordered_map<std::string, Image> images;
};

NamedImages& namedImages() {
    static NamedImages& cache = *new NamedImages;  // lives until exit: images may be named from any thread
    return cache;
}

}  // namespace

void Image::setBundleImageFolder(const std::string& folder) {
    {
        std::lock_guard lock(folderMutex());
        if (folder.empty())
            overriddenFolder().reset();
        else
            overriddenFolder() = folder;
    }
    // Keys hold the folder, so entries of different folders cannot be confused; clearing makes
    // files be read again even when the same folder is set.
    NamedImages& cache = namedImages();
    std::lock_guard lock(cache.mutex);
    cache.images.clear();
}

// Only successes are stored, so a missing name searches the disk again on each call.
Image Image::namedIfPresent(const std::string& name) {
    if (!isPlainResourceName(name)) return Image();
    std::string folder;
    {
        std::lock_guard lock(folderMutex());
        folder = overriddenFolder() ? *overriddenFolder() : defaultBundleImageFolder();
    }
    namespace fs = std::filesystem;
    std::string base = name;
    if (fs::path(name).extension() == ".png") base = fs::path(name).stem().string();
    const std::string key = folder + '\0' + base;
    NamedImages& cache = namedImages();
    {
        std::lock_guard lock(cache.mutex);
        if (auto found = cache.images.find(key); found != cache.images.end()) return found->second;
    }
    for (const char* suffix : {"@3x", "@2x", ""}) {
        fs::path candidate = fs::path(folder) / (base + suffix + ".png");
        std::error_code error;
        if (!fs::is_regular_file(candidate, error)) continue;
        Image image = fromFile(candidate.string());
        // A file that cannot be decoded falls through to the next lower scale.
        if (image.isNull()) continue;
        std::lock_guard lock(cache.mutex);
        // The result is copied before the lock is released, as setBundleImageFolder could destroy
        // the entry right after.
        return cache.images.try_emplace(key, std::move(image)).first->second;
    }
    return Image();
}

Image Image::named(const std::string& name) {
    Image image = namedIfPresent(name);
    if (!image.isNull()) return image;
    base::logf("error: the bundle has no image named \"%s\"", name.c_str());
#ifdef NDEBUG
    return image;
#else
    return missingPlaceholder();
#endif
}

Image Image::missingPlaceholder() {
    constexpr int kSide = 24, kScale = 2;
    QImage pixels(kSide * kScale, kSide * kScale, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(QColor(255, 0, 255));
    QPainter painter(&pixels);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 2 * kScale));
    painter.drawLine(QPointF(0, 0), QPointF(pixels.width(), pixels.height()));
    painter.drawLine(QPointF(pixels.width(), 0), QPointF(0, pixels.height()));
    // The painter must let go of the pixels before they are moved into the image.
    painter.end();
    return Image(std::move(pixels), kScale);
}

Image Image::namedAtPath(const std::string& relativePath) {
    const base::Bundle& bundle = base::Bundle::main();
    if (!base::Bundle::isPlainResourcePath(relativePath)) {
        if (!relativePath.empty()) bundle.pathForResourcePath(relativePath);  // logs the rejection
        return Image();
    }
    for (const char* suffix : {"", "@3x.png", "@2x.png", ".png", ".jpg"}) {
        auto path = bundle.pathForResourcePath(relativePath + suffix);
        if (!path) continue;
        Image image = fromFile(*path);
        if (!image.isNull()) return image;
    }
    return Image();
}

bool Image::isNull() const {
    return pixels_.isNull();
}

// 600 x 400 pixels at scale 2 are 300 x 200 points, or 200 x 300 when the orientation is Right.
base::Size Image::size() const {
    double width = pixels_.width() / scale_, height = pixels_.height() / scale_;
    if (orientationSwapsAxes(orientation_)) std::swap(width, height);
    return {width, height};
}

// Replaces the orientation instead of adding to it. The constructor takes no rendering mode, so
// that is carried over by hand.
Image Image::withOrientation(ImageOrientation orientation) const {
    Image image(pixels_, scale_, orientation);
    image.renderingMode_ = renderingMode_;
    return image;
}

Image Image::withScale(double scale) const {
    Image image(pixels_, scale, orientation_);
    image.renderingMode_ = renderingMode_;
    return image;
}

Image Image::withRenderingMode(ImageRenderingMode mode) const {
    Image image = *this;
    image.renderingMode_ = mode;
    return image;
}

// For Right, 600 x 400 pixels give dx 400 and dy 0, so the stored top-left corner lands at (400,
// 0), the top right of the upright picture. Whole widths are added, not width - 1 as in
// orientedPixelPosition, because this maps edges and not pixel indices.
QTransform Image::orientationTransform(ImageOrientation orientation, int pixelWidth, int pixelHeight) {
    const auto& m = orientationEntry(orientation);
    // The table's linear map, then the shift that brings the turned picture back to the origin.
    const double w = pixelWidth, h = pixelHeight;
    double dx = (m.xx < 0 ? w : 0) + (m.xy < 0 ? h : 0);
    double dy = (m.yx < 0 ? w : 0) + (m.yy < 0 ? h : 0);
    return QTransform(m.xx, m.yx, m.xy, m.yy, dx, dy);
}

QImage Image::orientedPixels() const {
    if (pixels_.isNull() || orientation_ == ImageOrientation::Up) return pixels_;
    return pixels_.transformed(orientationTransform(orientation_, pixels_.width(), pixels_.height()));
}

bool Image::writePNG(const std::string& path) const {
    if (isNull()) return false;
    return orientedPixels().save(QString::fromStdString(path), "PNG");
}

}  // namespace ui
