/*
 * Chooses the sound output for a new player: an installed factory comes first, then the sound
 * server, and a null output whenever the chosen one gives nothing.
 */
#include "platform/media/AudioOutput.h"

#include <mutex>

#include "platform/media/detail/PulseAudioOutput.h"

namespace media {

AudioOutput::~AudioOutput() = default;

void NullAudioOutput::write(const std::int16_t*, std::size_t frames, double startTime) {
    framesWritten_ += frames;
    // For example, 24000 frames starting at 2.0 s end at 2.5 s.
    writtenEnd_ = startTime + double(frames) / kAudioSampleRate;
}

namespace {
std::mutex factoryMutex;  // guards factory and serverMissing
AudioOutputFactory factory;
bool serverMissing = false;  // the sound server did not answer once: not asked again
}  // namespace

std::unique_ptr<AudioOutput> makeAudioOutput() {
    AudioOutputFactory installed;
    {
        std::lock_guard lock(factoryMutex);
        // Copied under the lock but called after it is released, so a factory may itself call
        // setAudioOutputFactory without deadlock.
        installed = factory;
        if (!installed && serverMissing) return std::make_unique<NullAudioOutput>();
    }
    if (installed) {
        if (auto output = installed()) return output;
        return std::make_unique<NullAudioOutput>();
    }
    if (auto output = detail::openPulseAudioOutput()) return output;
    std::lock_guard lock(factoryMutex);
    serverMissing = true;
    return std::make_unique<NullAudioOutput>();
}

void setAudioOutputFactory(AudioOutputFactory newFactory) {
    std::lock_guard lock(factoryMutex);
    factory = std::move(newFactory);
}

}  // namespace media
