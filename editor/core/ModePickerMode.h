// ModePickerMode: the editor's mode identifiers and the fixed table of the 27 modes (names, icons, the
// document paths each mode changes, and the two strip groups).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using ModePickerMode = std::int64_t;

namespace ModePickerModes {
inline constexpr ModePickerMode NoSelection = -1;  // what the strip reports with no cell selected
inline constexpr ModePickerMode None = 0;
inline constexpr ModePickerMode Adjustments = 1;
inline constexpr ModePickerMode Shadows = 2;
inline constexpr ModePickerMode Highlights = 3;
inline constexpr ModePickerMode Brilvane = 4;
inline constexpr ModePickerMode Exposure = 5;
inline constexpr ModePickerMode FillLight = 6;
inline constexpr ModePickerMode Contrast = 7;
inline constexpr ModePickerMode ToneEQ = 8;
inline constexpr ModePickerMode WhiteBalance = 9;
inline constexpr ModePickerMode Saturation = 10;
inline constexpr ModePickerMode Vibrance = 11;
inline constexpr ModePickerMode ColorEQ = 12;
inline constexpr ModePickerMode SplitToning = 13;
inline constexpr ModePickerMode Sharpness = 14;
inline constexpr ModePickerMode Clarity = 15;
inline constexpr ModePickerMode Dehaze = 16;
inline constexpr ModePickerMode Softness = 17;
inline constexpr ModePickerMode Denoise = 18;
inline constexpr ModePickerMode SkinTune = 19;
inline constexpr ModePickerMode Vignette = 20;
inline constexpr ModePickerMode Focus = 21;
inline constexpr ModePickerMode Geometry = 22;
inline constexpr ModePickerMode Effects = 23;
inline constexpr ModePickerMode Frames = 24;
inline constexpr ModePickerMode Stickers = 25;
inline constexpr ModePickerMode FilterSplash = 26;
inline constexpr ModePickerMode Text = 27;
inline constexpr ModePickerMode Last = Text;
}  // namespace ModePickerModes

// One row of the table before localisation: the English display name (a localisation key) and the
// bundle image name of the icon.
struct ModePickerModeDefinition {
    ModePickerMode mode;
    const char* displayName;
    const char* imageName;
    std::vector<std::string> filterParameterPaths;
};

// The whole table in the strip's table order (1, 23, 21, 20, 22, 26, 25, 24, 27, then the tune modes).
const std::vector<ModePickerModeDefinition>& modePickerModeDefinitions();
// The root group (9 modes) and the tune group (18 modes), each in strip order.
const std::vector<ModePickerMode>& modePickerRootModes();
const std::vector<ModePickerMode>& modePickerTuneModes();
// The row of an id, or null for an id outside the table.
const ModePickerModeDefinition* modePickerModeDefinition(ModePickerMode mode);
