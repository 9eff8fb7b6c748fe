// Included by a test binary whose tests read and write the user defaults: points the process's
// configuration folder at a fresh temporary folder before any test runs, so that test processes run
// in parallel never share (or touch) a defaults file. The folder goes when the process that made it
// ends normally; a child forked from it that exits leaves it to its parent.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/types.h>
#include <unistd.h>

namespace testsupport {

namespace private_defaults {
inline std::string folder;
inline pid_t maker = 0;

inline void removeFolder() {
    if (folder.empty() || ::getpid() != maker) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
}  // namespace private_defaults

inline const bool kPrivateUserDefaults = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pixqua-defaults-XXXXXX").string();
    if (::mkdtemp(pattern.data())) {
        setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
        private_defaults::folder = pattern;
        private_defaults::maker = ::getpid();
        std::atexit(private_defaults::removeFolder);
    }
    return true;
}();

}  // namespace testsupport
