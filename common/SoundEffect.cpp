/*
 * Decodes a whole WAV file into memory when the sound is created, so that playing needs no file
 * access. The lookups by name and by optional path both end in initWithContentsOfFile, which
 * reads, decodes and logs failures. The samples are immutable and shared with the queued playback,
 * so a SoundEffect may be released while its sound is still waiting or playing.
 */
#include "common/SoundEffect.h"

#include <atomic>
#include <filesystem>

#include "platform/base/Bundle.h"
#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/media/AudioOutput.h"

namespace {

// Interface sounds are a fraction of a second; a file beyond this is not one.
constexpr std::size_t kSoundEffectMaxFileBytes = 8u << 20;
constexpr int kSoundEffectFormatError = -1;

// Builds the little-endian value byte by byte, whatever the host's byte order. There is no bounds
// check: the caller must know that four bytes are present at this offset.
std::uint32_t soundEffectRead32(const base::Data& bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

std::uint16_t soundEffectRead16(const base::Data& bytes, std::size_t at) {
    return std::uint16_t(bytes[at] | bytes[at + 1] << 8);
}

bool soundEffectChunkIs(const base::Data& bytes, std::size_t at, const char* id) {
    return std::equal(id, id + 4, bytes.begin() + std::ptrdiff_t(at));
}

// The samples of a RIFF WAVE file of 16-bit PCM, mono or stereo, at the output's rate, as interleaved
// stereo; nothing for any other file. Every chunk length is checked against the bytes left.
std::optional<std::vector<std::int16_t>> soundEffectDecodeWav(const base::Data& bytes) {
    if (bytes.size() < 12 || !soundEffectChunkIs(bytes, 0, "RIFF") || !soundEffectChunkIs(bytes, 8, "WAVE"))
        return std::nullopt;
    // Stays empty until a format chunk has been accepted, which is how a data chunk that comes
    // first gets refused.
    std::optional<std::uint16_t> channels;
    std::size_t at = 12;
    // at never exceeds the size here, so the unsigned subtraction cannot wrap; the check at the
    // end of the loop keeps that true.
    while (bytes.size() - at >= 8) {
        const std::size_t length = soundEffectRead32(bytes, at + 4);
        const std::size_t body = at + 8;
        // Compared with the bytes left instead of adding body + length, a sum that a huge length
        // could overflow.
        if (length > bytes.size() - body) return std::nullopt;
        if (soundEffectChunkIs(bytes, at, "fmt ")) {
            // The fields read below reach up to byte 15 of the chunk.
            if (length < 16) return std::nullopt;
            const std::uint16_t format = soundEffectRead16(bytes, body);
            const std::uint16_t count = soundEffectRead16(bytes, body + 2);
            const std::uint32_t rate = soundEffectRead32(bytes, body + 4);
            const std::uint16_t bits = soundEffectRead16(bytes, body + 14);
            // Nothing is converted or resampled, so a file at another rate is refused rather than
            // played at the wrong speed.
            if (format != 1 || bits != 16 || (count != 1 && count != 2) ||
                rate != std::uint32_t(media::kAudioSampleRate))
                return std::nullopt;
            channels = count;
        } else if (soundEffectChunkIs(bytes, at, "data")) {
            if (!channels) return std::nullopt;
            // Rounds down, dropping an incomplete last frame: 10 bytes of stereo make 10 / 4 = 2
            // frames.
            const std::size_t frames = length / (2u * *channels);
            std::vector<std::int16_t> samples;
            samples.reserve(frames * media::kAudioChannels);
            for (std::size_t frame = 0; frame < frames; ++frame) {
                const std::size_t first = body + frame * 2u * *channels;
                const auto left = std::int16_t(soundEffectRead16(bytes, first));
                const auto right = *channels == 2 ? std::int16_t(soundEffectRead16(bytes, first + 2)) : left;
                samples.push_back(left);
                samples.push_back(right);
            }
            if (samples.empty()) return std::nullopt;
            return samples;
        }
        at = body + length + (length & 1);  // chunks are padded to even lengths
        // An odd-sized last chunk without its pad byte puts at one past the end; going on would
        // wrap the subtraction in the loop condition.
        if (at > bytes.size()) break;
    }
    return std::nullopt;
}

}  // namespace

SoundEffect::SoundEffect(Private, std::vector<std::int16_t> samples)
    : samples_(std::make_shared<const std::vector<std::int16_t>>(std::move(samples))) {
    // Shared by all instances and atomic, so sounds created on different threads still get
    // different identifiers.
    static std::atomic<std::uint32_t> nextID{1};
    soundID_ = nextID++;
}

std::shared_ptr<SoundEffect> SoundEffect::soundEffectWithContentsOfFile(
    const std::optional<std::string>& path) {
    // A missing path returns silently, whereas an empty string goes on to initWithContentsOfFile
    // and is logged.
    if (!path) return nullptr;
    return initWithContentsOfFile(*path);
}

std::shared_ptr<SoundEffect> SoundEffect::initWithContentsOfFile(const std::string& path) {
    std::error_code error;
    // With the error_code overload a failed query does not throw; it counts as not a folder, and
    // the read below reports the problem.
    if (path.empty() || std::filesystem::is_directory(path, error)) {
        base::log("NSURL is nil for path: " + path);
        return nullptr;
    }
    auto bytes = base::File::read(path, kSoundEffectMaxFileBytes);
    if (!bytes) {
        base::log(base::format("Error %d loading sound at path: %s", int(bytes.error().code), path.c_str()));
        return nullptr;
    }
    auto samples = soundEffectDecodeWav(*bytes);
    if (!samples) {
        base::log(base::format("Error %d loading sound at path: %s", kSoundEffectFormatError, path.c_str()));
        return nullptr;
    }
    return std::make_shared<SoundEffect>(Private{}, std::move(*samples));
}

std::shared_ptr<SoundEffect> SoundEffect::named(std::string_view name) {
    return soundEffectWithContentsOfFile(base::Bundle::main().pathForResource(name, "wav", "Sounds"));
}

std::size_t SoundEffect::frameCount() const {
    return samples_->size() / media::kAudioChannels;
}

const base::Queue& SoundEffect::playbackQueue() {
    static const base::Queue queue("com.vund.pixqua.SoundEffect");
    return queue;
}

void SoundEffect::play() const {
    // Captures the sample buffer, not this, so the task does not depend on the object's lifetime.
    playbackQueue().async([samples = samples_] {
        // An output per sound: a short sound is written whole and drained, so it starts at once
        // instead of waiting for the stream's start threshold, and nothing stays open between sounds.
        auto output = media::makeAudioOutput();
        // The length is passed in frames, hence the division of the interleaved sample count by
        // the channels.
        output->write(samples->data(), samples->size() / media::kAudioChannels, 0);
        output->drain();
    });
}
