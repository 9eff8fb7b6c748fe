// What the image output settings dialog decides, without the dialog: the user-defaults keys of the
// three output modes (one table), the choice codes, the size for a size-slider value, the size label,
// the file formats and the class tests that tell whether the dialog must be shown.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/base/Geometry.h"

enum ImageOutputMode : int { kImageOutputModeSave = 0, kImageOutputModeSendToApp = 1, kImageOutputModeExport = 2 };

// The user-defaults keys of one mode. The first five are set through the settings screens; the last
// five are written when the user confirms the dialog.
struct ImageOutputSettingsKeys {
    const char* fileFormat;
    const char* imageSize;
    const char* metadata;
    const char* addToAlbum;
    const char* albumName;
    const char* fileFormatLastUsed;
    const char* sizeLastUsed;
    const char* metadataLastUsed;
    const char* addToAlbumLastUsed;
    const char* albumNameLastUsed;
};

// What a reader takes for an absent key, per mode.
struct ImageOutputSettingsDefaults {
    int fileFormat, sizeChoice, metadataChoice, addToAlbumChoice;
    std::optional<const char*> albumName;
    int fileFormatLastUsed;
    double sizeLastUsed;
    bool metadataLastUsed, addToAlbumLastUsed;
    const char* albumNameLastUsed;
};

// One output file format: its title (the localisation key), type identifier and the lossy compression
// quality the writer is given (none: the writer's own).
struct ImageOutputFormat {
    const char* title;
    const char* typeIdentifier;
    std::optional<double> lossyCompressionQuality;
    const char* fileExtension;
};

namespace ImageOutputSettings {

inline constexpr int kFormatJPEGLow = 0, kFormatJPEGStandard = 1, kFormatJPEGMaximum = 2, kFormatPNG = 3,
                     kFormatTIFF = 4, kFormatHEIF = 5;
inline constexpr int kSizeChoiceAsk = 4, kMetadataChoiceAsk = 2, kAlbumChoiceAsk = 2;
inline constexpr const char* kErrorDomain = "ImageOutputSettings";
inline constexpr int kErrorEmptyImage = 1;

// Modes outside 0..2 read as save.
const ImageOutputSettingsKeys& keysForMode(int mode);
const ImageOutputSettingsDefaults& defaultsForMode(int mode);
const std::array<ImageOutputFormat, 6>& formats();
// The format of an index; out-of-range indexes read as JPEG (Standard).
const ImageOutputFormat& formatAtIndex(int index);

// The slider value of a size choice: 0 -> 1, 1 -> 2, 3 -> 4, 4 -> the last-used value, else 3.
double sliderValueForSizeChoice(std::int64_t choice, double lastUsed);
// The slider's maximum for an image: 1 when the largest size fits in 1024 pixels, 2 in 2048, 3 when
// nothing larger than the image is offered, else 4.
double maximumSliderValue(base::Size imageSize, base::Size maxImageSize);
// The pixel size for a slider value (0..4): 128, 1024 and 2048 pixels on the long side (never above
// the image), the image's own size at 3 and maxImageSize at 4, linear in between. An image with an
// empty side gives an error: there is nothing to write.
base::Result<base::Size> sizeForSliderValue(double value, base::Size imageSize, base::Size maxImageSize);
// "Largest - ", "Optimized - ", "Medium - ", "Small - " for exactly 4, 3, 2, 1; else empty.
std::string sizeLabelPrefix(double value);
// "<prefix><width> x <height>", or the error's text for an empty image.
std::string sizeLabelText(double value, base::Size imageSize, base::Size maxImageSize);

bool shouldPresentOnSave();
bool shouldPresentOnSendToApp();
bool shouldPresentOnExport();
bool shouldSaveLargestSize();
bool shouldSendToAppLargestSize();

}  // namespace ImageOutputSettings
