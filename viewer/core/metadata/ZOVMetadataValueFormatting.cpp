// The per-tag formatters and their registry.
#include "viewer/core/metadata/ZOVMetadataValueFormatting.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/base/Format.h"
#include "platform/base/Formatters.h"
#include "platform/base/Localized.h"
#include "platform/imageio/PropertyKeys.h"

namespace ZOVMetadataValueFormatting {

namespace keys = imageio::keys;

namespace {

// --- text forms -----------------------------------------------------------------------------------

bool needsQuotes(const std::string& text) {
    // An empty text is quoted so that it stays visible in a list or after an equals sign.
    if (text.empty()) return true;
    // The loop variable is unsigned because std::isalnum has undefined behaviour for negative
    // values, which a plain char can give for non-ASCII bytes. A space or an ampersand forces
    // quotes, so "sRGB" stays bare while "Date & Time" is quoted.
    for (unsigned char c : text)
        if (!(std::isalnum(c) || c == '_' || c == '.' || c == '/' || c == '$' || c == '-' || c == ':')) return true;
    return false;
}

// Quotes and backslashes get a backslash in front, so the closing quote stays unambiguous: a"b
// becomes "a\"b".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        // A line feed is written as a backslash and the letter n. Nested strings thus add no real
        // line breaks, and the ones in the finished text come only from the layout of arrays and
        // dictionaries.
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Appends the text of a value to out and calls itself for the members of arrays and dictionaries.
// The caller has already written the indentation before the value, so a container indents only its
// members and its closing bracket. The nested flag separates a string inside a container, which
// may need quotes, from one that stands alone.
void describe(const base::Value& value, int depth, bool nested, std::string& out) {
    std::string indent(std::size_t(depth) * 4, ' ');
    std::string inner(std::size_t(depth + 1) * 4, ' ');
    switch (value.type()) {
        case base::Value::Type::String:
            // A string on its own is shown bare even with spaces in it, since there is no
            // surrounding structure to confuse it with.
            out += nested && needsQuotes(*value.string()) ? quoted(*value.string()) : *value.string();
            break;
        case base::Value::Type::Array: {
            const auto& items = *value.arrayValue();
            if (items.empty()) {
                out += "(\n" + indent + ")";
                break;
            }
            out += "(\n";
            for (std::size_t i = 0; i < items.size(); ++i) {
                out += inner;
                describe(items[i], depth + 1, true, out);
                // Commas separate array items and the last one has none, unlike dictionary entries
                // below, each of which ends in a semicolon.
                out += i + 1 < items.size() ? ",\n" : "\n";
            }
            out += indent + ")";
            break;
        }
        case base::Value::Type::Dictionary: {
            out += "{\n";
            for (const auto& [key, item] : *value.dictionaryValue()) {
                // Keys follow the same quoting rule as nested strings, so a key such as {Exif}
                // appears in quotes because of its braces.
                out += inner + (needsQuotes(key) ? quoted(key) : key) + " = ";
                describe(item, depth + 1, true, out);
                out += ";\n";
            }
            out += indent + "}";
            break;
        }
        case base::Value::Type::Data: {
            const auto& bytes = *value.data();
            // Room for two hexadecimal digits and the terminating zero that snprintf writes.
            char hex[3];
            out += "{length = " + std::to_string(bytes.size()) + ", bytes = 0x";
            // Only the first 32 bytes are written out, which keeps a large block such as a maker
            // note short. The length in front is the full one: 40 bytes give "length = 40", 64
            // digits and then the dots.
            for (std::size_t i = 0; i < bytes.size() && i < 32; ++i) {
                std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
                out += hex;
            }
            out += bytes.size() > 32 ? "... }" : " }";
            break;
        }
        case base::Value::Type::Date: {
            base::DateFormatter formatter;
            formatter.setDateFormat("yyyy-MM-dd HH:mm:ss Z");
            // A fixed zone makes the text the same on every device, whatever its local time.
            formatter.setTimeZone("UTC");
            out += formatter.stringFromDate(*value.date());
            break;
        }
        case base::Value::Type::Null: out += "<null>"; break;
        // Numbers and booleans end up here. numberText passes the types it does not know back to
        // textForm, so each type of Value needs a case of its own in one of the two functions;
        // otherwise they would call each other without end.
        default: out += numberText(value); break;
    }
}

// --- helpers ---------------------------------------------------------------------------------------

std::string fmt(const char* pattern, double value) { return base::format(pattern, value); }

// An enumerated formatter: the table's text for the number's integer value, else the text form.
Formatter enumerated(std::vector<std::pair<std::int64_t, const char*>> table, bool localize = true) {
    // The table is moved into the returned function, which outlives this call. It holds only
    // pointers to the texts, so these must be string literals or live equally long.
    return [table = std::move(table), localize](const base::Value& value) -> std::string {
        if (!value.isNumber()) return textForm(value);
        std::int64_t number = value.toInt();
        for (const auto& [code, text] : table)
            if (code == number) return localize ? base::localized(text) : std::string(text);
        // A code missing from the table is shown as its number, so a metering mode of 255 reads
        // "255" instead of vanishing.
        return textForm(value);
    };
}

std::string orientation(const base::Value& value) {
    // The order is that of the Exif orientation codes 1 to 8, and the position in the array
    // carries the meaning; entries must not be sorted or regrouped.
    static const char* names[] = {"Up", "Up Mirrored", "Down", "Down Mirrored", "Right Mirrored", "Right", "Left Mirrored", "Left"};
    if (!value.isNumber()) return textForm(value);
    std::int64_t number = value.toInt();
    // Guards the array index below: 0 and 9 would read outside the eight names, so they are shown
    // as plain numbers.
    if (number < 1 || number > 8) return textForm(value);
    // The stored code follows the name, so 6 takes names[5] and reads "Right (6)".
    return base::localized(names[number - 1]) + base::format(" (%d)", int(number));
}

std::string dottedVersion(const base::Value& value) {
    // A version stored as a string is already readable and passes through unchanged.
    if (!value.isArray()) return textForm(value);
    std::string out;
    for (const auto& item : *value.arrayValue()) {
        // The dot goes before every item but the first, so 2, 3 and 1 become "2.3.1".
        if (!out.empty()) out += ".";
        out += textForm(item);
    }
    // An empty array joins to an empty text; a one-element array has no separator.
    return out;
}

// Pads as well as rounds: 2.3522 is shown as "2.35220".
std::string fiveDecimals(const base::Value& value) { return value.isNumber() ? fmt("%.5lf", value.toDouble()) : textForm(value); }
std::string wholeNumber(const base::Value& value) { return value.isNumber() ? fmt("%.0lf", value.toDouble()) : textForm(value); }

// Numbers and numeric strings; anything else reads as 0, as a double value of it would.
std::string twoDecimals(const base::Value& value) {
    double number = value.isString() ? std::atof(value.string()->c_str()) : value.toDouble();
    // Both 1.6993 and the string "1.6993" come out as "1.70".
    return fmt("%.2lf", number);
}

std::string millimetres(const base::Value& value) {
    // numberText adds no trailing zeros, so a stored double 50.0 reads "50 mm" and 4.25 reads
    // "4.25 mm".
    return value.isNumber() ? numberText(value) + " mm" : textForm(value);
}

std::string iso(const base::Value& value) {
    // The ratings are stored as a list that usually has one member. Unwrapping it shows "100"
    // instead of a bracketed list; a longer or empty list keeps the list form.
    if (value.isArray() && value.size() == 1) return textForm(value.at(0));
    return textForm(value);
}

std::string exposureBias(const base::Value& value) {
    if (!value.isNumber()) return textForm(value);
    // Signed as shown: a bias that rounds to zero at two places reads 0, never "-0.00".
    const double v = std::round(value.toDouble() * 100) / 100;
    // Only the plus sign has to be added, since printf writes the minus itself: 0.333 is rounded
    // to 0.33 and reads "+0.33 eV". With -0.004 the rounding gives negative zero, which is neither
    // above nor below 0 and so reaches the last line.
    if (v > 0) return fmt("+%.2lf eV", v);
    if (v < 0) return fmt("%.2lf eV", v);
    return "0 eV";
}

// Treats any value strictly between -1 and 1 as not given, which covers the zeros that stand for
// an unknown lens figure.
bool hasNonZeroIntegerPart(const base::Value& value) { return std::trunc(value.toDouble()) != 0; }

std::string lensSpecification(const base::Value& value) {
    // The four values are the shortest and longest focal length and the smallest f-number at each
    // of them. Another count cannot be assigned to these roles and is shown as it is.
    if (!value.isArray() || value.size() != 4) return textForm(value);
    const auto& a = value.at(0);
    const auto& b = value.at(1);
    const auto& c = value.at(2);
    const auto& d = value.at(3);
    std::string focal, aperture;
    // A range is collapsed when its ends are equal: 50, 50, 1.8, 1.8 gives "50mm f/1.8", while 24,
    // 70, 2.8, 4 gives "24-70mm f/2.8-4". If either end is missing, that whole half stays empty.
    if (hasNonZeroIntegerPart(a) && hasNonZeroIntegerPart(b))
        focal = a == b ? textForm(a) + "mm" : textForm(a) + "-" + textForm(b) + "mm";
    if (hasNonZeroIntegerPart(c) && hasNonZeroIntegerPart(d))
        aperture = c == d ? "f/" + textForm(c) : "f/" + textForm(c) + "-" + textForm(d);
    // The space is written even if one half is empty, so a lens with unknown apertures gives
    // "24-120mm" followed by a space.
    return focal + " " + aperture;
}

std::string chromaticities(const base::Value& value) {
    if (!value.isArray()) return textForm(value);
    std::string out;
    for (const auto& item : *value.arrayValue()) {
        // The items 0.3127 and 0.329 become "0.3127, 0.3290", with the separator only between
        // them.
        if (!out.empty()) out += ", ";
        if (item.isNumber())
            out += fmt("%.4lf", item.toDouble());
        else if (item.isString())
            out += fmt("%.4lf", std::atof(item.string()->c_str()));
        else
            out += textForm(item);
    }
    return out;
}

std::string flash(const base::Value& value) {
    // Keys are four uppercase hexadecimal digits and must match the %04lX text built below in both
    // case and width.
    static const std::pair<const char*, const char*> table[] = {
        {"0000", "Flash did not fire"},
        {"0001", "Flash fired"},
        {"0005", "Strobe return light not detected"},
        {"0007", "Strobe return light detected"},
        {"0009", "On, flash fired"},
        {"000D", "On, flash fired, return light not detected"},
        {"000F", "On, flash fired, return light detected"},
        {"0010", "Off, flash did not fire"},
        {"0018", "Auto, flash did not fire"},
        {"0019", "Auto, flash fired"},
        {"001D", "Auto, flash fired, return light not detected"},
        {"001F", "Auto, flash fired, return light detected"},
        {"0020", "No flash function"},
        {"0041", "Flash fired, red-eye reduction"},
        {"0045", "Flash fired, red-eye reduction, return light not detected"},
        {"0047", "Flash fired, red-eye reduction, return light detected"},
        {"0049", "On, red-eye reduction, flash fired"},
        {"004D", "On, red-eye reduction, flash fired, return light not detected"},
        {"004F", "On, red-eye reduction, flash fired, return light detected"},
        {"0059", "Auto, red-eye reduction, flash fired"},
        {"005D", "Auto, red-eye reduction, flash fired, return light not detected"},
        {"005F", "Auto, red-eye reduction, flash fired, return light detected"},
    };
    if (!value.isNumber()) return textForm(value);
    // The value 16 becomes "0010" and finds "Off, flash did not fire"; 25 becomes "0019" and finds
    // "Auto, flash fired". A combination not listed falls back to the decimal number.
    std::string code = base::format("%04lX", static_cast<unsigned long>(value.toInt()));
    for (const auto& [key, text] : table)
        if (code == key) return base::localized(text);
    return textForm(value);
}

// A date formatter: reads a string of one exact length completed with a zero UTC offset, writes it in
// the current locale at GMT so the stored clock time is the one shown.
Formatter dateFormatter(std::size_t length, const char* suffix, const char* pattern, base::DateFormatter::Style dateStyle,
                        base::DateFormatter::Style timeStyle) {
    // Captures by copy because the formatter is called long after this function has returned. The
    // suffix and pattern are kept as pointers and therefore have to be string literals.
    return [=](const base::Value& value) -> std::string {
        // The length is checked before anything is appended, so a time that already carries its
        // own offset is too long for the six-character form and is shown as stored.
        if (!value.isString() || value.string()->size() != length) return textForm(value);
        base::DateFormatter formatter;
        formatter.setDateFormat(pattern);
        formatter.setTimeZone("GMT");
        // The suffix supplies the offset that the pattern's Z expects. Reading at offset zero and
        // writing in GMT cancel out: "103000" is read as 10:30:00 and shown as 10:30:00, wherever
        // the device is.
        auto date = formatter.dateFromString(*value.string() + suffix);
        // Text of the right length that is no valid date is shown unchanged rather than dropped.
        if (!date) return *value.string();
        // The same formatter object now switches from reading to writing, so the parsing pattern
        // has to give way to the locale's styles. The time zone set above stays in force.
        formatter.setDateFormat("");
        formatter.setLocale("");
        formatter.setDateStyle(dateStyle);
        formatter.setTimeStyle(timeStyle);
        return formatter.stringFromDate(*date);
    };
}

}  // namespace

std::string numberText(const base::Value& value) {
    char buffer[64];
    switch (value.type()) {
        case base::Value::Type::Bool: return value.toBool() ? "1" : "0";
        case base::Value::Type::Integer: return std::to_string(value.toInt());
        case base::Value::Type::Float: {
            // Writes the shortest digits that read back as the same float. Widened to a double
            // first, a stored 2.8 would print as 2.79999995231628.
            auto result = std::to_chars(buffer, buffer + sizeof buffer, value.toFloat());
            // std::to_chars adds no terminating zero, so the string is built from the end pointer
            // it returns.
            return std::string(buffer, result.ptr);
        }
        case base::Value::Type::Double: {
            // Fifteen significant digits, the precision a double holds in decimal: the noise of a
            // computed value ("2.3522000000000003" from degrees, minutes and seconds) is not shown.
            std::snprintf(buffer, sizeof buffer, "%.15g", value.toDouble());
            return buffer;
        }
        default: return textForm(value);
    }
}

// Starts at the outermost level with the nested flag off, so a plain string comes back without
// quotes or escapes.
std::string textForm(const base::Value& value) {
    std::string out;
    describe(value, 0, false, out);
    return out;
}

std::string exposureTimeText(const base::Value& value) {
    if (!value.isNumber()) return textForm(value);
    double v = value.toDouble();
    // From here up, a fraction would mislead: 0.6 has the reciprocal 1.67 and would round to "1/2
    // s", so it reads "0.6 s". The limit lies just above one half so that 0.5 still becomes "1/2
    // s".
    if (v >= 0.501) return numberText(value) + " s";
    if (v > 0) {
        // Rounded, not truncated: 1/60 s is stored as 0.0166667 and must not read 1/59 s.
        double reciprocal = std::round(1.0 / v);
        // Tested before the cast, because converting a double beyond the range of int is undefined
        // behaviour.
        if (reciprocal > 2147483647.0) return textForm(value);
        return base::format("1/%d s", int(reciprocal));
    }
    // Zero and negative times have no meaningful fraction and are shown as plain numbers.
    return textForm(value);
}

// Builds a fresh map from section key to tag to formatter. The keys must be those under which the
// data source looks up its sections. Formatters used for several tags are made once at the top and
// copied into each place.
Registry valueFormatterBlocks() {
    using Style = base::DateFormatter::Style;
    // The 19 characters are ten for the date, a space and eight for the time. The suffix begins
    // with a colon because the pattern has one before its Z.
    Formatter exifDate = dateFormatter(19, ":+0000", "yyyy:MM:dd HH:mm:ss:Z", Style::Medium, Style::Medium);
    // Eight digits of date alone, written without a time part; the six-digit time below is the
    // counterpart and leaves out the date.
    Formatter iptcDate = dateFormatter(8, "+0000", "yyyyMMddZ", Style::Long, Style::None);
    Formatter iptcTime = dateFormatter(6, "+0000", "HHmmssZ", Style::None, Style::Medium);
    Formatter resolutionUnit = enumerated({{1, "None"}, {2, "Inch"}, {3, "Centimeter"}});
    Formatter lens = lensSpecification;
    Formatter version = dottedVersion;

    Registry registry;
    // The top-level orientation and the TIFF one are separate entries in separate sections, so
    // both need registering.
    registry[""][keys::Orientation] = orientation;

    auto& tiff = registry[keys::TIFFDictionary];
    tiff[keys::TIFFDateTime] = exifDate;
    tiff[keys::TIFFOrientation] = orientation;
    tiff[keys::TIFFResolutionUnit] = resolutionUnit;

    auto& exif = registry[keys::ExifDictionary];
    exif[keys::ExifLensSpecification] = lens;
    exif[keys::ExifFlashPixVersion] = version;
    exif[keys::ExifVersion] = version;
    exif[keys::ExifBrightnessValue] = fiveDecimals;
    exif[keys::ExifShutterSpeedValue] = fiveDecimals;
    exif[keys::ExifApertureValue] = fiveDecimals;
    exif[keys::ExifDateTimeOriginal] = exifDate;
    exif[keys::ExifDateTimeDigitized] = exifDate;
    exif[keys::ExifFocalPlaneXResolution] = wholeNumber;
    exif[keys::ExifFocalPlaneYResolution] = wholeNumber;
    exif[keys::ExifMaxApertureValue] = twoDecimals;
    exif[keys::ExifExposureTime] = exposureTimeText;
    exif[keys::ExifISOSpeedRatings] = iso;
    exif[keys::ExifExposureProgram] = enumerated({{0, "Not defined"}, {1, "Manual"}, {2, "Normal"}, {3, "Aperture priority"},
                                                  {4, "Shutter priority"}, {5, "Creative (DOF)"}, {6, "Action"},
                                                  {7, "Portrait"}, {8, "Landscape"}});
    exif[keys::ExifExposureMode] = enumerated({{0, "Auto"}, {1, "Manual"}, {2, "Bracket"}});
    exif[keys::ExifFocalPlaneResolutionUnit] = resolutionUnit;
    exif[keys::ExifSensitivityType] = enumerated({{0, "Unknown"}, {1, "SOS"}, {2, "REI"}, {3, "ISO Speed"}, {4, "SOS and REI"},
                                                  {5, "SOS and ISO Speed"}, {6, "REI and ISO Speed"},
                                                  {7, "SOS, REI and ISO Speed"}});
    // Written out by hand because the color space name is shown untranslated while "Uncalibrated"
    // is translated, and enumerated has one setting for its whole table.
    exif[keys::ExifColorSpace] = [](const base::Value& value) -> std::string {
        if (value.isNumber() && value.toInt() == 1) return "sRGB";
        if (value.isNumber() && value.toInt() == 65535) return base::localized("Uncalibrated");
        return textForm(value);
    };
    exif[keys::ExifWhiteBalance] = enumerated({{0, "Auto"}, {1, "Manual"}});
    // There is no entry for 6, so that code would be shown as its number.
    exif[keys::ExifSensingMethod] = enumerated({{1, "Not defined"}, {2, "One-chip color area"}, {3, "Two-chip color area"},
                                                {4, "Three-chip color area"}, {5, "Color sequential area"},
                                                {7, "Trilinear"}, {8, "Color sequential linear"}});
    exif[keys::ExifFocalLenIn35mmFilm] = millimetres;
    exif[keys::ExifFocalLength] = millimetres;
    exif[keys::ExifMeteringMode] = enumerated({{0, "Unknown"}, {1, "Average"}, {2, "Center-weighted average"}, {3, "Spot"},
                                               {4, "Multi-spot"}, {5, "Pattern"}, {6, "Partial"}});
    exif[keys::ExifSceneType] = enumerated({{1, "Directly Photographed"}});
    exif[keys::ExifSceneCaptureType] = enumerated({{0, "Standard"}, {1, "Landscape"}, {2, "Portrait"}, {3, "Night scene"}});
    exif[keys::ExifExposureBiasValue] = exposureBias;
    exif[keys::ExifFlash] = flash;

    registry[keys::GPSDictionary][keys::GPSVersion] = version;
    registry[keys::ExifAuxDictionary][keys::ExifAuxLensInfo] = lens;

    // Dates and times need different formatters, since each accepts one exact length; a time given
    // to the date formatter would be shown unformatted.
    auto& iptc = registry[keys::IPTCDictionary];
    iptc[keys::IPTCDateCreated] = iptcDate;
    iptc[keys::IPTCDigitalCreationDate] = iptcDate;
    iptc[keys::IPTCTimeCreated] = iptcTime;
    iptc[keys::IPTCDigitalCreationTime] = iptcTime;

    auto& jfif = registry[keys::JFIFDictionary];
    jfif[keys::JFIFVersion] = version;
    // These codes start at 0, unlike the TIFF and Exif resolution units, where 2 means inch. The
    // shared resolutionUnit formatter would give wrong names here.
    jfif[keys::JFIFDensityUnit] = enumerated({{0, "None"}, {1, "Inch"}, {2, "Centimeter"}});

    registry[keys::PNGDictionary][keys::PNGChromaticities] = chromaticities;
    return registry;
}

}  // namespace ZOVMetadataValueFormatting
