// capture::Time: a media time as a rational number of seconds (value / timescale), so that exposure
// durations such as 1/3 s or 30 s are held exactly.
#pragma once

#include <compare>
#include <cstdint>

namespace capture {

class Time {
public:
    // The invalid time (no value).
    constexpr Time() = default;
    // value / timescale seconds; a timescale of 0 or below gives the invalid time.
    constexpr Time(std::int64_t value, std::int32_t timescale)
        : value_(timescale > 0 ? value : 0), timescale_(timescale > 0 ? timescale : 0) {}

    static constexpr Time zero() { return Time(0, 1); }
    static constexpr Time invalid() { return Time(); }
    // The nearest time to `seconds` on `timescale` (rounded half away from zero); invalid for a
    // non-finite number.
    static Time fromSeconds(double seconds, std::int32_t timescale = 1000000);
    // The exposure duration of a shutter speed given in seconds. Speeds up to one second are the
    // reciprocal of a whole number (1 / round(1 / seconds): 0.3 s gives 1/3 s), as shutter speeds are
    // named; longer ones are held exactly in microseconds (2.5 s stays 2.5 s, never a time of scale 0).
    // Invalid for zero, negative or non-finite input.
    static Time exposureDuration(double seconds);

    std::int64_t value() const { return value_; }
    std::int32_t timescale() const { return timescale_; }
    bool isValid() const { return timescale_ > 0; }
    // value / timescale; 0 for the invalid time.
    double seconds() const;

    // Exact comparison of the rational values; the invalid time orders before every valid one.
    std::strong_ordering operator<=>(const Time& other) const;
    bool operator==(const Time& other) const { return (*this <=> other) == 0; }

    Time operator+(const Time& other) const;
    Time operator-(const Time& other) const;

private:
    std::int64_t value_ = 0;
    std::int32_t timescale_ = 0;
};

// The time clamped to [minimum, maximum] (bounds that are invalid are ignored).
Time clamp(Time time, Time minimum, Time maximum);

// The one clock every camera frame and every block of sound is stamped on: seconds of the system's
// monotonic clock (CLOCK_MONOTONIC, the clock V4L2 stamps its buffers with), in nanoseconds.
Time hostTime();

// Stamps a microphone's blocks on the host clock. A block read at host time `readAt`, with `latency`
// seconds of sound still on the way (captured but not yet read), began `latency` plus its own length
// before: the first block is placed so; later ones follow it sample for sample, so that the sound's
// times never jitter, unless the two drift apart by more than `kResyncSeconds` (sound lost in an
// overrun), when the block is placed afresh.
class AudioBlockClock {
public:
    static constexpr double kResyncSeconds = 0.1;
    explicit AudioBlockClock(double sampleRate) : sampleRate_(sampleRate) {}
    // The start time of a block of `frames` sample frames read at `readAt`.
    Time stamp(double readAt, double latency, std::int64_t frames);

private:
    double sampleRate_;
    bool anchored_ = false;
    double anchor_ = 0;          // host time of sample frame 0
    std::int64_t framesSoFar_ = 0;  // frames stamped since the anchor
};

}  // namespace capture
