// The desktop's microphone: PulseAudio's (or PipeWire's) default source through the simple API,
// 48 kHz mono 16-bit, read in blocks of 1024 samples on a thread of its own.
#include "platform/base/Log.h"
#include "platform/capture/detail/Providers.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace capture::detail {
namespace {

constexpr std::size_t kBlock = 1024;

base::Error micError(ErrorCode code, const std::string& message) {
    return base::Error{kErrorDomain, code, message};
}

// Reads the default source on a thread that owns the stream handle and calls the handlers itself.
// Starting and stopping work together through thread_, under the mutex, and the atomic stop_,
// which the loop checks before each block.
class PulseMicrophoneDriver : public Driver {
public:
    PulseMicrophoneDriver() {
        description_.uniqueID = "pulse-default-source";
        description_.localizedName = "Microphone";
        description_.deviceType = kDeviceTypeBuiltInMicrophone;
        description_.mediaType = MediaType::Audio;
        description_.audioFormat = {48000, 1, 16};
    }
    // The reading thread uses description_ and stop_, so it has to be stopped before the members
    // go.
    ~PulseMicrophoneDriver() override { stopStreaming(); }

    const DriverDescription& description() const override { return description_; }
    // The sound server is first contacted in startStreaming, so a failure to connect shows up
    // there and not here.
    base::Result<void> open() override { return {}; }
    void close() override { stopStreaming(); }
    std::optional<ControlRange> range(Control) const override { return std::nullopt; }
    base::Result<double> set(Control, double) override {
        return micError(kErrorUnsupported, "The microphone has no such control.");
    }
    base::Result<double> get(Control) override {
        return micError(kErrorUnsupported, "The microphone has no such control.");
    }
    base::Result<StillFrame> captureStill(const StillRequest&) override {
        return micError(kErrorUnsupported, "A microphone takes no photos.");
    }

    base::Result<void> startStreaming(const Format&, FrameHandler, AudioHandler audio,
                                      EventHandler events) override {
        std::lock_guard lock(mutex_);
        // A second start succeeds but keeps the first one's handlers. A thread that ended on a
        // read error is still joinable, so stopStreaming has to come before a restart.
        if (thread_.joinable()) return {};
        pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
        int error = 0;
        // The null server and device select the defaults. The sample layout asked for here has to
        // match description_.audioFormat, which labels every block handed on.
        pa_simple* stream = pa_simple_new(nullptr, "Pixqua", PA_STREAM_RECORD, nullptr, "Camera", &spec,
                                          nullptr, nullptr, &error);
        if (!stream)
            return micError(kErrorDeviceNotAvailable,
                            std::string("The microphone cannot be opened: ") + pa_strerror(error));
        // Cleared before the thread starts; left over from an earlier stop, it would end the loop
        // at once.
        stop_ = false;
        thread_ = std::thread([this, stream, audio = std::move(audio), events = std::move(events)] {
            // The blocks are stamped on the host clock the cameras' frames carry, so that a movie's
            // sound and pictures line up.
            AudioBlockClock clock(48000);
            AudioStreamDescription description = description_.audioFormat;
            while (!stop_) {
                // A new vector for each read, because the block is moved into the sample buffer
                // handed to the handler.
                std::vector<std::int16_t> block(kBlock);
                int readError = 0;
                if (pa_simple_read(stream, block.data(), block.size() * sizeof(std::int16_t), &readError) <
                    0) {
                    // An error that arrives once a stop has been asked for ends the loop without
                    // an event.
                    if (events && !stop_) {
                        DriverEvent event;
                        event.kind = DriverEvent::Kind::Failed;
                        event.error =
                            micError(kErrorOperationFailed,
                                     std::string("The microphone stopped: ") + pa_strerror(readError));
                        events(event);
                    }
                    break;
                }
                // Taken as soon as the read returns, because stamp counts back from this moment.
                const double readAt = hostTime().seconds();
                int latencyError = 0;
                // The latency comes in microseconds, so 15000 becomes 0.015 s; the error value -1
                // counts as no latency, and the block is still delivered.
                const pa_usec_t latency = pa_simple_get_latency(stream, &latencyError);
                Time time = clock.stamp(readAt, latency == pa_usec_t(-1) ? 0.0 : double(latency) / 1e6,
                                        std::int64_t(kBlock));
                if (audio) audio(SampleBuffer::audio(std::move(block), description, time));
            }
            // Both ways out of the loop, a stop and a read error, arrive here, so the stream is
            // freed once and by the thread that reads it.
            pa_simple_free(stream);
        });
        return {};
    }

    void stopStreaming() override {
        // The thread is moved out under the lock and joined after its release, so the wait does
        // not hold mutex_. A repeated stop finds an empty thread and returns.
        std::thread thread;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
            thread = std::move(thread_);
        }
        // A read returns within one block (21 ms).
        if (thread.joinable()) {
            // A handler that stops the stream runs on the reading thread, and a thread cannot join
            // itself.
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
    }

private:
    DriverDescription description_;
    std::mutex mutex_;  // guards thread_
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

// Offers the microphone when a sound server listens (without opening a stream to find out).
class PulseMicrophoneProvider : public DeviceProvider {
public:
    std::vector<std::shared_ptr<Driver>> scan() override {
        if (!serverPresent()) return {};
        std::lock_guard lock(mutex_);
        // The driver is made once and kept, so repeated scans return the same object along with
        // its streaming state.
        if (!driver_) driver_ = std::make_shared<PulseMicrophoneDriver>();
        return {driver_};
    }
    // The callback is not kept: a server that comes or goes is noticed at the next scan.
    void watch(std::function<void()>) override {}

private:
    // Either PULSE_SERVER is set, whatever its value, or the server's socket exists under
    // XDG_RUNTIME_DIR. The error argument makes a failed file check count as absent instead of
    // throwing.
    static bool serverPresent() {
        if (std::getenv("PULSE_SERVER")) return true;
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        std::error_code error;
        return runtime && std::filesystem::exists(std::filesystem::path(runtime) / "pulse" / "native", error);
    }
    std::mutex mutex_;  // guards driver_
    std::shared_ptr<Driver> driver_;
};

}  // namespace

std::shared_ptr<DeviceProvider> makePulseMicrophoneProvider() {
    return std::make_shared<PulseMicrophoneProvider>();
}

}  // namespace capture::detail
