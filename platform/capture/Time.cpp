/*
 * Does the arithmetic of rational media times, reads the monotonic clock and places blocks of
 * sound on it. Sums stay exact while a common timescale fits 32 bits and go through doubles
 * otherwise; an invalid operand makes the sum invalid. The audio clock carries its anchor and
 * frame count from one stamp to the next, so blocks must be stamped in the order they were read.
 */
#include "platform/capture/Time.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace capture {
namespace {

// Compares a/b with c/d (b, d > 0) without overflow for the sizes media times have.
std::strong_ordering compareRational(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
    // Cross-multiplying in 128 bits avoids rounding: 1/3 against 333333/1000000 compares 1000000
    // with 999999 and comes out greater.
    __int128 left = static_cast<__int128>(a) * d;
    __int128 right = static_cast<__int128>(c) * b;
    return left <=> right;
}

std::int64_t gcd(std::int64_t a, std::int64_t b) {
    a = a < 0 ? -a : a;
    while (b != 0) {
        std::int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

Time add(const Time& a, const Time& b, int sign) {
    if (!a.isValid() || !b.isValid()) return Time::invalid();
    if (a.timescale() == b.timescale()) return Time(a.value() + sign * b.value(), a.timescale());
    // The least common multiple, dividing before multiplying: 1/3 s + 1/4 s gives scale 12 and
    // value 4 + 3 = 7.
    std::int64_t scale = std::int64_t(a.timescale()) / gcd(a.timescale(), b.timescale()) * b.timescale();
    if (scale > std::numeric_limits<std::int32_t>::max()) {
        // Scales 1000000000 and 3 would need 3000000000, over the 32-bit limit, so the sum is
        // rounded to the finer of the two.
        return Time::fromSeconds(a.seconds() + sign * b.seconds(), std::max(a.timescale(), b.timescale()));
    }
    return Time(a.value() * (scale / a.timescale()) + sign * b.value() * (scale / b.timescale()),
                std::int32_t(scale));
}

}  // namespace

Time Time::fromSeconds(double seconds, std::int32_t timescale) {
    if (!std::isfinite(seconds) || timescale <= 0) return Time();
    double value = std::round(seconds * timescale);
    // Converting a double outside the 64-bit range (about 9.22e18) to an integer is undefined, so
    // such values are turned away first.
    if (std::fabs(value) > 9.0e18) return Time();
    return Time(static_cast<std::int64_t>(value), timescale);
}

Time Time::exposureDuration(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return Time();
    if (seconds <= 1.0) {
        double denominator = std::round(1.0 / seconds);
        if (denominator <= std::numeric_limits<std::int32_t>::max())
            return Time(1, std::int32_t(denominator));
    }
    return fromSeconds(seconds, 1000000);
}

double Time::seconds() const {
    return isValid() ? double(value_) / double(timescale_) : 0.0;
}

std::strong_ordering Time::operator<=>(const Time& other) const {
    if (!isValid() || !other.isValid()) return isValid() <=> other.isValid();
    return compareRational(value_, timescale_, other.value_, other.timescale_);
}

Time Time::operator+(const Time& other) const {
    return add(*this, other, 1);
}

Time Time::operator-(const Time& other) const {
    return add(*this, other, -1);
}

Time clamp(Time time, Time minimum, Time maximum) {
    if (!time.isValid()) return time;
    if (minimum.isValid() && time < minimum) time = minimum;
    if (maximum.isValid() && time > maximum) time = maximum;
    return time;
}

}  // namespace capture

namespace capture {

Time hostTime() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return Time(std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec, 1000000000);
}

Time AudioBlockClock::stamp(double readAt, double latency, std::int64_t frames) {
    const double measured = readAt - std::max(0.0, latency) - double(frames) / sampleRate_;
    // Worked out from the total count rather than by adding to the last start, so rounding errors
    // do not pile up.
    double start = anchor_ + double(framesSoFar_) / sampleRate_;
    if (!anchored_ || std::fabs(start - measured) > kResyncSeconds) {
        anchored_ = true;
        anchor_ = start = measured;
        framesSoFar_ = 0;
    }
    framesSoFar_ += frames;
    return Time::fromSeconds(start, 1000000000);
}

}  // namespace capture
