// GAManager: the one way the system reports usage: screen views, events, the launch and run pulse
// and counted events, through the analytics client's default tracker. Every screen view and event
// is also a line of the crash reporter's log. Callers use the named texts below, never spell them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/Value.h"

namespace GAManagerText {
// Screen names.
inline constexpr const char* kScreenZOVID = "ZOVID";
inline constexpr const char* kScreenCamera = "Camera";
inline constexpr const char* kScreenCollage = "Collage";
inline constexpr const char* kScreenEditor = "Editor";
// An editor tool's screen is its parent's name, then " - " and the tool. The whole string is the
// name, so "Editor" and "Editor - Effects" are two different screens, and changing even one
// character starts a new one in the reports.
inline constexpr const char* kScreenEditorEffects = "Editor - Effects";
inline constexpr const char* kScreenEditorFilterSplash = "Editor - Filter Splash";
inline constexpr const char* kScreenEditorFocus = "Editor - Focus";
inline constexpr const char* kScreenEditorFrames = "Editor - Frames";
inline constexpr const char* kScreenEditorGeometry = "Editor - Geometry";
inline constexpr const char* kScreenEditorStickers = "Editor - Stickers";
inline constexpr const char* kScreenEditorText = "Editor - Text";
inline constexpr const char* kScreenFlashFusion = "Flash Fusion";
inline constexpr const char* kScreenHDRFusion = "HDR Fusion";
inline constexpr const char* kScreenHome = "Home";
inline constexpr const char* kScreenInfo = "Info";
inline constexpr const char* kScreenLegal = "Legal";
inline constexpr const char* kScreenThumbnails = "Thumbnails";
inline constexpr const char* kScreenViewer = "Viewer";
// The photo and video screens follow the same parent-and-part pattern and stay apart from plain
// "Viewer".
inline constexpr const char* kScreenViewerPhoto = "Viewer - Photo";
inline constexpr const char* kScreenViewerVideo = "Viewer - Video";
// Categories.
inline constexpr const char* kCategoryUse = "Use";
// A category is the first of an event's three texts; the headings of the label groups below tell
// which category and action go with them. "UI" is paired there with "Info", "Shortcut", "Camera"
// and "Editor".
inline constexpr const char* kCategoryUI = "UI";
inline constexpr const char* kCategorySave = "Save";
inline constexpr const char* kCategoryExport = "Export";
inline constexpr const char* kCategoryDebug = "Debug";
// The install labels further down are grouped under "Use" / "App", not under this category.
inline constexpr const char* kCategoryInstall = "Install";
inline constexpr const char* kCategoryPulse = "Pulse";
inline constexpr const char* kCategoryCount = "Count";
// Actions.
inline constexpr const char* kActionApp = "App";
// "Camera", "Editor" and "Info" are screen names as well as actions. The constants are separate,
// so changing the action leaves the screen name as it was. Compare such texts by content: equal
// literals may or may not share an address.
inline constexpr const char* kActionCamera = "Camera";
inline constexpr const char* kActionEditor = "Editor";
inline constexpr const char* kActionInfo = "Info";
inline constexpr const char* kActionShortcut = "Shortcut";
inline constexpr const char* kActionLibrarySync = "Library Sync";
inline constexpr const char* kActionFilterSplash = "Filter Splash";
// Labels of "Use" / "App".
inline constexpr const char* kLabelInstallNew = "Install New";
inline constexpr const char* kLabelInstallUpdate = "Install Update";
inline constexpr const char* kLabelLaunch = "Launch";
inline constexpr const char* kLabelRun = "Run";
inline constexpr const char* kLabelEnter = "Enter";
inline constexpr const char* kLabelExit = "Exit";
inline constexpr const char* kLabelTerminate = "Terminate";
// Labels of "UI" / "Info".
inline constexpr const char* kLabelSupport = "Support";
inline constexpr const char* kLabelContact = "Contact";
inline constexpr const char* kLabelTwitter = "Twitter";
inline constexpr const char* kLabelFacebook = "Facebook";
inline constexpr const char* kLabelWebsite = "Website";
// Labels of "UI" / "Shortcut".
inline constexpr const char* kLabelTakePhoto = "Take Photo";
inline constexpr const char* kLabelTakeSelfie = "Take Selfie";
inline constexpr const char* kLabelRecordVideo = "Record Video";
inline constexpr const char* kLabelEditLatestPhoto = "Edit Latest Photo";
// Label of "Debug" / "Library Sync".
inline constexpr const char* kLabelLibrarySyncFailed = "Library Sync Failed To Complete";

// The camera's labels of "UI" / "Camera".
inline constexpr const char* kCameraEffectPicker = "Effect Picker";
// For an effect called "Sepia" the two parts give "Pick Effect Sepia", so the effects are counted
// under separate labels.
inline constexpr const char* kCameraPickEffect = "Pick Effect";  // sent as "%@ %@" with the effect
inline constexpr const char* kCameraToggleSettings = "Toggle Settings";
inline constexpr const char* kCameraTogglePosition = "Toggle Position";
inline constexpr const char* kCameraResetAllSettings = "Reset All Settings";
inline constexpr const char* kCameraShutter = "Shutter";
inline constexpr const char* kCameraFlashAdjustTorchLevel = "Flash Adjust Torch Level";
// Position alone tells the entries apart: 0 is Center, 1 Dual, 2 Unified. With the size written
// out, a fourth text would not compile, but a missing one would, leaving a null pointer in the
// last place.
inline constexpr std::array<const char*, 3> kCameraPOIModes = {"POI Mode Center", "POI Mode Dual",
                                                               "POI Mode Unified"};
// The order is 0 square, 1 4x3, 2 3x2, 3 16x9. Sorting the list by ratio or by name would give the
// same index another label.
inline constexpr std::array<const char*, 4> kCameraCropModes = {"Crop Mode Square", "Crop Mode 4x3",
                                                                "Crop Mode 3x2", "Crop Mode 16x9"};
// Index 0 is normal and 1 is manual, so a bool converted to an index picks manual for true.
inline constexpr std::array<const char*, 2> kCameraFocusModes = {"Focus Mode Normal", "Focus Mode Manual"};
// Index 0 is Brightness and 7 is Vignette. An index of 8 is out of range, and operator[] need not
// check it, so a number from elsewhere needs a bounds test first.
inline constexpr std::array<const char*, 8> kCameraAdjustModes = {
    "Adjust Brightness", "Adjust Contrast", "Adjust Vibrance", "Adjust Sharpness",
    "Adjust Denoise",    "Adjust Clarity",  "Adjust SkinTune", "Adjust Vignette"};
// Torch (3), torch with flash (4) and bracketing (5) are separate entries. A new mode belongs at
// the end, with the size raised to 7; inserting it in the middle would move the later texts to
// other indexes.
inline constexpr std::array<const char*, 6> kCameraFlashModes = {"Flash Mode Off",
                                                                 "Flash Mode On",
                                                                 "Flash Mode Auto",
                                                                 "Flash Mode Torch",
                                                                 "Flash Mode Torch and Flash",
                                                                 "Flash Mode Bracketing"};
// These labels start with plain "Mode", while the crop, focus, flash and POI lists put the
// setting's name before it. The lists share "UI" / "Camera", so that first word is what keeps
// their labels distinct in the reports.
inline constexpr std::array<const char*, 6> kCameraFunctions = {
    "Mode Standard", "Mode Selfie", "Mode Stablization", "Mode Big Button", "Mode Self Timer", "Mode Video"};
// The editor's labels of "UI" / "Editor".
inline constexpr std::array<const char*, 35> kEditorLabels = {"Activity",
                                                              "Menu",
                                                              "Save",
                                                              "Cancel",
                                                              "Show Original On",
                                                              "Show Original Off",
                                                              "Adjustments Apply",
                                                              "Adjustments Cancel",
                                                              "Adjustments Selectively Apply",
                                                              "Adjustments SA Brush",
                                                              "Adjustments SA Flat",
                                                              "Adjustments SA Gradient",
                                                              "Effects Apply",
                                                              "Effects Cancel",
                                                              "Effects Select Pack",
                                                              "Effects Select Effect",
                                                              "Effects Apply Effect",
                                                              "Filter Splash Apply",
                                                              "Filter Splash Cancel",
                                                              "Focus Apply",
                                                              "Focus Cancel",
                                                              "Frames Apply",
                                                              "Frames Cancel",
                                                              "Frames Select Pack",
                                                              "Frames Select Frame",
                                                              "Frames Apply Frame",
                                                              "Geometry Apply",
                                                              "Geometry Cancel",
                                                              "Stickers Apply",
                                                              "Stickers Cancel",
                                                              "Stickers Select Pack",
                                                              "Stickers Select Sticker",
                                                              "Stickers Apply Sticker",
                                                              "Vignette Apply",
                                                              "Vignette Cancel"};
}  // namespace GAManagerText

// The members are static, so calls go through the class name and an instance would hold nothing.
class GAManager {
public:
    // The four application calls take no argument and return nothing, so a caller cannot tell from
    // them whether a report was made.
    static void appLaunch();
    static void appEnter();
    static void appExit();
    static void appTerminate();
    // The name may be absent: std::nullopt is a different input from an empty string. The text
    // constants convert implicitly, but a null const char* must not be passed, because std::string
    // cannot be built from it; pass std::nullopt instead.
    static void trackScreen(const std::optional<std::string>& name);
    // The three texts have the same type, so a swapped pair still compiles and is reported under
    // the wrong heading. The order is category, action, label, as in kCategoryUI, kActionCamera,
    // kCameraShutter.
    static void trackEvent(const std::string& category, const std::string& action, const std::string& label);
    // The caller passes no count here; trackEventWithCustomCount is the form for a caller that has
    // its own number.
    static void trackEventCount(const std::string& category, const std::string& action,
                                const std::string& label);
    // The count comes first, ahead of the texts, and is 64 bits wide like the argument of
    // isSampledCount, so it can be tested there without narrowing.
    static void trackEventWithCustomCount(std::int64_t count, const std::string& category,
                                          const std::string& action, const std::string& label);
    static std::string pickerModeName(int mode);
    static void dispatchGA();
    static void trackRun();
    // The bucket text of the time from `date` to `now`.
    static std::string dateDiff(base::Date date, base::Date now = base::Date::now());

    // Whether a counted event is sent at count n.
    static bool isSampledCount(std::int64_t n);
    // The tracking identifier: the setting "Analytics.TrackingIdentifier", else the deployment's default.
    static std::string trackingIdentifier();
    // This is the name under which the setting is stored. If it changes, a value saved under the
    // old name is no longer found and the default identifier takes its place.
    static constexpr const char* kTrackingIdentifierKey = "Analytics.TrackingIdentifier";
    static constexpr const char* kDefaultTrackingIdentifier = "PX-00000000-1";
    // ZOVAppConfig::analyticsDispatchInterval returns its own literal 15 and does not read this
    // constant, so a new interval has to be entered in both places.
    static constexpr double kDispatchInterval = 15;
    // The build version ("CFBundleVersion" of the bundle, else the program's version).
    static std::string buildVersion();
};

// Fixed configuration values of the application.
class ZOVAppConfig {
public:
    // The number and its text form are separate literals; change them together.
    static std::int64_t appID() { return 0; }
    static std::string appIDString() { return "0"; }
    // Forwarded to GAManager, so a stored setting counts here too and both classes give the same
    // identifier.
    static std::string analyticsTrackingIdentifier() { return GAManager::trackingIdentifier(); }
    static double analyticsDispatchInterval() { return 15; }
    // A fixed text that does not consult the bundle, unlike GAManager::buildVersion, so the two
    // can differ.
    static std::string bundleVersion() { return "1.0.0"; }
    static std::string releaseVersion();
    static std::string bundleIdentifier() { return "org.pixqua.Pixqua"; }
    // Fixed and untranslated, which suits uses that need the same text in every language;
    // productNameLocalized is the separate call for text shown to the user.
    static std::string productName() { return "Pixqua Pro"; }
    static std::string productNameLocalized();
    static void logAppInfo();
};
