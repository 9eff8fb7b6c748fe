#include "platform/base/Paths.h"

#include "platform/base/Log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace base::Paths {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::string();
}

std::string homeFolder() {
    std::string home = environment("HOME");
    return home.empty() ? std::string("/tmp") : home;
}

std::string join(const std::string& folder, const char* name) {
    return (std::filesystem::path(folder) / name).string();
}

Error folderError(const std::string& path, int code, const std::string& why) {
    return Error{"Paths", code, "Cannot make the private folder " + path + ": " + why};
}

// The folder exists, is a real folder owned by this user and no one else may enter it.
Result<void> makePrivate(const std::string& path) {
    // The last folder is made 0700 from the start, so it is never open to others.
    if (!createFolder(std::filesystem::path(path).parent_path().string()))
        return folderError(path, errno ? errno : EIO, "its parent cannot be made");
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return folderError(path, errno, std::strerror(errno));
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        base::log("Paths: temporary folder " + path + " is not a private folder of this user");
        return folderError(path, EPERM, "it is not a folder of this user");
    }
    if ((status.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
        return folderError(path, errno, std::strerror(errno));
    return {};
}

// An existing folder that may not be written: its owner took the write permission (which root, too,
// leaves alone), or the system refuses writes there (a read-only file system, another user's folder).
bool takesNoWrites(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    return (status.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK | X_OK) != 0;
}

// A short name that stands for a path (its absolute form): the same path gives the same name in every
// process (FNV-1a, 64 bits, in hexadecimal).
std::string nameForPath(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const std::string text = (error ? std::filesystem::path(path) : absolute).lexically_normal().string();
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char byte : text) hash = (hash ^ byte) * 1099511628211ull;
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
    return name;
}

// Takes the group's and others' permissions from one entry of this user (never through a link).
bool restrictEntry(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT;  // gone meanwhile
    if (S_ISLNK(status.st_mode) || status.st_uid != ::geteuid()) return true;
    const mode_t wanted = status.st_mode & 07700;
    if ((status.st_mode & 07777) == wanted) return true;
    return ::chmod(path.c_str(), wanted) == 0;
}

}  // namespace

std::string dataHome() {
    std::string home = environment("PIXQUA_HOME");
    if (!home.empty()) return home;
    std::string data = environment("XDG_DATA_HOME");
    if (!data.empty()) return join(data, "Pixqua");
    return join(join(homeFolder(), ".local/share"), "Pixqua");
}

std::string libraryFolder() {
    return join(dataHome(), "Library");
}
std::string catalogFolder() {
    return join(dataHome(), "Catalog");
}
std::string documentsFolder() {
    return join(dataHome(), "Documents");
}
std::string cachesFolder() {
    return join(dataHome(), "Caches");
}

std::string configFolder() {
    std::string home = environment("PIXQUA_HOME");
    if (!home.empty()) return join(join(home, "config"), "Pixqua");
    std::string config = environment("XDG_CONFIG_HOME");
    if (!config.empty()) return join(config, "Pixqua");
    return join(join(homeFolder(), ".config"), "Pixqua");
}

std::string uniqueName() {
    static std::atomic<std::uint64_t> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::to_string(::getpid()) + "-" + std::to_string(now) + "-" + std::to_string(counter++);
}

Result<std::string> makePrivateTemporaryFolder() {
    std::string runtime = environment("XDG_RUNTIME_DIR");
    std::error_code unreadable;
    const bool runtimeUsable = !runtime.empty() && std::filesystem::is_directory(runtime, unreadable);
    const bool inHome = !environment("PIXQUA_HOME").empty() || !runtimeUsable;
    std::string folder = inHome ? join(dataHome(), "tmp") : join(runtime, "pixqua");
    // A data folder (or its tmp/) that its owner made read-only is left as it is, not a mode or a file of
    // it changed: the folder is the platform's runtime one, or one of this user's under /tmp, named for
    // the data folder, so that every start on it meets there.
    struct stat status {};
    const std::string judged = ::lstat(folder.c_str(), &status) == 0 ? folder : dataHome();
    if (inHome && takesNoWrites(judged)) {
        const std::string name = "pixqua-" + std::to_string(::geteuid()) + "-" + nameForPath(dataHome());
        folder = runtimeUsable ? join(runtime, name.c_str()) : join("/tmp", name.c_str());
    }
    if (auto made = makePrivate(folder); !made) return made.error();
    return folder;
}

std::string privateTemporaryFolder() {
    auto folder = makePrivateTemporaryFolder();
    return folder ? *folder : std::string();
}

bool createFolder(const std::string& path) {
    if (path.empty()) return false;
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return true;
    std::filesystem::path folder(path);
    std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder && !createFolder(parent.string())) return false;
    if (::mkdir(path.c_str(), 0700) == 0) {
        // The umask may have narrowed the mode; a folder of ours gets exactly 0700.
        ::chmod(path.c_str(), 0700);
        return true;
    }
    return errno == EEXIST && std::filesystem::is_directory(path, error);
}

bool restrictToUser(const std::string& folder, const std::vector<std::string>& leftAlone) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) return false;
    std::vector<fs::path> skipped;
    for (const auto& path : leftAlone) skipped.push_back(fs::path(path).lexically_normal());
    auto isLeftAlone = [&](const fs::path& path) {
        return std::find(skipped.begin(), skipped.end(), path.lexically_normal()) != skipped.end();
    };
    if (isLeftAlone(folder)) return true;
    bool complete = restrictEntry(folder);
    // The folder is closed before its entries, so nothing below it is reachable meanwhile.
    fs::recursive_directory_iterator entries(folder, fs::directory_options::none, error);
    if (error) return false;
    for (auto end = fs::recursive_directory_iterator(); entries != end; entries.increment(error)) {
        if (error) return false;
        if (isLeftAlone(entries->path())) {
            entries.disable_recursion_pending();
            continue;
        }
        complete = restrictEntry(entries->path().string()) && complete;
    }
    return complete && !error;
}

std::optional<std::string> safeFileName(std::string_view outsideName) {
    if (outsideName.find('\0') != std::string_view::npos) return std::nullopt;
    auto slash = outsideName.rfind('/');
    std::string_view name = slash == std::string_view::npos ? outsideName : outsideName.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string_view::npos)
        return std::nullopt;
    return std::string(name);
}

}  // namespace base::Paths
