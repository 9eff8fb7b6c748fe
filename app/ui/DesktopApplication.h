// DesktopApplication: the program's run: one instance per user (a second start hands its arguments
// to the first), the Qt application and the main queue, the first-run import of `--import DIR`, the
// application delegate's launch, the window with the root frame, and the desktop window's states
// told as the application's lifecycle until the window closes.
#pragma once

#include <string>
#include <vector>

namespace DesktopApplication {

struct Options {
    bool showVersion = false;
    bool showHelp = false;
    bool recoverLibrary = false;  // rebuild the library's index from its files, then end
    std::vector<std::string> importFolders;
    std::vector<std::string> files;  // other arguments: files handed to the application
    std::string error;               // a malformed command line
};

Options parseArguments(const std::vector<std::string>& arguments);
int run(int argc, char** argv);

}  // namespace DesktopApplication
