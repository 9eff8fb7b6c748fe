// OutsideRequests: what a request from outside the running screens asks for. A URL ("file", or the
// application's schemes "pixquaproopenasset", "pixquaproeditasset" and "pixquapro" with the hosts
// "open", "edit" and "camera" and the query item "assetId") or a shortcut item type (its part after
// the last ".": "CapturePhoto", "CapturePhotoSelfie", "CaptureVideo", "EditLatestPhoto") becomes one
// route. An "assetId" only ever names a library item by its local identifier; only "file" URLs name a
// file, and only the desktop or the command line hands those over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OutsideRequests {

enum class URLAction {
    None,        // not handled
    ViewAsset,   // the library item `assetIdentifier` in the viewer
    EditAsset,   // the library item `assetIdentifier` in the editor
    EditFile,    // the file `filePath` in the editor
    OpenCamera,  // the camera in the Standard function
};

struct URLRoute {
    URLAction action = URLAction::None;
    std::string assetIdentifier;
    std::string filePath;
    bool operator==(const URLRoute&) const = default;
};

// The route of a URL; None for other schemes, hosts, a "file" URL of another machine or one whose
// path does not decode.
URLRoute routeForURL(std::string_view url);

// "file://" and the path with "%", "?", "#" and bytes outside printable ASCII percent-encoded.
std::string fileURLForPath(std::string_view path);

// "scheme:..." with a scheme of letters, digits, "+", "-" and "." (a path is no URL).
bool isURL(std::string_view text);

// Camera functions of outside requests.
inline constexpr std::uint64_t kCameraFunctionStandard = 0;
inline constexpr std::uint64_t kCameraFunctionSelfie = 1;
inline constexpr std::uint64_t kCameraFunctionVideo = 5;

struct ShortcutRoute {
    enum class Kind { None, Camera, EditLatestPhoto } kind = Kind::None;
    std::uint64_t cameraFunction = 0;
    std::string analyticsLabel;  // the "UI" / "Shortcut" event's label
};

// The route of a shortcut item type ("com.vund.pixqua.CaptureVideo" or just "CaptureVideo").
ShortcutRoute routeForShortcutType(std::string_view type);

// The shortcut names the desktop offers as actions, in the desktop entry's order.
const std::vector<std::string>& shortcutNames();

}  // namespace OutsideRequests
