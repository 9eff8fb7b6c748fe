/*
 * Runs a capture session: opens devices as inputs, links their ports to the outputs that accept
 * the media type, and passes frames and audio blocks from the device streams to the data outputs.
 * The session's data sits in a shared State, which the stream callbacks reach through weak
 * pointers. Starting, stopping and a device failure each change a run number, and a callback
 * holding an older number drops what it brings. Streams start in startInputs alone, which skips
 * devices already streaming, so adding an input, committing a configuration and starting the
 * session can all call it.
 */
#include "platform/capture/Session.h"

#include "platform/base/Log.h"
#include "platform/base/Queue.h"
#include "platform/capture/DataOutputs.h"
#include "platform/capture/detail/DeviceAccess.h"

#include <algorithm>
#include <atomic>
#include <tuple>
#include <typeinfo>

namespace capture {

using detail::DeviceAccess;

// DeviceInput.

base::Result<std::shared_ptr<DeviceInput>> DeviceInput::create(std::shared_ptr<Device> device) {
    if (!device) return base::Error{kErrorDomain, kErrorDeviceNotAvailable, "There is no such camera."};
    // Opening comes before the object exists, so a DeviceInput stands for one successful open and
    // its destructor closes that one; a failed open leaves nothing to close.
    auto opened = DeviceAccess::open(*device);
    if (!opened.ok()) return opened.error();
    return std::shared_ptr<DeviceInput>(new DeviceInput(std::move(device)));
}

DeviceInput::~DeviceInput() {
    DeviceAccess::close(*device_);
}

std::vector<InputPort> DeviceInput::ports() const {
    // Exactly one port, which is why canAddInput and removeInput take front() without testing for
    // an empty list. A device with both media types counts as audio.
    return {InputPort{device_->hasMediaType(MediaType::Audio) ? MediaType::Audio : MediaType::Video, device_}};
}

// Connection.

bool Connection::isVideoOrientationSupported() const {
    return std::any_of(ports_.begin(), ports_.end(),
                       [](const InputPort& port) { return port.mediaType == MediaType::Video; });
}

VideoOrientation Connection::videoOrientation() const {
    std::lock_guard lock(mutex_);
    return orientation_;
}

void Connection::setVideoOrientation(VideoOrientation orientation) {
    std::lock_guard lock(mutex_);
    orientation_ = orientation;
}

bool Connection::isVideoMirroringSupported() const {
    return isVideoOrientationSupported();
}

bool Connection::isVideoMirrored() const {
    std::lock_guard lock(mutex_);
    return mirrored_;
}

void Connection::setVideoMirrored(bool mirrored) {
    std::lock_guard lock(mutex_);
    mirrored_ = mirrored;
}

bool Connection::isVideoStabilizationSupported() const {
    // Depends on the format active now, so a change of preset can change the answer. A connection
    // without ports, or whose device has gone, gives false.
    auto device = ports_.empty() ? nullptr : ports_.front().device.lock();
    auto format = device ? device->activeFormat() : std::nullopt;
    return format && format->videoStabilizationSupported;
}

VideoStabilizationMode Connection::preferredVideoStabilizationMode() const {
    std::lock_guard lock(mutex_);
    return preferredStabilization_;
}

void Connection::setPreferredVideoStabilizationMode(VideoStabilizationMode mode) {
    bool active = false;
    // The camera is asked before the lock is taken, so getters on other threads do not wait for
    // the device. The preference is stored even if the camera cannot stabilise; the active mode
    // then reads Off.
    if (isVideoStabilizationSupported())
        active = ports_.front().device.lock()->setVideoStabilizationActive(mode != VideoStabilizationMode::Off);
    std::lock_guard lock(mutex_);
    preferredStabilization_ = mode;
    stabilizing_ = active;
}

VideoStabilizationMode Connection::activeVideoStabilizationMode() const {
    std::lock_guard lock(mutex_);
    return stabilizing_ ? VideoStabilizationMode::Standard : VideoStabilizationMode::Off;
}

// Output.

Output::~Output() = default;

std::vector<std::shared_ptr<Connection>> Output::connections() const {
    std::lock_guard lock(connectionsMutex_);
    return connections_;
}

std::shared_ptr<Connection> Output::connectionWithMediaType(MediaType type) const {
    return capture::connectionWithMediaType(type, connections());
}

std::shared_ptr<Session> Output::session() const {
    std::lock_guard lock(connectionsMutex_);
    return session_.lock();
}

std::shared_ptr<Connection> connectionWithMediaType(
    MediaType type, const std::vector<std::shared_ptr<Connection>>& connections) {
    for (const auto& connection : connections)
        for (const auto& port : connection->inputPorts())
            if (port.mediaType == type) return connection;
    return nullptr;
}

// Session.

namespace {

// Callbacks that can be added, dropped and called from different threads. An Observation refers to
// the list weakly, so it may outlive the session.
template <class... Args>
class LockedObservers {
public:
    Observation add(std::function<void(Args...)> callback) {
        auto entry = std::make_shared<Entry>();
        entry->callback = std::move(callback);
        {
            std::lock_guard lock(list_->mutex);
            list_->entries.push_back(entry);
        }
        std::weak_ptr<List> weak = list_;
        return Observation([weak, entry] {
            // Cleared before the erase, because a notify on another thread may already hold this
            // entry in its snapshot; the flag keeps it from calling a callback not yet reached.
            entry->active = false;
            if (auto list = weak.lock()) {
                std::lock_guard lock(list->mutex);
                std::erase(list->entries, entry);
            }
        });
    }
    void notify(Args... args) const {
        // Callbacks run from a copy with the mutex free, so one may add or drop an observer,
        // itself included, without blocking on the list. An observer added meanwhile first hears
        // the next notification.
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            std::lock_guard lock(list_->mutex);
            snapshot = list_->entries;
        }
        for (const auto& entry : snapshot)
            if (entry->active) entry->callback(args...);
    }

private:
    struct Entry {
        std::function<void(Args...)> callback;
        std::atomic<bool> active{true};
    };
    struct List {
        std::mutex mutex;  // guards entries
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<List> list_ = std::make_shared<List>();
};

std::optional<Format> formatForPreset(const Device& device, SessionPreset preset) {
    const auto& formats = device.formats();
    if (formats.empty()) return std::nullopt;
    auto area = [](Dimensions d) { return std::int64_t(d.width) * d.height; };
    const Format* best = nullptr;
    if (preset == SessionPreset::Photo) {
        // The largest stills; among their formats, a stream of the stills' shape (the preview then
        // shows what a photo holds), the largest of those.
        auto stillShaped = [](const Format& format) {
            const Dimensions still = format.highResolutionStillImageDimensions, video = format.videoDimensions;
            return std::int64_t(still.width) * video.height == std::int64_t(video.width) * still.height;
        };
        // Tuples compare left to right: still size decides first, then shape, then stream size.
        // With 4000x3000 stills, a 640x480 stream has the stills' shape (4000 * 480 = 640 * 3000 =
        // 1920000) and beats 1920x1080, whose products are 4320000 and 5760000. Equal ranks keep
        // the format listed first.
        auto rank = [&](const Format& format) {
            return std::tuple(area(format.highResolutionStillImageDimensions), stillShaped(format),
                              area(format.videoDimensions));
        };
        for (const auto& format : formats)
            if (!best || rank(format) > rank(*best)) best = &format;
        return *best;
    }
    // Limits are areas, not widths: Medium allows 307200 pixels, so among 640x480, 800x600 and
    // 1280x720 it picks 640x480. The largest format within the limit wins, the first one listed on
    // a tie.
    std::int64_t limit = preset == SessionPreset::High     ? 1920ll * 1080
                         : preset == SessionPreset::Medium ? 640ll * 480
                                                           : 320ll * 240;
    for (const auto& format : formats)
        if (area(format.videoDimensions) <= limit &&
            (!best || area(format.videoDimensions) > area(best->videoDimensions)))
            best = &format;
    // Every format exceeds the limit, so the smallest is taken; as the list holds at least one,
    // best cannot be null below.
    if (!best)
        for (const auto& format : formats)
            if (!best || area(format.videoDimensions) < area(best->videoDimensions)) best = &format;
    return *best;
}

}  // namespace

namespace {
// The caller holds runMutex, so no other thread starts or stops streams between the check of the
// streaming list and the entry added to it.
void startInputs(const std::shared_ptr<Session::State>& state);
}  // namespace

struct Session::State {
    // Taken before mutex, which in turn comes before an output's connectionsMutex_; the reverse
    // order can deadlock. Calls that start or stop a stream run with this one held and mutex free,
    // since the stream callbacks take mutex.
    std::mutex runMutex;  // serialises starting, stopping and reconfiguring the streams

    mutable std::mutex mutex;  // guards the fields below
    SessionPreset preset = SessionPreset::High;
    std::vector<std::shared_ptr<DeviceInput>> inputs;
    std::vector<std::shared_ptr<Output>> outputs;
    std::vector<std::shared_ptr<Device>> streaming;  // devices whose streams this session started
    int configurationDepth = 0;
    bool running = false;
    bool starting = false;  // startRunning is starting the streams: the session is not told running yet
    // Number of the current run. A new session has 1 after its first start, 2 after the stop and 3
    // after the next start, so a late callback from run 1 no longer matches. A preset change
    // restarts the camera under the same number.
    std::uint64_t run = 0;

    LockedObservers<const base::Error&> runtimeErrors;
    LockedObservers<bool> runningObservers;

    // Call with mutex held. An output with no connection of the type is passed over, so removing
    // an input also ends the deliveries of its kind.
    std::vector<std::shared_ptr<DataOutput>> dataOutputs(MediaType type) const {
        std::vector<std::shared_ptr<DataOutput>> found;
        for (const auto& output : outputs)
            if (auto data = std::dynamic_pointer_cast<DataOutput>(output);
                data && output->connectionWithMediaType(type))
                found.push_back(data);
        return found;
    }
};

namespace {

void connect(Output& output, const std::vector<InputPort>& ports,
             std::vector<std::shared_ptr<Connection>>& connections) {
    (void)output;
    // One connection for each media type: a type already linked is left as it is, a new one is
    // appended. Each connection gets a single port, so front() on it is valid.
    for (const auto& port : ports) {
        bool present = std::any_of(connections.begin(), connections.end(), [&](const auto& connection) {
            return connection->inputPorts().front().mediaType == port.mediaType;
        });
        if (!present) connections.push_back(std::make_shared<Connection>(std::vector<InputPort>{port}));
    }
}

}  // namespace

// Plain new because make_shared cannot reach the private constructor. Shared ownership is
// required: addOutput uses weak_from_this.
std::shared_ptr<Session> Session::create() {
    return std::shared_ptr<Session>(new Session());
}

Session::Session() : state_(std::make_shared<State>()) {}

Session::~Session() {
    // Ends the streams before the state is released; if the session was running, its observers
    // still hear false.
    stopRunning();
}

SessionPreset Session::sessionPreset() const {
    std::lock_guard lock(state_->mutex);
    return state_->preset;
}

bool Session::canSetSessionPreset(SessionPreset) const {
    return true;
}

namespace {

void applyPreset(const std::shared_ptr<Device>& device, SessionPreset preset) {
    if (!device || !device->hasMediaType(MediaType::Video)) return;
    auto format = formatForPreset(*device, preset);
    if (!format) return;
    if (!device->lockForConfiguration().ok()) return;
    device->setActiveFormat(*format);
    device->unlockForConfiguration();
}

}  // namespace

void Session::setSessionPreset(SessionPreset preset) {
    std::shared_ptr<Device> camera;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->preset == preset) return;
        state_->preset = preset;
    }
    // The raised depth keeps startInputs from bringing the camera back until the commit below.
    // Inside a caller's own begin the depth goes 1, 2, 1, so the restart waits for the caller's
    // commit.
    beginConfiguration();
    applyPreset(videoDevice(), preset);
    // A running camera restarts in its new format.
    {
        std::lock_guard runLock(state_->runMutex);
        std::shared_ptr<Device> device = videoDevice();
        bool restart = false;
        {
            std::lock_guard lock(state_->mutex);
            auto found = std::find(state_->streaming.begin(), state_->streaming.end(), device);
            if (device && found != state_->streaming.end()) {
                // Off the list, the camera counts as not streaming, and that is what makes
                // startInputs start it again at the commit.
                state_->streaming.erase(found);
                restart = true;
            }
        }
        if (restart) DeviceAccess::stopStreaming(*device);
    }
    commitConfiguration();
}

bool Session::canAddInput(const std::shared_ptr<DeviceInput>& input) const {
    if (!input || !input->device()->isConnected()) return false;
    std::lock_guard lock(state_->mutex);
    for (const auto& existing : state_->inputs) {
        if (existing == input) return false;
        if (existing->ports().front().mediaType == input->ports().front().mediaType) return false;
    }
    return true;
}

void Session::addInput(const std::shared_ptr<DeviceInput>& input) {
    if (!canAddInput(input)) {
        base::log("Capture: the session cannot take the input");
        return;
    }
    SessionPreset preset;
    {
        std::lock_guard lock(state_->mutex);
        state_->inputs.push_back(input);
        preset = state_->preset;
        // Links the input to the outputs already present; addOutput does the same from the other
        // side, so inputs and outputs can be added in either order.
        for (const auto& output : state_->outputs) {
            std::lock_guard outputLock(output->connectionsMutex_);
            std::vector<InputPort> accepted;
            for (const auto& port : input->ports())
                if (output->acceptsMediaType(port.mediaType)) accepted.push_back(port);
            connect(*output, accepted, output->connections_);
        }
    }
    applyPreset(input->device(), preset);
    // A running session starts the new input now, or at the end of the configuration under way.
    std::lock_guard runLock(state_->runMutex);
    startInputs(state_);
}

void Session::removeInput(const std::shared_ptr<DeviceInput>& input) {
    if (!input) return;
    std::shared_ptr<Device> stop;
    {
        std::lock_guard runLock(state_->runMutex);
        {
            std::lock_guard lock(state_->mutex);
            auto found = std::find(state_->inputs.begin(), state_->inputs.end(), input);
            if (found == state_->inputs.end()) return;
            state_->inputs.erase(found);
            MediaType type = input->ports().front().mediaType;
            for (const auto& output : state_->outputs) {
                std::lock_guard outputLock(output->connectionsMutex_);
                // Matching by type removes just this input's links, since the session takes one
                // input of each media type.
                std::erase_if(output->connections_, [&](const std::shared_ptr<Connection>& connection) {
                    return connection->inputPorts().front().mediaType == type;
                });
            }
            auto streaming = std::find(state_->streaming.begin(), state_->streaming.end(), input->device());
            if (streaming != state_->streaming.end()) {
                state_->streaming.erase(streaming);
                stop = input->device();
            }
        }
        // Outside mutex, because a stream callback under way may be waiting for it; runMutex stays
        // held, so no restart can slip in before the stop is done.
        if (stop) DeviceAccess::stopStreaming(*stop);
    }
}

std::vector<std::shared_ptr<DeviceInput>> Session::inputs() const {
    std::lock_guard lock(state_->mutex);
    return state_->inputs;
}

bool Session::canAddOutput(const std::shared_ptr<Output>& output) const {
    if (!output || output->session()) return false;
    std::lock_guard lock(state_->mutex);
    // typeid looks at the concrete class, so a second output of the same class is refused, while a
    // class derived from it counts as another kind.
    for (const auto& existing : state_->outputs)
        if (existing == output || typeid(*existing) == typeid(*output)) return false;
    return true;
}

void Session::addOutput(const std::shared_ptr<Output>& output) {
    if (!canAddOutput(output)) {
        base::log("Capture: the session cannot take the output");
        return;
    }
    std::lock_guard lock(state_->mutex);
    state_->outputs.push_back(output);
    std::lock_guard outputLock(output->connectionsMutex_);
    // Weak, as the session owns its outputs and a strong pointer back would keep both alive.
    // Nothing needs restarting for a new output: the stream callbacks look up the outputs for each
    // frame or audio block.
    output->session_ = weak_from_this();
    for (const auto& input : state_->inputs) {
        std::vector<InputPort> accepted;
        for (const auto& port : input->ports())
            if (output->acceptsMediaType(port.mediaType)) accepted.push_back(port);
        connect(*output, accepted, output->connections_);
    }
}

void Session::removeOutput(const std::shared_ptr<Output>& output) {
    std::uint64_t run;
    {
        std::lock_guard lock(state_->mutex);
        auto found = std::find(state_->outputs.begin(), state_->outputs.end(), output);
        if (found == state_->outputs.end()) return;
        state_->outputs.erase(found);
        run = state_->run;
        std::lock_guard outputLock(output->connectionsMutex_);
        output->connections_.clear();
        output->session_.reset();
    }
    if (auto data = std::dynamic_pointer_cast<DataOutput>(output)) data->endRun(run);
}

std::vector<std::shared_ptr<Output>> Session::outputs() const {
    std::lock_guard lock(state_->mutex);
    return state_->outputs;
}

void Session::beginConfiguration() {
    std::lock_guard lock(state_->mutex);
    ++state_->configurationDepth;
}

namespace {

// Starts the streams of the inputs not yet streaming while the session runs.
void startInputs(const std::shared_ptr<Session::State>& state) {
    std::vector<std::shared_ptr<DeviceInput>> inputs;
    std::uint64_t run;
    {
        std::lock_guard lock(state->mutex);
        if (!state->running || state->configurationDepth > 0) return;
        inputs = state->inputs;
        run = state->run;
    }
    for (const auto& input : inputs) {
        std::shared_ptr<Device> device = input->device();
        {
            std::lock_guard lock(state->mutex);
            if (std::find(state->streaming.begin(), state->streaming.end(), device) != state->streaming.end())
                continue;
        }
        std::weak_ptr<Session::State> weak = state;
        // The run is checked under mutex but the delivery happens after its release, so a slow
        // consumer does not hold up other calls on the session. The same number goes to deliver,
        // since the run may end between the check and the delivery.
        auto frames = [weak, run](std::shared_ptr<PixelBuffer> frame, Time time) {
            auto state = weak.lock();
            if (!state) return;
            std::vector<std::shared_ptr<DataOutput>> outputs;
            {
                std::lock_guard lock(state->mutex);
                if (state->run != run || !state->running) return;
                outputs = state->dataOutputs(MediaType::Video);
            }
            auto sample = SampleBuffer::video(std::move(frame), time);
            for (const auto& output : outputs) output->deliver(sample, run);
        };
        auto audio = [weak, run](std::shared_ptr<SampleBuffer> sample) {
            auto state = weak.lock();
            if (!state) return;
            std::vector<std::shared_ptr<DataOutput>> outputs;
            {
                std::lock_guard lock(state->mutex);
                if (state->run != run || !state->running) return;
                outputs = state->dataOutputs(MediaType::Audio);
            }
            for (const auto& output : outputs) output->deliver(sample, run);
        };
        // The device ended the stream (unplugged): the session stops, with the error.
        auto failed = [weak, run](const base::Error& error) {
            auto state = weak.lock();
            if (!state) return;
            std::vector<std::shared_ptr<Output>> outputs;
            {
                std::lock_guard lock(state->mutex);
                if (state->run != run || !state->running) return;
                // Both change under one lock, so if camera and microphone fail together, the
                // second callback finds the run over and returns: one error and one false reach
                // the observers.
                state->running = false;
                ++state->run;
                outputs = state->outputs;
            }
            // No waiting here: a consumer that stops the session waits for this thread.
            for (const auto& output : outputs)
                if (auto data = std::dynamic_pointer_cast<DataOutput>(output)) data->endRun(run, false);
            base::logf("Capture: the session stopped: %s", error.localizedDescription.c_str());
            state->runtimeErrors.notify(error);
            state->runningObservers.notify(false);
            // The other streams are stopped off the device's thread.
            base::Queue::global().async([weak] {
                auto state = weak.lock();
                if (!state) return;
                std::lock_guard runLock(state->runMutex);
                std::vector<std::shared_ptr<Device>> streaming;
                {
                    std::lock_guard lock(state->mutex);
                    if (state->running) return;
                    streaming.swap(state->streaming);
                }
                for (const auto& device : streaming) DeviceAccess::stopStreaming(*device);
            });
        };
        auto started = DeviceAccess::startStreaming(*device, frames, audio, failed);
        if (started.ok()) {
            std::lock_guard lock(state->mutex);
            state->streaming.push_back(device);
        } else {
            // One failed input does not end the loop; those after it are still tried.
            base::logf("Capture: %s", started.error().localizedDescription.c_str());
            state->runtimeErrors.notify(started.error());
        }
    }
}

}  // namespace

void Session::commitConfiguration() {
    {
        std::lock_guard lock(state_->mutex);
        // A commit without a begin leaves the depth at 0 rather than below it. startInputs returns
        // at once while an outer begin is still open.
        if (state_->configurationDepth > 0) --state_->configurationDepth;
    }
    std::lock_guard runLock(state_->runMutex);
    startInputs(state_);
}

void Session::startRunning() {
    std::lock_guard runLock(state_->runMutex);
    {
        std::lock_guard lock(state_->mutex);
        if (state_->running) return;
        // Set before the streams start, since startInputs and the stream callbacks test it;
        // starting keeps isRunning false until that is done.
        state_->running = true;
        state_->starting = true;
        ++state_->run;
    }
    startInputs(state_);
    bool running;
    {
        std::lock_guard lock(state_->mutex);
        // One stream is enough: if the camera starts and the microphone fails, the session runs. A
        // session with no inputs at all also stays running, and a later addInput then starts its
        // first stream.
        state_->starting = false;
        // Nothing could start: the session does not run.
        if (state_->streaming.empty() && !state_->inputs.empty()) state_->running = false;
        running = state_->running;
    }
    if (running) state_->runningObservers.notify(true);
}

void Session::stopRunning() {
    std::vector<std::shared_ptr<DataOutput>> dataOutputs;
    std::uint64_t run;
    bool wasRunning;
    {
        std::lock_guard runLock(state_->runMutex);
        std::vector<std::shared_ptr<Device>> streaming;
        {
            std::lock_guard lock(state_->mutex);
            wasRunning = state_->running;
            state_->running = false;
            // Post-increment: with run 3 active, the local keeps 3, the number the outputs are
            // told to end, while the state moves on to 4 and stale callbacks no longer match.
            run = state_->run++;
            streaming.swap(state_->streaming);
            for (const auto& output : state_->outputs)
                if (auto data = std::dynamic_pointer_cast<DataOutput>(output)) dataOutputs.push_back(data);
        }
        for (const auto& output : dataOutputs) output->endRun(run, false);
        for (const auto& device : streaming) DeviceAccess::stopStreaming(*device);
    }
    // Deliveries under way finish before this returns; waited for without the run lock, which a
    // consumer stopping the session from its callback needs.
    for (const auto& output : dataOutputs) output->endRun(run, true);
    // Stopping a session that is already stopped tells nobody; after a device failure the failure
    // callback has told them.
    if (wasRunning) state_->runningObservers.notify(false);
}

bool Session::isRunning() const {
    std::lock_guard lock(state_->mutex);
    // Running once its streams have started (or none could, and it does not run).
    return state_->running && !state_->starting;
}

Observation Session::addRuntimeErrorObserver(std::function<void(const base::Error&)> observer) {
    return state_->runtimeErrors.add(std::move(observer));
}

Observation Session::addRunningObserver(std::function<void(bool running)> observer) {
    return state_->runningObservers.add(std::move(observer));
}

std::shared_ptr<Device> Session::videoDevice() const {
    // Takes mutex, so it must not be called with that held. The result is null when no input has
    // video, such as with just a microphone.
    std::lock_guard lock(state_->mutex);
    for (const auto& input : state_->inputs)
        if (input->device()->hasMediaType(MediaType::Video)) return input->device();
    return nullptr;
}

}  // namespace capture
