/*
 * Turns image properties, file names, durations and dates into display strings, with an empty
 * result standing for nothing to show. The property readers first pick the Exif or TIFF
 * sub-dictionary and then test the type of each value before using it. dateTexts and title work as
 * a pair: the time text is left empty for a date in the current year, which makes title fall
 * through to the file name. No state is kept between calls.
 */
#include "viewer/core/ViewerMetadataText.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/base/Format.h"
#include "platform/base/Formatters.h"
#include "platform/base/Localized.h"
#include "platform/imageio/PropertyKeys.h"

namespace ViewerMetadataText {

namespace {

// Returns a reference into properties, or to the shared null value, so the result must not outlive
// properties. The entry's type is not checked here; callers index the result and test what they
// get.
const base::Value& subDictionary(const std::optional<base::Dictionary>& properties, const char* key) {
    if (!properties) return base::nullValue();
    auto found = properties->find(key);
    return found == properties->end() ? base::nullValue() : found->second;
}

// Without a precision argument, to_chars writes the fewest digits that read back as the same
// double, independent of the locale: 1.8 stays "1.8".
std::string shortest(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
}

}  // namespace

std::string numberDescription(const base::Value& value) {
    if (value.isInteger() || value.isBool()) return std::to_string(value.toInt());
    if (value.isFloat()) return shortest(double(value.toFloat()));
    if (value.isDouble()) {
        double number = value.toDouble();
        if (!std::isfinite(number)) return shortest(number);
        return shortest(number);
    }
    return {};
}

std::optional<std::string> mainInfoLine(const std::optional<base::Dictionary>& properties) {
    const base::Value& exif = subDictionary(properties, imageio::keys::ExifDictionary);
    const base::Value& tiff = subDictionary(properties, imageio::keys::TIFFDictionary);
    using namespace imageio::keys;

    std::string iso;
    // The single speed value wins; the first entry of the ratings array is used only when that is
    // not a number.
    if (exif[ExifISOSpeed].isNumber())
        iso = "ISO " + numberDescription(exif[ExifISOSpeed]);
    else if (exif[ExifISOSpeedRatings].at(0).isNumber())
        iso = "ISO " + numberDescription(exif[ExifISOSpeedRatings].at(0));

    std::string focal;
    const base::Value& focal35 = exif[ExifFocalLenIn35mmFilm];
    const base::Value& focalLength = exif[ExifFocalLength];
    // The 35 mm equivalent is preferred and marked with a sign, but only if it differs from the
    // real focal length. 26 beside 4.25 shows the marked 26, while 50 beside 50 shows a plain "50
    // mm".
    if (focal35.isNumber() && !(focal35 == focalLength))
        focal = "\u224D" + numberDescription(focal35) + " mm";
    else if (focalLength.isNumber())
        focal = numberDescription(focalLength) + " mm";

    std::string exposure;
    if (exif[ExifExposureTime].isNumber()) {
        double t = exif[ExifExposureTime].toDouble();
        // Longer times are shown as seconds, since a truncated reciprocal would misstate them: 0.6
        // would become "1/1 s". A time of 0.5 stays below the limit and gives "1/2 s".
        if (t >= 0.501) {
            exposure = numberDescription(exif[ExifExposureTime]) + " s";
        } else if (t > 0) {
            // The fraction is cut off, not rounded: 0.03 gives 33.3 and so "1/33 s".
            double reciprocal = std::trunc(1 / t);
            // Converting a double beyond the int range is undefined, so an extremely short time
            // leaves the part empty, as do zero and negative times.
            if (reciprocal <= double(std::numeric_limits<int>::max()))
                exposure = base::format("1/%d s", int(reciprocal));
        }
    }

    std::string aperture;
    if (exif[ExifFNumber].isNumber() && exif[ExifFNumber].toDouble() > 0)
        aperture = "f/" + numberDescription(exif[ExifFNumber]);

    std::string camera = tiff[TIFFModel].isString() ? *tiff[TIFFModel].string() : std::string();

    if (iso.empty() && focal.empty() && exposure.empty() && aperture.empty() && camera.empty())
        return std::nullopt;
    // The separators are written even around empty parts: with only ISO and aperture present, six
    // spaces stand between them and two follow the aperture.
    return iso + "  " + focal + "  " + exposure + "  " + aperture + "  " + camera;
}

// Tells a photo without flash data from one whose flash did not fire; flashFired returns false for
// both.
bool hasFlashValue(const std::optional<base::Dictionary>& properties) {
    return subDictionary(properties, imageio::keys::ExifDictionary)[imageio::keys::ExifFlash]
        .isNumber();
}

bool flashFired(const std::optional<base::Dictionary>& properties) {
    const base::Value& flash =
        subDictionary(properties, imageio::keys::ExifDictionary)[imageio::keys::ExifFlash];
    // Only the lowest bit counts, so 25 means fired and 16 does not, whatever the higher bits say.
    return flash.isNumber() && (flash.toInt() & 1) != 0;
}

std::string fileTypeLabel(const std::string& filename) {
    // The folder part goes first, so that a dot in a folder name is not taken for the start of an
    // extension.
    auto slash = filename.find_last_of('/');
    std::string name = slash == std::string::npos ? filename : filename.substr(slash + 1);
    auto dot = name.find_last_of('.');
    // A name such as ".heic" or "IMG." has no extension by this rule.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    std::string extension = name.substr(dot + 1);
    // toupper is undefined for negative values, which a plain char can hold for non-ASCII bytes.
    for (char& c : extension) c = char(std::toupper(static_cast<unsigned char>(c)));
    return extension;
}

std::string fileFormatBadge(const std::vector<std::string>& originalFilenames) {
    std::string label;
    // Each name overwrites the label, so the order matters: a JPG followed by a DNG gives "DNG",
    // the reverse gives no badge. A last name without an extension also clears it.
    for (const auto& name : originalFilenames) label = fileTypeLabel(name);
    if (label == "JPEG" || label == "JPG" || label == "HEIC") return {};
    return label;
}

std::string durationText(double seconds) {
    // Replaced before llround, whose result is unspecified for values that are not finite.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    long long total = static_cast<long long>(std::llround(seconds));
    long long hours = total / 3600, minutes = (total % 3600) / 60, rest = total % 60;
    // 3725 s gives "1:02:05", with unpadded hours, and 75 s gives "01:15".
    if (seconds >= 3600) return base::format("%lld:%02lld:%02lld", hours, minutes, rest);
    return base::format("%02lld:%02lld", total / 60, rest);
}

DateTexts dateTexts(const std::optional<base::Date>& date, base::Date now, const std::string& timeZone) {
    if (!date) return {};
    // The date is read in the capture's zone, but now in the formatter's default zone, so "Today"
    // compares the two local calendar days.
    base::DateFormatter day, today;
    day.setDateFormat("yyyy-MM-dd");
    day.setTimeZone(timeZone);
    today.setDateFormat("yyyy-MM-dd");
    std::string dateDay = day.stringFromDate(*date), nowDay = today.stringFromDate(now);
    base::DateFormatter formatter;
    formatter.setTimeZone(timeZone);
    formatter.setDateStyle(base::DateFormatter::Style::None);
    formatter.setTimeStyle(base::DateFormatter::Style::Short);
    DateTexts texts;
    texts.time = formatter.stringFromDate(*date);
    // The fixed pattern puts the year in the first four characters, so comparing strings is enough
    // for both the year and the day.
    if (dateDay.substr(0, 4) == nowDay.substr(0, 4)) {
        std::string part;
        if (dateDay == nowDay) {
            part = base::localized("Today");
        } else {
            base::DateFormatter monthDay;
            monthDay.setLocalizedDateFormatFromTemplate("MMM dd");
            monthDay.setTimeZone(timeZone);
            part = monthDay.stringFromDate(*date);
        }
        // The subtitle must take the time before the next line clears it.
        texts.subtitle = part + " " + texts.time;
        texts.time.clear();  // within this year the title does not use the time
    } else {
        base::DateFormatter medium;
        medium.setDateStyle(base::DateFormatter::Style::Medium);
        medium.setTimeStyle(base::DateFormatter::Style::None);
        medium.setTimeZone(timeZone);
        texts.subtitle = medium.stringFromDate(*date);
    }
    return texts;
}

std::string title(const std::string& momentTitle, bool screenshot, const std::string& time,
                  const std::string& filename) {
    // The order decides: a screenshot from an earlier year is titled as a screenshot although its
    // time text is set.
    if (!momentTitle.empty()) return momentTitle;
    if (screenshot) return base::localized("Screenshot");
    if (!time.empty()) return time;
    return filename;
}

}  // namespace ViewerMetadataText
