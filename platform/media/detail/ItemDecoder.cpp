/*
 * Runs a worker thread that reads packets, decodes them and fills two queues, one of pictures and
 * one of sound, which the player empties through takeFrame and takeAudio. The worker sleeps while
 * the queues are full enough or the file has ended, and taking, seeking or destroying wakes it.
 * The file, decoders and resampler live in run and are touched by the worker alone; what both
 * threads share is guarded by mutex_. A seek is left in seekTarget_ for the worker to pick up, and
 * until then whatever it still decodes is thrown away.
 */
#include "platform/media/detail/ItemDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

#include "platform/media/AudioOutput.h"
#include "platform/media/detail/MediaFile.h"

namespace media::detail {

namespace {
constexpr std::size_t kMaxFrames = 8;
// The limits are checked before each packet, not each frame, so they can be overshot. A 1920x1080
// RGBA frame takes 8294400 bytes, so the count of 8 stops decoding first; at 3840x2160 three
// frames make 99532800 bytes, just under the 100663296 allowed, and the fourth reaches the limit.
constexpr std::size_t kMaxFrameBytes = 96u << 20;
constexpr double kMaxAudioSeconds = 2.0;

struct Resampler {
    SwrContext* context = nullptr;
    ~Resampler() { swr_free(&context); }
    bool setUp(AVCodecContext* codec) {
        AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
        AVChannelLayout in;
        if (codec->ch_layout.nb_channels > 0)
            av_channel_layout_copy(&in, &codec->ch_layout);
        else
            av_channel_layout_default(&in, 2);
        int made = swr_alloc_set_opts2(&context, &out, AV_SAMPLE_FMT_S16, kAudioSampleRate, &in, codec->sample_fmt,
                                       codec->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        return made >= 0 && swr_init(context) >= 0;
    }
    std::vector<std::int16_t> convert(const AVFrame* frame) {
        // This is an upper bound that includes samples held back by the resampler, so the vector
        // is cut down afterwards to what was really made. A failed conversion gives an empty
        // vector.
        int capacity = swr_get_out_samples(context, frame->nb_samples);
        if (capacity <= 0) return {};
        std::vector<std::int16_t> samples(std::size_t(capacity) * kAudioChannels);
        std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(samples.data())};
        int made = swr_convert(context, out, capacity, const_cast<const std::uint8_t**>(frame->extended_data),
                               frame->nb_samples);
        samples.resize(std::size_t(std::max(made, 0)) * kAudioChannels);
        return samples;
    }
};
}  // namespace

ItemDecoder::ItemDecoder(std::string path, Listener listener)
    : path_(std::move(path)), listener_(std::move(listener)) {
    // Started in the body, when the members the worker uses are already constructed. Listener
    // callbacks may arrive before the constructor has returned.
    thread_ = std::thread([this] { run(); });
}

ItemDecoder::~ItemDecoder() {
    {
        // Setting the flag under the lock keeps the worker from missing it between testing
        // wantsMore and going to sleep. The destructor must not run in a listener callback,
        // because the worker cannot join itself.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

ItemDecoder::Facts ItemDecoder::facts() const {
    std::lock_guard lock(mutex_);
    return facts_;
}

// Ids have to grow from one call to the next, starting above 0, since completion is judged by
// seekDone_ < requestedSeek_. If several seeks come before the worker looks, only the last is
// carried out.
void ItemDecoder::seek(double seconds, std::uint64_t seekId) {
    {
        std::lock_guard lock(mutex_);
        seekTarget_ = seconds;
        requestedSeek_ = seekId;
        frames_.clear();
        frameBytes_ = 0;
        audio_.clear();
        audioSeconds_ = 0;
        eof_ = false;
    }
    wake_.notify_all();
}

std::uint64_t ItemDecoder::seekDone() const {
    std::lock_guard lock(mutex_);
    return seekDone_;
}

std::shared_ptr<const Frame> ItemDecoder::takeFrame(double time, bool first) {
    std::shared_ptr<const Frame> taken;
    {
        std::lock_guard lock(mutex_);
        // With frames at 0.00, 0.04 and 0.08 and a time of 0.05, the first is dropped, the second
        // returned and the third kept. The small margin absorbs rounding in the times.
        while (!frames_.empty() && frames_.front()->time <= time + 1e-6) {
            taken = frames_.front();
            frameBytes_ -= taken->pixels.size();
            frames_.pop_front();
        }
        if (!taken && first && !frames_.empty()) {
            taken = frames_.front();
            frameBytes_ -= taken->pixels.size();
            frames_.pop_front();
        }
    }
    if (taken) wake_.notify_all();
    return taken;
}

std::vector<AudioChunk> ItemDecoder::takeAudio(double time) {
    std::vector<AudioChunk> taken;
    {
        std::lock_guard lock(mutex_);
        while (!audio_.empty() && audio_.front().startTime < time) {
            audioSeconds_ -= double(audio_.front().samples.size() / kAudioChannels) / kAudioSampleRate;
            taken.push_back(std::move(audio_.front()));
            audio_.pop_front();
        }
    }
    if (!taken.empty()) wake_.notify_all();
    return taken;
}

// A pending seek counts as unfinished because it will bring new frames; sound still in the queue
// is not considered.
bool ItemDecoder::finished() const {
    std::lock_guard lock(mutex_);
    return eof_ && frames_.empty() && !seekTarget_;
}

std::optional<double> ItemDecoder::endTime() const {
    std::lock_guard lock(mutex_);
    return lastFrameEnd_;
}

// Call with mutex_ held. Stop and seek come first so that they get through even when the queues
// are full or the file has ended. An empty frame queue outranks the sound limit, or a player
// waiting for a picture could wait forever.
bool ItemDecoder::wantsMore() const {
    if (stop_ || seekTarget_) return true;
    if (eof_) return false;
    if (frames_.empty()) return true;
    return frames_.size() < kMaxFrames && frameBytes_ < kMaxFrameBytes && audioSeconds_ < kMaxAudioSeconds;
}

void ItemDecoder::push(std::shared_ptr<const Frame> frame) {
    std::lock_guard lock(mutex_);
    if (seekTarget_) return;  // decoded before a seek that has not started yet
    frameBytes_ += frame->pixels.size();
    frames_.push_back(std::move(frame));
    // The first frame accepted after a seek completes it, since run has already skipped those
    // before the target.
    if (seekDone_ < requestedSeek_ && !seekTarget_) seekDone_ = requestedSeek_;
}

void ItemDecoder::run() {
    auto opened = MediaFile::open(path_, true);
    if (!opened) {
        if (listener_.failed) listener_.failed(opened.error());
        return;
    }
    MediaFile& file = **opened;
    Resampler resampler;
    bool hasAudio = file.audio() && resampler.setUp(file.audio());
    {
        std::lock_guard lock(mutex_);
        facts_ = Facts{file.duration(), file.frameDuration(), file.width(), file.height(), hasAudio};
    }
    if (listener_.opened) listener_.opened();

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    double skipBefore = 0;
    bool draining = false;
    auto drainVideo = [&] {
        while (avcodec_receive_frame(file.video(), frame) == 0) {
            double time = file.frameTime(frame, file.videoStream());
            {
                // Noted before the skip below, so a seek beyond the last frame still learns where
                // the video ends.
                std::lock_guard lock(mutex_);
                double end = time + file.frameDuration();
                if (!lastFrameEnd_ || end > *lastFrameEnd_) lastFrameEnd_ = end;
            }
            // Half a frame of tolerance keeps the picture showing at the target. At 25 frames a
            // second and a target of 1.01, the frame at 1.00 reaches 1.02 and is kept, while the
            // one at 0.96 reaches 0.98 and is skipped.
            if (time + file.frameDuration() / 2 < skipBefore) continue;
            auto converted = std::make_shared<Frame>();
            if (file.convert(frame, time, *converted)) push(std::move(converted));
        }
    };
    auto drainAudio = [&] {
        while (hasAudio && avcodec_receive_frame(file.audio(), frame) == 0) {
            double time = file.frameTime(frame, file.audioStream());
            if (time < skipBefore) continue;
            AudioChunk chunk{time, resampler.convert(frame)};
            if (chunk.samples.empty()) continue;
            std::lock_guard lock(mutex_);
            if (seekTarget_) continue;
            audioSeconds_ += double(chunk.samples.size() / kAudioChannels) / kAudioSampleRate;
            audio_.push_back(std::move(chunk));
        }
    };
    for (;;) {
        std::optional<double> seekTo;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return wantsMore(); });
            if (stop_) break;
            // Taking the target out under the lock reopens the queues: from here on, decoded
            // frames and sound are accepted again.
            seekTo = std::exchange(seekTarget_, std::nullopt);
        }
        if (seekTo) {
            file.seek(*seekTo);
            // Initialising again discards samples the resampler still holds from the old position.
            if (hasAudio) swr_init(resampler.context);
            skipBefore = *seekTo;
            draining = false;
            continue;
        }
        if (!draining) {
            if (av_read_frame(file.format(), packet) < 0) {
                draining = true;
                // A null packet makes a decoder hand out the frames it has held back. A read error
                // is treated like the end of the file.
                avcodec_send_packet(file.video(), nullptr);
                if (hasAudio) avcodec_send_packet(file.audio(), nullptr);
            } else {
                if (packet->stream_index == file.videoStream())
                    avcodec_send_packet(file.video(), packet);
                else if (hasAudio && packet->stream_index == file.audioStream())
                    avcodec_send_packet(file.audio(), packet);
                av_packet_unref(packet);
            }
        }
        drainVideo();
        drainAudio();
        if (draining) {
            std::lock_guard lock(mutex_);
            // If a seek came in meanwhile, this end belongs to the old position and is ignored.
            // Otherwise it also completes a seek that found no frame at or after its target.
            if (!seekTarget_) {
                eof_ = true;
                if (seekDone_ < requestedSeek_) seekDone_ = requestedSeek_;
            }
        }
        // Called without the lock, so the listener can call back into the decoder's methods.
        if (listener_.changed) listener_.changed();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
}

}  // namespace media::detail
