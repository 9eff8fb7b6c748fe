// The movie writer: a written movie reads back with its length, pictures, sound, encoder, rotation (by
// where a marked corner lands), date and place; a slow encoder makes the writer drop and count
// frames instead of holding a caller that may not wait, and holds one that may until a buffer comes
// back, losing no picture; a picture counted as written has its buffer free again; an ended movie's
// pictures last as long as its sound;
// uneven pictures keep their times and every packet is timed however a movie ends;
// an existing file is never replaced; a cancelled writer writes nothing more.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/File.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/media/Movie.h"
#include "platform/media/MovieWriter.h"
#include "tests/platform/media/WrittenMovieFacts.h"

namespace fs = std::filesystem;

namespace {

// Fills a BGRA picture with dark grey and a red block in its top-left corner.
void movieWriterTestPaint(media::MovieWriter::VideoBuffer& buffer) {
    for (int y = 0; y < buffer.height; ++y)
        for (int x = 0; x < buffer.width; ++x) {
            std::uint8_t* pixel = &buffer.pixels[std::size_t(y) * buffer.bytesPerRow + std::size_t(x) * 4];
            bool mark = x < buffer.width / 4 && y < buffer.height / 4;
            pixel[0] = mark ? 0 : 60;
            pixel[1] = mark ? 0 : 60;
            pixel[2] = mark ? 255 : 60;
            pixel[3] = 255;
        }
}

// 16-bit mono or stereo 440 Hz tone.
std::vector<std::int16_t> movieWriterTestTone(std::size_t frames, int channels, std::size_t offset) {
    std::vector<std::int16_t> samples(frames * std::size_t(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * std::size_t(channels) + std::size_t(c)] =
                std::int16_t(6000 * std::sin(2 * M_PI * 440 * double(offset + i) / 48000));
    return samples;
}

class MovieWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(base::Paths::dataHome()) / ("movies-" + base::Paths::uniqueName());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Waits for the writer's completion (bounded).
    static bool finish(media::MovieWriter& writer) {
        std::promise<void> done;
        writer.finishWriting([&] { done.set_value(); });
        return done.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    }

    // A 160 x 120 QuickTime writer with mono sound, started, its session at 0; null (with the
    // failure recorded) when it cannot start.
    static std::shared_ptr<media::MovieWriter> startedWriterWithSound(const std::string& path,
                                                                      std::size_t videoBufferCount) {
        media::MovieWriterOptions options;
        options.videoBufferCount = videoBufferCount;
        options.maxQueuedAudioBlocks = 200;
        auto writer = media::MovieWriter::create(path, media::MovieFileType::QuickTime,
                                                 {160, 120, 30, 0, media::MoviePixelLayout::BGRA},
                                                 media::MovieAudioSettings{48000, 1, 64000}, {}, options);
        if (!writer) {
            ADD_FAILURE() << writer.error().localizedDescription;
            return nullptr;
        }
        if (!(*writer)->startWriting()) {
            ADD_FAILURE() << "the writer did not start";
            return nullptr;
        }
        (*writer)->startSessionAtSourceTime(0);
        return *writer;
    }

    // A 64 x 48 QuickTime writer without sound, started, its session at 0; null (with the failure
    // recorded) when it cannot start.
    static std::shared_ptr<media::MovieWriter> startedSilentWriter(const std::string& path,
                                                                   media::MovieWriterOptions options) {
        auto writer = media::MovieWriter::create(path, media::MovieFileType::QuickTime, {64, 48}, std::nullopt, {},
                                                 std::move(options));
        if (!writer || !(*writer)->startWriting()) {
            ADD_FAILURE() << "the writer did not start";
            return nullptr;
        }
        (*writer)->startSessionAtSourceTime(0);
        return *writer;
    }

    fs::path folder_;
};

TEST_F(MovieWriterTest, ThreeSecondsAtThirtyFramesReadBackWithSoundRotationDateAndPlace) {
    struct Case {
        const char* name;
        media::MovieFileType type;
        int turns;
        int channels;
        // Where the red corner is seen: left or right, top or bottom.
        bool markRight, markBottom;
    };
    const Case cases[] = {
        {"QuickTime, no turn, mono", media::MovieFileType::QuickTime, 0, 1, false, false},
        {"QuickTime, quarter turn, stereo", media::MovieFileType::QuickTime, 1, 2, true, false},
        {"MPEG-4, half turn, mono", media::MovieFileType::MPEG4, 2, 1, true, true},
        {"QuickTime, three quarters", media::MovieFileType::QuickTime, 3, 1, false, true},
    };
    const base::Date date = base::Date::fromUnixTime(1796000000.25);  // 2026-11-30T00:53:20.25Z
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::string path = (folder_ / (std::string("movie-") + std::to_string(test.turns) + ".mov")).string();
        media::MovieVideoSettings video{160, 120, 30, test.turns, media::MoviePixelLayout::BGRA};
        media::MovieAudioSettings audio{48000, test.channels, 64000};
        media::MovieMetadata metadata{date, media::MovieLocation{48.8584, 2.2945, 35.0}};
        // A buffer for every frame: this case is about what is written, not about drops.
        media::MovieWriterOptions options;
        options.videoBufferCount = 90;
        options.maxQueuedAudioBlocks = 100;
        auto writer = media::MovieWriter::create(path, test.type, video, audio, metadata, options);
        ASSERT_TRUE(writer) << writer.error().localizedDescription;
        media::MovieWriter& w = **writer;
        ASSERT_TRUE(w.startWriting());
        const double start = 100.0;  // a capture clock that does not begin at zero
        w.startSessionAtSourceTime(start);
        // Sound starting a little before the pictures is cut at the session's start.
        std::size_t offset = 0;
        auto early = movieWriterTestTone(2400, test.channels, 0);
        EXPECT_TRUE(w.appendAudioSamples(early.data(), 2400, 48000, test.channels, start - 0.05));
        for (int i = 0; i < 90; ++i) {
            auto buffer = w.dequeueVideoBuffer();
            ASSERT_TRUE(buffer);
            movieWriterTestPaint(*buffer);
            ASSERT_TRUE(w.appendVideoBuffer(buffer, start + i / 30.0));
            auto tone = movieWriterTestTone(1600, test.channels, offset + 2400);
            offset += 1600;
            EXPECT_TRUE(w.appendAudioSamples(tone.data(), 1600, 48000, test.channels, start + i / 30.0));
        }
        ASSERT_TRUE(finish(w));
        ASSERT_EQ(w.status(), media::MovieWriter::Status::Completed) << w.error()->localizedDescription;
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);

        auto facts = mediatest::writtenMovieFacts(path);
        EXPECT_TRUE(facts.opened);
        EXPECT_NEAR(facts.duration, 3.0, 0.1);
        EXPECT_NEAR(facts.videoPackets, 90, 90 * 0.05);
        EXPECT_EQ(facts.videoCodec, w.videoEncoderName() == "mpeg4" ? "mpeg4" : "h264");
        EXPECT_TRUE(facts.hasAudio);
        EXPECT_EQ(facts.audioCodec, "aac");
        EXPECT_EQ(facts.creationTime.substr(0, 19), "2026-11-30T00:53:20");
        EXPECT_NE(facts.location.find("+48.8584+002.2945"), std::string::npos) << facts.location;

        auto movie = media::Movie::open(path);
        ASSERT_TRUE(movie);
        EXPECT_TRUE((*movie)->hasAudio());
        bool turned = test.turns % 2 == 1;
        EXPECT_EQ((*movie)->width(), turned ? 120 : 160);
        EXPECT_EQ((*movie)->height(), turned ? 160 : 120);
        auto frame = (*movie)->frameAtTime(1.0);
        ASSERT_TRUE(frame);
        auto red = [&](int x, int y) {
            const std::uint8_t* p = &frame->pixels[(std::size_t(y) * frame->width + x) * 4];
            return p[0] > 180 && p[1] < 80 && p[2] < 80;
        };
        int x = test.markRight ? frame->width - 4 : 3, y = test.markBottom ? frame->height - 4 : 3;
        EXPECT_TRUE(red(x, y)) << "mark not at " << x << "," << y;
        EXPECT_FALSE(red(frame->width - 1 - x, frame->height - 1 - y));
    }
}

// Sound comes sooner than the pictures taken with it (those are drawn first): when the session ends at
// the first picture not written, the sound heard after it is not the movie's, though it was appended
// before the end was known. Without an end, everything appended is written.
TEST_F(MovieWriterTest, SoundAheadOfThePicturesEndsWhereTheSessionEnds) {
    for (const bool ended : {true, false}) {
        SCOPED_TRACE(ended ? "session ended at the picture after the last" : "no end given");
        const std::string path = (folder_ / (ended ? "ended.mov" : "open.mov")).string();
        auto writer = startedWriterWithSound(path, 60);
        ASSERT_TRUE(writer);
        media::MovieWriter& w = *writer;
        // Each picture is appended a quarter second after its sound: 45 pictures (1.5 s), 1.75 s of sound.
        constexpr std::size_t kBlock = 1600;  // 1/30 s
        for (int i = 0; i < 45 + 8; ++i) {
            auto tone = movieWriterTestTone(kBlock, 1, std::size_t(i) * kBlock);
            EXPECT_TRUE(w.appendAudioSamples(tone.data(), kBlock, 48000, 1, i / 30.0));
            if (i < 8) continue;
            auto buffer = w.dequeueVideoBuffer();
            ASSERT_TRUE(buffer);
            movieWriterTestPaint(*buffer);
            ASSERT_TRUE(w.appendVideoBuffer(buffer, (i - 8) / 30.0));
        }
        if (ended) w.endSessionAtSourceTime(45 / 30.0);
        ASSERT_TRUE(finish(w));
        ASSERT_EQ(w.status(), media::MovieWriter::Status::Completed) << w.error()->localizedDescription;
        const auto facts = mediatest::writtenMovieFacts(path);
        ASSERT_TRUE(facts.hasAudio);
        // The sound's last encoded frame (1024 samples) may end in silence past the end.
        EXPECT_NEAR(facts.audioStart + facts.audioLength, ended ? 1.5 : 53 / 30.0, 0.05)
            << "sound " << facts.audioStart << " + " << facts.audioLength << ", pictures "
            << facts.videoStart << " + " << facts.videoLength;
        EXPECT_NEAR(facts.videoStart + facts.videoLength, 1.5, 0.05);
    }
}

// A camera slows down (low light, a loaded machine): the last pictures come a tenth of a second apart.
// The picture track still lasts until the last picture has been shown for its frame's time, and the
// sound, which ends with the pictures, is no longer than they are.
TEST_F(MovieWriterTest, PicturesThatCameSlowerAtTheEndKeepTheirTimesAndTheSoundEndsWithThem) {
    const std::string path = (folder_ / "slowing.mov").string();
    auto writer = startedWriterWithSound(path, 60);
    ASSERT_TRUE(writer);
    media::MovieWriter& w = *writer;
    std::vector<double> times;
    for (int i = 0; i < 30; ++i) times.push_back(i / 30.0);
    for (int i = 0; i < 10; ++i) times.push_back(1.0 + i * 0.1);
    std::size_t sound = 0;  // samples appended
    for (const double time : times) {
        // The sound heard up to this picture, in blocks stamped with their own times.
        const auto until = std::size_t(std::llround(time * 48000));
        if (until > sound) {
            auto tone = movieWriterTestTone(until - sound, 1, sound);
            EXPECT_TRUE(w.appendAudioSamples(tone.data(), until - sound, 48000, 1, double(sound) / 48000));
            sound = until;
        }
        auto buffer = w.dequeueVideoBuffer();
        ASSERT_TRUE(buffer);
        movieWriterTestPaint(*buffer);
        ASSERT_TRUE(w.appendVideoBuffer(buffer, time));
    }
    // The session ends at the next picture, a tenth of a second on; the sound reaches it.
    const double end = times.back() + 0.1;
    auto tail = movieWriterTestTone(std::size_t(std::llround(end * 48000)) - sound, 1, sound);
    EXPECT_TRUE(w.appendAudioSamples(tail.data(), tail.size(), 48000, 1, double(sound) / 48000));
    w.endSessionAtSourceTime(end);
    ASSERT_TRUE(finish(w));
    ASSERT_EQ(w.status(), media::MovieWriter::Status::Completed) << w.error()->localizedDescription;
    const auto facts = mediatest::writtenMovieFacts(path);
    ASSERT_TRUE(facts.hasAudio);
    const double picturesEnd = times.back() + 1 / 30.0;
    EXPECT_NEAR(facts.videoStart + facts.videoLength, picturesEnd, 0.01)
        << "pictures " << facts.videoStart << " + " << facts.videoLength;
    EXPECT_NEAR(facts.audioStart + facts.audioLength, picturesEnd, 0.03)
        << "sound " << facts.audioStart << " + " << facts.audioLength;
}

TEST_F(MovieWriterTest, SlowEncoderDropsAndCountsFramesWithoutHoldingTheCaller) {
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    media::MovieWriterOptions options;
    options.videoBufferCount = 3;
    options.beforeEncodingVideoFrame = [&] {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return released; });
    };
    std::string path = (folder_ / "slow.mov").string();
    auto writer = startedSilentWriter(path, std::move(options));
    ASSERT_TRUE(writer);
    media::MovieWriter& w = *writer;
    // The encoder is stuck on its first frame; the caller offers 30 more on another thread and must
    // get through all of them.
    auto offered = std::async(std::launch::async, [&] {
        int accepted = 0;
        for (int i = 0; i < 30; ++i) {
            auto buffer = w.dequeueVideoBuffer();
            if (buffer && w.appendVideoBuffer(buffer, i / 30.0)) ++accepted;
        }
        return accepted;
    });
    bool returned = offered.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    wake.notify_all();
    ASSERT_TRUE(returned) << "appending waited for the encoder";
    int accepted = offered.get();
    EXPECT_EQ(accepted, 3);
    ASSERT_TRUE(finish(w));
    auto statistics = w.statistics();
    EXPECT_EQ(statistics.videoFramesDropped, 27u);
    EXPECT_EQ(statistics.videoFramesWritten, 3u);
    EXPECT_EQ(w.status(), media::MovieWriter::Status::Completed);
    EXPECT_EQ(mediatest::writtenMovieFacts(path).videoPackets, 3);
}

// A caller that may wait (a worker rendering a recording) is held while the encoder works through the
// pictures it has, and every picture gets a buffer: the pool's size never loses one. The encoder takes
// picture k only once the caller has asked for picture k + 3, so with a pool of three the caller asks
// while every buffer is in flight, each time.
TEST_F(MovieWriterTest, ACallerThatWaitsForTheEncoderLosesNoPicture) {
    constexpr int kPool = 3, kPictures = 30;
    std::mutex mutex;
    std::condition_variable changed;
    int asked = 0, encoding = 0;
    media::MovieWriterOptions options;
    options.videoBufferCount = kPool;
    options.beforeEncodingVideoFrame = [&] {
        std::unique_lock lock(mutex);
        const int picture = encoding++;
        changed.wait(lock, [&] { return asked >= std::min(picture + kPool + 1, kPictures); });
    };
    const std::string path = (folder_ / "waited.mov").string();
    auto writer = startedSilentWriter(path, std::move(options));
    ASSERT_TRUE(writer);
    media::MovieWriter& w = *writer;
    auto offered = std::async(std::launch::async, [&] {
        int accepted = 0;
        for (int i = 0; i < kPictures; ++i) {
            {
                std::lock_guard lock(mutex);
                ++asked;
            }
            changed.notify_all();
            auto buffer = w.dequeueVideoBuffer(60);
            if (buffer && w.appendVideoBuffer(buffer, i / 30.0)) ++accepted;
        }
        return accepted;
    });
    ASSERT_EQ(offered.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(offered.get(), kPictures);
    ASSERT_TRUE(finish(w));
    EXPECT_EQ(w.statistics().videoFramesDropped, 0u);
    EXPECT_EQ(mediatest::writtenMovieFacts(path).videoPackets, kPictures);
}

// A caller waiting for a buffer is let go when the writer stops taking pictures (finished or
// cancelled), and its frame is counted as dropped.
TEST_F(MovieWriterTest, AWaitingCallerIsLetGoWhenTheWriterEnds) {
    for (const bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "finished");
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        media::MovieWriterOptions options;
        options.videoBufferCount = 1;
        options.beforeEncodingVideoFrame = [&] {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return released; });
        };
        auto writer = startedSilentWriter((folder_ / (cancelled ? "c.mov" : "f.mov")).string(), std::move(options));
        ASSERT_TRUE(writer);
        media::MovieWriter& w = *writer;
        ASSERT_TRUE(w.appendVideoBuffer(w.dequeueVideoBuffer(), 0));  // the encoder holds it
        auto waiting = std::async(std::launch::async, [&] { return w.dequeueVideoBuffer(600); });
        std::promise<void> done;
        if (cancelled)
            w.cancelWriting();
        else
            w.finishWriting([&] { done.set_value(); });
        EXPECT_EQ(waiting.wait_for(std::chrono::seconds(60)), std::future_status::ready)
            << "the caller still waits for a writer that ended";
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        // The encoder is done with the hook's locals before they go.
        if (cancelled) {
            ASSERT_TRUE(finish(w));
        } else {
            ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
        }
        EXPECT_EQ(waiting.get(), nullptr);
        EXPECT_EQ(w.statistics().videoFramesDropped, 1u);
    }
}

// Pictures stop coming a second into a recording (a starved camera) while its sound runs on for two
// more seconds: the sound more than a second ahead of the pictures has been written by the time the
// session ends. The last picture is held until that sound ends: the pictures last as long as the
// sound, and a picture is still shown at its end.
TEST_F(MovieWriterTest, SoundWrittenPastPicturesThatStoppedComingHoldsTheLastPictureToItsEnd) {
    const std::string path = (folder_ / "held.mov").string();
    auto writer = startedWriterWithSound(path, 60);
    ASSERT_TRUE(writer);
    media::MovieWriter& w = *writer;
    constexpr std::size_t kBlock = 1600;  // 1/30 s
    for (int i = 0; i < 90; ++i) {
        auto tone = movieWriterTestTone(kBlock, 1, std::size_t(i) * kBlock);
        EXPECT_TRUE(w.appendAudioSamples(tone.data(), kBlock, 48000, 1, i / 30.0));
        if (i >= 30) continue;
        auto buffer = w.dequeueVideoBuffer();
        ASSERT_TRUE(buffer);
        movieWriterTestPaint(*buffer);
        ASSERT_TRUE(w.appendVideoBuffer(buffer, i / 30.0));
    }
    // Ended where the recorder ends a movie stopped without a next frame: a second past its last picture.
    w.endSessionAtSourceTime(29 / 30.0 + 1.0);
    ASSERT_TRUE(finish(w));
    ASSERT_EQ(w.status(), media::MovieWriter::Status::Completed) << w.error()->localizedDescription;
    const auto facts = mediatest::writtenMovieFacts(path);
    ASSERT_TRUE(facts.hasAudio);
    EXPECT_GT(facts.audioStart + facts.audioLength, 1.5) << "the sound written ahead was not kept";
    EXPECT_NEAR(facts.videoStart + facts.videoLength, facts.audioStart + facts.audioLength, 0.05)
        << "sound " << facts.audioStart << " + " << facts.audioLength << ", pictures " << facts.videoStart
        << " + " << facts.videoLength;
    // The last picture again, shown from a frame before the sound's end.
    ASSERT_EQ(facts.videoPackets, 31);
    EXPECT_NEAR(facts.videoPacketTimes.back(), facts.audioStart + facts.audioLength - 1 / 30.0, 0.05);
    auto movie = media::Movie::open(path);
    ASSERT_TRUE(movie);
    EXPECT_TRUE((*movie)->frameAtTime(1.5)) << "no picture after the pictures stopped coming";
}

// The last of a recording's sound is still on its way from a lagging microphone when the recording is
// cut (the camera closing): the sound goes on in silence to the pictures' end.
TEST_F(MovieWriterTest, SoundThatStopsShortOfThePicturesGoesOnInSilenceToTheirEnd) {
    const std::string path = (folder_ / "short.mov").string();
    auto writer = startedWriterWithSound(path, 60);
    ASSERT_TRUE(writer);
    media::MovieWriter& w = *writer;
    constexpr std::size_t kBlock = 1600;  // 1/30 s
    for (int i = 0; i < 30; ++i) {
        if (i < 20) {
            auto tone = movieWriterTestTone(kBlock, 1, std::size_t(i) * kBlock);
            EXPECT_TRUE(w.appendAudioSamples(tone.data(), kBlock, 48000, 1, i / 30.0));
        }
        auto buffer = w.dequeueVideoBuffer();
        ASSERT_TRUE(buffer);
        movieWriterTestPaint(*buffer);
        ASSERT_TRUE(w.appendVideoBuffer(buffer, i / 30.0));
    }
    w.endSessionAtSourceTime(29 / 30.0 + 1.0);
    ASSERT_TRUE(finish(w));
    ASSERT_EQ(w.status(), media::MovieWriter::Status::Completed) << w.error()->localizedDescription;
    const auto facts = mediatest::writtenMovieFacts(path);
    ASSERT_TRUE(facts.hasAudio);
    EXPECT_NEAR(facts.videoStart + facts.videoLength, 1.0, 0.01);
    EXPECT_NEAR(facts.audioStart + facts.audioLength, 1.0, 0.05)
        << "sound " << facts.audioStart << " + " << facts.audioLength;
}

// A movie written in fragments is cut off where it stands (the process killed) three seconds into its
// pictures while its sound lags behind them (a loaded microphone has given only the first half
// second): the file holds every picture up to its last fragment, none held back waiting for the sound.
TEST_F(MovieWriterTest, AMovieCutOffWhileItsSoundLagsHoldsItsPicturesToItsLastFragment) {
    const std::string path = (folder_ / "cut.mov").string();
    media::MovieWriterOptions options;
    options.videoBufferCount = 6;
    options.maxQueuedAudioBlocks = 200;
    options.fragmentSeconds = 0.5;
    auto created = media::MovieWriter::create(path, media::MovieFileType::QuickTime,
                                              {160, 120, 30, 0, media::MoviePixelLayout::BGRA},
                                              media::MovieAudioSettings{48000, 1, 64000}, {}, options);
    ASSERT_TRUE(created) << created.error().localizedDescription;
    media::MovieWriter& w = **created;
    ASSERT_TRUE(w.startWriting());
    w.startSessionAtSourceTime(0);
    constexpr std::size_t kBlock = 1600;  // 1/30 s
    constexpr int kPictures = 90;
    for (int i = 0; i < kPictures; ++i) {
        if (i < 15) {
            auto tone = movieWriterTestTone(kBlock, 1, std::size_t(i) * kBlock);
            EXPECT_TRUE(w.appendAudioSamples(tone.data(), kBlock, 48000, 1, i / 30.0));
        }
        auto buffer = w.dequeueVideoBuffer(5);
        ASSERT_TRUE(buffer);
        movieWriterTestPaint(*buffer);
        ASSERT_TRUE(w.appendVideoBuffer(buffer, i / 30.0));
    }
    ASSERT_TRUE(base::RunLoop::runUntil(
        [&] { return w.statistics().videoFramesWritten == std::uint64_t(kPictures); }, 60));
    // What a kill leaves: the file as it stands.
    const std::string cut = (folder_ / "cut-copy.mov").string();
    fs::copy_file(path, cut);
    w.cancelWriting();
    const auto facts = mediatest::writtenMovieFacts(cut);
    ASSERT_TRUE(facts.opened);
    // At most the last fragment (half a second and the picture that closes it) is not in the file yet.
    EXPECT_GE(facts.videoStart + facts.videoLength, kPictures / 30.0 - 0.6)
        << "pictures " << facts.videoStart << " + " << facts.videoLength;
    EXPECT_TRUE(facts.hasAudio);
}

// A camera on a busy machine gives its pictures unevenly, some sooner than a frame's time after the one
// before and some later. However the movie ends, each of its pictures keeps the time it was given,
// every packet of every track is timed, in order and lasts a while, and FFmpeg has nothing to say
// about it; the pictures end with the sound.
TEST_F(MovieWriterTest, UnevenPicturesKeepTheirTimesAndEveryPacketIsTimedHoweverTheMovieEnds) {
    enum class Sound {
        None,
        ToTheEnd,
        Ahead,
        FarAhead,
        AheadOfPicturesThatStop,
        StopsShort,
        StartsLate,
        StartsAFragmentLate
    };
    enum class End { AtTheNextPicture, ASecondOn, LeftOpen, CutOff };
    struct Case {
        const char* name;
        double fragmentSeconds;
        Sound sound;
        End end;
        bool stall = false;  // no picture for a second and a half halfway, the sound going on
    };
    const Case cases[] = {
        {"in fragments, stopped at the next picture", 0.5, Sound::ToTheEnd, End::AtTheNextPicture},
        {"in fragments, sound ahead of pictures that stopped coming", 0.5, Sound::AheadOfPicturesThatStop,
         End::ASecondOn},
        {"in fragments, sound that stops short of the pictures", 0.5, Sound::StopsShort, End::ASecondOn},
        {"in fragments, sound that starts late", 0.5, Sound::StartsLate, End::AtTheNextPicture},
        {"in fragments, sound that starts a fragment late", 0.5, Sound::StartsAFragmentLate,
         End::AtTheNextPicture},
        {"in fragments, sound a quarter second ahead of its pictures", 0.5, Sound::Ahead,
         End::AtTheNextPicture},
        {"in fragments, sound a second and a half ahead of late pictures", 0.5, Sound::FarAhead,
         End::AtTheNextPicture},
        {"in fragments, no sound", 0.5, Sound::None, End::AtTheNextPicture},
        {"in fragments, pictures stalled halfway", 0.5, Sound::ToTheEnd, End::AtTheNextPicture, true},
        {"in fragments, pictures stalled halfway, sound ahead", 0.5, Sound::Ahead, End::AtTheNextPicture,
         true},
        {"in fragments, session left open", 0.5, Sound::ToTheEnd, End::LeftOpen},
        {"in fragments, cut off where it stands", 0.5, Sound::StopsShort, End::CutOff},
        {"one index, stopped at the next picture", 0, Sound::ToTheEnd, End::AtTheNextPicture},
    };
    // Gaps between pictures, in turn, in 1/90000 s, as a synthetic camera on a busy machine gave them:
    // a frame's time is 3000.
    const int gaps[] = {2910, 3199, 7275, 218,  5566, 5472, 9527, 7892, 2987, 3266,
                        2622, 2965, 4072, 3509, 1401, 2993, 3107, 4037, 2243, 4009};
    constexpr int kPictures = 60;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string path = (folder_ / (std::string(test.name) + ".mov")).string();
        std::vector<double> times;
        for (int i = 0; i < kPictures; ++i)
            times.push_back(i == 0 ? 0
                                   : times.back() +
                                         (test.stall && i == kPictures / 2 ? 1.5 : gaps[i % 20] / 90000.0));
        const double next = times.back() + gaps[kPictures % 20] / 90000.0;
        double soundFrom = 0, soundTo = next;
        if (test.sound == Sound::AheadOfPicturesThatStop) soundTo = times.back() + 1.0;
        if (test.sound == Sound::StopsShort) soundTo = times[kPictures * 2 / 3];
        if (test.sound == Sound::StartsLate) soundFrom = 0.17;
        if (test.sound == Sound::StartsAFragmentLate) soundFrom = 0.6;

        mediatest::FFmpegLogCapture log;
        media::MovieWriterOptions options;
        options.videoBufferCount = kPictures;
        options.maxQueuedAudioBlocks = 400;
        options.fragmentSeconds = test.fragmentSeconds;
        std::optional<media::MovieAudioSettings> audio;
        if (test.sound != Sound::None) audio = media::MovieAudioSettings{48000, 1, 64000};
        auto created =
            media::MovieWriter::create(path, media::MovieFileType::QuickTime,
                                       {160, 120, 30, 0, media::MoviePixelLayout::BGRA}, audio, {}, options);
        ASSERT_TRUE(created) << created.error().localizedDescription;
        media::MovieWriter& w = **created;
        ASSERT_TRUE(w.startWriting());
        w.startSessionAtSourceTime(0);
        // The sound heard up to each picture, in blocks stamped with their own times, before it.
        std::size_t heard = std::size_t(std::llround(soundFrom * 48000));
        auto hearUntil = [&](double time) {
            const auto until = std::size_t(std::llround(std::min(time, soundTo) * 48000));
            while (test.sound != Sound::None && heard < until) {
                const std::size_t count = std::min<std::size_t>(until - heard, 1600);
                auto tone = movieWriterTestTone(count, 1, heard);
                EXPECT_TRUE(w.appendAudioSamples(tone.data(), count, 48000, 1, double(heard) / 48000));
                heard += count;
            }
        };
        for (const double time : times) {
            hearUntil(time + (test.sound == Sound::Ahead ? 0.25 : test.sound == Sound::FarAhead ? 1.5 : 0));
            auto buffer = w.dequeueVideoBuffer();
            ASSERT_TRUE(buffer);
            movieWriterTestPaint(*buffer);
            ASSERT_TRUE(w.appendVideoBuffer(buffer, time));
        }
        hearUntil(soundTo);

        std::string readPath = path;
        if (test.end == End::CutOff) {
            // What a kill leaves: the file as it stands once the writer has taken every picture.
            ASSERT_TRUE(base::RunLoop::runUntil(
                [&] { return w.statistics().videoFramesWritten == std::uint64_t(kPictures); }, 60));
            readPath = (folder_ / "cut-copy.mov").string();
            fs::copy_file(path, readPath);
            w.cancelWriting();
            ASSERT_TRUE(finish(w));  // the writer's queue has let everything go
        } else {
            if (test.end == End::AtTheNextPicture) w.endSessionAtSourceTime(next);
            if (test.end == End::ASecondOn) w.endSessionAtSourceTime(times.back() + 1.0);
            ASSERT_TRUE(finish(w));
            ASSERT_EQ(w.status(), media::MovieWriter::Status::Completed) << w.error()->localizedDescription;
        }
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();

        const auto facts = mediatest::writtenMovieFacts(readPath);
        ASSERT_TRUE(facts.opened);
        EXPECT_TRUE(facts.packetFaults.empty())
            << facts.packetFaults.size() << " packets, the first: " << facts.packetFaults.front();
        // Each picture at its own time, all of them moved alike (a fragmented movie without an edit list
        // starts where the sound's encoder delay starts, and shows its first picture from there); a
        // picture held to the sound's end may follow them.
        const std::size_t written =
            test.end == End::CutOff ? facts.videoPacketTimes.size() : std::size_t(kPictures);
        ASSERT_GE(facts.videoPacketTimes.size(), written);
        ASSERT_GT(written, 2u);
        const double shift = facts.videoPacketTimes[1] - times[1];
        EXPECT_GE(shift, -0.0005);
        EXPECT_LE(shift, 0.05);
        EXPECT_LE(facts.videoPacketTimes[0], shift + 0.0005);
        for (std::size_t i = 2; i < written; ++i)
            if (std::abs(facts.videoPacketTimes[i] - shift - times[i]) > 0.0005) {
                ADD_FAILURE() << "picture " << i << " at " << facts.videoPacketTimes[i] << ", given "
                              << times[i] << " and moved by " << shift;
                break;
            }
        if (test.end == End::CutOff) continue;
        EXPECT_EQ(facts.hasAudio, test.sound != Sound::None);
        if (facts.hasAudio) {
            EXPECT_NEAR(facts.videoStart + facts.videoLength, facts.audioStart + facts.audioLength, 0.1)
                << "sound " << facts.audioStart << " + " << facts.audioLength << ", pictures "
                << facts.videoStart << " + " << facts.videoLength;
        }
    }
}

TEST_F(MovieWriterTest, APictureCountedAsWrittenHasItsBufferFreeAgain) {
    // A caller that paces itself by the written count (as a recording keeps the encoder a few frames
    // behind) always finds the buffer it waited for: with a pool of one, every picture gets its
    // buffer once the one before it counts as written, also while sound is encoded behind it.
    const std::string path = (folder_ / "paced.mov").string();
    auto writer = startedWriterWithSound(path, 1);
    ASSERT_TRUE(writer);
    media::MovieWriter& w = *writer;
    constexpr std::size_t kBlock = 1600;  // 1/30 s
    constexpr int kPictures = 150;
    for (int i = 0; i < kPictures; ++i) {
        auto tone = movieWriterTestTone(kBlock, 1, std::size_t(i) * kBlock);
        EXPECT_TRUE(w.appendAudioSamples(tone.data(), kBlock, 48000, 1, i / 30.0));
        auto buffer = w.dequeueVideoBuffer();
        ASSERT_TRUE(buffer) << "picture " << i << " found the pool empty";
        movieWriterTestPaint(*buffer);
        ASSERT_TRUE(w.appendVideoBuffer(std::move(buffer), i / 30.0));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (w.statistics().videoFramesWritten < std::uint64_t(i + 1)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "picture " << i << " was not written";
            std::this_thread::yield();
        }
    }
    ASSERT_TRUE(finish(w));
    EXPECT_EQ(w.statistics().videoFramesDropped, 0u);
    EXPECT_EQ(mediatest::writtenMovieFacts(path).videoPackets, kPictures);
}

TEST_F(MovieWriterTest, RefusesBadInputAndNeverReplacesAFile) {
    // Sizes no encoder takes.
    for (auto size : {std::pair{0, 100}, std::pair{1, 1}, std::pair{100000, 10}}) {
        auto writer =
            media::MovieWriter::create((folder_ / "x.mov").string(), media::MovieFileType::QuickTime,
                                       {size.first, size.second}, std::nullopt, {});
        EXPECT_FALSE(writer) << size.first << "x" << size.second;
    }
    EXPECT_FALSE(media::MovieWriter::create((folder_ / "x.mov").string(), media::MovieFileType::QuickTime,
                                            {64, 48}, media::MovieAudioSettings{48000, 0}, {}));

    // A file at the path stays as it was; the writer fails to start.
    std::string taken = (folder_ / "taken.mov").string();
    std::ofstream(taken) << "someone else's";
    auto writer =
        media::MovieWriter::create(taken, media::MovieFileType::QuickTime, {64, 48}, std::nullopt, {});
    ASSERT_TRUE(writer);
    EXPECT_FALSE((*writer)->startWriting());
    EXPECT_EQ((*writer)->status(), media::MovieWriter::Status::Failed);
    EXPECT_TRUE((*writer)->error());
    auto kept = base::File::read(taken);
    ASSERT_TRUE(kept);
    EXPECT_EQ(std::string(kept->begin(), kept->end()), "someone else's");

    // Sound in another format than the writer's, and pictures that do not move forward, are dropped.
    std::string path = (folder_ / "format.mov").string();
    auto other = media::MovieWriter::create(path, media::MovieFileType::QuickTime, {64, 48},
                                            media::MovieAudioSettings{48000, 1}, {});
    ASSERT_TRUE(other);
    media::MovieWriter& w = **other;
    ASSERT_TRUE(w.startWriting());
    w.startSessionAtSourceTime(1.0);
    auto tone = movieWriterTestTone(1024, 2, 0);
    EXPECT_FALSE(w.appendAudioSamples(tone.data(), 1024, 48000, 2, 1.0));
    EXPECT_FALSE(w.appendAudioSamples(tone.data(), 512, 44100, 1, 1.0));
    EXPECT_FALSE(w.appendVideoBuffer(w.dequeueVideoBuffer(), 0.5));  // before the session
    EXPECT_TRUE(w.appendVideoBuffer(w.dequeueVideoBuffer(), 1.1));
    EXPECT_FALSE(w.appendVideoBuffer(w.dequeueVideoBuffer(), 1.1));  // same time again
    EXPECT_EQ(w.statistics().audioBlocksDropped, 2u);
    EXPECT_EQ(w.statistics().videoFramesDropped, 2u);

    // After a cancel nothing more is taken.
    w.cancelWriting();
    EXPECT_EQ(w.status(), media::MovieWriter::Status::Cancelled);
    EXPECT_FALSE(w.appendVideoBuffer(w.dequeueVideoBuffer(), 2.0));
    EXPECT_FALSE(w.isReadyForMoreVideoData());
}

}  // namespace
