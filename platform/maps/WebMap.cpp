/*
 * Builds the address of a web map page by filling a coordinate into a URL template from the user
 * settings, or into the built-in one when the setting is unusable.
 */
#include "platform/maps/WebMap.h"

#include <charconv>

#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"

namespace maps {
namespace {

std::string decimal(double value) {
    char text[32];
    // to_chars ignores the locale, so the separator is a point, never a comma: 48.85 becomes
    // "48.850000".
    auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6).ptr;
    return std::string(text, end);
}

void replaceAll(std::string& text, const std::string& token, const std::string& value) {
    // The search goes on after the inserted value, so a value that contained the token could not
    // loop forever.
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
}

}  // namespace

std::string webMapURLTemplate() {
    std::string configured =
        base::UserDefaults::standard().stringForKey("Maps.WebMapURLTemplate", kDefaultWebMapURLTemplate);
    if (configured.starts_with("https://") && configured.size() > 8) return configured;
    base::log("Maps: the web map setting is not an https address; using " +
              std::string(kDefaultWebMapURLTemplate));
    return kDefaultWebMapURLTemplate;
}

std::string webMapURL(Coordinate coordinate) {
    std::string url = webMapURLTemplate();
    replaceAll(url, "{lat}", decimal(coordinate.latitude));
    replaceAll(url, "{lon}", decimal(coordinate.longitude));
    return url;
}

}  // namespace maps
