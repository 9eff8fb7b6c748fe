// Set-up shared by the camera widget tests: a Qt application on the offscreen platform, a fake clock,
// a phone-sized window with a root controller, a sound output that records what it plays, and pixel
// reading of rendered images.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera/core/SoundEffect.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/media/AudioOutput.h"
#include "platform/ui/Color.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

namespace cameratest {

inline void ensureApplication() {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test_camera_ui";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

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
                if (auto sound = SoundEffect::named(candidate); sound && sound->samples() == played) name = candidate;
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

class CameraUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
        base::RunLoop::drain();
        root = std::make_shared<ui::ViewController>();
        window = std::make_shared<ui::Window>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        root->view()->setBackgroundColor(ui::Color::black());
    }
    void TearDown() override {
        ui::GestureEnvironment::shared().clear();
        base::RunLoop::drain();
    }
    void advance(double seconds) { clock.advance(seconds); }
    void tapIn(const ui::View& view, base::Point point) { window->tap(view.convertPointToView(point, nullptr)); }
    void tapCentre(const ui::View& view) { tapIn(view, {view.bounds().midX(), view.bounds().midY()}); }

    base::ScopedFakeClock clock;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::Window> window;
};

// The colour of the upright pixel at (x, y) in pixels, unpremultiplied.
inline ui::Color pixelAt(const ui::Image& image, int x, int y) {
    QColor color = image.orientedPixels().pixelColor(x, y);
    return {color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}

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

inline bool colorNear(const ui::Color& a, const ui::Color& b, double tolerance = 3.0 / 255) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

// Writes the image under $PIXQUA_SNAPSHOT_DIR/camera when it is set.
inline void writeSnapshot(const ui::Image& image, const std::string& name) {
    std::filesystem::path folder = testsupport::snapshotDir();
    if (folder.empty()) return;
    folder /= "camera";
    std::filesystem::create_directories(folder);
    image.writePNG((folder / (name + ".png")).string());
}

}  // namespace cameratest
