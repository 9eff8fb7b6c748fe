/*
 * Holds the fixed data behind the mode strip: a table with one row per mode and two ordered id
 * lists that split those ids into a root group and a tune group. The lists carry ids alone, so a
 * reader goes back to the table for names, icons and paths. Each table or list is a function-local
 * static, built on the first call and kept until the program exits, so the references and row
 * pointers handed out stay valid.
 */
#include "editor/core/ModePickerMode.h"

namespace {

// Eight colours in three groups give 24 paths, grouped by property: "Tune.Saturation.Red" comes
// first and "Tune.Brightness.Magenta" last.
std::vector<std::string> colorEQPaths() {
    static const char* const kColours[] = {"Red",  "Orange", "Yellow", "Green",
                                           "Cyan", "Blue",   "Violet", "Magenta"};
    std::vector<std::string> paths;
    for (const char* group : {"Saturation", "Hue", "Brightness"}) {
        for (const char* colour : kColours) paths.push_back(std::string("Tune.") + group + "." + colour);
    }
    return paths;
}

}  // namespace

const std::vector<ModePickerModeDefinition>& modePickerModeDefinitions() {
    using namespace ModePickerModes;
    // Rows with an empty path list, Effects and Filter Splash, resolve to no document objects, so
    // hasAdjustments() stays false for them.
    static const std::vector<ModePickerModeDefinition> table = {
        {Adjustments, "Adjustments", "ModeIconAdjustments", {"Tune", "Detail"}},
        {Effects, "Effects", "ModeIconEffects", {}},
        {Focus, "Focus", "ModeIconFocus", {"Focus"}},
        {Vignette, "Vignette", "ModeIconVignette", {"Vignette.Amount"}},
        {Geometry, "Geometry", "ModeIconGeometry", {"Geometry"}},
        {FilterSplash, "Filter Splash", "ModeIconFilterSplash", {}},
        {Stickers, "Stickers", "ModeIconStickers", {"Stickers"}},
        {Frames, "Frames", "ModeIconFrame", {"Frame"}},
        {Text, "Text", "ModeIconText", {"Text"}},
        {Shadows, "Shadows", "ModeIconShadows", {"Tune.Lighting.Shadows"}},
        {Highlights, "Highlights", "ModeIconHighlights", {"Tune.Lighting.Highlights"}},
        {Brilvane, "Brilvane", "ModeIconBrilvane", {"Tune.Lighting.Brilvane"}},
        {Exposure, "Exposure", "ModeIconBrightness", {"Tune.Exposure"}},
        {Dehaze, "Dehaze", "ModeIconDehaze", {"Tune.Lighting.Dehaze"}},
        {FillLight, "Fill Light", "ModeIconFillLight", {"Tune.FillLight"}},
        {Contrast, "Contrast", "ModeIconContrast", {"Tune.Balance.Contrast"}},
        {ToneEQ,
         "Tone EQ",
         "ModeIconToneEQ",
         {"Tune.Balance.Blacks", "Tune.Balance.Darks", "Tune.Balance.Lights", "Tune.Balance.Whites"}},
        {WhiteBalance, "White Balance", "ModeIconTemperature", {"Tune.WhiteBalance"}},
        {Saturation, "Saturation", "ModeIconSaturation", {"Tune.Saturation.Master"}},
        {Vibrance, "Vibrance", "ModeIconVibrance", {"Tune.Vibrance"}},
        {ColorEQ, "Color EQ", "ModeIconColorEQ", colorEQPaths()},
        {SplitToning, "Split Toning", "ModeIconSplitToning", {"Tune.SplitToning"}},
        {Sharpness, "Sharpness", "ModeIconSharpness", {"Detail.Sharpness"}},
        {Clarity, "Clarity", "ModeIconClarity", {"Detail.Presence.Clarity"}},
        {Softness, "Softness", "ModeIconSoftness", {"Detail.Presence.Orton", "Detail.Presence.SoftLight"}},
        {Denoise, "Denoise", "ModeIconDenoise", {"Detail.Denoise", "Detail.DenoiseColor"}},
        {SkinTune, "Skin Tune", "ModeIconSkinTune", {"Detail.Skin"}},
    };
    return table;
}

const std::vector<ModePickerMode>& modePickerRootModes() {
    using namespace ModePickerModes;
    // The order here is the order on screen and differs from the table: Text is sixth here but
    // ninth there.
    static const std::vector<ModePickerMode> modes = {Adjustments, Effects,      Focus,    Vignette, Geometry,
                                                      Text,        FilterSplash, Stickers, Frames};
    return modes;
}

const std::vector<ModePickerMode>& modePickerTuneModes() {
    using namespace ModePickerModes;
    // Position does not follow the id value: Dehaze has id 16 but stands fifth.
    static const std::vector<ModePickerMode> modes = {
        Shadows,    Highlights, Brilvane, Exposure,    Dehaze,    FillLight, Contrast, ToneEQ,  WhiteBalance,
        Saturation, Vibrance,   ColorEQ,  SplitToning, Sharpness, Clarity,   Softness, Denoise, SkinTune};
    return modes;
}

// A linear search by id. NoSelection (-1) and None (0) have no row, so they give null and callers
// must check for it.
const ModePickerModeDefinition* modePickerModeDefinition(ModePickerMode mode) {
    for (const auto& row : modePickerModeDefinitions()) {
        if (row.mode == mode) return &row;
    }
    return nullptr;
}
