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
#include <variant>
#include <vector>

#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"

namespace LibraryImport {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kBatchSize = 64;
// The first bytes of a file that its header check reads: the headers, metadata and colour profile
// of a photo; a file whose header lies further in is left for the library to read when it adds it.
constexpr std::size_t kHeaderBytes = std::size_t(1) << 20;
// Movies larger than this are refused (a photo's cap is the image reader's).
constexpr std::uint64_t kMaxMovieFileSize = std::uint64_t(64) << 30;

constexpr const char* kQuickTimeMovieType = "com.apple.quicktime-movie";
constexpr const char* kMPEG4MovieType = "public.mpeg-4";
constexpr const char* kNeitherImageNorVideo = "not an image or video";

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

// Whether the first bytes are those of a QuickTime or MPEG-4 movie: a box whose type is one such a
// file starts with.
bool looksLikeMovie(const base::Data& header) {
    if (header.size() < 8) return false;
    std::string type(header.begin() + 4, header.begin() + 8);
    static const std::set<std::string> boxes = {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"};
    return boxes.count(type) != 0;
}

// The type of a movie from the first bytes of a file whose name says no kind: a QuickTime movie when
// its file type box names that brand or it has none (the boxes QuickTime files begin with), else an
// MPEG-4 movie; empty when they are no movie's, or those of sound alone (an MPEG-4 audio brand).
std::string movieType(const base::Data& header) {
    if (!looksLikeMovie(header)) return {};
    if (!std::equal(header.begin() + 4, header.begin() + 8, "ftyp")) return kQuickTimeMovieType;
    if (header.size() < 12) return {};
    const std::string brand(header.begin() + 8, header.begin() + 12);
    if (brand == "qt  ") return kQuickTimeMovieType;
    static const std::set<std::string> sound = {"M4A ", "M4B ", "M4P ", "F4A ", "F4B "};
    return sound.count(brand) ? std::string() : std::string(kMPEG4MovieType);
}

// A file the import adds: a still or a movie, of the kind its name says or, where its name says none
// the library takes, of the type its first bytes show (the library names its copy by that type).
struct Candidate {
    std::string path;
    bool movie = false;
    std::string type;  // empty: the kind its name says
};

// A file that is not imported: skipped or failed, and why.
using Refusal = std::pair<Outcome, std::string>;

// One entry of a folder as it was when the folder was read: each entry is looked at once, and what
// was seen is what the walk sorts and decides by (the entry may change or vanish meanwhile).
struct Entry {
    std::string path;
    bool isLink = false;
    int error = 0;  // of looking at the entry (through its link); 0 when `info` holds what was seen
    struct stat info {};
};

// What walking the folder found: the files to import and the reports of everything else.
class Walk {
public:
    explicit Walk(Summary& summary) : summary_(summary) {}

    base::Result<void> root(const std::string& folder) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return base::Error{"LibraryImport", 1, "Not a folder: " + folder};
        std::error_code error;
        fs::directory_iterator probe(folder, error);
        if (error) return base::Error{"LibraryImport", 2, "Cannot read " + folder + ": " + error.message()};
        root_ = fs::canonical(folder, error);
        if (error) return base::Error{"LibraryImport", 2, "Cannot read " + folder + ": " + error.message()};
        folders_.insert({info.st_dev, info.st_ino});
        visit(folder, 0);
        return {};
    }

    std::vector<Candidate> files;

private:
    // Folders nested deeper than this are reported, not walked.
    static constexpr int kMaxDepth = 128;

    void report(const std::string& path, Outcome outcome, std::string reason) {
        (outcome == Outcome::Skipped ? summary_.skipped : summary_.failed) += 1;
        summary_.notImported.push_back({path, outcome, std::move(reason)});
    }

    // Whether `path`, with every link in it resolved, lies inside the chosen folder.
    bool staysInside(const std::string& path) const {
        std::error_code error;
        fs::path target = fs::canonical(path, error);
        if (error) return false;
        auto relative = target.lexically_relative(root_);
        return !relative.empty() && *relative.begin() != "..";
    }

    std::vector<Entry> read(const fs::path& folder) {
        std::vector<Entry> entries;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            Entry entry;
            entry.path = it->path().string();
            struct stat own {};
            if (::lstat(entry.path.c_str(), &own) != 0) {
                entry.error = errno;
            } else if (S_ISLNK(own.st_mode)) {
                entry.isLink = true;
                if (::stat(entry.path.c_str(), &entry.info) != 0) entry.error = errno;
            } else {
                entry.info = own;
            }
            entries.push_back(std::move(entry));
        }
        // What was read before an error is still walked; the folder says what stopped it.
        if (error) report(folder.string(), Outcome::Failed, "cannot be read whole: " + error.message());
        // Files and folders before the links to them, so that a link is what is reported as seen before.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.isLink != b.isLink ? b.isLink : a.path < b.path;
        });
        return entries;
    }

    void visit(const fs::path& folder, int depth) {
        for (auto& entry : read(folder)) {
            const std::string& path = entry.path;
            const struct stat& info = entry.info;
            if (entry.error != 0) {
                if (entry.error == ELOOP)
                    report(path, Outcome::Skipped, "a link that leads back to itself");
                else if (entry.error == ENOENT && entry.isLink)
                    report(path, Outcome::Skipped, "a link that leads nowhere");
                else if (entry.error == ENOENT)
                    report(path, Outcome::Skipped, "gone before it could be read");
                else
                    report(path, Outcome::Failed, std::string("cannot be read: ") + std::strerror(entry.error));
                continue;
            }
            std::pair<dev_t, ino_t> identity{info.st_dev, info.st_ino};
            if (S_ISDIR(info.st_mode)) {
                if (entry.isLink && !staysInside(path))
                    report(path, Outcome::Skipped, "a link to a folder outside the imported folder");
                else if (!folders_.insert(identity).second)
                    report(path, Outcome::Skipped, "a link to a folder already imported");
                else if (depth >= kMaxDepth)
                    report(path, Outcome::Skipped, "folders nested too deeply");
                else
                    visit(path, depth + 1);
            } else if (!S_ISREG(info.st_mode)) {
                report(path, Outcome::Skipped, "not a regular file");
            } else if (!files_.insert(identity).second) {
                report(path, Outcome::Skipped, "a link to a file already imported");
            } else {
                auto judged = judge(path, std::uint64_t(info.st_size));
                if (auto* refusal = std::get_if<Refusal>(&judged))
                    report(path, refusal->first, std::move(refusal->second));
                else
                    files.push_back(std::get<Candidate>(std::move(judged)));
            }
        }
    }

    // What a file is to the import, from its name, its size and what its first bytes say: a file to
    // add, or why it is not added. A name the library takes says the file's kind; any other file is
    // judged by its first bytes alone. The library proves the pixels (or the movie's pictures) when
    // it adds the file.
    static std::variant<Candidate, Refusal> judge(const std::string& path, std::uint64_t size) {
        auto failed = [](std::string reason) { return Refusal(Outcome::Failed, std::move(reason)); };
        const bool named = isImportableName(path);
        const std::string extension = lowerExtension(path);
        Candidate candidate{path, named && isVideoExtension(extension), {}};
        if (size == 0) return named ? failed("empty") : Refusal(Outcome::Skipped, kNeitherImageNorVideo);
        auto tooLarge = [&] {
            return size > (candidate.movie ? kMaxMovieFileSize : imageio::ImageSource::kMaxFileSize);
        };
        if (named && tooLarge()) return failed("too large");
        if (int fault = injectedReadFault(path)) return failed(std::string("cannot be read: ") + std::strerror(fault));
        auto header = base::File::readPrefix(path, kHeaderBytes);
        if (!header) {
            // The file changed since the folder was read: it went, or something else took its name.
            auto code = int(header.error().code);
            if (code == ENOENT) return Refusal(Outcome::Skipped, "gone before it could be read");
            if (code == EINVAL) return Refusal(Outcome::Skipped, "not a regular file");
            if (code == EISDIR) return Refusal(Outcome::Skipped, "not a regular file");
            return failed("cannot be read: " + std::string(std::strerror(code)));
        }
        if (header->empty()) return named ? failed("empty") : Refusal(Outcome::Skipped, kNeitherImageNorVideo);
        if (!named) {
            candidate.type = imageio::typeOfData(header->data(), header->size());
            // A camera's RAW is named by its maker's extension, which its bytes do not tell.
            if (candidate.type == imageio::types::CameraRaw)
                return Refusal(Outcome::Skipped, "a camera RAW file without the extension of its camera");
            if (candidate.type.empty()) {
                candidate.type = movieType(*header);
                candidate.movie = !candidate.type.empty();
            }
            if (candidate.type.empty()) return Refusal(Outcome::Skipped, kNeitherImageNorVideo);
            if (tooLarge()) return failed("too large");
        }
        if (candidate.movie) {
            if (!looksLikeMovie(*header)) return failed("not a movie");
            return candidate;
        }
        if (auto refusal = refusalOfImage(std::move(*header), size, extension)) return *refusal;
        return candidate;
    }

    // Why an image file cannot become an item, from its first bytes (`header`) and its size.
    static std::optional<Refusal> refusalOfImage(base::Data header, std::uint64_t size, const std::string& extension) {
        auto failed = [](std::string reason) { return Refusal(Outcome::Failed, std::move(reason)); };
        bool whole = header.size() >= size;
        auto source = imageio::ImageSource::createWithData(std::move(header));
        if (!source) {
            if (source.error().code == imageio::kErrorTooLarge) return failed("too large");
            if (source.error().code == imageio::kErrorUnknownType)
                return failed(isUndecodedExtension(extension) ? "unsupported" : "not an image");
            if (!whole) return std::nullopt;
            return failed("cannot be read: " + source.error().localizedDescription);
        }
        auto properties = (*source)->propertiesAtIndex(0);
        if (!properties) {
            if (properties.error().code == imageio::kErrorTooLarge) return failed("too large");
            // The header may lie beyond the first bytes (a TIFF's directories can be anywhere): the
            // library reads the whole file when it adds it.
            if (!whole) return std::nullopt;
            return failed("cannot be read: " + properties.error().localizedDescription);
        }
        auto width = (*properties)[imageio::keys::PixelWidth].toInt();
        auto height = (*properties)[imageio::keys::PixelHeight].toInt();
        if (width <= 0 || height <= 0) return whole ? std::optional(failed("not an image")) : std::nullopt;
        if (!imageio::checkDimensions(std::uint64_t(width), std::uint64_t(height))) return failed("too large");
        return std::nullopt;
    }

    Summary& summary_;
    fs::path root_;  // the chosen folder, every link in it resolved
    std::set<std::pair<dev_t, ino_t>> folders_, files_;
};

base::Result<void> importFiles(photos::PhotoLibrary& library, const std::vector<Candidate>& files) {
    return library.performChangesAndWait([&](photos::Changes& changes) {
        for (auto& file : files) {
            photos::ResourceCreationOptions options;
            options.uniformTypeIdentifier = file.type;
            changes.creationRequestForAsset().addResourceWithFileURL(
                file.movie ? photos::ResourceType::Video : photos::ResourceType::Photo, file.path, options);
        }
    });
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
                                   const std::function<void(std::size_t, std::size_t)>& progress,
                                   const std::function<bool()>& shouldStop) {
    if (auto reason = library.readOnlyReason()) return *reason;
    Summary summary;
    Walk walk(summary);
    if (auto walked = walk.root(folder); !walked) return walked.error();
    // Files the library already holds (an import that was stopped and is run again) are not copied twice.
    std::vector<std::string> paths;
    for (auto& file : walk.files) paths.push_back(file.path);
    auto holders = library.assetsHoldingContentsOf(paths);
    if (!holders) return holders.error();
    std::vector<Candidate> files;
    for (std::size_t index = 0; index < walk.files.size(); ++index) {
        if (!(*holders)[index]) {
            files.push_back(std::move(walk.files[index]));
            continue;
        }
        ++summary.skipped;
        summary.notImported.push_back({paths[index], Outcome::Skipped, "already in the library"});
    }
    for (std::size_t start = 0; start < files.size(); start += kBatchSize) {
        if (shouldStop && shouldStop()) {
            summary.notReached = files.size() - start;
            break;
        }
        std::size_t end = std::min(files.size(), start + kBatchSize);
        std::vector<Candidate> batch(files.begin() + std::ptrdiff_t(start), files.begin() + std::ptrdiff_t(end));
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
                summary.notImported.push_back({file.path, Outcome::Failed, imported.error().localizedDescription});
                base::log("Import of " + base::printable(file.path) + " failed: " +
                          base::printable(imported.error().localizedDescription));
            }
        }
        if (progress) progress(end, files.size());
    }
    return summary;
}

std::string describe(const Summary& summary, const std::string& folder, std::size_t maxLines) {
    std::string text = base::format("Imported %zu files from %s (%zu skipped, %zu failed)", summary.imported,
                                    base::printable(folder).c_str(), summary.skipped, summary.failed);
    if (summary.notReached)
        text += base::format("; stopped before %zu more, which importing the folder again adds",
                             summary.notReached);
    std::size_t shown = 0;
    for (auto& file : summary.notImported) {
        if (shown == maxLines) {
            text += base::format("\n... and %zu more", summary.notImported.size() - shown);
            break;
        }
        text += "\n" + base::printable(file.path) +
                (file.outcome == Outcome::Skipped ? ": skipped, " : ": failed, ") + base::printable(file.reason);
        ++shown;
    }
    return text;
}

}  // namespace LibraryImport
