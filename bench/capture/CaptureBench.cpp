// Frames delivered to a consumer at 1920 x 1080: the delivery path alone (a frame handed to the video
// data output until the delegate has it on its queue), beside a plain memcpy of the same frame, and
// the whole synthetic camera (render and delivery). Goal: delivery under 10% of a 33 ms frame budget
// (3.3 ms a frame), that is above 300 frames a second.
#include "platform/base/Queue.h"
#include "platform/capture/DataOutputs.h"
#include "platform/capture/Session.h"
#include "platform/capture/synthetic/SyntheticCamera.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace capture;

constexpr int kWidth = 1920, kHeight = 1080;

class SignallingDelegate : public SampleBufferDelegate {
public:
    void captureOutputDidOutputSampleBuffer(Output&, const std::shared_ptr<SampleBuffer>& sample,
                                            Connection&) override {
        benchmark::DoNotOptimize(sample->imageBuffer()->baseAddress()[0]);
        arrived.signal();
    }
    base::Semaphore arrived;
};

struct Camera {
    explicit Camera(double frameRate = 0) {
        SyntheticCameraOptions options;
        options.frameRate = frameRate;
        options.videoDimensions = {kWidth, kHeight};
        driver = std::make_shared<SyntheticCameraDriver>(options);
        device = Device::create(driver);
        session = Session::create();
        input = *DeviceInput::create(device);
        session->addInput(input);
        output = VideoDataOutput::create();
        output->setAlwaysDiscardsLateVideoFrames(false);
        output->setSampleBufferDelegate(delegate, queue);
        session->addOutput(output);
        session->startRunning();
    }
    ~Camera() { session->stopRunning(); }

    std::shared_ptr<SyntheticCameraDriver> driver;
    std::shared_ptr<Device> device;
    std::shared_ptr<Session> session;
    std::shared_ptr<DeviceInput> input;
    std::shared_ptr<VideoDataOutput> output;
    std::shared_ptr<SignallingDelegate> delegate = std::make_shared<SignallingDelegate>();
    base::Queue queue{"bench.samples"};
};

// A frame handed to the output until the consumer has it.
void BM_DeliveryToConsumer(benchmark::State& state) {
    Camera camera;
    auto frame = SampleBuffer::video(PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32), Time::zero());
    // The session's current run: frames of older runs are dropped, so deliver as the session does.
    std::uint64_t run = 1;
    for (; run < 16; ++run) {
        camera.output->deliver(frame, run);
        if (camera.delegate->arrived.wait(0.05)) break;
    }
    for (auto _ : state) {
        camera.output->deliver(frame, run);
        if (!camera.delegate->arrived.wait(5)) state.SkipWithError("no frame arrived");
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeliveryToConsumer)->UseRealTime();

// The reference: copying the same frame once.
void BM_MemcpyOfAFrame(benchmark::State& state) {
    auto from = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32);
    auto to = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32);
    for (auto _ : state) {
        std::memcpy(to->baseAddress(), from->baseAddress(), from->dataSize());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyOfAFrame)->UseRealTime();

// The synthetic camera whole: render a frame with its controls, deliver it.
void BM_SyntheticCameraFrame(benchmark::State& state) {
    Camera camera;
    camera.driver->pushFrame();  // the scene is rendered once per size and kept
    camera.delegate->arrived.wait(5);
    for (auto _ : state) {
        camera.driver->pushFrame();
        if (!camera.delegate->arrived.wait(5)) state.SkipWithError("no frame arrived");
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SyntheticCameraFrame)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
