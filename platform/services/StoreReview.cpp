#include "platform/services/StoreReview.h"

#include "platform/base/UserDefaults.h"
#include "platform/ui/DesktopLauncher.h"

namespace services {

std::string StoreReview::projectPage() {
    return base::UserDefaults::standard().stringForKey(kProjectPageKey, kDefaultProjectPage);
}

bool StoreReview::requestReview() {
    std::string page = projectPage();
    if (!page.starts_with("https://") && !page.starts_with("http://")) return false;
    return ui::DesktopLauncher::shared().openURL(page);
}

}  // namespace services
