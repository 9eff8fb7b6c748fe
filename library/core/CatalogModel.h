// The catalog's model: entities "Asset" and "AssetInfo" of the container "Pixqua".
#pragma once

#include "platform/store/Model.h"

#include <memory>

inline constexpr const char* kCatalogContainerName = "Pixqua";

std::shared_ptr<const store::ManagedObjectModel> catalogManagedObjectModel();
