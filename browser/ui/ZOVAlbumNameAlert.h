// The album-name alerts: "New Album" (a title for a new album) and "Edit Album Name" (a new title for
// an album). Their confirming action is enabled exactly while the field holds text, so an album never
// gets an empty title.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/AlertController.h"

namespace ZOVAlbumNameAlert {
// "New Album" / "Enter a name for this album." with a "Title" field, "Save" (preferred) and "Cancel".
std::shared_ptr<ui::AlertController> newAlbumAlert(std::function<void(const std::string& name)> onSave,
                                                   std::function<void()> onCancel = nullptr);
// "Edit Album Name" (shown unchanged) with the current title, "Cancel" and "Rename".
std::shared_ptr<ui::AlertController> renameAlert(const std::string& currentTitle,
                                                 std::function<void(const std::string& title)> onRename,
                                                 std::function<void()> onCancel);
}  // namespace ZOVAlbumNameAlert
