/*
 * Turns URLs and shortcut type strings into route values, without looking at whether the file or
 * item they name exists. A URL must first pass isURL; its lower-cased scheme then decides whether
 * the rest is decoded as a file path or read as a host with an "assetId" query item.
 * fileURLForPath goes the other way, from a path to a URL the file branch can decode. No state
 * carries over between calls, and input that fits no rule gives the default route, None.
 */
#include "app/core/OutsideRequests.h"

#include <algorithm>
#include <cctype>

#include "app/core/GAManager.h"
#include "app/core/QueryComponents.h"

namespace OutsideRequests {

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative char values.
std::string outsideRequestsLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The path of a "file" URL on this machine (host empty or "localhost"), percent escapes removed.
std::optional<std::string> outsideRequestsFilePath(std::string_view rest) {
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string host = outsideRequestsLower(rest.substr(0, slash));
    if (!host.empty() && host != "localhost") return std::nullopt;
    std::string_view path = rest.substr(slash);
    // The query and fragment are cut before decoding, so "%3F" and "%23" remain part of the file
    // name: "///tmp/a%20b%23.jpg?x" gives "/tmp/a b#.jpg".
    path = path.substr(0, path.find_first_of("?#"));
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '%') {
            decoded += path[i];
            continue;
        }
        // Both digits are verified here, so std::stoi below cannot throw; a cut-off "%4" or a
        // "%zz" rejects the whole URL.
        if (i + 2 >= path.size() || !std::isxdigit(static_cast<unsigned char>(path[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(path[i + 2])))
            return std::nullopt;
        decoded += static_cast<char>(std::stoi(std::string(path.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    // A decoded "%00" would end the path early wherever it is used as a C string.
    if (decoded.find('\0') != std::string::npos) return std::nullopt;
    return decoded;
}

// The host of "scheme://host/...?..." (lower case), empty without one.
std::string outsideRequestsHost(std::string_view rest) {
    if (!rest.starts_with("//")) return {};
    rest.remove_prefix(2);
    return outsideRequestsLower(rest.substr(0, rest.find_first_of("/?#")));
}

}  // namespace

std::string fileURLForPath(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (c == '%' || c == '?' || c == '#' || c <= 0x20 || c >= 0x7F) {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        } else {
            url += static_cast<char>(c);
        }
    }
    return url;
}

bool isURL(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;  // "C:" and paths are no URLs
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    return std::all_of(text.begin(), text.begin() + colon,
                       [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

URLRoute routeForURL(std::string_view url) {
    // Past this check a colon is certain to exist, so the two substr calls below split cleanly
    // around it.
    if (!isURL(url)) return {};
    const auto colon = url.find(':');
    const std::string scheme = outsideRequestsLower(url.substr(0, colon));
    const std::string_view rest = url.substr(colon + 1);
    if (scheme == "file") {
        auto path = outsideRequestsFilePath(rest);
        if (!path) return {};
        return {URLAction::EditFile, {}, *path};
    }
    if (scheme != "pixquaproopenasset" && scheme != "pixquaproeditasset" && scheme != "pixquapro") return {};
    const std::string host = outsideRequestsHost(rest);
    const base::Dictionary query = URLUtil::queryComponents(url);
    std::string identifier;
    // Query values arrive as arrays because a key may repeat; the first one counts. The identifier
    // keeps its case, unlike scheme and host.
    if (auto found = query.find("assetId"); found != query.end())
        if (const auto* values = found->second.arrayValue(); values && !values->empty())
            identifier = values->front().toString();
    // A missing and an empty "assetId" are treated alike: the "camera" host opens the camera under
    // any of the three schemes, and anything else is None.
    if (identifier.empty()) {
        if (host == "camera") return {URLAction::OpenCamera, {}, {}};
        return {};
    }
    // The specific scheme wins over the host.
    if (scheme == "pixquaproopenasset" || (scheme == "pixquapro" && host == "open"))
        return {URLAction::ViewAsset, identifier, {}};
    if (scheme == "pixquaproeditasset" || (scheme == "pixquapro" && host == "edit"))
        return {URLAction::EditAsset, identifier, {}};
    return {};
}

ShortcutRoute routeForShortcutType(std::string_view type) {
    // Without a dot the whole text is the name. The comparison below is exact, including case.
    const auto dot = type.rfind('.');
    const std::string_view name = dot == std::string_view::npos ? type : type.substr(dot + 1);
    using Kind = ShortcutRoute::Kind;
    if (name == "CapturePhoto")
        return {Kind::Camera, kCameraFunctionStandard, GAManagerText::kLabelTakePhoto};
    if (name == "CapturePhotoSelfie")
        return {Kind::Camera, kCameraFunctionSelfie, GAManagerText::kLabelTakeSelfie};
    if (name == "CaptureVideo") return {Kind::Camera, kCameraFunctionVideo, GAManagerText::kLabelRecordVideo};
    if (name == "EditLatestPhoto") return {Kind::EditLatestPhoto, 0, GAManagerText::kLabelEditLatestPhoto};
    return {};
}

// Each name here has to match a literal in routeForShortcutType, or its shortcut would lead to
// None.
const std::vector<std::string>& shortcutNames() {
    static const std::vector<std::string> names{"CapturePhoto", "CapturePhotoSelfie", "CaptureVideo",
                                                "EditLatestPhoto"};
    return names;
}

}  // namespace OutsideRequests
