// base::DateFormatter and base::NumberFormatter: dates and numbers as text, on ICU.
#pragma once

#include "platform/base/Value.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Dates as text by style or by a fixed pattern ("yyyy:MM:dd HH:mm:ss"), in a time zone and a locale.
// A fixed pattern formats in en_US_POSIX unless a locale is set; styles use the user's locale.
// Thread-safe: one lock (mutex_) guards the settings and the ICU formatter built from them.
class DateFormatter {
public:
    enum class Style { None, Short, Medium, Long, Full };

    DateFormatter();
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    void setDateStyle(Style style);
    void setTimeStyle(Style style);
    // A pattern in ICU/Unicode form; an empty pattern goes back to the styles.
    void setDateFormat(std::string pattern);
    // The pattern the locale (the set one, else the user's) uses for the fields of a template
    // ("MMM dd" gives "MMM dd" in English, "dd. MMM" in German); the formatter keeps that locale.
    void setLocalizedDateFormatFromTemplate(std::string_view dateTemplate);
    // An Olson identifier ("UTC", "Europe/Berlin"); empty: the system's time zone.
    void setTimeZone(std::string identifier);
    // A locale identifier ("en_US", "de_DE", "en_US_POSIX"); empty: the default described above.
    void setLocale(std::string identifier);

    // Empty when both styles are None and there is no pattern.
    std::string stringFromDate(Date date) const;
    // The whole text must match; nothing when it does not.
    std::optional<Date> dateFromString(std::string_view text) const;

private:
    struct Formatter;
    Formatter* formatterLocked() const;

    mutable std::mutex mutex_;
    Style dateStyle_ = Style::None;
    Style timeStyle_ = Style::None;
    std::string pattern_, timeZone_, locale_;
    mutable std::unique_ptr<Formatter> formatter_;
};

// The identifier of the fixed zone `seconds` east of UTC, for setTimeZone ("GMT+02:00", "GMT-05:30";
// "GMT" for 0); whole minutes, within a day.
std::string timeZoneForOffset(int seconds);

// A duration in abbreviated units of the locale ("1m 05s", "1h 02m 03s" in English): minutes and
// seconds, hours from an hour on; the units after the first with leading zeros (two digits). Negative
// or non-finite durations count as 0.
std::string abbreviatedDurationText(double seconds, const std::string& locale = "");

// Numbers as text: decimal (grouping, up to 3 fraction digits by default), percent (the number times
// 100, no fraction digits by default) or plain (rounded to a whole number, no grouping).
// Thread-safe: one lock (mutex_) as above.
class NumberFormatter {
public:
    enum class Style { None, Decimal, Percent };

    NumberFormatter();
    ~NumberFormatter();
    NumberFormatter(const NumberFormatter&) = delete;
    NumberFormatter& operator=(const NumberFormatter&) = delete;

    void setNumberStyle(Style style);
    void setMinimumFractionDigits(int digits);
    void setMaximumFractionDigits(int digits);
    void setUsesGroupingSeparator(bool uses);
    // A locale identifier; empty: the user's locale.
    void setLocale(std::string identifier);

    std::string stringFromNumber(double number) const;

private:
    struct Formatter;
    Formatter* formatterLocked() const;

    mutable std::mutex mutex_;
    Style style_ = Style::None;
    std::optional<int> minimumFractionDigits_, maximumFractionDigits_;
    std::optional<bool> usesGrouping_;
    std::string locale_;
    mutable std::unique_ptr<Formatter> formatter_;
};

// Loads the decimal number format of the user's locale into ICU's process-wide cache: a formatter made
// afterwards, on any thread, is a copy of the loaded one. A worker calls it at start-up, so that the
// first number the main thread formats does not load them.
void prepareNumberFormats();

}  // namespace base
