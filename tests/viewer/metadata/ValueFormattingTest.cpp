// The metadata value formatters, driven through the registry as the table uses them: each case names
// the section, the tag, the stored value and the text shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "platform/imageio/PropertyKeys.h"
#include "viewer/core/metadata/ZOVMetadataValueFormatting.h"

namespace {

namespace keys = imageio::keys;
using base::Value;
using ZOVMetadataValueFormatting::textForm;

// One table row. The C++ type of `value` is part of the case, because a number and the same digits
// as a string can take different paths: for the metering mode, 2 gives "Center-weighted average"
// while "2" stays "2". An empty `section` is itself a registry key, under which the top-level
// orientation is looked up.
struct Case {
    const char* section;
    const char* tag;
    Value value;
    std::string expected;
};

// Looks up the section, then the tag, and runs the formatter found there. A missing entry comes
// back as a marker text that no row expects, so a formatter dropped from the registry shows up as
// an ordinary mismatch and `end()` is never dereferenced.
std::string formatted(const ZOVMetadataValueFormatting::Registry& registry, const char* section, const char* tag,
                      const Value& value) {
    auto s = registry.find(section);
    if (s == registry.end()) return "<no section>";
    auto f = s->second.find(tag);
    if (f == s->second.end()) return "<no formatter>";
    return f->second(value);
}

// Besides the usual values, the rows pin the fallbacks. An exposure time of 0 or below has no
// reciprocal form and shows as the plain number. A lens specification with three items instead of
// four shows as a plain list, and so does an ISO array with more than one item.
TEST(ValueFormattingTest, NumericAndListFormatters) {
    auto registry = ZOVMetadataValueFormatting::valueFormatterBlocks();
    const char* exif = keys::ExifDictionary;
    // Numeric strings are treated per tag: the maximum aperture "2.5" is reformatted to "2.50",
    // but the focal length "4.15" passes through without a unit. An exposure bias that rounds to
    // zero at two decimals loses its sign, so -0.001 gives "0 eV". Equal ends of a lens range
    // collapse to one number, and a focal length of 0.5 is left out while the space before "f/"
    // remains, giving " f/2".
    const std::vector<Case> cases = {
        // Exposure time: seconds from 0.501 on, else the nearest whole reciprocal.
        {exif, keys::ExifExposureTime, 0.501, "0.501 s"},
        {exif, keys::ExifExposureTime, 2, "2 s"},
        {exif, keys::ExifExposureTime, 0.6, "0.6 s"},
        {exif, keys::ExifExposureTime, 0.5, "1/2 s"},
        {exif, keys::ExifExposureTime, 0.25, "1/4 s"},
        {exif, keys::ExifExposureTime, 0.008, "1/125 s"},
        {exif, keys::ExifExposureTime, 0.3, "1/3 s"},
        {exif, keys::ExifExposureTime, 1.0 / 60, "1/60 s"},
        {exif, keys::ExifExposureTime, 0.0166667, "1/60 s"},  // truncation would say 1/59 s
        {exif, keys::ExifExposureTime, 0.0333333, "1/30 s"},
        {exif, keys::ExifExposureTime, 0.01, "1/100 s"},
        {exif, keys::ExifExposureTime, 0, "0"},
        {exif, keys::ExifExposureTime, -1, "-1"},
        {exif, keys::ExifExposureTime, "1/60", "1/60"},
        // Apertures, focal lengths, APEX values.
        {exif, keys::ExifMaxApertureValue, 1.6959938, "1.70"},
        {exif, keys::ExifMaxApertureValue, "2.5", "2.50"},
        {exif, keys::ExifApertureValue, 1.6959938131099002, "1.69599"},
        {exif, keys::ExifBrightnessValue, -0.5, "-0.50000"},
        {exif, keys::ExifShutterSpeedValue, "x", "x"},
        {exif, keys::ExifFocalLength, 4.15, "4.15 mm"},
        {exif, keys::ExifFocalLenIn35mmFilm, 29, "29 mm"},
        {exif, keys::ExifFocalLength, "4.15", "4.15"},
        {exif, keys::ExifFocalPlaneXResolution, 4032.7, "4033"},
        // Exposure bias.
        {exif, keys::ExifExposureBiasValue, 0.333, "+0.33 eV"},
        {exif, keys::ExifExposureBiasValue, -0.7, "-0.70 eV"},
        {exif, keys::ExifExposureBiasValue, 0, "0 eV"},
        {exif, keys::ExifExposureBiasValue, -0.001, "0 eV"},
        {exif, keys::ExifExposureBiasValue, 0.004, "0 eV"},
        // ISO.
        {exif, keys::ExifISOSpeedRatings, Value::array({100}), "100"},
        {exif, keys::ExifISOSpeedRatings, Value::array({100, 200}), "(\n    100,\n    200\n)"},
        // Versions.
        {exif, keys::ExifVersion, Value::array({2, 2, 0, 0}), "2.2.0.0"},
        {exif, keys::ExifFlashPixVersion, Value::array({1, 0}), "1.0"},
        {keys::GPSDictionary, keys::GPSVersion, Value::array({2, 3}), "2.3"},
        {keys::JFIFDictionary, keys::JFIFVersion, Value::array({}), ""},
        {keys::JFIFDictionary, keys::JFIFVersion, "1.01", "1.01"},
        // Lens specifications.
        {exif, keys::ExifLensSpecification, Value::array({4.15, 4.15, 2.2, 2.2}), "4.15mm f/2.2"},
        {exif, keys::ExifLensSpecification, Value::array({24, 70, 2.8, 4}), "24-70mm f/2.8-4"},
        {exif, keys::ExifLensSpecification, Value::array({0, 0, 0, 0}), " "},
        {exif, keys::ExifLensSpecification, Value::array({0.5, 0.5, 2, 2}), " f/2"},
        {keys::ExifAuxDictionary, keys::ExifAuxLensInfo, Value::array({24, 70, 2.8, 2.8}), "24-70mm f/2.8"},
        {exif, keys::ExifLensSpecification, Value::array({1, 2, 3}), "(\n    1,\n    2,\n    3\n)"},
        // Chromaticities.
        {keys::PNGDictionary, keys::PNGChromaticities, Value::array({0.3127, "0.329", 0.64}), "0.3127, 0.3290, 0.6400"},
        {keys::PNGDictionary, keys::PNGChromaticities, 5, "5"},
    };
    // `EXPECT_EQ` does not end the test, so one run reports every wrong row; the streamed tag and
    // value tell which row it was.
    for (const auto& c : cases)
        EXPECT_EQ(formatted(registry, c.section, c.tag, c.value), c.expected) << c.tag << " " << c.value.description();
}

// A code with no name must come back as its plain number, whether it lies past the table
// (orientation 9) or in a gap (sensing method 6). Zero depends on the tag: "None" for the JFIF
// density unit, but "0" for the TIFF resolution unit.
TEST(ValueFormattingTest, EnumeratedFormatters) {
    auto registry = ZOVMetadataValueFormatting::valueFormatterBlocks();
    const char* exif = keys::ExifDictionary;
    // For the flash rows, 25 becomes the digits 0019 and finds its text. 80 becomes 0050, which
    // has no entry, so the decimal "80" is shown and not the hexadecimal digits.
    const std::vector<Case> cases = {
        {"", keys::Orientation, 1, "Up (1)"},
        {"", keys::Orientation, 6, "Right (6)"},
        {"", keys::Orientation, 8, "Left (8)"},
        {"", keys::Orientation, 0, "0"},
        {"", keys::Orientation, 9, "9"},
        {keys::TIFFDictionary, keys::TIFFOrientation, 3, "Down (3)"},
        {keys::TIFFDictionary, keys::TIFFResolutionUnit, 2, "Inch"},
        {keys::TIFFDictionary, keys::TIFFResolutionUnit, 0, "0"},
        {exif, keys::ExifFocalPlaneResolutionUnit, 2, "Inch"},
        {exif, keys::ExifFocalPlaneResolutionUnit, 3, "Centimeter"},
        {keys::JFIFDictionary, keys::JFIFDensityUnit, 0, "None"},
        {keys::JFIFDictionary, keys::JFIFDensityUnit, 1, "Inch"},
        {exif, keys::ExifExposureProgram, 2, "Normal"},
        {exif, keys::ExifExposureProgram, 5, "Creative (DOF)"},
        {exif, keys::ExifExposureProgram, 9, "9"},
        {exif, keys::ExifExposureMode, 2, "Bracket"},
        {exif, keys::ExifWhiteBalance, 1, "Manual"},
        {exif, keys::ExifSensitivityType, 7, "SOS, REI and ISO Speed"},
        {exif, keys::ExifColorSpace, 1, "sRGB"},
        {exif, keys::ExifColorSpace, 65535, "Uncalibrated"},
        {exif, keys::ExifColorSpace, 2, "2"},
        {exif, keys::ExifSensingMethod, 7, "Trilinear"},
        {exif, keys::ExifSensingMethod, 8, "Color sequential linear"},
        {exif, keys::ExifSensingMethod, 6, "6"},
        {exif, keys::ExifSensingMethod, 0, "0"},
        {exif, keys::ExifMeteringMode, 2, "Center-weighted average"},
        {exif, keys::ExifMeteringMode, 5, "Pattern"},
        {exif, keys::ExifMeteringMode, 255, "255"},
        {exif, keys::ExifMeteringMode, "2", "2"},
        {exif, keys::ExifSceneType, 1, "Directly Photographed"},
        {exif, keys::ExifSceneType, 2, "2"},
        {exif, keys::ExifSceneCaptureType, 3, "Night scene"},
        // Flash: the code's four hexadecimal digits looked up.
        {exif, keys::ExifFlash, 0, "Flash did not fire"},
        {exif, keys::ExifFlash, 16, "Off, flash did not fire"},
        {exif, keys::ExifFlash, 24, "Auto, flash did not fire"},
        {exif, keys::ExifFlash, 25, "Auto, flash fired"},
        {exif, keys::ExifFlash, 0x4F, "On, red-eye reduction, flash fired, return light detected"},
        {exif, keys::ExifFlash, 80, "80"},
        {exif, keys::ExifFlash, "fired", "fired"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatted(registry, c.section, c.tag, c.value), c.expected) << c.tag << " " << c.value.description();
}

// A stored time carries no zone, so it must be read and written in the same one. Were it read as
// UTC and shown in local time, 15:04:05 on 2 January would become 05:04:05 on 3 January here, and
// the patterns below would not match.
TEST(ValueFormattingTest, DatesKeepTheStoredClockTimeInAnyTimeZone) {
    const char* previous = std::getenv("TZ");
    // Copied before `setenv`, which may invalidate the pointer from `getenv`. After this,
    // `previous` serves only as a flag that the variable was set.
    std::string saved = previous ? previous : "";
    setenv("TZ", "Pacific/Kiritimati", 1);  // fourteen hours ahead of UTC
    tzset();
    auto registry = ZOVMetadataValueFormatting::valueFormatterBlocks();
    std::string exifDate = formatted(registry, keys::ExifDictionary, keys::ExifDateTimeOriginal, "2018:01:02 15:04:05");
    EXPECT_TRUE(std::regex_search(exifDate, std::regex("2018"))) << exifDate;
    // Accepts the 12-hour and the 24-hour clock, so the test does not depend on which one the date
    // style uses.
    EXPECT_TRUE(std::regex_search(exifDate, std::regex("(3:04:05|15:04:05)"))) << exifDate;
    EXPECT_EQ(formatted(registry, keys::TIFFDictionary, keys::TIFFDateTime, "2018:01:02 15:04:05"), exifDate);
    std::string iptcTime = formatted(registry, keys::IPTCDictionary, keys::IPTCTimeCreated, "150405");
    // The anchor demands that the clock time comes first, with no date before it.
    EXPECT_TRUE(std::regex_search(iptcTime, std::regex("^(3:04:05|15:04:05)"))) << iptcTime;
    std::string iptcDate = formatted(registry, keys::IPTCDictionary, keys::IPTCDigitalCreationDate, "20180102");
    EXPECT_TRUE(std::regex_search(iptcDate, std::regex("2018"))) << iptcDate;
    EXPECT_EQ(iptcDate.find(':'), std::string::npos) << "a date without time: " << iptcDate;
    // The environment belongs to the whole process, so the zone must be put back for later tests.
    // The checks above are all `EXPECT_*`, which carry on after a failure; an `ASSERT_*` would
    // return early and skip this. An unset variable is removed again, not left as an empty string.
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    // Input that does not fit the expected pattern is shown as stored: blanks between colons, a
    // date lacking its time, a number in place of a string, seven digits instead of eight, or
    // letters among the digits.
    const std::vector<Case> unreadable = {
        {keys::ExifDictionary, keys::ExifDateTimeOriginal, "    :  :     :  :  ", "    :  :     :  :  "},
        {keys::ExifDictionary, keys::ExifDateTimeDigitized, "2018:01:02", "2018:01:02"},
        {keys::ExifDictionary, keys::ExifDateTimeOriginal, 20180102, "20180102"},
        {keys::IPTCDictionary, keys::IPTCDateCreated, "2018010", "2018010"},
        {keys::IPTCDictionary, keys::IPTCTimeCreated, "99xx99", "99xx99"},
    };
    for (const auto& c : unreadable) EXPECT_EQ(formatted(registry, c.section, c.tag, c.value), c.expected) << c.tag;
}

// Calls `textForm` directly, without the registry.
TEST(ValueFormattingTest, TextForms) {
    EXPECT_EQ(textForm(Value(5)), "5");
    EXPECT_EQ(textForm(Value(0.008)), "0.008");
    EXPECT_EQ(textForm(Value(2.0)), "2");
    // A coordinate computed from degrees, minutes and seconds shows without its binary noise.
    EXPECT_EQ(textForm(Value(2.0 + 21.0 / 60 + 7.92 / 3600)), "2.3522");
    EXPECT_EQ(textForm(Value(48.858222)), "48.858222");
    // Fifteen significant digits are kept.
    EXPECT_EQ(textForm(Value(1.0 / 3)), "0.333333333333333");
    // Widened to double, 0.3f would show as 0.300000011920929 at fifteen digits, so a float needs
    // its own shorter precision.
    EXPECT_EQ(textForm(Value(0.3f)), "0.3");
    EXPECT_EQ(textForm(Value(true)), "1");
    EXPECT_EQ(textForm(Value("two words")), "two words");
    // A string is quoted inside a list but bare on its own. Commas stand between items, with none
    // after the last, whereas a dictionary entry ends in a semicolon.
    EXPECT_EQ(textForm(Value::array({"iPhone X", 3})), "(\n    \"iPhone X\",\n    3\n)");
    EXPECT_EQ(textForm(Value::dictionary({{"Rating", 4}})), "{\n    Rating = 4;\n}");
    // Each nesting level indents by four more spaces, and the inner closing bracket lines up with
    // its opening one.
    EXPECT_EQ(textForm(Value::array({Value::array({1})})), "(\n    (\n        1\n    )\n)");
}

}  // namespace
