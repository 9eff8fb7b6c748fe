/*
 * Maps the file of a photo to a PNG in a Thumbnails folder under the caches folder, so a picture
 * made once can be read back later. pathFor derives the name from the item and the present state
 * of its file; that path then goes to isKept or find, and to keep once there are pixels to write.
 * There is no list of entries: the folder is the only record, and keep trims it after a successful
 * write.
 */
#include "platform/photos/detail/StoredPictures.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/base/Format.h"
#include "platform/base/Paths.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/imageio/UIImageBridge.h"
#include "platform/photos/detail/Files.h"
#include "platform/photos/detail/ImageFiles.h"

namespace photos::detail::storedpictures {
namespace fs = std::filesystem;

namespace {

constexpr const char* kExtension = ".png";

std::string folder() {
    return base::Paths::cachesFolder() + "/Thumbnails";
}

// FNV-1a: the same name for the same key in every start of every build.
std::uint64_t stableHash(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        // The loop variable is unsigned so that bytes of 0x80 and above are not sign-extended into
        // the upper bits; the multiplication wraps modulo 2^64.
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// The pictures beyond the most kept, the least lately written first; only files named as ours.
void trim() {
    std::error_code error;
    std::vector<std::pair<fs::file_time_type, fs::path>> kept;
    for (fs::directory_iterator entry(folder(), error), end; !error && entry != end; entry.increment(error)) {
        const fs::path& path = entry->path();
        // The 16 characters match the "%016llx" names made by pathFor; changing one without the
        // other would leave pictures that are never trimmed.
        if (path.extension() != kExtension || path.stem().string().size() != 16 || !entry->is_regular_file(error))
            continue;
        kept.emplace_back(entry->last_write_time(error), path);
    }
    if (kept.size() <= std::size_t(kMaxCount)) return;
    std::sort(kept.begin(), kept.end());
    // Sorted oldest first: with 2003 pictures and a limit of 2000, i runs from 0 to 2 and the
    // three oldest go.
    for (std::size_t i = 0; i + std::size_t(kMaxCount) < kept.size(); ++i) fs::remove(kept[i].second, error);
}

}  // namespace

std::optional<std::string> pathFor(const Asset& asset, ImageRequestVersion version, const std::string& file) {
    fault("kept-picture");  // the file is looked at: the tests count these
    // The file as it is: its device, inode, size and when its bytes last changed.
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const double modified = asset.modificationDate() ? asset.modificationDate()->secondsSinceReferenceDate : 0;
    // A change to any of these parts gives another name, so an outdated picture is simply not
    // found again and stays until trim removes it. An item without a modification date counts as
    // 0.
    const std::string key = base::format(
        "%s|%.3f|%d|%llu|%llu|%llu|%lld.%09ld", asset.localIdentifier().c_str(), modified, int(version),
        (unsigned long long)status.st_dev, (unsigned long long)status.st_ino, (unsigned long long)status.st_size,
        (long long)status.st_mtim.tv_sec, long(status.st_mtim.tv_nsec));
    return folder() + "/" + base::format("%016llx", (unsigned long long)stableHash(key)) + kExtension;
}

bool isKept(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

QImage find(const std::string& path) {
    return isKept(path) ? decodeImageFile(path) : QImage();
}

void keep(const std::string& path, const QImage& pixels) {
    if (pixels.isNull() || !base::Paths::createFolder(folder())) return;
    auto destination = imageio::ImageDestination::createWithURL(path, imageio::types::PNG);
    if (!destination) return;
    // RGB32 has no alpha channel, so the PNG is written opaque.
    destination->addImage(imageio::bitmapFromUIImage(ui::Image(pixels.convertToFormat(QImage::Format_RGB32))));
    if (destination->finalize()) trim();
}

}  // namespace photos::detail::storedpictures
