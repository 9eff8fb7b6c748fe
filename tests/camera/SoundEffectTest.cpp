// Sound effects: WAV files read (mono made stereo), files that are not such sounds refused with nothing
// made, and a played sound handed whole to the sound output and drained.
#include "common/SoundEffect.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "platform/media/AudioOutput.h"
#include "support/TestSupport.h"

namespace {

// Builds small WAV files byte by byte, writes them to a temporary folder and checks what
// SoundEffect makes of them. The byte helpers feed the WAV builder, and the path of the written
// file goes to the loader. For playback, the audio output factory is replaced with one whose
// outputs record into a log shared with the test. Playing happens on a queue of its own, so a test
// has to wait for that queue before it reads the log.
void soundTestPut16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(std::uint8_t(value & 0xff));
    out.push_back(std::uint8_t((value >> 8) & 0xff));
}

// Writes the low half first, which makes the whole value little-endian as RIFF requires: 48000 is
// 0xBB80 and goes out as 80 BB 00 00.
void soundTestPut32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    soundTestPut16(out, value & 0xffff);
    soundTestPut16(out, value >> 16);
}

// A RIFF WAVE file of 16-bit PCM samples; `declaredDataBytes` overrides the data chunk's length.
std::vector<std::uint8_t> soundTestWav(std::uint16_t channels, std::uint32_t rate,
                                       const std::vector<std::int16_t>& samples,
                                       std::optional<std::uint32_t> declaredDataBytes = std::nullopt) {
    std::vector<std::uint8_t> out;
    const auto dataBytes = std::uint32_t(samples.size() * 2);
    for (char c : std::string("RIFF")) out.push_back(std::uint8_t(c));
    // The RIFF length counts what follows this field: 4 bytes of WAVE, 24 of the fmt chunk and 8
    // of the data header make 36, plus the samples. It stays true when the data length is
    // overridden, so that case is wrong in one field alone.
    soundTestPut32(out, 36 + dataBytes);
    for (char c : std::string("WAVEfmt ")) out.push_back(std::uint8_t(c));
    soundTestPut32(out, 16);
    soundTestPut16(out, 1);
    soundTestPut16(out, channels);
    soundTestPut32(out, rate);
    // Bytes per second, then bytes per frame: 48000 Hz stereo gives 192000 and 4.
    soundTestPut32(out, rate * channels * 2);
    soundTestPut16(out, channels * 2u);
    soundTestPut16(out, 16);
    for (char c : std::string("data")) out.push_back(std::uint8_t(c));
    soundTestPut32(out, declaredDataBytes.value_or(dataBytes));
    // The cast keeps the two's complement bits, so -200 is stored as 0xFF38.
    for (std::int16_t sample : samples) soundTestPut16(out, std::uint16_t(sample));
    return out;
}

std::string soundTestWrite(const testsupport::TempDir& dir, const std::string& name,
                           const std::vector<std::uint8_t>& bytes) {
    const std::string path = (dir.path() / name).string();
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before a caller opens the path. Writing to a name already used replaces the old content,
    // which the loop over cut files relies on.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Outlives any single output because the test and the outputs share ownership. The mutex guards
// both fields, as they are filled during playback and read by the test.
struct SoundTestLog {
    std::mutex mutex;
    std::vector<std::vector<std::int16_t>> written;
    int drains = 0;
};

class SoundTestOutput : public media::AudioOutput {
public:
    explicit SoundTestOutput(std::shared_ptr<SoundTestLog> log) : log_(std::move(log)) {}
    void write(const std::int16_t* samples, std::size_t frames, double) override {
        std::lock_guard lock(log_->mutex);
        // A frame holds one sample per channel, so the count is scaled by the channels. The
        // samples are copied, which frees the log from the caller's buffer, and each call stays a
        // separate entry.
        log_->written.emplace_back(samples, samples + frames * media::kAudioChannels);
    }
    void flush() override {}
    std::optional<double> playbackTime() const override { return std::nullopt; }
    void drain() override {
        std::lock_guard lock(log_->mutex);
        ++log_->drains;
    }

private:
    std::shared_ptr<SoundTestLog> log_;
};

TEST(SoundEffect, APlayedSoundGoesWholeToTheSoundOutputAndIsDrained) {
    testsupport::TempDir dir;
    auto log = std::make_shared<SoundTestLog>();
    // Has to be in place before the first play. The lambda holds the log by value as a shared
    // pointer, so every output it makes adds to the same log.
    media::setAudioOutputFactory([log] { return std::make_unique<SoundTestOutput>(log); });

    auto mono = SoundEffect::initWithContentsOfFile(
        soundTestWrite(dir, "mono.wav", soundTestWav(1, 48000, {100, -200, 300})));
    auto stereo = SoundEffect::initWithContentsOfFile(
        soundTestWrite(dir, "stereo.wav", soundTestWav(2, 48000, {1, 2, 3, 4})));
    ASSERT_TRUE(mono && stereo);
    EXPECT_NE(mono->soundID(), stereo->soundID());
    // Frames are counted, not values: three mono samples are 3 frames although six values reach
    // the output.
    EXPECT_EQ(mono->frameCount(), 3u);
    mono->play();
    stereo->play();
    mono->play();
    // Waits behind the three plays already queued; without it the log could be read before they
    // have run.
    SoundEffect::playbackQueue().sync([] {});
    // Takes the recording factory out again so that it does not reach into later tests.
    media::setAudioOutputFactory(nullptr);

    std::lock_guard lock(log->mutex);
    const std::vector<std::int16_t> monoAsStereo = {100, 100, -200, -200, 300, 300};
    // One entry per play, in the order played. A sound handed over in several pieces would give
    // more entries and fail the comparison.
    const std::vector<std::vector<std::int16_t>> expected = {monoAsStereo, {1, 2, 3, 4}, monoAsStereo};
    EXPECT_EQ(log->written, expected);
    EXPECT_EQ(log->drains, 3);
}

TEST(SoundEffect, FilesThatAreNotSuchSoundsGiveNoSoundEffect) {
    testsupport::TempDir dir;
    const std::vector<std::int16_t> samples = {1, 2, 3, 4};
    // 64 bytes is more than the 44 bytes of header that soundTestWav writes, so shortness alone
    // cannot explain the refusal.
    std::vector<std::uint8_t> text(64, 'x');
    struct Case {
        const char* what;
        std::optional<std::string> path;
    };
    // Each WAV case departs from a loadable file in one respect. The overlong one holds 8 bytes of
    // samples but declares 4000.
    const Case cases[] = {
        {"no path", std::nullopt},
        {"empty path", std::string()},
        {"a folder", dir.path().string()},
        {"a missing file", (dir.path() / "missing.wav").string()},
        {"text", soundTestWrite(dir, "text.wav", text)},
        {"another rate", soundTestWrite(dir, "rate.wav", soundTestWav(2, 44100, samples))},
        {"three channels", soundTestWrite(dir, "three.wav", soundTestWav(3, 48000, {1, 2, 3}))},
        {"a data chunk longer than the file",
         soundTestWrite(dir, "long.wav", soundTestWav(2, 48000, samples, 4000))},
        {"no samples", soundTestWrite(dir, "empty.wav", soundTestWav(2, 48000, {}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SoundEffect::soundEffectWithContentsOfFile(c.path), nullptr);
    }
    // Every cut of a good file is refused, never read past its end.
    const auto good = soundTestWav(2, 48000, samples);
    // The good file is 44 + 8 = 52 bytes, so lengths 0 to 51 are tried, among them a bare header
    // (44) and half a last sample (51). The length fields still describe the whole file.
    for (std::size_t length = 0; length < good.size(); ++length) {
        const std::vector<std::uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(length));
        EXPECT_EQ(SoundEffect::initWithContentsOfFile(soundTestWrite(dir, "cut.wav", cut)), nullptr)
            << length;
    }
    // The uncut bytes load, which shows that the refusals above come from the cutting.
    EXPECT_NE(SoundEffect::initWithContentsOfFile(soundTestWrite(dir, "good.wav", good)), nullptr);
}

TEST(SoundEffect, TheBundlesNamedSoundsLoad) {
    for (const char* name :
         {"Tick", "FocusBeep", "short_double_high", "short_double_low", "short_low_high"}) {
        auto sound = SoundEffect::named(name);
        ASSERT_TRUE(sound) << name;
        EXPECT_GT(sound->frameCount(), 0u);
    }
    EXPECT_EQ(SoundEffect::named("NoSuchSound"), nullptr);
    // A name that climbs through folders is refused, although the plain name Tick loads above.
    EXPECT_EQ(SoundEffect::named("../Sounds/Tick"), nullptr);
}

}  // namespace
