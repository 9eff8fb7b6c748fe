#include "platform/base/Paths.h"

#include "platform/base/Log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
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

// The folder exists, is a real folder owned by this user and no one else may enter it.
bool makePrivate(const std::string& path) {
    // The last folder is made 0700 from the start, so it is never open to others.
    if (!createFolder(std::filesystem::path(path).parent_path().string())) return false;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        base::log("Paths: temporary folder " + path + " is not a private folder of this user");
        return false;
    }
    if ((status.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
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

std::string privateTemporaryFolder() {
    std::string runtime = environment("XDG_RUNTIME_DIR");
    std::string folder =
        environment("PIXQUA_HOME").empty() && !runtime.empty() && std::filesystem::is_directory(runtime)
            ? join(runtime, "pixqua")
            : join(dataHome(), "tmp");
    return makePrivate(folder) ? folder : std::string();
}

bool createFolder(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return std::filesystem::is_directory(path, error);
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
