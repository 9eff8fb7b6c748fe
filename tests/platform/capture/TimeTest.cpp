// Media times: exact comparisons and the exposure durations of shutter speeds, long ones included.
#include "platform/capture/Time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace capture {
namespace {

TEST(TimeTest, ShutterSpeedsBecomeExactDurations) {
    struct Case {
        double seconds;
        Time expected;
    };
    const Case cases[] = {
        {1.0 / 3, Time(1, 3)},       {0.3, Time(1, 3)},   {1.0 / 125, Time(1, 125)},
        {1.0 / 8000, Time(1, 8000)}, {1.0, Time(1, 1)},   {2.0, Time(2, 1)},
        {2.5, Time(5, 2)},           {30.0, Time(30, 1)}, {1.3, Time(13, 10)},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.seconds);
        Time duration = Time::exposureDuration(row.seconds);
        ASSERT_TRUE(duration.isValid());
        EXPECT_EQ(duration, row.expected);
        EXPECT_GT(duration.timescale(), 0);
    }
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_FALSE(Time::exposureDuration(bad).isValid());
}

TEST(TimeTest, ComparesAndAddsRationalsExactly) {
    EXPECT_EQ(Time(1, 3), Time(2, 6));
    EXPECT_LT(Time(1, 3), Time(333334, 1000000));
    EXPECT_GT(Time(1, 3), Time(333333, 1000000));
    EXPECT_LT(Time::invalid(), Time::zero());
    EXPECT_EQ(Time(1, 3) + Time(1, 6), Time(1, 2));
    EXPECT_EQ(Time(1, 2) - Time(1, 3), Time(1, 6));
    EXPECT_EQ(clamp(Time(1, 100000), Time(1, 8000), Time(1, 2)), Time(1, 8000));
    EXPECT_EQ(clamp(Time(5, 1), Time(1, 8000), Time(1, 2)), Time(1, 2));
    EXPECT_DOUBLE_EQ(Time(5, 2).seconds(), 2.5);
    EXPECT_EQ(Time(7, 0), Time::invalid());
}

TEST(TimeTest, MicrophoneBlocksAreStampedWhenTheirSoundWasHeard) {
    // 1024-frame blocks at 48 kHz (21.3 ms), read 40 ms after their sound was heard, on a clock that
    // started with the machine long ago.
    constexpr double kRate = 48000, kBlock = 1024.0 / kRate, kBoot = 86400;
    AudioBlockClock clock(kRate);
    const Time first = clock.stamp(kBoot + 0.040 + kBlock, 0.040, 1024);
    EXPECT_NEAR(first.seconds(), kBoot, 1e-6) << "the first block is not placed on the host clock";
    // Reads jitter by a few milliseconds; the stamps follow the samples.
    const Time second = clock.stamp(kBoot + 0.040 + 2 * kBlock + 0.004, 0.038, 1024);
    EXPECT_NEAR(second.seconds(), kBoot + kBlock, 1e-6);
    // Sound lost in an overrun (half a second): the next block is placed afresh.
    const Time late = clock.stamp(kBoot + 0.5 + 0.040 + 3 * kBlock, 0.040, 1024);
    EXPECT_NEAR(late.seconds(), kBoot + 0.5 + 2 * kBlock, 1e-6);
    // A stamp is taken on the same clock as hostTime().
    const double before = hostTime().seconds();
    AudioBlockClock now(kRate);
    const double stamped = now.stamp(hostTime().seconds(), 0, 0).seconds();
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, hostTime().seconds());
}

}  // namespace
}  // namespace capture
