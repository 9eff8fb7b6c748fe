#include "app/core/LibraryImport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"

namespace LibraryImport {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kBatchSize = 64;

std::mutex gHookMutex;  // guards gReadFault
std::function<int(const std::string&)> gReadFault;

std::string lowerExtension(const std::string& name) {
    std::string extension = fs::path(name).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool isVideoExtension(const std::string& extension) {
    static const std::set<std::string> videos = {".mov", ".mp4", ".m4v"};
    return videos.count(extension) != 0;
}

// Extensions the library takes but whose images our decoders do not read.
bool isUndecodedExtension(const std::string& extension) {
    return extension == ".webp";
}

int injectedReadFault(const std::string& path) {
    std::lock_guard lock(gHookMutex);
    return gReadFault ? gReadFault(path) : 0;
}

// What walking the folder found: the files to import and the reports of everything else.
class Walk {
public:
    explicit Walk(Summary& summary) : summary_(summary) {}

    base::Result<void> root(const std::string& folder) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return base::Error{"LibraryImport", 1, "Not a folder: " + folder};
        folders_.insert({info.st_dev, info.st_ino});
        std::error_code error;
        fs::directory_iterator probe(folder, error);
        if (error) return base::Error{"LibraryImport", 2, "Cannot read " + folder + ": " + error.message()};
        visit(folder);
        return {};
    }

    std::vector<std::string> files;

private:
    void report(const std::string& path, Outcome outcome, std::string reason) {
        (outcome == Outcome::Skipped ? summary_.skipped : summary_.failed) += 1;
        summary_.notImported.push_back({path, outcome, std::move(reason)});
    }

    void visit(const fs::path& folder) {
        std::vector<fs::path> entries;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            entries.push_back(it->path());
        if (error) {
            report(folder.string(), Outcome::Failed, "cannot be read: " + error.message());
            return;
        }
        // Files and folders before the links to them, so that a link is what is reported as seen before.
        auto isLink = [](const fs::path& path) {
            std::error_code ignored;
            return fs::is_symlink(fs::symlink_status(path, ignored));
        };
        std::sort(entries.begin(), entries.end(), [&](const fs::path& a, const fs::path& b) {
            bool linkA = isLink(a), linkB = isLink(b);
            return linkA != linkB ? linkB : a < b;
        });
        for (auto& entry : entries) {
            std::string path = entry.string();
            struct stat info {};
            if (::stat(path.c_str(), &info) != 0) {
                int code = errno;
                if (code == ELOOP)
                    report(path, Outcome::Skipped, "a link that leads back to itself");
                else if (code == ENOENT)
                    report(path, Outcome::Skipped, "a link that leads nowhere");
                else
                    report(path, Outcome::Failed, std::string("cannot be read: ") + std::strerror(code));
                continue;
            }
            std::pair<dev_t, ino_t> identity{info.st_dev, info.st_ino};
            if (S_ISDIR(info.st_mode)) {
                if (!folders_.insert(identity).second)
                    report(path, Outcome::Skipped, "a link to a folder already imported");
                else
                    visit(entry);
            } else if (!S_ISREG(info.st_mode)) {
                report(path, Outcome::Skipped, "not a regular file");
            } else if (!isImportableName(path)) {
                report(path, Outcome::Skipped, "not an image or video");
            } else if (!files_.insert(identity).second) {
                report(path, Outcome::Skipped, "a link to a file already imported");
            } else if (info.st_size == 0) {
                report(path, Outcome::Failed, "empty");
            } else if (auto refusal = refusalOf(path, std::uint64_t(info.st_size))) {
                report(path, Outcome::Failed, *refusal);
            } else {
                files.push_back(path);
            }
        }
    }

    // Why an image file cannot become an item, from what its header says; the library proves the
    // pixels when it adds the file.
    static std::optional<std::string> refusalOf(const std::string& path, std::uint64_t size) {
        std::string extension = lowerExtension(path);
        if (isVideoExtension(extension)) return std::nullopt;
        if (size > imageio::ImageSource::kMaxFileSize) return "too large";
        if (int fault = injectedReadFault(path))
            return std::string("cannot be read: ") + std::strerror(fault);
        auto data = base::File::read(path, imageio::ImageSource::kMaxFileSize);
        if (!data) {
            if (data.error().code == EFBIG) return "too large";
            return "cannot be read: " + std::string(std::strerror(int(data.error().code)));
        }
        auto source = imageio::ImageSource::createWithData(std::move(*data));
        if (!source) {
            if (source.error().code == imageio::kErrorTooLarge) return "too large";
            if (source.error().code == imageio::kErrorUnknownType)
                return isUndecodedExtension(extension) ? "unsupported" : "not an image";
            return "cannot be read: " + source.error().localizedDescription;
        }
        auto properties = (*source)->propertiesAtIndex(0);
        if (!properties) {
            if (properties.error().code == imageio::kErrorTooLarge) return "too large";
            return "cannot be read: " + properties.error().localizedDescription;
        }
        auto width = (*properties)[imageio::keys::PixelWidth].toInt();
        auto height = (*properties)[imageio::keys::PixelHeight].toInt();
        if (width <= 0 || height <= 0) return "not an image";
        if (!imageio::checkDimensions(std::uint64_t(width), std::uint64_t(height))) return "too large";
        return std::nullopt;
    }

    Summary& summary_;
    std::set<std::pair<dev_t, ino_t>> folders_, files_;
};

base::Result<void> importFiles(photos::PhotoLibrary& library, const std::vector<std::string>& files) {
    return library.performChangesAndWait([&](photos::Changes& changes) {
        for (auto& file : files) {
            if (isVideoExtension(lowerExtension(file)))
                changes.creationRequestForAssetFromVideoAtFileURL(file);
            else
                changes.creationRequestForAssetFromImageAtFileURL(file);
        }
    });
}

std::string escaped(const std::string& text) {
    std::string shown;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            shown += base::format("\\x%02x", unsigned(c));
        else
            shown += char(c);
    }
    return shown;
}

}  // namespace

void setReadFaultHook(std::function<int(const std::string& path)> hook) {
    std::lock_guard lock(gHookMutex);
    gReadFault = std::move(hook);
}

bool isImportableName(const std::string& name) {
    static const std::set<std::string> images = {".jpg", ".jpeg", ".png",  ".tif", ".tiff", ".heic", ".heif",
                                                 ".gif", ".bmp",  ".webp", ".dng", ".cr2",  ".nef",  ".arw"};
    std::string extension = lowerExtension(name);
    return images.count(extension) != 0 || isVideoExtension(extension);
}

base::Result<Summary> importFolder(photos::PhotoLibrary& library, const std::string& folder,
                                   const std::function<void(std::size_t, std::size_t)>& progress) {
    if (auto reason = library.readOnlyReason()) return *reason;
    Summary summary;
    Walk walk(summary);
    if (auto walked = walk.root(folder); !walked) return walked.error();
    auto& files = walk.files;
    for (std::size_t start = 0; start < files.size(); start += kBatchSize) {
        std::size_t end = std::min(files.size(), start + kBatchSize);
        std::vector<std::string> batch(files.begin() + std::ptrdiff_t(start),
                                       files.begin() + std::ptrdiff_t(end));
        if (importFiles(library, batch)) {
            summary.imported += batch.size();
        } else {
            // The batch failed as a whole: each file again on its own, so that one bad file costs
            // only itself and says why.
            for (auto& file : batch) {
                auto imported = importFiles(library, {file});
                if (imported) {
                    ++summary.imported;
                    continue;
                }
                ++summary.failed;
                summary.notImported.push_back({file, Outcome::Failed, imported.error().localizedDescription});
                base::log("Import of " + escaped(file) + " failed: " + imported.error().localizedDescription);
            }
        }
        if (progress) progress(end, files.size());
    }
    return summary;
}

std::string describe(const Summary& summary, const std::string& folder, std::size_t maxLines) {
    std::string text = base::format("Imported %zu files from %s (%zu skipped, %zu failed)", summary.imported,
                                    escaped(folder).c_str(), summary.skipped, summary.failed);
    std::size_t shown = 0;
    for (auto& file : summary.notImported) {
        if (shown == maxLines) {
            text += base::format("\n... and %zu more", summary.notImported.size() - shown);
            break;
        }
        text += "\n" + escaped(file.path) +
                (file.outcome == Outcome::Skipped ? ": skipped, " : ": failed, ") + file.reason;
        ++shown;
    }
    return text;
}

}  // namespace LibraryImport
