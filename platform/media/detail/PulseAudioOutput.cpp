/*
 * Plays 16-bit sound through PulseAudio's simple blocking interface and works out which moment of
 * the movie is being heard. Each write notes the movie time at which its samples end, and
 * playbackTime subtracts the sound still on its way to the speaker. A flush makes that time
 * unknown until the next write.
 */
#include "platform/media/detail/PulseAudioOutput.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <string>

#include "platform/base/Log.h"

namespace media::detail {

namespace {

class PulseAudioOutput : public AudioOutput {
public:
    explicit PulseAudioOutput(pa_simple* stream) : stream_(stream) {}
    ~PulseAudioOutput() override { pa_simple_free(stream_); }

    void write(const std::int16_t* samples, std::size_t frames, double startTime) override {
        int error = 0;
        // Blocks until the server has taken the samples, so a full buffer holds up the caller. The
        // size is in bytes: 480 stereo frames are 1920.
        if (pa_simple_write(stream_, samples, frames * kAudioChannels * sizeof(std::int16_t), &error) < 0) {
            base::log(std::string("PulseAudioOutput: write failed: ") + pa_strerror(error));
            return;
        }
        writtenEnd_ = startTime + double(frames) / kAudioSampleRate;
        written_ = true;
    }
    void flush() override {
        int error = 0;
        pa_simple_flush(stream_, &error);
        written_ = false;
    }
    void drain() override {
        int error = 0;
        if (pa_simple_drain(stream_, &error) < 0)
            base::log(std::string("PulseAudioOutput: drain failed: ") + pa_strerror(error));
    }
    std::optional<double> playbackTime() const override {
        if (!written_) return std::nullopt;
        int error = 0;
        pa_usec_t latency = pa_simple_get_latency(stream_, &error);
        // The latency type is unsigned, so failure comes back as -1 converted to it. When 3.1
        // seconds have been written and 0.25 are still to be heard, the result is 2.85.
        if (latency == pa_usec_t(-1)) return std::nullopt;
        return writtenEnd_ - double(latency) / 1e6;
    }

private:
    pa_simple* stream_;
    double writtenEnd_ = 0;
    bool written_ = false;
};

}  // namespace

std::unique_ptr<AudioOutput> openPulseAudioOutput() {
    pa_sample_spec format{PA_SAMPLE_S16LE, std::uint32_t(kAudioSampleRate), std::uint8_t(kAudioChannels)};
    pa_buffer_attr attributes;
    attributes.maxlength = std::uint32_t(-1);
    // Asks for about 400 ms of buffered sound, 76800 bytes at 48 kHz stereo; the fields set to -1
    // leave the choice to the server.
    attributes.tlength = std::uint32_t(pa_usec_to_bytes(400000, &format));
    attributes.prebuf = std::uint32_t(-1);
    attributes.minreq = std::uint32_t(-1);
    attributes.fragsize = std::uint32_t(-1);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Pixqua", PA_STREAM_PLAYBACK, nullptr, "Video", &format, nullptr,
                                      &attributes, &error);
    if (!stream) return nullptr;
    return std::make_unique<PulseAudioOutput>(stream);
}

}  // namespace media::detail
