// AdjustmentData: the photo library's adjustment-data record (format identifier, version, opaque data),
// field for field the record of the photo library layer.
#pragma once

#include "platform/base/Value.h"

#include <string>

struct AdjustmentData {
    std::string formatIdentifier;
    std::string formatVersion;
    base::Data data;  // zero bytes for a record without settings

    bool operator==(const AdjustmentData&) const = default;
};
