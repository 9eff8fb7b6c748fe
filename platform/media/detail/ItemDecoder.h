// media::detail::ItemDecoder: decodes one item on a worker thread of its own, a little ahead of the
// player: upright RGBA frames and 48 kHz stereo sound, in bounded buffers that the player takes from
// on the main thread. Seeks restart decoding at the target.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Error.h"
#include "platform/media/Frame.h"

namespace media::detail {

struct AudioChunk {
    double startTime = 0;
    std::vector<std::int16_t> samples;  // interleaved stereo
};

class ItemDecoder {
public:
    // Called on the worker thread: the file is open (its facts are readable), it failed, or the
    // buffers have something new (frames, the end, a finished seek).
    struct Listener {
        std::function<void()> opened;
        std::function<void(base::Error)> failed;
        std::function<void()> changed;
    };
    struct Facts {
        double duration = 0;  // 0 when the file does not say
        double frameDuration = 1.0 / 25;
        int width = 0, height = 0;
        bool hasAudio = false;
    };

    ItemDecoder(std::string path, Listener listener);
    // Stops the worker and waits for it.
    ~ItemDecoder();
    ItemDecoder(const ItemDecoder&) = delete;
    ItemDecoder& operator=(const ItemDecoder&) = delete;

    Facts facts() const;

    // Drops what is buffered and decodes from `seconds` on; seekDone() reaches `seekId` once the
    // first frame at or after it (or the end) is buffered.
    void seek(double seconds, std::uint64_t seekId);
    std::uint64_t seekDone() const;

    // Takes the frames due at `time` and returns the latest of them; when none is due and `first`
    // is set, takes the next frame instead. Nullptr when there is nothing to take.
    std::shared_ptr<const Frame> takeFrame(double time, bool first);
    // Takes the sound that starts before `time`.
    std::vector<AudioChunk> takeAudio(double time);
    // Every frame is decoded and taken.
    bool finished() const;
    // The time just after the last frame (known once the whole file is decoded).
    std::optional<double> endTime() const;

private:
    void run();
    bool wantsMore() const;
    void push(std::shared_ptr<const Frame> frame);

    const std::string path_;
    const Listener listener_;
    mutable std::mutex mutex_;  // guards everything below but the thread
    std::condition_variable wake_;
    Facts facts_;
    std::deque<std::shared_ptr<const Frame>> frames_;
    std::size_t frameBytes_ = 0;
    std::deque<AudioChunk> audio_;
    double audioSeconds_ = 0;
    bool eof_ = false, stop_ = false;
    std::optional<double> seekTarget_;
    std::uint64_t requestedSeek_ = 0, seekDone_ = 0;
    std::optional<double> lastFrameEnd_;
    std::thread thread_;
};

}  // namespace media::detail
