// media::AudioOutput: where a player's sound goes: the desktop's sound server (PulseAudio, which
// PipeWire also serves), or a null output that only counts what it is given (tests, machines without
// a sound server).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace media {

// Interleaved signed 16-bit stereo at 48 kHz: what every player hands to its output.
inline constexpr int kAudioSampleRate = 48000;
inline constexpr int kAudioChannels = 2;

class AudioOutput {
public:
    virtual ~AudioOutput();

    // Plays `frames` frames (kAudioChannels samples each) that start at `startTime` seconds of the
    // movie. May block while the output's buffer is full. Called on the main thread.
    virtual void write(const std::int16_t* samples, std::size_t frames, double startTime) = 0;
    // Drops what was written but not heard yet (pause, seek).
    virtual void flush() = 0;
    // The movie time being heard now, or nullopt when the output does not keep time (then the
    // player keeps time on base::Clock).
    virtual std::optional<double> playbackTime() const = 0;
    // Seconds of sound written ahead of what is heard, that the player keeps queued.
    virtual double preferredLead() const { return 0.25; }
    // Plays what was written even when it is less than the output's start threshold, and waits until
    // it has been heard (short sounds). Not on the main thread.
    virtual void drain() {}
};

// Takes everything, plays nothing, keeps no time.
class NullAudioOutput : public AudioOutput {
public:
    void write(const std::int16_t* samples, std::size_t frames, double startTime) override;
    void flush() override { ++flushCount_; }
    std::optional<double> playbackTime() const override { return std::nullopt; }
    void drain() override { ++drainCount_; }

    std::size_t framesWritten() const { return framesWritten_; }
    // The movie time just after the last frame written (0 before any).
    double writtenEndTime() const { return writtenEnd_; }
    int flushCount() const { return flushCount_; }
    int drainCount() const { return drainCount_; }

private:
    std::size_t framesWritten_ = 0;
    double writtenEnd_ = 0;
    int flushCount_ = 0;
    int drainCount_ = 0;
};

using AudioOutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

// The output a new player uses: by default the sound server when one answers, else a null output.
std::unique_ptr<AudioOutput> makeAudioOutput();
// Replaces the factory process-wide (tests install null outputs); empty restores the default.
void setAudioOutputFactory(AudioOutputFactory factory);

}  // namespace media
