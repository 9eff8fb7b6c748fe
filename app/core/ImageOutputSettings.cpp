/*
 * Turns stored choice codes and slider positions into output settings: keys, defaults, file
 * formats, pixel sizes and label texts. Constant tables are indexed by mode or format number, and
 * a number out of range falls back to a fixed row, so a lookup cannot fail. For sizes the path
 * runs from choice to slider value, from there to a pixel size, and on to the label. The tests at
 * the end read the shared user defaults afresh on each call, and nothing here writes them.
 */
#include "app/core/ImageOutputSettings.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Localized.h"
#include "platform/base/UserDefaults.h"
#include "platform/imageio/TypeIdentifiers.h"

namespace ImageOutputSettings {

namespace {

// Rows follow ImageOutputMode and columns follow the struct's field order. The fields are all
// plain strings, so two swapped keys would compile and read each other's settings.
constexpr std::array<ImageOutputSettingsKeys, 3> kKeys = {{
    {"save_file_format", "save_image_size", "save_metadata", "save_to_album", "save_to_album_name",
     "save_file_format_value_last_used", "save_size_value_last_used", "save_metadata_last_used_value",
     "save_addtoalbum_enabled_last_used_value", "save_album_last_used_value"},
    {"send_to_app_file_format", "send_to_app_image_size", "send_to_app_metadata", "send_to_app_album",
     "send_to_app_album_name", "send_to_app_file_format_value_last_used", "send_to_app_size_value_last_used",
     "send_to_app_metadata_last_used_value", "send_to_app_addtoalbum_enabled_last_used_value",
     "send_to_app_album_last_used_value"},
    // The add-to-album flag of export is stored under this spelling; stored values depend on it.
    {"export_file_format", "export_image_size", "export_metadata", "export_album", "export_album_name",
     "export_file_format_value_last_used", "export_size_value_last_used", "export_metadata_last_used_value",
     "export_ddtoalbum_enabled_last_used_value", "export_album_last_used_value"},
}};

// In the export row, size choice 4 and the codes 2 and 2 are the ask codes, so its defaults leave
// those three to the user. Send-to-app has no album name, hence the optional.
const std::array<ImageOutputSettingsDefaults, 3> kDefaults = {{
    {1, 2, 0, 0, "Pixqua", 1, 2.0, true, false, "Pixqua"},
    {1, 1, 0, 1, std::nullopt, 1, 1.0, true, false, "Pixqua"},
    {1, 4, 2, 2, "Pixqua", 1, 4.0, true, false, "Pixqua"},
}};

// The order must match kFormatJPEGLow (0) to kFormatHEIF (5), because formatAtIndex uses the
// number directly. A quality of 0.0 is a real setting handed to the encoder, whereas nullopt sets
// none.
const std::array<ImageOutputFormat, 6> kFormats = {{
    {"JPEG (Low)", imageio::types::JPEG, 0.0, "jpg"},
    {"JPEG (Standard)", imageio::types::JPEG, std::nullopt, "jpg"},
    {"JPEG (Maximum)", imageio::types::JPEG, 1.0, "jpg"},
    {"PNG", imageio::types::PNG, std::nullopt, "png"},
    {"TIFF", imageio::types::TIFF, std::nullopt, "tif"},
    {"HEIF", imageio::types::HEIC, std::nullopt, "heic"},
}};

// The range is tested before the cast, since -1 as std::size_t would become a huge index.
std::size_t modeIndex(int mode) {
    return mode >= 0 && mode <= 2 ? static_cast<std::size_t>(mode) : 0;
}

// The fallback 0 is none of the ask codes (4, 2, 2), so a key read as 0 does not by itself call
// for the dialog.
std::int64_t storedInteger(const char* key) {
    return base::UserDefaults::standard().integerForKey(key, 0);
}

}  // namespace

// The reference points into a constant table that lasts as long as the program, so callers may
// keep it.
const ImageOutputSettingsKeys& keysForMode(int mode) {
    return kKeys[modeIndex(mode)];
}

const ImageOutputSettingsDefaults& defaultsForMode(int mode) {
    return kDefaults[modeIndex(mode)];
}

const std::array<ImageOutputFormat, 6>& formats() {
    return kFormats;
}

const ImageOutputFormat& formatAtIndex(int index) {
    return index >= 0 && index < static_cast<int>(kFormats.size()) ? kFormats[static_cast<std::size_t>(index)]
                                                                    : kFormats[kFormatJPEGStandard];
}

// Choice 2 has no case of its own and shares the default, 3, with unknown codes. For choice 4 the
// last-used value is returned as given, not limited to maximumSliderValue.
double sliderValueForSizeChoice(std::int64_t choice, double lastUsed) {
    switch (choice) {
        case 0:
            return 1;
        case 1:
            return 2;
        case 3:
            return 4;
        case 4:
            return lastUsed;
        default:
            return 3;
    }
}

// The smaller limit is tested first, because a size that fits in 1024 also fits in 2048. A largest
// size of 2048 x 1536 gives 2; for a 4000 x 3000 image, the same largest size gives 3 and 8000 x
// 6000 gives 4.
double maximumSliderValue(base::Size imageSize, base::Size maxImageSize) {
    if (maxImageSize.width <= 1024 && maxImageSize.height <= 1024) return 1;
    if (maxImageSize.width <= 2048 && maxImageSize.height <= 2048) return 2;
    if (imageSize == maxImageSize) return 3;
    return 4;
}

base::Result<base::Size> sizeForSliderValue(double x, base::Size imageSize, base::Size maxImageSize) {
    // Written as a negation so that a NaN side fails too. It also keeps the divisions below from
    // dividing by zero.
    if (!(imageSize.width >= 1 && imageSize.height >= 1))
        return base::Error{kErrorDomain, kErrorEmptyImage, base::localized("The image is empty: there is nothing to write.")};
    double longSide = std::max(imageSize.width, imageSize.height);
    // The three reference ratios are single-precision values.
    float r0 = std::min(128.0f / static_cast<float>(longSide), 1.0f);
    // The cap at 1 prevents enlarging: for an 800 x 600 image r1 and r2 are both 1, so slider
    // values from 1 to 3 all give 800 x 600.
    float r1 = std::min(1024.0f / static_cast<float>(longSide), 1.0f);
    float r2 = std::min(2048.0f / static_cast<float>(longSide), 1.0f);
    // Only the widths are compared, and one factor scales both sides, which keeps the image's
    // proportions.
    double m = maxImageSize.width / imageSize.width;
    double scale;
    // Neighbouring branches agree where they meet, so the size does not jump. For 4000 x 3000 with
    // a largest size of 8000 x 6000, r1 is 0.256 and r2 is 0.512: x = 1.5 gives 0.384, or 1536 x
    // 1152, and x = 3.5 gives 1.5, or 6000 x 4500. Values outside 0..4 are not clamped.
    if (x <= 1)
        scale = r0 + (r1 - r0) * x;
    else if (x <= 2)
        scale = r1 + (r2 - r1) * (x - 1);
    else if (x <= 3)
        scale = r2 + (1 - r2) * (x - 2);
    else
        scale = 1 + (m - 1) * (x - 3);
    return base::Size{std::round(imageSize.width * scale), std::round(imageSize.height * scale)};
}

// Exact comparison works because whole numbers this small are exact in a double; a position such
// as 2.5 gets no prefix.
std::string sizeLabelPrefix(double value) {
    if (value == 4) return base::localized("Largest - ");
    if (value == 3) return base::localized("Optimized - ");
    if (value == 2) return base::localized("Medium - ");
    if (value == 1) return base::localized("Small - ");
    return {};
}

std::string sizeLabelText(double value, base::Size imageSize, base::Size maxImageSize) {
    auto size = sizeForSliderValue(value, imageSize, maxImageSize);
    if (!size.ok()) return size.error().localizedDescription;
    // The sides are already rounded, so the cast loses nothing; it keeps std::to_string from
    // printing decimals.
    return sizeLabelPrefix(value) + std::to_string(static_cast<long long>(size->width)) + " x " +
           std::to_string(static_cast<long long>(size->height));
}

bool shouldPresentOnSave() {
    const auto& keys = keysForMode(kImageOutputModeSave);
    return storedInteger(keys.imageSize) == kSizeChoiceAsk || storedInteger(keys.metadata) == kMetadataChoiceAsk ||
           storedInteger(keys.addToAlbum) == kAlbumChoiceAsk;
}

// Unlike the save test, this one leaves out the album choice, so an album code of 2 alone does not
// bring up the dialog.
bool shouldPresentOnSendToApp() {
    const auto& keys = keysForMode(kImageOutputModeSendToApp);
    return storedInteger(keys.imageSize) == kSizeChoiceAsk || storedInteger(keys.metadata) == kMetadataChoiceAsk;
}

bool shouldPresentOnExport() {
    const auto& keys = keysForMode(kImageOutputModeExport);
    // A missing size key needs its own null test, because storedInteger would turn it into 0,
    // which is a valid size choice.
    auto& defaults = base::UserDefaults::standard();
    // This test reads "export_to_album", not the dialog's "export_album".
    return defaults.value(keys.imageSize).isNull() || storedInteger(keys.imageSize) == kSizeChoiceAsk ||
           storedInteger(keys.metadata) == kMetadataChoiceAsk || storedInteger("export_to_album") == kAlbumChoiceAsk;
}

bool shouldSaveLargestSize() {
    return storedInteger(keysForMode(kImageOutputModeSave).imageSize) == 2;
}

bool shouldSendToAppLargestSize() {
    return storedInteger(keysForMode(kImageOutputModeSendToApp).imageSize) == 2;
}

}  // namespace ImageOutputSettings
