// A viewer over a library in a private home, in a navigation controller in a headless window, driven
// with synthetic touches and a fake clock; items of every kind the viewer shows; fakes for the video
// page and the editor.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "app/ui/AppUiTestSupport.h"
#include "browser/ui/ZOVHomeViewController.h"
#include "library/core/ZOVAsset.h"
#include "library/core/ZOVAssetCollection.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TestImages.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/photos/MovieFixture.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/PrivateDefaults.h"
#include "support/TestSupport.h"
#include "viewer/ui/ZOVAssetPageViewController.h"
#include "viewer/ui/ZOVPhotoViewController.h"
#include "viewer/ui/ZOVPhotoViewTransitionAnimator.h"

namespace viewertest {

// Stands for the video page: keeps its data source so that tests can ask what a video page asks.
class FakeVideoPage : public ui::ViewController, public ZOVAssetViewerProtocol {
public:
    // Keeps the source weakly, as a test that holds the page must not thereby keep the viewer's
    // objects alive. In the initialiser, the inner name is the parameter and the outer one the
    // member.
    explicit FakeVideoPage(std::weak_ptr<ZOVVideoViewDataSource> source) : source(std::move(source)) {}
    std::int64_t pageIndex() const override { return index; }
    void setPageIndex(std::int64_t value) override { index = value; }
    bool fullScreenMode() const override { return fullScreen; }
    void setFullScreenMode(bool mode) override { fullScreen = mode; }
    // The second argument is ignored: the fake changes its mode at once in both forms.
    void setFullScreenMode(bool mode, bool) override { fullScreen = mode; }
    // Null once the delegate is gone, since it is held weakly.
    std::shared_ptr<ZOVAssetViewerDelegate> delegate() const override { return viewer.lock(); }
    void setDelegate(std::weak_ptr<ZOVAssetViewerDelegate> value) override { viewer = std::move(value); }
    const ui::Image& backgroundImage() const override { return background; }
    void setBackgroundImage(const ui::Image& image) override { background = image; }
    std::shared_ptr<ui::View> contentView() override { return view(); }

    std::weak_ptr<ZOVVideoViewDataSource> source;
    std::weak_ptr<ZOVAssetViewerDelegate> viewer;
    std::int64_t index = 0;
    bool fullScreen = false;
    ui::Image background;
};

// Stands for the editor: a plain screen with a content view, on one item.
class FakeEditor : public ZOVViewerEditor {
public:
    // In this body `asset` means the parameter, which has already been moved from. Code added here
    // that needs the item has to use this->asset.
    explicit FakeEditor(std::shared_ptr<ZOVAsset> asset) : asset(std::move(asset)) {
        screen = std::make_shared<ui::ViewController>();
        content = std::make_shared<ui::View>(base::Rect{0, 60, 375, 500});
        screen->view()->addSubview(content);
    }
    std::shared_ptr<ui::ViewController> viewController() override { return screen; }
    std::shared_ptr<ZOVAsset> currentAsset() override { return asset; }
    std::shared_ptr<ui::View> contentView() override { return content; }
    // Reads a public field, so a test can set the zoom it wants the viewer to see.
    double zoomScale() override { return zoom; }
    double filteredPhotoFitToViewScale() override { return 0.5; }
    // The scale is ignored, and the answer is a plain green 40 x 30 picture.
    ui::Image filteredPhotoUIImageAtScale(double) override {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::green);
        return ui::Image(image);
    }

    std::shared_ptr<ZOVAsset> asset;
    std::shared_ptr<ui::ViewController> screen;
    std::shared_ptr<ui::View> content;
    double zoom = 1;
};

// The base of the viewer tests. SetUp installs the fakes, openViewer or showHome builds the
// window, and settleFor and waitFor drive it from there. The add functions return the new item's
// identifier, by which the tests name items.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::ensureApplication();
        ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
        library = photos::PhotoLibrary::shared();
        // A failure here ends SetUp, and the test framework then skips the test's body but still
        // runs TearDown.
        ASSERT_TRUE(library);
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
        // The factories are static and their blocks capture this fixture, so TearDown has to take
        // them out again, or a later viewer would call into a destroyed test.
        ZOVAssetPageViewController::setVideoPageFactory([this](std::weak_ptr<ZOVVideoViewDataSource> source) {
            auto page = std::make_shared<FakeVideoPage>(std::move(source));
            // Held weakly, so that looking at the last video page does not keep it alive after the
            // viewer lets go of it.
            lastVideoPage = page;
            return page;
        });
        ZOVAssetPageViewController::setEditorFactory(
            [this](const std::shared_ptr<ZOVAssetPageViewController>&, const std::shared_ptr<ZOVAsset>& asset) {
                // Held strongly, so a test can still look at the editor after it closes. The fake
                // has no pointer to the viewer and so does not hold up the check in TearDown.
                editor = std::make_shared<FakeEditor>(asset);
                return editor;
            });
    }

    void TearDown() override {
        ZOVAssetPageViewController::setVideoPageFactory(nullptr);
        ZOVAssetPageViewController::setEditorFactory(nullptr);
        // SetUp does not install these last two. They are cleared in case a test has set its own.
        ZOVAssetPageViewController::setShareSheetFactory(nullptr);
        ZOVAssetPageViewController::setMetadataScreenFactory(nullptr);
        // A weak pointer taken before the release, to see below whether the viewer is really
        // destroyed. Something that still held it strongly would make that check fail after 20 s.
        std::weak_ptr<ZOVAssetPageViewController> weakViewer = viewer;
        viewer.reset();
        navigation.reset();
        window.reset();
        // The gesture environment is shared by the whole process, so its state must not pass from
        // one test to the next.
        ui::GestureEnvironment::shared().clear();
        settleFor(3);  // lets the viewer's delayed blocks run out
        // Nothing keeps the viewer once the work of other threads has come back.
        EXPECT_TRUE(base::RunLoop::runUntil([&] { return weakViewer.expired(); }, 20));
        base::RunLoop::drain();
    }

    std::filesystem::path file(const std::string& name) { return home.path() / name; }

    // The date is what places the item, as albums show their items by creation date. PNG loses
    // nothing, so a test can compare the drawn colour exactly with the one given here.
    std::string addPhoto(QColor colour, double date, int width = 64, int height = 48) {
        auto path = file("photo-" + std::to_string(counter++) + ".png");
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        image.save(QString::fromStdString(path.string()), "PNG");
        return create([&](photos::Changes& changes) {
            auto& request = changes.creationRequestForAssetFromImageAtFileURL(path.string());
            request.setCreationDate(base::Date{date});
            // The placeholder's identifier is known before the change is committed, and the
            // created item keeps it.
            return request.placeholderForCreatedAsset().localIdentifier;
        });
    }

    std::string addVideo(double date) {
        auto path = file("video-" + std::to_string(counter++) + ".mp4");
        EXPECT_TRUE(photostest::writeMovie(path.string(), 32, 16, 6));
        return create([&](photos::Changes& changes) {
            auto& request = changes.creationRequestForAssetFromVideoAtFileURL(path.string());
            request.setCreationDate(base::Date{date});
            return request.placeholderForCreatedAsset().localIdentifier;
        });
    }

    std::string addLivePhoto(double date) {
        // The counter is not raised here but at the movie's name, so the two halves share a
        // number: with the counter at 3 they are live-3.jpg and live-3.mov, and the next file gets
        // 4.
        auto still = file("live-" + std::to_string(counter) + ".jpg");
        QImage image(60, 40, QImage::Format_RGB32);
        image.fill(QColor(200, 200, 30));
        image.save(QString::fromStdString(still.string()), "JPG");
        auto video = file("live-" + std::to_string(counter++) + ".mov");
        EXPECT_TRUE(photostest::writeMovie(video.string(), 32, 16, 4));
        return create([&](photos::Changes& changes) {
            auto& request = changes.creationRequestForAsset();
            request.addResourceWithFileURL(photos::ResourceType::Photo, still.string());
            photos::ResourceCreationOptions named;
            // The movie gets an original name that differs from that of the file it is read from.
            named.originalFilename = "IMG_0007.MOV";
            request.addResourceWithFileURL(photos::ResourceType::PairedVideo, video.string(), named);
            request.setMediaSubtypes(photos::kMediaSubtypePhotoLive);
            request.setCreationDate(base::Date{date});
            return request.placeholderForCreatedAsset().localIdentifier;
        });
    }

    // A camera RAW (DNG) of one colour.
    std::string addRaw(QColor colour, double date) {
        auto path = file("raw-" + std::to_string(counter++) + ".dng");
        imageio::Bitmap bitmap(96, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 96; ++x) {
                // Four bytes a pixel, in the order red, green, blue, alpha, with alpha at 255 for
                // opaque.
                std::uint8_t* p = bitmap.pixel(x, y);
                p[0] = std::uint8_t(colour.red()), p[1] = std::uint8_t(colour.green());
                p[2] = std::uint8_t(colour.blue()), p[3] = 255;
            }
        auto destination = imageio::ImageDestination::createWithURL(path.string(), imageio::types::DNG);
        EXPECT_TRUE(destination);
        // EXPECT does not stop the function, so this return keeps a null destination from being
        // used. The caller gets an empty identifier.
        if (!destination) return {};
        // An orientation of 1 means upright, so the develop has no turn to apply and width and
        // height stay as written.
        destination->addImage(bitmap, base::Value::dictionary({{imageio::keys::Orientation, 1}}));
        // The file has to be complete before create hands its path to the library.
        EXPECT_TRUE(destination->finalize());
        return create([&](photos::Changes& changes) {
            auto& request = changes.creationRequestForAsset();
            request.addResourceWithFileURL(photos::ResourceType::Photo, path.string());
            request.setCreationDate(base::Date{date});
            return request.placeholderForCreatedAsset().localIdentifier;
        });
    }

    std::string addGif(double date) {
        auto path = file("anim-" + std::to_string(counter++) + ".gif");
        auto bytes = imageio::testing::makeGif({0, 1, 2}, {10, 10, 10}, 0);
        QFile out(QString::fromStdString(path.string()));
        out.open(QIODevice::WriteOnly);
        out.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        // Closing writes out what is still buffered, so the library reads the whole file.
        out.close();
        return create([&](photos::Changes& changes) {
            auto& request = changes.creationRequestForAssetFromImageAtFileURL(path.string());
            request.setCreationDate(base::Date{date});
            return request.placeholderForCreatedAsset().localIdentifier;
        });
    }

    // Runs one change block and waits for it, so the identifier set inside the block is ready on
    // return. A refused change is recorded as a test failure, but the function still returns.
    std::string create(const std::function<std::string(photos::Changes&)>& make) {
        std::string identifier;
        EXPECT_TRUE(library->performChangesAndWait([&](photos::Changes& changes) { identifier = make(changes); }));
        return identifier;
    }

    // An album holding the items (albums show their items by creation date).
    std::shared_ptr<ZOVAssetCollection> makeAlbum(const std::vector<std::string>& items) {
        std::string album = create([&](photos::Changes& changes) {
            auto& request = changes.creationRequestForAssetCollectionWithTitle("Trip");
            request.addAssets(items);
            return request.placeholderForCreatedAssetCollection().localIdentifier;
        });
        return ZOVAssetCollection::assetCollectionWithPersistentIdentifier(album);
    }

    void addToAlbum(const ZOVAssetCollection& album, const std::vector<std::string>& items) {
        EXPECT_TRUE(library->performChangesAndWait([&](photos::Changes& changes) {
            if (auto* request = changes.changeRequestForAssetCollection(*album.phAssetCollection()))
                request->addAssets(items);
        }));
    }

    void deleteItem(const std::string& identifier) {
        auto fetched = library->fetchAssetsWithLocalIdentifiers({identifier});
        // ASSERT leaves just this helper and not the test, so the test goes on after a missing
        // item, with the failure recorded.
        ASSERT_EQ(fetched.count(), 1u);
        auto item = fetched.objectAtIndex(0);
        EXPECT_TRUE(library->performChangesAndWait([&](photos::Changes& changes) { changes.deleteAssets({item}); }));
    }

    std::size_t libraryCount() { return library->fetchAssets().count(); }

    // The home screen at the root of the window's navigation, laid out.
    std::shared_ptr<ZOVHomeViewController> showHome() {
        // The window and navigation are kept in the fixture, so that the same waiting, key and
        // alert helpers work on the home screen as on a viewer.
        window = std::make_shared<ui::Window>();
        auto home = std::make_shared<ZOVHomeViewController>();
        navigation = ui::NavigationController::withRoot(home);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        window->layoutIfNeeded();
        return home;
    }

    // Pushes a viewer on the camera roll (or `collection`), starting at `identifier`.
    void openViewer(const std::string& identifier, std::shared_ptr<ZOVAssetCollection> collection = nullptr) {
        window = std::make_shared<ui::Window>();
        // A plain screen lies under the viewer, so the navigation has somewhere to go back to and
        // two controllers in its stack.
        auto root = std::make_shared<ui::ViewController>();
        navigation = ui::NavigationController::withRoot(root);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        viewer = std::make_shared<ZOVAssetPageViewController>();
        // Collection and starting item are set before the push, which is what brings the viewer on
        // screen.
        viewer->setAssetCollection(collection ? collection : ZOVAssetCollection::cameraRollCollection());
        // An empty identifier leaves the starting item null instead of looking one up.
        viewer->setStartingAsset(identifier.empty() ? nullptr : ZOVAsset::assetWithPersistentIdentifier(identifier));
        navigation->pushViewController(viewer, false);
        window->layoutIfNeeded();
        settleFor(0.1);
    }

    // Steps the fake clock in small steps, running what falls due and what other threads hand over.
    void settleFor(double seconds) {
        // Small steps let a block that falls due schedule another one, and have it run in a later
        // step of the same call. One large step would pass over that order. The layout comes last,
        // so the next step sees its result.
        for (double passed = 0; passed < seconds; passed += 0.02) {
            clock.advance(0.02);
            base::RunLoop::drain();
            if (window) window->layoutIfNeeded();
        }
        // Runs even when no time is asked for, so settleFor(0) still takes in what other threads
        // have handed over.
        base::RunLoop::drain();
    }

    // Waits (in real time, stepping the fake clock) for work of other threads to arrive.
    bool waitFor(const std::function<bool()>& condition, double realSeconds = 20) {
        // The limit is in real seconds, while each poll moves the fake clock by 0.02 s. A long
        // wait can thus pass much fake time and let timers fire. Slow work, such as a first
        // render, needs a higher limit rather than a longer settleFor.
        return base::RunLoop::runUntil(
            [&] {
                settleFor(0.02);
                return condition();
            },
            realSeconds);
    }

    // A horizontal swipe across the page: right to left shows the next item.
    void swipe(bool toNext = true) {
        // The drag runs between x = 45 and x = 330, so it covers 285 points at one height and
        // starts clear of the left edge.
        base::Point from{toNext ? 330.0 : 45.0, 400}, to{toNext ? 45.0 : 330.0, 400};
        window->drag(from, to, 10);
        // A second of fake time lets the page turn finish, so the next call acts on a page at
        // rest.
        settleFor(1.0);
    }

    // The roads by which the user turns to the next (or previous) page up to the turn's decision: its
    // arrow key and a drag across the page.
    struct TurnRoad {
        const char* name;
        std::function<void(bool toNext)> turn;
    };
    // Unlike swipe, the turns do not settle afterwards: a test can look at the page while the turn
    // is still going on, and has to wait for the new item itself. The blocks capture this fixture
    // and must not outlive it.
    std::vector<TurnRoad> keyAndDragRoads() {
        return {
            {"key",
             [this](bool toNext) {
                 ASSERT_TRUE(window->handleKey(toNext ? ui::KeyInput::RightArrow : ui::KeyInput::LeftArrow,
                                               ui::KeyModifier::None));
             }},
            {"drag",
             [this](bool toNext) {
                 window->drag({toNext ? 330.0 : 45.0, 400}, {toNext ? 45.0 : 330.0, 400}, 10);
             }},
        };
    }

    // Runs the viewer's key command of that title, as its key does; false when the viewer offers none.
    bool pressKeyCommand(const std::string& title) {
        for (const auto& command : viewer->keyCommands())
            if (command.discoverabilityTitle == title) {
                // The action is called directly, so this shows what the command does and not that
                // its key reaches it. For that, tests send the key through the window.
                command.action();
                settleFor(1.0);
                return true;
            }
        return false;
    }

    std::string currentIdentifier() {
        // Gives an empty string both for no current item and for an item without an identifier, so
        // it can be polled at any moment while pages change.
        auto asset = viewer->assetForCurrentItem();
        return asset ? asset->persistentIdentifier().value_or("") : std::string();
    }

    // Picks the action with that title from the alert the viewer (or what it presents) shows.
    bool chooseAlertAction(const std::string& title) {
        // Starts at what the navigation presents, and the loop goes on to the topmost screen,
        // because an alert may be shown over a sheet or the editor.
        std::shared_ptr<ui::ViewController> presented = navigation->presentedViewController();
        while (presented && presented->presentedViewController()) presented = presented->presentedViewController();
        auto alert = std::dynamic_pointer_cast<ui::AlertController>(presented);
        if (!alert) return false;
        for (const auto& action : alert->actions())
            if (action->title() == title) {
                // Performs the action without a touch, so it works even where the button is not
                // drawn or is covered. The settling afterwards lets the alert close.
                alert->performAction(action);
                settleFor(0.5);
                return true;
            }
        return false;
    }

    std::vector<std::string> alertTitles() {
        std::vector<std::string> titles;
        // The same walk to the topmost screen as in chooseAlertAction. The list is empty when that
        // screen is no alert, so tests wait for an alert by waiting for titles.
        std::shared_ptr<ui::ViewController> presented = navigation->presentedViewController();
        while (presented && presented->presentedViewController()) presented = presented->presentedViewController();
        if (auto alert = std::dynamic_pointer_cast<ui::AlertController>(presented))
            for (const auto& action : alert->actions()) titles.push_back(action->title());
        return titles;
    }

    // The order of these members matters: the home is made first and destroyed last, then the
    // clock, so the library, window and viewer have both for as long as they live.
    testsupport::ScopedHome home;
    base::ScopedFakeClock clock;
    std::shared_ptr<photos::PhotoLibrary> library;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<ZOVAssetPageViewController> viewer;
    std::shared_ptr<FakeEditor> editor;
    std::weak_ptr<FakeVideoPage> lastVideoPage;
    // One counter numbers the files of every kind, so no two items of a test share a path in the
    // home.
    int counter = 0;
};

}  // namespace viewertest
