// The adjustment-data codec: edit settings <-> an enciphered binary property list in an AdjustmentData.
#pragma once

#include "library/core/AdjustmentData.h"
#include "platform/base/Value.h"

#include <optional>
#include <string>

// The operations of PHAdjustmentData(PixquaAdjustments), on our AdjustmentData record.
namespace PixquaAdjustments {

// The user default that holds the password of the container; its default is the built-in value.
inline constexpr const char* kPasswordDefaultsKey = "AdjustmentData.Password";

// A new record with the format identifier and version; the settings enciphered, or zero bytes for none.
AdjustmentData adjustmentDataFromPixquaAdjustmentsDictionary(const std::optional<base::Dictionary>& settings);
std::string pixquaAdjustmentsFormatIdentifier();  // "com.vund.pixqua"
std::string pixquaAdjustmentsFormatVersion();     // "1.0.0"
bool isPixquaAdjustmentData(const AdjustmentData& record);
// The decoded settings, or none when the record is not ours, does not verify or decipher, or does not
// hold a dictionary of dictionaries (any program can write a library item's adjustment data).
std::optional<base::Dictionary> pixquaAdjustmentsDictionary(const AdjustmentData& record);

}  // namespace PixquaAdjustments
