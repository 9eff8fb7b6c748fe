// Set-up shared by the editor screen tests: a Qt application on the offscreen platform, a fake clock, a
// private home, photos written as files (JPEG, DNG, broken), a presenter that records what the editor
// asks of it, and the editor hosted in its container in a window.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/ui/ModePickerViewController.h"
#include "editor/ui/ZOVEditMasterViewController.h"
#include "editor/ui/ZOVEditViewController.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Clock.h"
#include "platform/base/File.h"
#include "platform/base/RunLoop.h"
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

namespace editortest {

inline void ensureApplication() {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "test_editor_ui";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// The presenter: neighbours from a list, and a record of the editor's requests.
class FakePresenter : public ZOVEditViewDelegate, public ZOVEditViewDataSource {
public:
    std::uint64_t imageCount() override { return assets.size(); }
    std::shared_ptr<ZOVAsset> assetAtIndex(std::uint64_t index) override {
        return index < assets.size() ? assets[index] : nullptr;
    }
    std::shared_ptr<ZOVAsset> assetBeforeAsset(const std::shared_ptr<ZOVAsset>& asset) override {
        for (std::size_t i = 1; i < assets.size(); ++i)
            if (assets[i] == asset) return assets[i - 1];
        return nullptr;
    }
    std::shared_ptr<ZOVAsset> assetAfterAsset(const std::shared_ptr<ZOVAsset>& asset) override {
        for (std::size_t i = 0; i + 1 < assets.size(); ++i)
            if (assets[i] == asset) return assets[i + 1];
        return nullptr;
    }
    void editViewControllerSaveModifiedImage(ZOVEditViewController&, const std::string&, const ui::Image&,
                                             const std::shared_ptr<ZOVAsset>&, const base::Dictionary&,
                                             SaveCompletion completion) override {
        if (completion) completion(std::nullopt, std::nullopt);
    }
    void editViewControllerShouldExit(ZOVEditViewController&) override { ++exitRequests; }
    bool implementsEditViewControllerDidOpenAsset() const override { return true; }
    void editViewControllerDidOpenAsset(ZOVEditViewController&,
                                        const std::shared_ptr<ZOVAsset>& asset) override {
        opened.push_back(asset);
    }

    std::vector<std::shared_ptr<ZOVAsset>> assets;
    std::vector<std::shared_ptr<ZOVAsset>> opened;
    int exitRequests = 0;
};

// A photo file: left half one colour, right half another (so orientation and scaling stay visible).
inline std::string writeJPEG(const std::filesystem::path& path, int width, int height, QColor left,
                             QColor right) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixelColor(x, y, x < width / 2 ? left : right);
    image.save(QString::fromStdString(path.string()), "JPEG", 92);
    return path.string();
}

inline std::string writeJPEG(const std::filesystem::path& path, int width = 96, int height = 64,
                             QColor colour = QColor(110, 110, 110)) {
    return writeJPEG(path, width, height, colour, colour);
}

// A DNG of one grey, written by the image I/O layer.
inline std::string writeDNG(const std::filesystem::path& path, int width = 64, int height = 48) {
    imageio::Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.pixel(x, y);
            p[0] = 150;
            p[1] = 130;
            p[2] = 110;
            p[3] = 255;
        }
    auto destination = imageio::ImageDestination::createWithData(imageio::types::DNG);
    destination->addImage(bitmap, base::Value::dictionary({{imageio::keys::Orientation, 1}}));
    EXPECT_TRUE(destination->finalize());
    EXPECT_TRUE(base::File::write(path.string(), destination->data(), {}));
    return path.string();
}

// A photo file added to the photo library (authorised first) as a new item; none when the library refuses.
inline std::shared_ptr<ZOVAsset> addToLibrary(const std::string& source) {
    auto library = photos::PhotoLibrary::shared();
    if (!library) return nullptr;
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    std::string identifier;
    auto created = library->performChangesAndWait([&](photos::Changes& changes) {
        auto& request = changes.creationRequestForAsset();
        request.addResourceWithFileURL(photos::ResourceType::Photo, source, {});
        identifier = request.placeholderForCreatedAsset().localIdentifier;
    });
    EXPECT_TRUE(created.ok());
    if (!created.ok()) return nullptr;
    auto item = library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject();
    return item ? ZOVAsset::assetWithPHAsset(item) : nullptr;
}

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        configure(ui::UserInterfaceIdiom::Phone);
    }
    void TearDown() override {
        // The editor goes before the test ends, and with it its loading and rendering on other threads:
        // work still running at exit would meet a torn-down GL driver. A fixture keeps the editor it
        // presents in `editor`, which goes here; one held anywhere else outlives the test.
        std::weak_ptr<ZOVEditViewController> gone = container ? container->editViewController() : nullptr;
        editor.reset();
        window.reset();
        container.reset();
        ui::GestureEnvironment::shared().clear();
        base::RunLoop::drain();
        for (int i = 0; i < 500 && !gone.expired(); ++i) {
            clock.advance(0.02);
            base::RunLoop::runUntil([&] { return gone.expired(); }, 0.02);
        }
        EXPECT_TRUE(gone.expired()) << "the editor outlived its test: something other than `editor` holds it";
        base::RunLoop::drain();
    }
    void configure(ui::UserInterfaceIdiom idiom) {
        ui::Screen::main().configure(idiom, 2);
        base::RunLoop::drain();
    }
    // The editor in its container, on screen in a window of the main screen's size; `beforeShown` sees the
    // editor before its opening starts (a test sets its gates there).
    std::shared_ptr<ZOVEditViewController> present(
        const std::shared_ptr<ZOVAsset>& asset,
        const std::function<void(ZOVEditViewController&)>& beforeShown = nullptr) {
        container = ZOVEditMasterViewController::initWithDelegate(presenter, presenter, asset);
        if (beforeShown) beforeShown(*container->editViewController());
        window = std::make_shared<ui::Window>();
        window->setRootViewController(container);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        base::RunLoop::drain();
        return container->editViewController();
    }
    std::shared_ptr<ZOVAsset> fileAsset(const std::string& path) { return ZOVAsset::assetWithURL(path); }
    std::filesystem::path file(const std::string& name) const { return home.path() / name; }

    // Steps the fake clock (by half of `seconds` at most) and pumps the main queue until the condition
    // holds; then, for work of other threads, waits on without moving the clock (up to
    // testsupport::kWaitSeconds of real time).
    bool waitFor(const std::function<bool()>& condition, double seconds = 30) {
        const int steps = static_cast<int>(seconds / 0.02);
        for (int i = 0; i < steps; ++i) {
            if (condition()) return true;
            clock.advance(0.01);
            base::RunLoop::runUntil(condition, 0.01);
        }
        return base::RunLoop::runUntil(condition, testsupport::kWaitSeconds);
    }
    // Waits for work of other threads, moving the fake clock only to what falls due before `deadline` (a
    // time of the clock) and never past it: the delayed steps of the work waited for run, however long
    // the other threads take, and nothing due at the deadline or later does (up to
    // testsupport::kWaitSeconds of real time).
    bool waitBefore(const std::function<bool()>& condition, double deadline) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(testsupport::kWaitSeconds);
        while (!condition()) {
            if (const auto due = clock.nextDueTime(); due && *due < deadline) {
                clock.advanceTo(*due);
                continue;
            }
            if (std::chrono::steady_clock::now() > end) return false;
            base::RunLoop::runUntil(condition, 0.01);
        }
        return true;
    }
    // Moves the clock to `time`, running on the main queue what falls due until then.
    void runClockUntil(double time) {
        clock.advanceTo(time);
        base::RunLoop::drain();
    }
    bool waitForWorkingImage(const std::shared_ptr<ZOVEditViewController>& editor) {
        return waitFor([&] { return editor->loadingState() == ZOVEditViewController::kWorkingImageLoaded; });
    }
    // Lets running animations and deferred steps finish.
    void settle(double seconds = 0.5) {
        for (double t = 0; t < seconds; t += 0.05) {
            clock.advance(0.05);
            base::RunLoop::drain();
        }
    }
    void tapIn(const ui::View& view, base::Point point) {
        window->tap(view.convertPointToView(point, nullptr));
    }
    void tapCenterOf(const ui::View& view) { tapIn(view, view.bounds().center()); }
    // Taps the strip's cell of a mode of the group shown (scrolled into view first).
    void tapModeCell(ModePickerViewController& picker, ModePickerMode mode) {
        const auto& visible = picker.visibleModes();
        int index = -1;
        for (std::size_t i = 0; i < visible.size(); ++i)
            if (visible[i]->mode() == mode) index = static_cast<int>(i);
        ASSERT_GE(index, 0) << "mode " << mode << " is not in the strip";
        picker.collectionView()->scrollToItemAtIndexPath(
            ui::IndexPath{0, index}, ui::CollectionViewScrollPosition::CenteredHorizontally, false);
        picker.collectionView()->layoutIfNeeded();
        auto cell = picker.cellForMode(mode);
        ASSERT_TRUE(cell) << "no cell for mode " << mode;
        tapCenterOf(*cell);
    }

    base::ScopedFakeClock clock;
    testsupport::ScopedHome home;
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
    std::shared_ptr<ZOVEditMasterViewController> container;
    std::shared_ptr<ui::Window> window;
    // The editor a fixture presents and works on (released first as the test ends).
    std::shared_ptr<ZOVEditViewController> editor;
};

// Mean of the red, green and blue channels (0..1) over a rendered picture.
inline double meanLevel(const ui::Image& image) {
    const QImage pixels = image.qimage().convertToFormat(QImage::Format_RGBA8888);
    if (pixels.isNull()) return -1;
    double sum = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar* row = pixels.constScanLine(y);
        for (int x = 0; x < pixels.width(); ++x) sum += row[4 * x] + row[4 * x + 1] + row[4 * x + 2];
    }
    return sum / (3.0 * 255.0 * pixels.width() * pixels.height());
}

// Writes the image under $PIXQUA_SNAPSHOT_DIR/editor when the variable is set.
inline void writeSnapshot(const ui::Image& image, const std::string& name) {
    std::filesystem::path folder = testsupport::snapshotDir();
    if (folder.empty()) return;
    folder /= "editor";
    std::filesystem::create_directories(folder);
    image.writePNG((folder / (name + ".png")).string());
}

}  // namespace editortest
