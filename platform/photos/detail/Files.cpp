/*
 * Supplies the naming, property-list and error helpers for the library's files. Paths are handled
 * as text relative to the library, and an item's UUID ties its originals to its names file.
 * namesPropertyList and readNamesFile are a pair: what one stores as text or data, the other turns
 * back into the same bytes. The error helpers move failures of lower layers into this layer's
 * domain.
 */
#include "platform/photos/detail/Files.h"

#include <sys/statvfs.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <random>

#include "platform/base/Format.h"
#include "platform/base/PropertyList.h"
#include "platform/photos/Types.h"
#include "platform/store/Database.h"

namespace photos::detail {

base::Error fileError(const base::Error& cause) {
    // The cause's own domain and code are dropped here, so unwritableError needs the unconverted
    // error to recognise a full disk by its code.
    return base::Error{kErrorDomain, kErrorFile, cause.localizedDescription};
}

base::File::WriteOptions faultingWrite(const char* step, mode_t mode) {
    base::File::WriteOptions options;
    options.mode = mode;
    // Captures the pointer, not the text: `step` must live as long as the options, as a string
    // literal does.
    options.beforeRename = [step] { fault(step); };
    return options;
}

base::File::WriteOptions exclusiveMove() {
    base::File::WriteOptions options;
    options.exclusive = true;
    return options;
}

std::string adjustmentFileFor(const std::string& renderRelative) {
    auto dot = renderRelative.rfind('.');
    // "Renders/U/full.jpg" gives "Renders/U/full.plist"; a name without a dot just gains the
    // ending.
    return (dot == std::string::npos ? renderRelative : renderRelative.substr(0, dot)) + ".plist";
}

std::string namesFileFor(const std::string& uuid) {
    return "Names/" + uuid + ".plist";
}

bool isItemFolderName(const std::string& name) {
    if (name.size() != 36) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        char c = name[i];
        // Dashes belong at the four fixed places, and digits or A to F everywhere else. Lower-case
        // letters fail, while the UUID's version and variant are not checked.
        if (dash ? c != '-' : !std::isdigit(static_cast<unsigned char>(c)) && (c < 'A' || c > 'F'))
            return false;
    }
    return true;
}

std::string namesFileOwner(const std::string& relative) {
    std::filesystem::path path(relative);
    auto part = path.begin();
    if (part == path.end() || *part != "Originals" || ++part == path.end()) return {};
    // `part` now stands on the item folder, so exactly two parts must remain: "Originals/U/0.JPG"
    // gives "U", while "Originals/0.JPG" and "Originals/U/a/b" give an empty string.
    return std::distance(part, path.end()) == 2 ? part->string() : std::string();
}

base::Data namesPropertyList(const std::map<std::string, std::string>& names) {
    base::Dictionary files;
    // A name is a file system's bytes, which need not be UTF-8: one that is no text a property list
    // holds is kept as its bytes (data), so that the list stays one every reader reads.
    for (auto& [file, name] : names)
        files[file] = base::PropertyList::textHolds(name) ? base::Value(name)
                                                          : base::Value(base::Data(name.begin(), name.end()));
    auto written = base::PropertyList::write(
        base::Value(base::Dictionary{{"originalFilenames", base::Value(std::move(files))}}),
        base::PropertyList::Format::XML);
    // Empty data means the list could not be written; a list without names still has its XML
    // around it.
    return written ? std::move(*written) : base::Data();
}

std::optional<std::map<std::string, std::string>> readNamesFile(const std::string& path) {
    auto bytes = base::File::read(path, 16u << 20);
    if (!bytes) return std::nullopt;
    auto plist = base::PropertyList::read(*bytes);
    if (!plist) return std::nullopt;
    const base::Value& contents = *plist;
    const base::Dictionary* files = contents["originalFilenames"].dictionaryValue();
    if (!files) return std::nullopt;
    std::map<std::string, std::string> names;
    for (auto& [file, name] : *files) {
        // Empty names and values of other types are skipped without losing the rest, so a readable
        // list may give an empty map, unlike the nullopt of a failed read.
        if (name.isString() && !name.string()->empty()) names[file] = *name.string();
        if (name.isData() && !name.data()->empty()) names[file] = std::string(name.data()->begin(), name.data()->end());
    }
    return names;
}

std::optional<std::uint64_t> freeSpace(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    return std::uint64_t(info.f_bavail) * std::uint64_t(info.f_frsize);
}

base::Error unwritableError(const std::string& folder, const base::Error& cause) {
    auto space = freeSpace(folder);
    bool full = (cause.domain == store::kErrorDomain && cause.code == store::kErrorFull) ||
                (cause.domain == base::File::kErrorDomain && cause.code == ENOSPC);
    // Free space under 1 MiB counts as full whatever the cause says; space that cannot be asked
    // for does not.
    if (full || (space && *space < kMinimumFreeBytes))
        return base::Error{kErrorDomain, kErrorFile, "the disk that holds the library is full"};
    return base::Error{kErrorDomain, kErrorFile,
                       "the library cannot be written: " + cause.localizedDescription};
}

std::string newUUID() {
    // One generator per thread, seeded on first use, so callers need no lock.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uint64_t high = generator(), low = generator();
    // Sets the version digit to 4 and, below, the top two bits of `low` to binary 10. A `low` of
    // 0xF000000000000001 becomes 0xB000000000000001, printed as "B000-000000000001". The text has
    // the 36 characters and upper-case digits that isItemFolderName demands.
    high = (high & 0xFFFFFFFFFFFF0FFFull) | 0x4000ull;
    low = (low & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
    return base::format("%08X-%04X-%04X-%04X-%012llX", unsigned(high >> 32), unsigned((high >> 16) & 0xFFFF),
                        unsigned(high & 0xFFFF), unsigned(low >> 48),
                        static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
}

}  // namespace photos::detail
