// Every sound the interface plays, caught at the sound output: tests ask which named sounds played.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/SoundEffect.h"
#include "platform/media/AudioOutput.h"

namespace testsupport {

// Every sound handed to an output made while it is installed, in order.
class PlayedSounds {
public:
    PlayedSounds() {
        media::setAudioOutputFactory([log = log_] { return std::make_unique<Output>(log); });
    }
    ~PlayedSounds() { media::setAudioOutputFactory(nullptr); }

    // The sounds played so far (waits for the playback queue).
    std::vector<std::vector<std::int16_t>> sounds() const {
        SoundEffect::playbackQueue().sync([] {});
        std::lock_guard lock(log_->mutex);
        return log_->sounds;
    }
    // The played sounds by name, each matched against the bundle's named sounds ("?" for others).
    std::vector<std::string> names(const std::vector<std::string>& candidates) const {
        std::vector<std::string> result;
        for (const auto& played : sounds()) {
            std::string name = "?";
            for (const auto& candidate : candidates)
                if (auto sound = SoundEffect::named(candidate); sound && sound->samples() == played)
                    name = candidate;
            result.push_back(name);
        }
        return result;
    }

private:
    struct Log {
        std::mutex mutex;
        std::vector<std::vector<std::int16_t>> sounds;
    };
    class Output : public media::AudioOutput {
    public:
        explicit Output(std::shared_ptr<Log> log) : log_(std::move(log)) {}
        void write(const std::int16_t* samples, std::size_t frames, double) override {
            pending_.insert(pending_.end(), samples, samples + frames * media::kAudioChannels);
        }
        void flush() override { pending_.clear(); }
        std::optional<double> playbackTime() const override { return std::nullopt; }
        // A sound counts as played once it has been drained (heard whole).
        void drain() override {
            std::lock_guard lock(log_->mutex);
            log_->sounds.push_back(std::move(pending_));
            pending_.clear();
        }

    private:
        std::shared_ptr<Log> log_;
        std::vector<std::int16_t> pending_;
    };
    std::shared_ptr<Log> log_ = std::make_shared<Log>();
};

}  // namespace testsupport
