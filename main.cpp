// Pixqua Pro: hands control to the application delegate, with the home screen as the root frame's
// first screen.
#include <memory>

#include "app/ui/DesktopApplication.h"
#include "app/ui/ZOVAppDelegate.h"
#include "browser/ui/ZOVHomeViewController.h"

int main(int argc, char** argv) {
    ZOVAppDelegate::setInitialViewControllerFactory([] { return std::make_shared<ZOVHomeViewController>(); });
    return DesktopApplication::run(argc, argv);
}
