// Set-up shared by the camera widget tests: the app UI tests' window and fake clock over a black root
// view, a sound output that records what it plays, and snapshots under camera/.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/ui/AppUiTestSupport.h"
#include "camera/core/SoundEffect.h"
#include "platform/media/AudioOutput.h"
#include "platform/ui/NavigationController.h"

namespace cameratest {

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

// The app UI tests' window, fake clock and Qt application, over a black root view.
class CameraUiTest : public apptest::AppUiTest {
protected:
    void SetUp() override {
        apptest::AppUiTest::SetUp();
        root->view()->setBackgroundColor(ui::Color::black());
    }
    void tapCentre(const ui::View& view) { tapIn(view, {view.bounds().midX(), view.bounds().midY()}); }
    // `screen` pushed on a navigation controller that becomes the window's root, laid out.
    std::shared_ptr<ui::NavigationController> pushOnNavigation(
        const std::shared_ptr<ui::ViewController>& screen) {
        auto navigation = ui::NavigationController::withRoot(std::make_shared<ui::ViewController>());
        window->setRootViewController(navigation);
        navigation->pushViewController(screen, false);
        window->layoutIfNeeded();
        base::RunLoop::drain();
        return navigation;
    }
};

using apptest::colorNear;
using apptest::pixelAt;

// The brightest pixel of a rectangle given in points of an image rendered at `scale`: where a white
// line drawing or a tinted mark shows.
inline ui::Color brightestPixelIn(const ui::Image& image, const base::Rect& points, double scale) {
    ui::Color best{0, 0, 0, 0};
    double bestSum = -1;
    for (int y = int(points.minY() * scale); y < int(points.maxY() * scale); ++y)
        for (int x = int(points.minX() * scale); x < int(points.maxX() * scale); ++x) {
            ui::Color c = pixelAt(image, x, y);
            if (c.r + c.g + c.b > bestSum) {
                bestSum = c.r + c.g + c.b;
                best = c;
            }
        }
    return best;
}

// Writes the image under $PIXQUA_SNAPSHOT_DIR/camera when it is set.
inline void writeSnapshot(const ui::Image& image, const std::string& name) {
    if (testsupport::snapshotDir().empty()) return;
    std::filesystem::create_directories(testsupport::snapshotDir() / "camera");
    apptest::writeSnapshot(image, "camera/" + name);
}

}  // namespace cameratest
