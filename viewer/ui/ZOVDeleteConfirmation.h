// The question every deletion from the photo library asks first: the phone's system asked it for the
// library; here the screen that deletes asks it with an action sheet of its own.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

// Presents, animated and anchored on `anchor`, a sheet naming how many items go: "Delete" (destructive)
// runs `confirmed`, "Cancel" does nothing. Returns the sheet.
std::shared_ptr<ui::AlertController> presentDeleteConfirmation(
    ui::ViewController& presenter, std::size_t count, const std::shared_ptr<ui::BarButtonItem>& anchor,
    std::function<void()> confirmed);
