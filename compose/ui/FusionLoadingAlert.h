// The alert a fusion screen shows when its photos could not be loaded: the reason, and an OK that
// closes the screen.
#pragma once

#include <functional>
#include <string>

#include "platform/base/Error.h"
#include "platform/ui/ViewController.h"

namespace FusionLoadingAlert {

// Presents the alert over `screen`; `dismissed` runs when the user takes OK.
void present(ui::ViewController& screen, const std::string& title, const base::Error& error,
             std::function<void()> dismissed);

}  // namespace FusionLoadingAlert
