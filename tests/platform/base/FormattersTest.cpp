/*
 * Pins the exact text that dates, numbers, durations, placeholder patterns and raw bytes turn
 * into. The tests walk tables of input and expected text, and where a row changes a formatter's
 * settings it builds its own formatter, so no setting leaks into the next row. Date formatters are
 * each given a time zone, which keeps the expected text independent of the machine's own. Failures
 * print the row's input or setting where the expected text alone would not identify it.
 */
#include "platform/base/Formatters.h"
#include "platform/base/Format.h"

#include <gtest/gtest.h>

#include <cmath>

using base::Date;
using base::DateFormatter;
using base::NumberFormatter;

namespace {
// 2021-03-04 05:06:07 UTC, a Thursday.
const Date kMoment = Date::fromUnixTime(1614834367);
}  // namespace

TEST(DateFormatter, FixedPatternInATimeZone) {
    struct Case {
        const char* zone;
        const char* expected;
    };
    const Case cases[] = {
        {"UTC", "2021:03:04 05:06:07"},
        {"Europe/Berlin", "2021:03:04 06:06:07"},
        {"America/New_York", "2021:03:04 00:06:07"},
        {"Asia/Tokyo", "2021:03:04 14:06:07"},
    };
    for (const auto& testCase : cases) {
        DateFormatter formatter;
        formatter.setDateFormat("yyyy:MM:dd HH:mm:ss");
        formatter.setTimeZone(testCase.zone);
        EXPECT_EQ(formatter.stringFromDate(kMoment), testCase.expected) << testCase.zone;
        // The way back has to read the text in the same zone: 06:06:07 in Berlin is 05:06:07 UTC
        // again. The pattern stops at seconds, so the round trip is exact only because kMoment is
        // a whole second.
        auto parsed = formatter.dateFromString(testCase.expected);
        ASSERT_TRUE(parsed.has_value()) << testCase.zone;
        EXPECT_EQ(parsed->unixTime(), kMoment.unixTime()) << testCase.zone;
    }
}

TEST(DateFormatter, ParsingRejectsTextThatDoesNotMatch) {
    DateFormatter formatter;
    formatter.setDateFormat("yyyy:MM:dd HH:mm:ss");
    formatter.setTimeZone("UTC");
    // A match must cover the whole text, so a valid date followed by " extra" fails too. Month 13
    // and day 45 are refused rather than carried over into the next year or month.
    for (const char* text :
         {"", "2021-03-04 05:06:07", "2021:03:04 05:06:07 extra", "2021:13:45 05:06:07", "hello"})
        EXPECT_FALSE(formatter.dateFromString(text).has_value()) << text;
}

TEST(DateFormatter, StylesInALocale) {
    struct Case {
        DateFormatter::Style date, time;
        const char* expected;
    };
    using Style = DateFormatter::Style;
    const Case cases[] = {
        {Style::Short, Style::None, "3/4/21"},
        {Style::Medium, Style::None, "Mar 4, 2021"},
        {Style::Long, Style::None, "March 4, 2021"},
        {Style::Full, Style::None, "Thursday, March 4, 2021"},
        {Style::None, Style::None, ""},
    };
    for (const auto& testCase : cases) {
        DateFormatter formatter;
        formatter.setLocale("en_US");
        formatter.setTimeZone("UTC");
        formatter.setDateStyle(testCase.date);
        formatter.setTimeStyle(testCase.time);
        EXPECT_EQ(formatter.stringFromDate(kMoment), testCase.expected);
    }
    // Date and time together are checked by fragments. Whatever joins the two parts, and whatever
    // follows 5:06, may differ without failing the test.
    DateFormatter withTime;
    withTime.setLocale("en_US");
    withTime.setTimeZone("UTC");
    withTime.setDateStyle(Style::Medium);
    withTime.setTimeStyle(Style::Short);
    std::string text = withTime.stringFromDate(kMoment);
    EXPECT_NE(text.find("Mar 4, 2021"), std::string::npos) << text;
    EXPECT_NE(text.find("5:06"), std::string::npos) << text;

    DateFormatter german;
    german.setLocale("de_DE");
    german.setTimeZone("UTC");
    // No time style is set here, yet the expected text is the date alone, so this also pins that
    // an untouched time style adds nothing.
    german.setDateStyle(Style::Long);
    EXPECT_EQ(german.stringFromDate(kMoment), "4. März 2021");
}

TEST(NumberFormatter, StylesDigitsAndGrouping) {
    struct Case {
        NumberFormatter::Style style;
        const char* locale;
        int minimumDigits, maximumDigits;  // -1: the style's own
        int grouping;                      // -1: the style's own
        double number;
        const char* expected;
    };
    using Style = NumberFormatter::Style;
    // Percent multiplies by 100 before rounding: 0.256 becomes 25.6, shown as 26% with the style's
    // own digits and as 25.6% when one fraction digit is forced. The None style rounds to a whole
    // number and does not group, so 12345.6 gives 12346.
    const Case cases[] = {
        {Style::Decimal, "en_US", -1, -1, -1, 1234567.891, "1,234,567.891"},
        {Style::Decimal, "en_US", -1, 2, -1, 1234567.891, "1,234,567.89"},
        {Style::Decimal, "en_US", 2, 2, -1, 3, "3.00"},
        {Style::Decimal, "en_US", -1, -1, 0, 1234567.891, "1234567.891"},
        {Style::Decimal, "en_US", -1, -1, -1, -0.5, "-0.5"},
        {Style::Decimal, "de_DE", -1, -1, -1, 1234.5, "1.234,5"},
        {Style::Percent, "en_US", -1, -1, -1, 0.256, "26%"},
        {Style::Percent, "en_US", 1, 1, -1, 0.256, "25.6%"},
        {Style::None, "en_US", -1, -1, -1, 12345.6, "12346"},
    };
    for (const auto& testCase : cases) {
        NumberFormatter formatter;
        formatter.setNumberStyle(testCase.style);
        formatter.setLocale(testCase.locale);
        // A setter is called only for values from 0 up, because 0 is a real setting (grouping 0
        // turns separators off) and must stay distinct from "leave the style's own". The overrides
        // follow the style and locale; the reverse order is not covered.
        if (testCase.minimumDigits >= 0) formatter.setMinimumFractionDigits(testCase.minimumDigits);
        if (testCase.maximumDigits >= 0) formatter.setMaximumFractionDigits(testCase.maximumDigits);
        if (testCase.grouping >= 0) formatter.setUsesGroupingSeparator(testCase.grouping != 0);
        EXPECT_EQ(formatter.stringFromNumber(testCase.number), testCase.expected) << testCase.number;
    }
}

TEST(DateFormatter, ATemplateTakesTheLocalesOwnOrder) {
    base::DateFormatter parse;
    parse.setDateFormat("yyyy-MM-dd HH:mm");
    parse.setTimeZone("UTC");
    // The dereference relies on the literal matching the pattern set above, so change the two
    // together.
    base::Date date = *parse.dateFromString("2026-03-05 09:30");
    struct Case {
        const char* locale;
        const char* text;
    } cases[] = {{"en_US", "Mar 05"}, {"de_DE", "05. März"}, {"fr_FR", "05 mars"}};
    for (const auto& c : cases) {
        base::DateFormatter formatter;
        formatter.setTimeZone("UTC");
        formatter.setLocale(c.locale);
        // The template names the fields, not their order or punctuation: German puts the day first
        // and adds a dot, while "dd" keeps its leading zero in all three locales.
        formatter.setLocalizedDateFormatFromTemplate("MMM dd");
        EXPECT_EQ(formatter.stringFromDate(date), c.text) << c.locale;
    }
}

// Seconds are cut, not rounded (5.9 gives 05), and the hour part appears from 3600 on. Minutes are
// padded only behind hours: 3725 is 3600 + 2 * 60 + 5, hence "1h 02m 05s". Negative and NaN input
// both read as zero.
TEST(DurationText, AbbreviatedUnitsWithLeadingZeros) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{0, "0m 00s"},     {5.9, "0m 05s"},         {65, "1m 05s"},
                 {3599, "59m 59s"}, {3600, "1h 00m 00s"},    {3725, "1h 02m 05s"},
                 {-3, "0m 00s"},    {std::nan(""), "0m 00s"}};
    for (const auto& c : cases) EXPECT_EQ(base::abbreviatedDurationText(c.seconds, "en_US"), c.text) << c.seconds;
}

TEST(Substitute, FillsPlaceholdersWithoutReadingTheTextAsAFormat) {
    struct Case {
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"%s needs the camera", "Pixqua needs the camera"},
        {"%@ und %@", "Pixqua und Linux"},
        {"%2$s avant %1$s", "Linux avant Pixqua"},
        {"100%% %s", "100% Pixqua"},
        // A translation with placeholders the code never passes keeps them as text and reads no memory.
        {"%s %s %s %n %d %x %f", "Pixqua Linux %s %n %d %x %f"},
        {"%3$s %0$s 50%", "%3$s %0$s 50%"},
    };
    // Two arguments are passed for every row, so a third "%s" and "%3$s" have nothing to take and
    // stay as written. Positions count from 1, which leaves "%0$s" as text as well.
    for (const Case& c : cases)
        EXPECT_EQ(base::substitute(c.pattern, {"Pixqua", "Linux"}), c.expected) << c.pattern;
}

// Text from a damaged file or a file's name is shown as valid UTF-8 with its control characters
// spelled out, and spelling it out again changes nothing.
TEST(Printable, KeepsUTF8AndSpellsOutControlsAndStrayBytes) {
    struct Case {
        std::string given, shown;
    } cases[] = {
        {"plain text", "plain text"},
        {"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7"},
        {"line\nbreak\ttab\x1b[2J\x7f", "line\\x0abreak\\x09tab\\x1b[2J\\x7f"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"stray \xff\xfe and cut \xe2\x82", "stray \\xff\\xfe and cut \\xe2\\x82"},
        {"overlong \xc0\xaf, surrogate \xed\xa0\x80, past the end \xf4\x90\x80\x80",
         "overlong \\xc0\\xaf, surrogate \\xed\\xa0\\x80, past the end \\xf4\\x90\\x80\\x80"},
        {"C1 \xc2\x85 next line", "C1 \\u0085 next line"},
        {"a\\x41 stays", "a\\x41 stays"},
    };
    for (auto& test : cases) {
        EXPECT_EQ(base::printable(test.given), test.shown) << test.given;
        // This holds because backslashes pass through unescaped, as the "a\\x41 stays" row shows.
        // Escaping them would lengthen the text on every pass.
        EXPECT_EQ(base::printable(test.shown), test.shown);
    }
}
