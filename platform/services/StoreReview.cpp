/*
 * Reads the review page's address from the user defaults at each call and passes it to the desktop
 * launcher only when it begins with a lower-case http or https prefix.
 */
#include "platform/services/StoreReview.h"

#include "platform/base/UserDefaults.h"
#include "platform/ui/DesktopLauncher.h"

namespace services {

std::string StoreReview::projectPage() {
    return base::UserDefaults::standard().stringForKey(kProjectPageKey, kDefaultProjectPage);
}

bool StoreReview::isAvailable() {
    std::string page = projectPage();
    return page.starts_with("https://") || page.starts_with("http://");
}

bool StoreReview::requestReview() {
    if (!isAvailable()) return false;
    return ui::DesktopLauncher::shared().openURL(projectPage());
}

}  // namespace services
