// Included by a test binary whose tests read and write the user defaults: points the process's
// configuration folder at a fresh temporary folder before any test runs, so that test processes run
// in parallel never share (or touch) a defaults file.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace testsupport {

inline const bool kPrivateUserDefaults = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "pixqua-defaults-XXXXXX").string();
    if (::mkdtemp(pattern.data())) setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
    return true;
}();

}  // namespace testsupport
