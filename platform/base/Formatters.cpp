/*
 * Formats and parses dates, numbers and durations through ICU, converting between the program's
 * UTF-8 and ICU's UTF-16 at the edges. Setters of the two formatter classes only store a setting
 * and drop the cached ICU object; the next conversion builds a new one in formatterLocked(). That
 * function expects the caller to hold mutex_, and the lock stays held while ICU uses the object.
 * Text from ICU's C calls comes back through collectText(), and failures come out as empty text or
 * no date.
 */
#include "platform/base/Formatters.h"

#include "platform/base/Log.h"

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numfmt.h>
#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace base {
namespace {

// Converts in two passes: the first, with no buffer, only learns the length, and the second fills
// a string of exactly that size. Malformed input becomes U+FFFD instead of failing the call.
std::u16string toUtf16(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), int32_t(text.size()), 0xFFFD, nullptr, &status);
    std::u16string out(std::size_t(length), u'\0');
    // The measuring pass leaves an overflow error in `status`, and ICU functions do nothing when
    // they are entered with an error, so it must be cleared. The second pass has no room for a
    // terminator, which ICU reports as a warning that still counts as success.
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), length, nullptr, text.data(), int32_t(text.size()), 0xFFFD, nullptr,
                         &status);
    return U_SUCCESS(status) ? out : std::u16string();
}

// The reverse of toUtf16(), with the same two passes; an unpaired surrogate becomes U+FFFD.
std::string toUtf8(const UChar* text, int32_t length) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t size = 0;
    u_strToUTF8WithSub(nullptr, 0, &size, text, length, 0xFFFD, nullptr, &status);
    std::string out(std::size_t(size), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), size, nullptr, text, length, 0xFFFD, nullptr, &status);
    return U_SUCCESS(status) ? out : std::string();
}

// ICU's fill-a-buffer calls: try a buffer, grow it once to the size ICU asks for.
template <typename Call>
std::string collectText(Call call) {
    // `call` may run twice, so it must give the same text each time. 64 units hold typical dates
    // and numbers without a second round.
    std::vector<UChar> buffer(64);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = call(buffer.data(), int32_t(buffer.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow ICU returns the full length needed, without the terminator, hence the extra
        // unit.
        buffer.resize(std::size_t(length) + 1);
        status = U_ZERO_ERROR;
        length = call(buffer.data(), int32_t(buffer.size()), &status);
    }
    if (U_FAILURE(status)) return {};
    return toUtf8(buffer.data(), length);
}

// None maps to UDAT_NONE, which leaves that half out, so a formatter can show a date without a
// time or the reverse.
UDateFormatStyle icuStyle(DateFormatter::Style style) {
    switch (style) {
        case DateFormatter::Style::None:
            return UDAT_NONE;
        case DateFormatter::Style::Short:
            return UDAT_SHORT;
        case DateFormatter::Style::Medium:
            return UDAT_MEDIUM;
        case DateFormatter::Style::Long:
            return UDAT_LONG;
        case DateFormatter::Style::Full:
            return UDAT_FULL;
    }
    return UDAT_NONE;
}

}  // namespace

std::string abbreviatedDurationText(double seconds, const std::string& locale) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    auto total = static_cast<long long>(std::floor(seconds));
    struct Part {
        long long value;
        icu::MeasureUnit* (*unit)(UErrorCode&);
    };
    std::vector<Part> parts;
    // The hour part appears only from 3600 seconds on; minutes are present even when zero, so 5
    // seconds reads "0m 05s" in English.
    if (total >= 3600) parts.push_back({total / 3600, &icu::MeasureUnit::createHour});
    parts.push_back({total >= 3600 ? (total % 3600) / 60 : total / 60, &icu::MeasureUnit::createMinute});
    parts.push_back({total % 60, &icu::MeasureUnit::createSecond});
    icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    std::string text;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        UErrorCode status = U_ZERO_ERROR;
        // A new number format is needed in each round, since the MeasureFormat below takes
        // ownership of it and deletes it.
        icu::NumberFormat* digits = icu::NumberFormat::createInstance(where, status);
        if (U_FAILURE(status) || !digits) {
            delete digits;
            return {};
        }
        digits->setMinimumIntegerDigits(index == 0 ? 1 : 2);
        digits->setGroupingUsed(false);
        icu::MeasureFormat format(where, UMEASFMT_WIDTH_NARROW, digits, status);  // adopts `digits`
        // The Measure takes ownership of the unit object created here.
        icu::Measure measure(icu::Formattable(static_cast<int64_t>(parts[index].value)),
                             parts[index].unit(status), status);
        icu::UnicodeString out;
        icu::FieldPosition position;
        format.formatMeasures(&measure, 1, out, position, status);
        if (U_FAILURE(status)) return {};
        std::string piece;
        out.toUTF8String(piece);
        if (!text.empty()) text += ' ';
        text += piece;
    }
    return text;
}

// ---------------------------------------------------------------------------------------------

struct DateFormatter::Formatter {
    UDateFormat* format = nullptr;
    ~Formatter() {
        if (format) udat_close(format);
    }
};

DateFormatter::DateFormatter() = default;
// Defined here, where Formatter is a complete type, because the unique_ptr member needs that to
// delete it.
DateFormatter::~DateFormatter() = default;

void DateFormatter::setDateStyle(Style style) {
    std::lock_guard guard(mutex_);
    dateStyle_ = style;
    formatter_.reset();
}

void DateFormatter::setTimeStyle(Style style) {
    std::lock_guard guard(mutex_);
    timeStyle_ = style;
    formatter_.reset();
}

void DateFormatter::setDateFormat(std::string pattern) {
    std::lock_guard guard(mutex_);
    pattern_ = std::move(pattern);
    formatter_.reset();
}

void DateFormatter::setLocalizedDateFormatFromTemplate(std::string_view dateTemplate) {
    std::lock_guard guard(mutex_);
    // Stores the default locale so that the pattern chosen now and the names filled in later
    // agree. Otherwise formatterLocked() would see a pattern without a locale and use en_US_POSIX.
    // A later setLocale() changes the locale but does not choose the pattern again.
    if (locale_.empty()) locale_ = uloc_getDefault();
    std::u16string skeleton = toUtf16(dateTemplate);
    UErrorCode status = U_ZERO_ERROR;
    UDateTimePatternGenerator* generator = udatpg_open(locale_.c_str(), &status);
    std::string pattern;
    if (U_SUCCESS(status) && generator)
        pattern = collectText([&](UChar* buffer, int32_t capacity, UErrorCode* error) {
            return udatpg_getBestPattern(generator, reinterpret_cast<const UChar*>(skeleton.data()),
                                         int32_t(skeleton.size()), buffer, capacity, error);
        });
    if (generator) udatpg_close(generator);
    // Without a pattern for the locale the template itself is the pattern.
    pattern_ = pattern.empty() ? std::string(dateTemplate) : pattern;
    formatter_.reset();
}

void DateFormatter::setTimeZone(std::string identifier) {
    std::lock_guard guard(mutex_);
    timeZone_ = std::move(identifier);
    formatter_.reset();
}

void DateFormatter::setLocale(std::string identifier) {
    std::lock_guard guard(mutex_);
    locale_ = std::move(identifier);
    formatter_.reset();
}

std::string timeZoneForOffset(int seconds) {
    // The clamp keeps the zone within 23:59 of GMT, and the division drops odd seconds towards
    // zero, so -59 gives "GMT". For -19800 the minutes are -330, written as "GMT-05:30".
    const int minutes = std::clamp(seconds, -86399, 86399) / 60;
    if (minutes == 0) return "GMT";
    // The sign is printed separately, so hours and minutes are taken from the absolute value; a
    // negative remainder would put a second minus sign into the text.
    const int whole = minutes < 0 ? -minutes : minutes;
    char text[16];
    std::snprintf(text, sizeof text, "GMT%c%02d:%02d", minutes < 0 ? '-' : '+', whole / 60, whole % 60);
    return text;
}

// Returns the cached formatter or builds it from the current settings; null means there is nothing
// to format with. The caller must hold mutex_, and the pointer is good only until a setter resets
// formatter_.
DateFormatter::Formatter* DateFormatter::formatterLocked() const {
    if (formatter_) return formatter_->format ? formatter_.get() : nullptr;
    // The empty Formatter is stored before anything can fail, so a failed build is remembered:
    // later calls return null without trying or logging again until a setter clears it.
    formatter_ = std::make_unique<Formatter>();
    if (pattern_.empty() && dateStyle_ == Style::None && timeStyle_ == Style::None) return nullptr;
    // A set locale wins; otherwise a fixed pattern gets en_US_POSIX, so its output doesn't vary
    // with the user's settings, and styles follow the user's locale.
    std::string locale = !locale_.empty() ? locale_ : !pattern_.empty() ? "en_US_POSIX" : uloc_getDefault();
    std::u16string zone = toUtf16(timeZone_);
    std::u16string pattern = toUtf16(pattern_);
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat* format =
        pattern_.empty() ? udat_open(icuStyle(timeStyle_), icuStyle(dateStyle_), locale.c_str(),
                                     zone.empty() ? nullptr : reinterpret_cast<const UChar*>(zone.data()),
                                     int32_t(zone.size()), nullptr, 0, &status)
                         : udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.c_str(),
                                     zone.empty() ? nullptr : reinterpret_cast<const UChar*>(zone.data()),
                                     int32_t(zone.size()), reinterpret_cast<const UChar*>(pattern.data()),
                                     int32_t(pattern.size()), &status);
    if (U_FAILURE(status)) {
        log(std::string("DateFormatter: cannot create a formatter: ") + u_errorName(status));
        if (format) udat_close(format);
        return nullptr;
    }
    // Strict parsing makes out-of-range fields fail, where a lenient parser would roll month 13
    // over into the next year.
    udat_setLenient(format, false);
    formatter_->format = format;
    return formatter_.get();
}

std::string DateFormatter::stringFromDate(Date date) const {
    std::lock_guard guard(mutex_);
    Formatter* formatter = formatterLocked();
    if (!formatter) return {};
    // ICU dates count milliseconds since 1970, while unixTime() is in seconds.
    UDate milliseconds = date.unixTime() * 1000.0;
    return collectText([&](UChar* buffer, int32_t capacity, UErrorCode* status) {
        return udat_format(formatter->format, milliseconds, buffer, capacity, nullptr, status);
    });
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
    std::lock_guard guard(mutex_);
    Formatter* formatter = formatterLocked();
    if (!formatter) return std::nullopt;
    std::u16string units = toUtf16(text);
    UErrorCode status = U_ZERO_ERROR;
    int32_t position = 0;
    UDate milliseconds = udat_parse(formatter->format, reinterpret_cast<const UChar*>(units.data()),
                                    int32_t(units.size()), &position, &status);
    // ICU stops quietly where the pattern ends, so the position is compared with the full length
    // to refuse trailing text, such as "2024:01:02 x" for "yyyy:MM:dd".
    if (U_FAILURE(status) || position != int32_t(units.size())) return std::nullopt;
    return Date::fromUnixTime(milliseconds / 1000.0);
}

// ---------------------------------------------------------------------------------------------

struct NumberFormatter::Formatter {
    UNumberFormat* format = nullptr;
    ~Formatter() {
        if (format) unum_close(format);
    }
};

NumberFormatter::NumberFormatter() = default;
NumberFormatter::~NumberFormatter() = default;

void NumberFormatter::setNumberStyle(Style style) {
    std::lock_guard guard(mutex_);
    style_ = style;
    formatter_.reset();
}

void NumberFormatter::setMinimumFractionDigits(int digits) {
    std::lock_guard guard(mutex_);
    minimumFractionDigits_ = digits;
    formatter_.reset();
}

void NumberFormatter::setMaximumFractionDigits(int digits) {
    std::lock_guard guard(mutex_);
    maximumFractionDigits_ = digits;
    formatter_.reset();
}

void NumberFormatter::setUsesGroupingSeparator(bool uses) {
    std::lock_guard guard(mutex_);
    usesGrouping_ = uses;
    formatter_.reset();
}

void NumberFormatter::setLocale(std::string identifier) {
    std::lock_guard guard(mutex_);
    locale_ = std::move(identifier);
    formatter_.reset();
}

// Works like DateFormatter::formatterLocked(): call it with mutex_ held, and a failed build stays
// cached until a setter resets it.
NumberFormatter::Formatter* NumberFormatter::formatterLocked() const {
    if (formatter_) return formatter_->format ? formatter_.get() : nullptr;
    formatter_ = std::make_unique<Formatter>();
    std::string locale = locale_.empty() ? uloc_getDefault() : locale_;
    UErrorCode status = U_ZERO_ERROR;
    UNumberFormat* format = unum_open(style_ == Style::Percent ? UNUM_PERCENT : UNUM_DECIMAL, nullptr, 0,
                                      locale.c_str(), nullptr, &status);
    if (U_FAILURE(status)) {
        log(std::string("NumberFormatter: cannot create a formatter: ") + u_errorName(status));
        if (format) unum_close(format);
        return nullptr;
    }
    // The None style starts from the decimal format and turns off fractions and grouping. This
    // comes before the explicit settings so that those override it: with None and a maximum of 2
    // fraction digits, 1234.5 gives "1234.5" in English.
    if (style_ == Style::None) {
        unum_setAttribute(format, UNUM_MAX_FRACTION_DIGITS, 0);
        unum_setAttribute(format, UNUM_GROUPING_USED, 0);
    }
    if (maximumFractionDigits_) unum_setAttribute(format, UNUM_MAX_FRACTION_DIGITS, *maximumFractionDigits_);
    // Applied after the maximum because ICU settles a conflict in favour of the latest setting: a
    // minimum of 5 raises the decimal style's default maximum of 3.
    if (minimumFractionDigits_) unum_setAttribute(format, UNUM_MIN_FRACTION_DIGITS, *minimumFractionDigits_);
    if (usesGrouping_) unum_setAttribute(format, UNUM_GROUPING_USED, *usesGrouping_ ? 1 : 0);
    formatter_->format = format;
    return formatter_.get();
}

std::string NumberFormatter::stringFromNumber(double number) const {
    std::lock_guard guard(mutex_);
    Formatter* formatter = formatterLocked();
    if (!formatter) return {};
    return collectText([&](UChar* buffer, int32_t capacity, UErrorCode* status) {
        return unum_formatDouble(formatter->format, number, buffer, capacity, nullptr, status);
    });
}

void prepareNumberFormats() {
    // Formatting a number is what triggers the loading, since constructing the object and setting
    // its style create no ICU formatter. The text itself is discarded.
    NumberFormatter formatter;
    formatter.setNumberStyle(NumberFormatter::Style::Decimal);
    (void)formatter.stringFromNumber(0);
}

}  // namespace base
