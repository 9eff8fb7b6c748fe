// SoundEffect: a short interface sound (a tick, a beep) read once from a 16-bit PCM WAV file at the
// sound output's rate and played through media::AudioOutput on a serial queue of its own, so that
// playing never makes the main thread wait for the sound server.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Queue.h"

class SoundEffect {
public:
    // Nothing for no path; otherwise initWithContentsOfFile.
    static std::shared_ptr<SoundEffect> soundEffectWithContentsOfFile(const std::optional<std::string>& path);
    // The sound of the file, or nothing after logging why: "NSURL is nil for path: <path>" for an empty
    // path or a folder, "Error <status> loading sound at path: <path>" for a file that cannot be read
    // or is not such a WAV file (status: the read's errno, or -1 for the format).
    static std::shared_ptr<SoundEffect> initWithContentsOfFile(const std::string& path);
    // The bundle's named sound ("Tick" is Sounds/Tick.wav); nothing when the bundle lacks it.
    static std::shared_ptr<SoundEffect> named(std::string_view name);

    // Queues the sound for playing and returns at once.
    void play() const;

    // An identifier unique in the process.
    std::uint32_t soundID() const { return soundID_; }
    // Interleaved stereo frames at media::kAudioSampleRate.
    const std::vector<std::int16_t>& samples() const { return *samples_; }
    std::size_t frameCount() const;

    // The queue the sounds are played on (one at a time, in the order asked).
    static const base::Queue& playbackQueue();

    // Use the factories; public for make_shared.
    struct Private {};
    SoundEffect(Private, std::vector<std::int16_t> samples);

private:
    std::uint32_t soundID_;
    std::shared_ptr<const std::vector<std::int16_t>> samples_;
};
