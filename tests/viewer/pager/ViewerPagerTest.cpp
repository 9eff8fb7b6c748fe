// The viewer driven headless: swiping through a photo, a video, a Live Photo, a GIF and another photo;
// zooming by double tap and pinch; library changes while viewing; the toolbar's actions with what the
// library holds afterwards; the editor hand-off and the save-back.
#include "ViewerFixture.h"
#include "support/HeldDecodes.h"
#include "support/QueueControl.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "editor/ui/ZOVEditMasterViewController.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/base/UserDefaults.h"
#include "platform/gl/RenderWork.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/RawFilter.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/ui/ActivityViewController.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/ProgressHUD.h"
#include "support/HeldLibraryChanges.h"
#include "support/OtherWriters.h"
#include "viewer/core/ViewerGeometry.h"
#include "viewer/ui/ZOVMetadataBarViewController.h"
#include "viewer/ui/ZOVMetadataNavigationBarViewController.h"
#include "viewer/ui/ZOVUnsupportedPageViewController.h"

namespace viewertest {
namespace {

// The colour in the middle of the picture behind the pages (black while there is none).
QColor backgroundColour(const ZOVAssetPageViewController& viewer) {
    const ui::Image image = viewer.backgroundImageView1()->image();
    if (image.isNull()) return QColor(0, 0, 0);
    const QImage pixels = image.qimage();
    return pixels.pixelColor(pixels.width() / 2, pixels.height() / 2);
}
bool redBehind(const ZOVAssetPageViewController& viewer) {
    const QColor c = backgroundColour(viewer);
    return c.red() > c.green() + 20 && c.red() > c.blue() + 20;
}
bool greenBehind(const ZOVAssetPageViewController& viewer) {
    const QColor c = backgroundColour(viewer);
    return c.green() > c.red() + 20 && c.green() > c.blue() + 20;
}
bool blueBehind(const ZOVAssetPageViewController& viewer) {
    const QColor c = backgroundColour(viewer);
    return c.blue() > c.red() + 20 && c.blue() > c.green() + 20;
}

bool hasKeyCommand(const ZOVAssetPageViewController& viewer, const std::string& title) {
    for (const auto& command : viewer.keyCommands())
        if (command.discoverabilityTitle == title) return true;
    return false;
}

TEST_F(ViewerTest, SwipesThroughAPhotoAVideoALivePhotoAGifAndAPhoto) {
    std::string first = addPhoto(QColor(220, 30, 30), 1000);
    std::string video = addVideo(2000);
    std::string live = addLivePhoto(3000);
    std::string gif = addGif(4000);
    std::string last = addPhoto(QColor(30, 30, 220), 5000);
    openViewer(first);

    auto photo = viewer->currentPhotoPage();
    ASSERT_TRUE(photo);
    EXPECT_EQ(currentIdentifier(), first);
    EXPECT_FALSE(viewer->viewControllerBeforeViewController(*viewer, viewer->currentPage()));
    ASSERT_TRUE(waitFor([&] { return photo->loadedScreenResolutionImage(); }));
    EXPECT_EQ(photo->image().qimage().pixelColor(10, 10).red(), 220);
    EXPECT_EQ(viewer->metadataNavigationBarViewController()->asset()->persistentIdentifier(), first);
    EXPECT_TRUE(waitFor([&] { return !viewer->backgroundImageView1()->image().isNull(); }));

    // The video page asks the viewer for its still and its player item.
    swipe();
    EXPECT_EQ(currentIdentifier(), video);
    auto videoPage = std::dynamic_pointer_cast<FakeVideoPage>(viewer->currentPage());
    ASSERT_TRUE(videoPage);
    auto source = videoPage->source.lock();
    ASSERT_TRUE(source);
    std::atomic<bool> stillCame{false};
    EXPECT_NE(source->requestAspectRatioThumbnailForVideoViewController(
                  *videoPage, [&](const ui::Image& still) { stillCame = !still.isNull(); }),
              0);
    EXPECT_TRUE(waitFor([&] { return stillCame.load(); }));
    std::atomic<int> delivered{0};
    std::atomic<bool> looping{true};
    std::int32_t request = source->requestPlayerItemForVideoViewController(
        *videoPage,
        [&](std::shared_ptr<media::PlayerItem> item, bool isLooping) {
            if (item) ++delivered;
            looping = isLooping;
        },
        nullptr);
    EXPECT_NE(request, 0);
    ASSERT_TRUE(waitFor([&] { return delivered == 1; }));
    EXPECT_FALSE(looping);
    source->videoViewControllerCancelRequest(*videoPage, 0);  // accepted
    // The swipe's cross-fade is over: one background shown, the other empty and transparent.
    EXPECT_FALSE(viewer->isTransitionTimerRunning());
    EXPECT_DOUBLE_EQ(viewer->backgroundImageView2()->alpha(), 0);
    EXPECT_TRUE(viewer->backgroundImageView2()->image().isNull());

    // The Live Photo replaces the thumbnail and zooms as a Live Photo; its badge shows.
    swipe();
    EXPECT_EQ(currentIdentifier(), live);
    auto livePage = viewer->currentPhotoPage();
    ASSERT_TRUE(livePage);
    ASSERT_TRUE(waitFor([&] { return livePage->loadedHighResolutionImage(); }));
    auto scroll = livePage->imageScrollView();
    ASSERT_TRUE(scroll->livePhotoView());
    EXPECT_EQ(scroll->viewForZoomingInScrollView(), scroll->livePhotoView());
    EXPECT_FALSE(scroll->livePhotoView()->pairedVideoPath().empty());  // plays when pressed
    EXPECT_TRUE(waitFor([&] { return !livePage->livePhotoContainerView()->isHidden(); }));
    if (auto folder = testsupport::snapshotDir(); !folder.empty()) {
        std::filesystem::create_directories(folder / "viewer");
        EXPECT_TRUE(window->render().writePNG((folder / "viewer" / "live-photo-page.png").string()));
    }

    // The GIF plays in place of its thumbnail and counts as fully loaded.
    swipe();
    EXPECT_EQ(currentIdentifier(), gif);
    auto gifPage = viewer->currentPhotoPage();
    ASSERT_TRUE(gifPage);
    ASSERT_TRUE(waitFor([&] { return gifPage->loadedHighResolutionImage(); }));
    ASSERT_TRUE(gifPage->imageScrollView()->animatedImage());
    EXPECT_EQ(gifPage->imageScrollView()->animatedImage()->frames.size(), 3u);

    swipe();
    EXPECT_EQ(currentIdentifier(), last);
    auto lastPage = viewer->currentPhotoPage();
    ASSERT_TRUE(waitFor([&] { return lastPage->loadedScreenResolutionImage(); }));
    EXPECT_EQ(lastPage->image().qimage().pixelColor(10, 10).blue(), 220);
    EXPECT_FALSE(viewer->viewControllerAfterViewController(*viewer, viewer->currentPage()));

    // And back again.
    swipe(false);
    EXPECT_EQ(currentIdentifier(), gif);
}

// A photo whose name says another kind than its bytes are is labelled as the kind it is stored as, on the
// page's badge and in the info bar: an AVIF named .jpg reads "AVIF", a PNG named .jpg "PNG", and a JPEG
// named .png "JPG" in the bar and no badge (JPEG is not badged).
TEST_F(ViewerTest, APhotoIsLabelledAsTheKindItIsStoredAsWhateverItsName) {
    struct Case {
        std::string name;
        const char* format;  // the bytes written, "AVIF" by our AVIF writer
        std::string badge, bar;
    };
    std::vector<Case> cases = {{"Dunes.jpg", "PNG", "PNG", "PNG"}, {"Harbour.png", "JPEG", "", "JPG"}};
    const std::uint8_t red[3] = {200, 30, 40};
    if (testsupport::writers::writeAvif(file("probe.avif").string(), 16, 16, red) &&
        imageio::ImageSource::createWithURL(file("probe.avif").string()))
        cases.push_back({"Kelp.jpg", "AVIF", "AVIF", "AVIF"});
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto path = file(test.name).string();
        if (std::string(test.format) == "AVIF") {
            ASSERT_TRUE(testsupport::writers::writeAvif(path, 32, 32, red));
        } else {
            QImage image(32, 32, QImage::Format_RGB32);
            image.fill(QColor(200, 30, 40));
            ASSERT_TRUE(image.save(QString::fromStdString(path), test.format));
        }
        const std::string item = create([&](photos::Changes& changes) {
            auto& request = changes.creationRequestForAsset();
            request.addResourceWithFileURL(photos::ResourceType::Photo, path);
            return request.placeholderForCreatedAsset().localIdentifier;
        });
        openViewer(item);
        auto page = viewer->currentPhotoPage();
        ASSERT_TRUE(page);
        ASSERT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); }));
        EXPECT_TRUE(waitFor([&] { return page->extensionLabel()->text() == test.badge; }))
            << "the badge reads \"" << page->extensionLabel()->text() << "\"";
        auto bar = std::make_shared<ZOVMetadataBarViewController>();
        bar->loadViewIfNeeded();
        bar->setAsset(ZOVAsset::assetWithPersistentIdentifier(item));
        EXPECT_TRUE(waitFor([&] { return bar->fileFormatLabel()->text() == test.bar; }))
            << "the info bar reads \"" << bar->fileFormatLabel()->text() << "\"";
        navigation->popViewController(false);
        settleFor(0.5);
    }
}

TEST_F(ViewerTest, TheMetadataBarShowsAVideosDurationAndTheFileTypeWhole) {
    std::string video = addVideo(1000);
    auto bar = std::make_shared<ZOVMetadataBarViewController>();
    bar->loadViewIfNeeded();
    bar->view()->setFrame({0, 0, 390, 44});
    bar->setBarHeight(44);  // the largest text the bar takes
    bar->setAsset(ZOVAsset::assetWithPersistentIdentifier(video));
    ASSERT_TRUE(waitFor([&] { return bar->bracketingLabel()->text().find(':') != std::string::npos; }));
    settleFor(0.5);
    EXPECT_EQ(bar->fileFormatLabel()->text(), "MP4");
    for (const auto& label : {bar->bracketingLabel(), bar->fileFormatLabel()}) {
        SCOPED_TRACE(label->text());
        EXPECT_GE(label->frame().size.width, label->sizeThatFits({0, 0}).width);
        EXPECT_LE(label->frame().maxX(), 390);
    }
    EXPECT_LE(bar->fileFormatLabel()->frame().maxX(), bar->mainInfoLabel()->frame().minX());
    EXPECT_LE(bar->mainInfoLabel()->frame().maxX(), bar->bracketingLabel()->frame().minX());
}

// The bar names the item it is given at once: on a busy machine its file's headers are read seconds
// later, behind the pictures being decoded, and until then nothing of the item before stays on it.
TEST_F(ViewerTest, TheMetadataBarNamesANewItemAtOnceAndItsShootingDataWhenRead) {
    const std::string photo = addPhoto(QColor(200, 30, 40), 1000);
    const std::string video = addVideo(2000);
    auto bar = std::make_shared<ZOVMetadataBarViewController>();
    bar->loadViewIfNeeded();
    bar->view()->setFrame({0, 0, 390, 24});
    struct Step {
        const std::string& item;
        const char* format;
        bool video;
    };
    for (const Step& step : {Step{video, "MP4", true}, Step{photo, "PNG", false}, Step{video, "MP4", true}}) {
        SCOPED_TRACE(step.format);
        bar->setAsset(ZOVAsset::assetWithPersistentIdentifier(step.item));
        // Before anything the headers' reading sends back can arrive.
        EXPECT_EQ(bar->fileFormatLabel()->text(), step.format);
        EXPECT_EQ(bar->mainInfoLabel()->text(), "");
        if (step.video) {
            EXPECT_NE(bar->bracketingLabel()->text().find(':'), std::string::npos)
                << bar->bracketingLabel()->text();
            EXPECT_EQ(bar->bracketingLabel()->alpha(), 1);
        } else {
            EXPECT_EQ(bar->bracketingLabel()->text(), "HDR");
            EXPECT_LT(bar->bracketingLabel()->alpha(), 1);  // faint at once, never lit on the way
        }
        EXPECT_TRUE(waitFor([&] { return !bar->mainInfoLabel()->text().empty(); }));
        EXPECT_EQ(bar->fileFormatLabel()->text(), step.format);
    }
}

TEST_F(ViewerTest, ArrowKeysPageAndTheTitleNamesTheItemShown) {
    std::string first = addPhoto(QColor(220, 30, 30), 1000);
    std::string second = addPhoto(QColor(30, 220, 30), 2000);
    openViewer(first);
    auto press = [&](const std::string& title) { return pressKeyCommand(title); };
    auto titled = [&] { return viewer->metadataNavigationBarViewController()->asset()->persistentIdentifier(); };
    EXPECT_EQ(titled(), first);
    EXPECT_TRUE(waitFor([&] { return redBehind(*viewer); }));
    ASSERT_TRUE(press("Next Item"));
    EXPECT_EQ(currentIdentifier(), second);
    EXPECT_EQ(titled(), second);
    EXPECT_FALSE(hasKeyCommand(*viewer, "Next Item"));  // the commands follow the page too
    // The picture behind the pages follows the page.
    EXPECT_TRUE(waitFor([&] { return greenBehind(*viewer); })) << backgroundColour(*viewer).name().toStdString();
    ASSERT_TRUE(press("Previous Item"));
    EXPECT_EQ(currentIdentifier(), first);
    EXPECT_EQ(titled(), first);
    EXPECT_TRUE(waitFor([&] { return redBehind(*viewer); })) << backgroundColour(*viewer).name().toStdString();

    // Escape leaves the viewer for the screen it was opened from.
    EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
    settleFor(1.0);
    EXPECT_EQ(navigation->topViewController(), navigation->viewControllers().front());
}

// However the user turns the page (an arrow key, a drag, the wheel), it turns to the page the pager holds
// ready beside the one shown (its picture already in hand), not to a page made anew, and the prepared
// thumbnails follow the turn: the item that comes within reach of the page turned to is prepared, the one
// that leaves it is dropped. The pages turned from are videos' (the wheel zooms a photo shown).
TEST_F(ViewerTest, EveryTurnTakesThePageHeldReadyAndMovesThePreparedThumbnails) {
    std::vector<std::string> items;
    for (int i = 0; i < 13; ++i)
        items.push_back(i < 3 ? addVideo(1000.0 * (i + 1))
                              : addPhoto(QColor(15 * i, 120, 200 - 10 * i), 1000.0 * (i + 1)));
    openViewer(items.front(), makeAlbum(items));
    const auto prepared = [&](const std::string& item) {
        auto asset = ZOVAsset::assetWithPersistentIdentifier(item);
        return asset && !viewer->imageManager()
                             .imageForAsset(*asset, viewer->cachedImageSize(), photos::ImageContentMode::AspectFit)
                             .isNull();
    };
    // Ten items either side of the page shown are prepared.
    ASSERT_TRUE(waitFor([&] { return prepared(items[10]); }));
    EXPECT_FALSE(prepared(items[11]));
    const base::Point middle{195, 400};
    struct Road {
        const char* name;
        std::function<void(bool toNext)> turn;
    };
    const Road roads[] = {
        {"arrow key",
         [&](bool toNext) {
             ASSERT_TRUE(window->handleKey(toNext ? ui::KeyInput::RightArrow : ui::KeyInput::LeftArrow,
                                           ui::KeyModifier::None));
         }},
        {"drag", [&](bool toNext) { window->drag({toNext ? 330.0 : 45.0, 400}, {toNext ? 45.0 : 330.0, 400}, 10); }},
        {"wheel", [&](bool toNext) { window->wheel(middle, toNext ? -1 : 1, false); }},
    };
    struct Turn {
        bool toNext;
        int arrivesAt;
        int comesIn, leaves;  // -1: none
    };
    const Turn turns[] = {
        {true, 1, 11, -1},
        {true, 2, 12, -1},
        {false, 1, -1, 12},
        {false, 0, -1, 11},
    };
    for (const Road& road : roads) {
        for (const Turn& turn : turns) {
            SCOPED_TRACE(std::string(road.name) + " to " + std::to_string(turn.arrivesAt));
            const auto side = turn.toNext ? ui::PageViewControllerNavigationDirection::Forward
                                          : ui::PageViewControllerNavigationDirection::Reverse;
            const std::shared_ptr<ui::ViewController> ready = viewer->pageBeside(side);
            ASSERT_TRUE(ready);
            road.turn(turn.toNext);
            ASSERT_TRUE(waitFor([&] { return currentIdentifier() == items[std::size_t(turn.arrivesAt)]; }));
            EXPECT_EQ(viewer->viewControllers().front().get(), ready.get()) << "a page was made anew";
            if (turn.comesIn >= 0) {
                EXPECT_TRUE(waitFor([&] { return prepared(items[std::size_t(turn.comesIn)]); })) << "not prepared";
            }
            if (turn.leaves >= 0) {
                EXPECT_TRUE(waitFor([&] { return !prepared(items[std::size_t(turn.leaves)]); })) << "not dropped";
            }
            // The turn has ended (the swipe's timer stopped) before the next one starts.
            ASSERT_TRUE(waitFor([&] { return !viewer->isTransitionTimerRunning(); }));
        }
    }
}

// A photo turned to by its key, a drag or the wheel, its screen-size picture held (seconds for a large
// photo on a busy machine): the window shows the thumbnail prepared of it in the photo's place, not the
// picture behind the pages with nothing over it until the screen-size one comes. The wheel turns a page
// that cannot zoom (the video's); from a photo it zooms.
TEST_F(ViewerTest, APageTurnedToShowsItsPreparedThumbnailWhileItsScreenPictureIsHeld) {
    struct Road {
        const char* name;
        bool turnsFromAPhoto;
        std::function<void()> turnToNext;
    };
    const base::Point middle{195, 400};
    const Road roads[] = {
        {"key", true,
         [&] { ASSERT_TRUE(window->handleKey(ui::KeyInput::RightArrow, ui::KeyModifier::None)); }},
        {"drag", true, [&] { window->drag({330, 400}, {45, 400}, 10); }},
        {"wheel", false, [&] { window->wheel(middle, -1, false); }},
    };
    double date = 1000;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const QColor colours[] = {QColor(230, 40, 40), QColor(40, 210, 60)};
        const std::string video = addVideo(date += 1000);
        std::vector<std::string> items{video};
        for (const QColor& colour : colours) items.push_back(addPhoto(colour, date += 1000, 640, 480));
        openViewer(video, makeAlbum(items));
        const auto prepared = [&](const std::string& item) {
            auto asset = ZOVAsset::assetWithPersistentIdentifier(item);
            return asset && !viewer->imageManager()
                                 .imageForAsset(*asset, viewer->cachedImageSize(), photos::ImageContentMode::AspectFit)
                                 .isNull();
        };
        ASSERT_TRUE(waitFor([&] { return prepared(items[1]) && prepared(items[2]); }));
        testsupport::HeldQueue screenPictures(ZOVPhotoViewController::requestQueue());
        const int turns = road.turnsFromAPhoto ? 2 : 1;
        for (int turn = 1; turn <= turns; ++turn) {
            SCOPED_TRACE(turn);
            road.turnToNext();
            ASSERT_TRUE(waitFor([&] { return currentIdentifier() == items[std::size_t(turn)]; }));
            settleFor(0.5);  // scrolled in
            auto page = viewer->currentPhotoPage();
            ASSERT_TRUE(page);
            ASSERT_FALSE(page->loadedScreenResolutionImage()) << "the screen-size picture was not held";
            const QImage shown = window->render().qimage();
            const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
            const QColor& want = colours[turn - 1];
            EXPECT_NEAR(centre.red(), want.red(), 8) << "the backdrop alone";
            EXPECT_NEAR(centre.green(), want.green(), 8) << "the backdrop alone";
            EXPECT_NEAR(centre.blue(), want.blue(), 8) << "the backdrop alone";
        }
        screenPictures.release();
        EXPECT_TRUE(waitFor([&] { return viewer->currentPhotoPage()->loadedScreenResolutionImage(); }));
        viewer.reset();
        window.reset();
        navigation.reset();
        settleFor(0.2);
    }
}

// The picture behind a RAW's page comes of a develop of its own (seconds for a large RAW, on the render
// work the exit waits for): the exit's stop ends it as it ends the page's, instead of the exit waiting
// for it, and the page's load ends as cancelled, not failed. Nothing stopped is kept: a page made once
// the stop is lifted gets its pictures.
TEST_F(ViewerTest, TheExitStopsTheDevelopsOfARawPageAndNoneEndsAsAFailure) {
    const std::string rawItem = addRaw(QColor(71, 163, 97), 1000);
    // Other RAWs' develops take the place of the one its import made.
    for (int i = 0; i < 4; ++i) addRaw(QColor(20 + 40 * i, 60, 90), 2000.0 + i);
    {
        struct ExitStop {
            ExitStop() { imageio::RawFilter::stopDevelops(true); }
            ~ExitStop() { imageio::RawFilter::stopDevelops(false); }
        } stop;
        // The page's load waits behind this until its start has been seen.
        testsupport::HeldQueue screenPictures(ZOVPhotoViewController::requestQueue());
        openViewer(rawItem);
        const auto page = viewer->currentPhotoPage();
        ASSERT_TRUE(page);
        ASSERT_TRUE(waitFor([&] { return page->isLoading(); }));
        screenPictures.release();
        ASSERT_TRUE(gl::finishRenderWork(testsupport::kWaitSeconds));
        settleFor(0.1);
        EXPECT_TRUE(viewer->currentPhotoPage()->backgroundImage().isNull())
            << "the develop went on past the exit's stop";
        ASSERT_TRUE(waitFor([&] { return !page->isLoading(); }));
        EXPECT_FALSE(page->loadFailed()) << "a stopped develop was reported as a failure";
        EXPECT_FALSE(page->loadedScreenResolutionImage());
        ASSERT_TRUE(waitFor([] { return base::Queue::globalWorkIdle(); }));
    }
    viewer->reloadCurrentPage();
    EXPECT_TRUE(waitFor([&] { return !viewer->currentPhotoPage()->backgroundImage().isNull(); }))
        << "the stopped picture was kept";
    EXPECT_TRUE(waitFor([&] { return viewer->currentPhotoPage()->loadedScreenResolutionImage(); }));
}

// However the user turns the page, the title and the info bar name the item the new page shows as the
// turn is decided, before the page has scrolled in, and go back with it: while the pictures are still
// loading (a RAW's take tens of seconds, and a page without its picture does not zoom, so that the
// wheel turns it).
TEST_F(ViewerTest, EveryRoadToAnotherPageRenamesTheTitleAndTheInfoBar) {
    std::string first = addPhoto(QColor(220, 30, 30), 1000);
    std::string second = addVideo(2000);
    testsupport::HeldDecodes decodes;
    const base::Point middle{195, 400};
    struct Road {
        const char* name;
        std::function<void(bool toNext)> turn;
    };
    const std::vector<Road> roads = {
        {"wheel", [&](bool toNext) { window->wheel(middle, toNext ? -1 : 1, false); }},
        {"arrow key",
         [&](bool toNext) {
             window->handleKey(toNext ? ui::KeyInput::RightArrow : ui::KeyInput::LeftArrow,
                               ui::KeyModifier::None);
         }},
        {"drag",
         [&](bool toNext) {
             window->drag({toNext ? 330.0 : 45.0, 400}, {toNext ? 45.0 : 330.0, 400}, 10);
         }},
    };
    const auto named = [&](const std::shared_ptr<ZOVAsset>& asset) {
        return asset ? asset->persistentIdentifier().value_or("") : std::string();
    };
    openViewer(first);
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        for (const bool toNext : {true, false}) {
            const std::string wanted = toNext ? second : first;
            const std::string from = currentIdentifier();
            road.turn(toNext);
            // As the turn is decided: its first frame, before the page has scrolled in.
            settleFor(1.0 / 60);
            ASSERT_EQ(currentIdentifier(), from);
            EXPECT_EQ(named(viewer->metadataNavigationBarViewController()->asset()), wanted) << "the title";
            EXPECT_EQ(named(viewer->metadataBarViewController()->asset()), wanted) << "the info bar";
            ASSERT_TRUE(waitFor([&] { return currentIdentifier() == wanted; }));
            settleFor(0.5);
            EXPECT_EQ(named(viewer->metadataNavigationBarViewController()->asset()), wanted) << "the title";
            EXPECT_EQ(named(viewer->metadataBarViewController()->asset()), wanted) << "the info bar";
            EXPECT_EQ(viewer->metadataBarViewController()->fileFormatLabel()->text(), toNext ? "MP4" : "PNG");
        }
    }
}

// Whether a "Loading..." HUD is drawn anywhere inside the window (a page's HUD beside the screen is not).
bool loadingHUDOnScreen(ui::Window& window) {
    const std::function<bool(const std::shared_ptr<ui::View>&)> shows =
        [&](const std::shared_ptr<ui::View>& view) {
            if (view->isHidden() || view->alpha() <= 0) return false;
            if (std::dynamic_pointer_cast<ui::ProgressHUD>(view) &&
                view->convertRectToView(view->bounds(), nullptr).intersects(window.bounds()))
                return true;
            for (const auto& subview : view->subviews())
                if (shows(subview)) return true;
            return false;
        };
    return shows(window.shared_from_this());
}

// A RAW beside the photo shown, its decodes held (a large one's develop takes seconds): a turn onto it
// by a key or a drag (the wheel zooms a page that shows its picture) names it in the title and the info bar
// as the turn is decided, before its page has scrolled in, and back again; its page's "Loading..." is never
// drawn over the photo's page.
TEST_F(ViewerTest, ATurnOntoARawStillLoadingNamesItAsTheTurnIsDecidedWithNoLoadingOverThePhoto) {
    const std::string photo = addPhoto(QColor(220, 30, 30), 1000);
    const std::string rawItem = addRaw(QColor(150, 130, 110), 2000);
    const auto named = [&](const std::shared_ptr<ZOVAsset>& asset) {
        return asset ? asset->persistentIdentifier().value_or("") : std::string();
    };
    const std::vector<TurnRoad> roads = keyAndDragRoads();
    struct Turn {
        bool toNext;
        const std::string& to;
        const char* format;
    };
    for (const TurnRoad& road : roads) {
        openViewer(photo);
        auto photoPage = viewer->currentPhotoPage();
        ASSERT_TRUE(photoPage);
        ASSERT_TRUE(waitFor([&] { return photoPage->loadedScreenResolutionImage(); }));
        testsupport::HeldDecodes decodes;
        auto bar = viewer->metadataBarViewController();
        ASSERT_TRUE(viewer->isMetadataBarVisible());
        for (const Turn& turn : {Turn{true, rawItem, "DNG"}, Turn{false, photo, "PNG"}}) {
            SCOPED_TRACE(std::string(road.name) + " to " + turn.format);
            // Longer than the loading word waits, with the RAW's page beside the photo's or on screen.
            settleFor(1.5);
            if (turn.to == rawItem) {
                EXPECT_FALSE(loadingHUDOnScreen(*window)) << "over the photo's page";
            }
            const std::string from = currentIdentifier();
            road.turn(turn.toNext);
            settleFor(1.0 / 60);  // the turn's first frame
            ASSERT_EQ(currentIdentifier(), from) << "the page had scrolled in by the turn's first frame";
            EXPECT_EQ(named(viewer->metadataNavigationBarViewController()->asset()), turn.to) << "the title";
            EXPECT_EQ(named(bar->asset()), turn.to) << "the info bar";
            EXPECT_EQ(bar->fileFormatLabel()->text(), turn.format);
            ASSERT_TRUE(waitFor([&] { return currentIdentifier() == turn.to; }));
            EXPECT_EQ(named(viewer->metadataNavigationBarViewController()->asset()), turn.to);
        }
        EXPECT_EQ(decodes.onMain(), 0);
        viewer.reset();
        window.reset();
        navigation.reset();
        settleFor(0.2);
    }
}

// A RAW's screen-size picture is a whole develop (seconds for a large one): until it comes, its page shows
// a thumbnail-sized picture of its own, though the library had none prepared when the page was made.
TEST_F(ViewerTest, ARawPageShowsAThumbnailSizedPictureWhileItsScreenSizeOneIsStillToCome) {
    const std::string rawItem = addRaw(QColor(150, 130, 110), 2000);
    std::mutex mutex;
    std::condition_variable changed;
    bool letGo = false;
    // The pages' requests wait behind this: the screen-size picture is still to come.
    ZOVPhotoViewController::requestQueue().async([&] {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::duration<double>(testsupport::kWaitSeconds),
                         [&] { return letGo; });
    });
    const auto release = [&] {
        std::lock_guard lock(mutex);
        letGo = true;
        changed.notify_all();
    };
    std::shared_ptr<ZOVPhotoViewController> page;
    {
        testsupport::HeldDecodes decodes;  // nothing prepared by the library when the page is made
        openViewer(rawItem);
        page = viewer->currentPhotoPage();
        if (!page) release();
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->image().isNull());
        EXPECT_EQ(decodes.onMain(), 0);
    }
    EXPECT_TRUE(waitFor([&] { return !page->image().isNull(); })) << "no picture while the develop runs";
    EXPECT_FALSE(page->loadedScreenResolutionImage());
    release();
    EXPECT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); }));
}

// A photo opened with no picture of it in hand (just taken, or opened before its thumbnail was
// prepared): its window shows the photo, as it is shown upright, while its screen-size picture is still
// to come, not the blurred backdrop alone; then the screen-size picture. Stored upright and stored on its
// side with an orientation tag: the picture standing in is turned as the stored photo is.
TEST_F(ViewerTest, APhotoWithNothingInHandShowsItsThumbnailUprightUntilItsScreenPictureComes) {
    const QColor top(220, 40, 40), bottom(40, 60, 220);
    struct Case {
        const char* name;
        int orientation;  // the file's tag; 6: the stored pixels are the photo turned a quarter left
    };
    const Case cases[] = {{"upright", 1}, {"on its side with a tag", 6}};
    double date = 1000;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Shown 1200 x 1600, its upper half red and its lower half blue.
        const bool turned = test.orientation == 6;
        const int width = turned ? 1600 : 1200, height = turned ? 1200 : 1600;
        imageio::Bitmap bitmap(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool upper = turned ? x < width / 2 : y < height / 2;
                const QColor& colour = upper ? top : bottom;
                std::uint8_t* p = bitmap.pixel(x, y);
                p[0] = std::uint8_t(colour.red()), p[1] = std::uint8_t(colour.green());
                p[2] = std::uint8_t(colour.blue()), p[3] = 255;
            }
        const auto path = file("tagged-" + std::to_string(test.orientation) + ".jpg");
        auto destination = imageio::ImageDestination::createWithURL(path.string(), imageio::types::JPEG);
        ASSERT_TRUE(destination);
        destination->addImage(bitmap, base::Value::dictionary({{imageio::keys::Orientation, test.orientation}}));
        ASSERT_TRUE(destination->finalize());
        const std::string item = create([&](photos::Changes& changes) {
            auto& request = changes.creationRequestForAssetFromImageAtFileURL(path.string());
            request.setCreationDate(base::Date{date += 1000});
            return request.placeholderForCreatedAsset().localIdentifier;
        });

        // The colours drawn in the middle of each half: the photo fitted in the window, centred.
        const auto halves = [&] {
            const QImage shown = window->render().qimage();
            const double scale = std::min(shown.width() / 1200.0, shown.height() / 1600.0);
            const int x = shown.width() / 2, quarter = int(1600 * scale / 4);
            return std::pair{shown.pixelColor(x, shown.height() / 2 - quarter),
                             shown.pixelColor(x, shown.height() / 2 + quarter)};
        };
        const auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) <= 10 && std::abs(a.green() - b.green()) <= 10 &&
                   std::abs(a.blue() - b.blue()) <= 10;
        };
        const auto photoShows = [&] {
            const auto [upper, lower] = halves();
            return near(upper, top) && near(lower, bottom);
        };
        const auto drawn = [&] {
            const auto [upper, lower] = halves();
            return upper.name().toStdString() + " over " + lower.name().toStdString();
        };

        testsupport::HeldQueue screenPictures(ZOVPhotoViewController::requestQueue());
        std::shared_ptr<ZOVPhotoViewController> page;
        {
            testsupport::HeldDecodes decodes;  // nothing is prepared before the page is made
            openViewer(item);
            page = viewer->currentPhotoPage();
            ASSERT_TRUE(page);
            ASSERT_TRUE(page->image().isNull()) << "a picture was in hand";
        }
        EXPECT_TRUE(waitFor([&] { return !page->image().isNull() && photoShows(); }))
            << "the backdrop alone: " << drawn();
        EXPECT_FALSE(page->loadedScreenResolutionImage()) << "the screen-size picture was not held";

        screenPictures.release();
        ASSERT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); }));
        const QImage& sharp = page->image().qimage();
        EXPECT_GT(std::max(sharp.width(), sharp.height()), 640) << "still the thumbnail";
        EXPECT_GT(sharp.height(), sharp.width());
        EXPECT_TRUE(waitFor(photoShows)) << drawn();
        viewer.reset();
        window.reset();
        navigation.reset();
        settleFor(0.2);
    }
}

// A RAW beside a photo, turned onto by a key or a drag, then left for the photo and turned onto again:
// its first picture, its screen picture, the thumbnails the viewer prepares around it and the picture
// behind its page come of one develop at each size it is read at, the first time and the next, not one
// each (each a develop of seconds of a large RAW: on a busy machine the page stayed empty meanwhile, and
// showed "Loading..." again when turned back onto).
TEST_F(ViewerTest, ARawTurnedOntoAndBackOntoIsDevelopedOnceForAllItsPictures) {
    const std::vector<TurnRoad> roads = keyAndDragRoads();
    double date = 1000;
    int road = 0;
    for (const TurnRoad& turn : roads) {
        SCOPED_TRACE(turn.name);
        // A RAW of its own colour: no develop kept of another test's RAW answers for it. Its import's
        // develop (the proof that it decodes) counts.
        const imageio::RawFilter::Develops before = imageio::RawFilter::demosaics();
        const std::string photo = addPhoto(QColor(220, 30, 30), date += 1000);
        const std::string rawItem = addRaw(QColor(61 + road++, 143, 217), date += 1000);
        // Of these two alone: the thumbnails the viewer prepares around them read no other RAW, which
        // would push this one's develops out of those kept.
        openViewer(photo, makeAlbum({photo, rawItem}));
        ASSERT_TRUE(viewer->currentPhotoPage());
        ASSERT_TRUE(waitFor([&] { return viewer->currentPhotoPage()->loadedScreenResolutionImage(); }));
        for (int visit = 0; visit < 2; ++visit) {
            SCOPED_TRACE(visit);
            turn.turn(true);
            ASSERT_TRUE(waitFor([&] { return currentIdentifier() == rawItem; }));
            auto page = viewer->currentPhotoPage();
            ASSERT_TRUE(page);
            EXPECT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); }));
            const auto prepared = [&] {
                return viewer->imageManager().imageForAsset(*viewer->assetForCurrentItem(), viewer->cachedImageSize(),
                                                            photos::ImageContentMode::AspectFit);
            };
            EXPECT_TRUE(waitFor([&] { return !page->backgroundImage().isNull() && !prepared().isNull(); }));
            turn.turn(false);
            ASSERT_TRUE(waitFor([&] { return currentIdentifier() == photo; }));
        }
        const imageio::RawFilter::Develops after = imageio::RawFilter::demosaics();
        // A small RAW: its screen picture and its thumbnails are full-size develops, the one behind the
        // page a half-size one.
        EXPECT_EQ(after.fullSize - before.fullSize, 1);
        EXPECT_LE(after.halfSize - before.halfSize, 1);
        viewer.reset();
        window.reset();
        navigation.reset();
        // The next road's reads alone: none of this viewer's still under way.
        EXPECT_TRUE(gl::finishRenderWork(testsupport::kWaitSeconds));
        EXPECT_TRUE(waitFor([] { return base::Queue::globalWorkIdle(); }));
    }
}

// A JPEG beside a RAW whose develops are held (seconds each on a busy machine), a thumbnail of the RAW
// made elsewhere (the grid's) before the viewer opens or while it shows the photo: turned onto by a key
// or a drag, the RAW's page shows that picture of its own at once, not the backdrop and "Loading..."
// until a develop comes (the page made beside the photo for a drag had only its own develop to wait for).
TEST_F(ViewerTest, ARawTurnedOntoShowsAThumbnailInHandWhileItsDevelopsAreHeld) {
    double date = 1000;
    int colour = 0;
    for (const TurnRoad& turn : keyAndDragRoads())
        for (const bool madeBeforeOpening : {true, false}) {
            SCOPED_TRACE(std::string(turn.name) + (madeBeforeOpening ? ", made before" : ", made after"));
            const std::string photo = addPhoto(QColor(220, 30, 30), date += 1000);
            // Of its own colour: no develop kept of another test's RAW answers for it.
            const std::string rawItem = addRaw(QColor(97 + colour++, 151, 203), date += 1000);
            const auto album = makeAlbum({photo, rawItem});
            const auto raw = ZOVAsset::assetWithPersistentIdentifier(rawItem);
            ASSERT_TRUE(raw);
            // Made on this thread: a decode there is never held.
            const auto makeThumbnail = [&] { return raw->thumbnailAtSize({186, 186}, false); };
            ui::Image thumbnail;
            if (madeBeforeOpening) thumbnail = makeThumbnail();
            std::shared_ptr<ZOVPhotoViewController> page;
            {
                testsupport::HeldDecodes decodes;
                openViewer(photo, album);
                ASSERT_TRUE(viewer->currentPhotoPage());
                if (!madeBeforeOpening) thumbnail = makeThumbnail();
                ASSERT_FALSE(thumbnail.isNull());
                turn.turn(true);
                ASSERT_TRUE(waitFor([&] { return currentIdentifier() == rawItem; }));
                page = viewer->currentPhotoPage();
                ASSERT_TRUE(page);
                ASSERT_FALSE(page->image().isNull())
                    << "no picture on the RAW's page while its develop is held";
                const QImage expected = thumbnail.qimage(), shown = page->image().qimage();
                const QColor want = expected.pixelColor(expected.width() / 2, expected.height() / 2);
                const QColor got = shown.pixelColor(shown.width() / 2, shown.height() / 2);
                EXPECT_NEAR(got.red(), want.red(), 6);
                EXPECT_NEAR(got.green(), want.green(), 6);
                EXPECT_NEAR(got.blue(), want.blue(), 6);
                EXPECT_FALSE(page->loadedScreenResolutionImage());
                EXPECT_GT(decodes.held(), 0);
            }
            EXPECT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); }));
            viewer.reset();
            window.reset();
            navigation.reset();
            EXPECT_TRUE(gl::finishRenderWork(testsupport::kWaitSeconds));
            EXPECT_TRUE(waitFor([] { return base::Queue::globalWorkIdle(); }));
        }
}

// Edit, by its button, on a RAW's page whose develop is under way (held), then Cancel: the page's picture
// comes of that develop, not of another made as the viewer comes back ("Loading..." came back over the
// page for the seconds of a second develop).
TEST_F(ViewerTest, EditAndCancelOnARawStillDevelopingDoesNotDevelopItAgain) {
    const imageio::RawFilter::Develops before = imageio::RawFilter::demosaics();
    const std::string item = addRaw(QColor(63, 143, 217), 1000);
    std::shared_ptr<ZOVPhotoViewController> page;
    {
        testsupport::HeldDecodes decodes;
        openViewer(item);
        page = viewer->currentPhotoPage();
        ASSERT_TRUE(page);
        ASSERT_TRUE(waitFor([&] { return page->isLoading() && decodes.held() > 0; }));
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, viewer->editButton()));
        ASSERT_TRUE(editor);
        settleFor(1.0);
        ASSERT_EQ(navigation->presentedViewController(), editor->screen);
    }
    editor->screen->dismissViewController(false);
    EXPECT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); }));
    EXPECT_EQ(imageio::RawFilter::demosaics().fullSize - before.fullSize, 1);
}

// A JPEG beside a RAW, its picture still being decoded (held, as a busy machine holds it): the roads by
// which the page lost its load or kept a stale "Loading..." step. A swipe towards the RAW that settles
// back on the photo aborted the photo's load as it began; a swipe there and back re-issued it while the
// first load's step was still due. Either way the photo's picture comes, and once it is in hand no
// "Loading..." is left over it.
TEST_F(ViewerTest, APhotoPageLeftAndSettledBackOnGetsItsPictureWithNoLoadingLeftOverIt) {
    struct Road {
        const char* name;
        std::function<void()> swipe;
    };
    const Road roads[] = {
        {"a swipe that settles back",
         [&] {
             window->drag({330, 400}, {300, 400}, 5);
         }},
        {"a swipe there and back",
         [&] {
             window->drag({330, 400}, {45, 400}, 10);
             settleFor(0.5);
             window->drag({45, 400}, {330, 400}, 10);
         }},
    };
    double date = 1000;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // The next pair after the last: the photo's page has the RAW's after it.
        const std::string photo = addPhoto(QColor(220, 30, 30), date += 1000);
        addRaw(QColor(150, 130, 110), date += 1000);
        std::shared_ptr<ZOVPhotoViewController> page;
        {
            testsupport::HeldDecodes decodes;
            openViewer(photo);
            page = viewer->currentPhotoPage();
            ASSERT_TRUE(page);
            ASSERT_TRUE(waitFor([&] { return page->isLoading() && decodes.held() > 0; }));
            settleFor(0.3);  // the page's "Loading..." step is due in less than a second
            road.swipe();
            settleFor(0.5);
            ASSERT_EQ(currentIdentifier(), photo);
            if (page != viewer->currentPhotoPage()) page = viewer->currentPhotoPage();
            ASSERT_TRUE(page);
        }
        EXPECT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); })) << "the picture never came";
        settleFor(1.5);
        EXPECT_FALSE(loadingHUDOnScreen(*window)) << "over the photo's page, its picture in hand";
        viewer.reset();
        window.reset();
        navigation.reset();
        settleFor(0.2);
    }
}

// Edit, by its button or its key: until the photo flies into the editor the window shows the photo on
// screen, never a black backdrop (the editor's first layout can hold the thread a while).
TEST_F(ViewerTest, EditKeepsThePhotoOnScreenUntilItFliesIntoTheEditor) {
    const std::string photo = addPhoto(QColor(220, 30, 30), 1000, 640, 480);
    struct Road {
        const char* name;
        std::function<void()> press;
    };
    const Road roads[] = {
        {"button", [&] { EXPECT_TRUE(testsupport::tapWhereDrawn(*window, viewer->editButton())); }},
        {"key", [&] { EXPECT_TRUE(window->handleKey("e", ui::KeyModifier::Command)); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        openViewer(photo);
        auto page = viewer->currentPhotoPage();
        ASSERT_TRUE(page);
        ASSERT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); }));
        settleFor(0.3);
        road.press();
        ASSERT_TRUE(editor);
        // The frame the window draws next, before anything the press queued has run.
        const QImage shown = window->render().qimage();
        const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        EXPECT_GT(middle.red(), 150) << middle.name().toStdString();
        settleFor(1.0);
        EXPECT_EQ(navigation->presentedViewController(), editor->screen);
        editor->screen->dismissViewController(false);
        editor.reset();
        settleFor(0.3);
    }
}

// Edit on a page whose picture has not come (a RAW still developing): with no photo to fly, the editor
// fades in over the viewer, which stays drawn beneath it, never over a black backdrop.
TEST_F(ViewerTest, EditOnAPageWithoutItsPictureFadesTheEditorInOverTheViewer) {
    const std::string item = addRaw(QColor(40, 200, 60), 1000);
    testsupport::HeldDecodes decodes;
    openViewer(item);
    settleFor(0.3);
    auto page = viewer->currentPhotoPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->image().isNull());
    window->layoutIfNeeded();
    const QImage before = window->render().qimage();
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, viewer->editButton()));
    ASSERT_TRUE(editor);
    settleFor(0.04);  // the editor's entrance has begun
    const QImage during = window->render().qimage();
    // The page between the bars (which take the style of the screen beneath the viewer as it goes).
    const base::Rect whole = window->bounds();
    const base::Rect pageArea{0, 120, whole.width(), whole.height() - 240};
    EXPECT_LT(testsupport::differingPixels(before, during, pageArea, whole.width()),
              before.width() * before.height() / 100)
        << "the page is gone at once";
    settleFor(1.0);
    EXPECT_EQ(navigation->presentedViewController(), editor->screen);
}

// The editor opened from a RAW's page, its own preview (a develop) held: it comes up with the picture the
// page showed, never an empty screen while the develop runs.
TEST_F(ViewerTest, TheEditorOpenedOnARawShowsThePagesPictureWhileItsOwnIsStillDeveloped) {
    const std::string item = addRaw(QColor(40, 200, 60), 1000);
    ZOVAssetPageViewController::setEditorFactory(nullptr);  // the real editor
    openViewer(item);
    auto page = viewer->currentPhotoPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); }));
    const base::Size shown =
        page->image().qimage().size().isEmpty()
            ? base::Size{}
            : base::Size{double(page->image().qimage().width()), double(page->image().qimage().height())};
    testsupport::HeldDecodes decodes;
    ASSERT_TRUE(testsupport::tapWhereDrawn(*window, viewer->editButton()));
    // Its first appearance, before its working image is asked for (the clock is the test's).
    settleFor(ZOVEditViewController::kFetchDelay / 2);
    auto master =
        std::dynamic_pointer_cast<ZOVEditMasterViewController>(navigation->presentedViewController());
    ASSERT_TRUE(master);
    auto editor = master->editViewController();
    EXPECT_EQ(editor->loadingState(), ZOVEditViewController::kPreviewShown);
    ASSERT_FALSE(editor->currentPhoto().extent().isEmpty()) << "an empty editor";
    EXPECT_EQ(editor->currentPhoto().extent().size, shown);
    master->dismissViewController(false);
    decodes.letGo();
    settleFor(0.5);
}

// Cancel or Escape on the editor of a RAW whose picture's develop is on its way (held here): the editor
// goes at once, the picture on its screen flying back to the page; the main thread develops nothing (it
// would wait for the develop under way and then make its own, seconds of each for a large RAW).
TEST_F(ViewerTest, TheEditorOfARawClosedWhileItsDevelopIsOnItsWayGoesWithoutDevelopingOnTheMainThread) {
    const std::string item = addRaw(QColor(40, 200, 60), 1000);
    ZOVAssetPageViewController::setEditorFactory(nullptr);  // the real editor
    struct Road {
        const char* name;
        std::function<bool(ZOVEditViewController&)> press;
    };
    const Road roads[] = {
        {"Cancel",
         [&](ZOVEditViewController& screen) {
             return testsupport::tapWhereDrawn(*window, screen.cancelBarButtonItem()->view());
         }},
        {"Escape",
         [&](ZOVEditViewController&) {
             return window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None);
         }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        openViewer(item);
        auto page = viewer->currentPhotoPage();
        ASSERT_TRUE(page);
        ASSERT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); }));
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, viewer->editButton()));
        auto master =
            std::dynamic_pointer_cast<ZOVEditMasterViewController>(navigation->presentedViewController());
        ASSERT_TRUE(master);
        auto screen = master->editViewController();
        auto view = screen->glkFilteredImageView();
        std::vector<std::function<void()>> held;  // the renders and develops on their way to the screen
        view->setBackgroundRenderGate(
            [&](std::function<void()> proceed) { held.push_back(std::move(proceed)); });
        ASSERT_TRUE(
            waitFor([&] { return screen->loadingState() == ZOVEditViewController::kWorkingImageLoaded; }));
        settleFor(1.0);  // the entrance and the cross-fade are over
        ASSERT_TRUE(screen->isRawMode());
        auto manager = screen->filterManager();
        ASSERT_FALSE(manager->hasRawDevelop(manager->rawDevelopForChain()));
        const std::size_t onMain = manager->rawDevelopsOn(std::this_thread::get_id());

        ASSERT_TRUE(road.press(*screen));
        EXPECT_EQ(manager->rawDevelopsOn(std::this_thread::get_id()), onMain) << "the main thread developed";
        settleFor(1.0);
        EXPECT_FALSE(navigation->presentedViewController()) << "the editor stayed";
        view->setBackgroundRenderGate(nullptr);
        for (auto& proceed : std::exchange(held, {})) proceed();
        settleFor(0.3);
    }
}

// An item whose picture cannot be decoded has no picture behind its page: never the one of the page
// the user came from, by swipe or by key.
TEST_F(ViewerTest, APageWhosePictureCannotBeDecodedShowsNoNeighboursPictureBehindIt) {
    std::string first = addPhoto(QColor(30, 220, 30), 1000, 600, 400);
    std::string broken = addPhoto(QColor(220, 30, 220), 2000, 600, 400);
    std::string last = addPhoto(QColor(220, 30, 30), 3000, 600, 400);
    {
        auto fetched = library->fetchAssetsWithLocalIdentifiers({broken});
        ASSERT_EQ(fetched.count(), 1u);
        auto resources = photos::AssetResource::assetResourcesForAsset(*fetched.objectAtIndex(0));
        ASSERT_FALSE(resources.empty());
        QFile file(QString::fromStdString(resources.front().filePath()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(2048, char(0x13)));
    }
    openViewer(first);
    struct Road {
        const char* name;
        std::function<void()> toTheBrokenItem;
    };
    const Road roads[] = {
        {"swipe from the item before", [&] { swipe(); }},
        {"key from the item after", [&] { EXPECT_TRUE(pressKeyCommand("Previous Item")); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        road.toTheBrokenItem();
        ASSERT_EQ(currentIdentifier(), broken);
        // The neighbours' pages, made while the broken item's page is up, render their pictures.
        auto before = viewer->viewControllerBeforeViewController(*viewer, viewer->currentPage());
        auto after = viewer->viewControllerAfterViewController(*viewer, viewer->currentPage());
        ASSERT_TRUE(before && after);
        auto rendered = [](const std::shared_ptr<ui::ViewController>& page) {
            auto* viewerPage = dynamic_cast<ZOVAssetViewerProtocol*>(page.get());
            return viewerPage && !viewerPage->backgroundImage().isNull();
        };
        ASSERT_TRUE(waitFor([&] { return rendered(before) && rendered(after); }));
        EXPECT_TRUE(viewer->currentAssetPageView()->backgroundImage().isNull());
        EXPECT_EQ(backgroundColour(*viewer), QColor(0, 0, 0)) << backgroundColour(*viewer).name().toStdString();
        EXPECT_TRUE(viewer->backgroundImageView2()->image().isNull());
        // On to the item after it, whose own picture shows.
        swipe();
        ASSERT_EQ(currentIdentifier(), last);
        ASSERT_TRUE(waitFor([&] { return redBehind(*viewer); }));
    }
}

TEST_F(ViewerTest, AGifPlaysItsFramesOnTheirDelaysOpenedOrReachedBySwiping) {
    std::string photo = addPhoto(QColor(200, 200, 200), 1000);
    std::string gif = addGif(2000);  // red, green, blue; 0.1 s each
    auto shownColour = [&](ZOVPhotoViewController& page) {
        auto image = page.imageScrollView()->imageView()->image().qimage();
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    };
    auto checkPlays = [&](const char* how) {
        SCOPED_TRACE(how);
        ASSERT_EQ(currentIdentifier(), gif);
        auto page = viewer->currentPhotoPage();
        ASSERT_TRUE(page);
        // The frames are decoded on a worker: a "Loading..." shown meanwhile has gone from over them.
        ASSERT_TRUE(waitFor([&] {
            return page->imageScrollView()->animatedImage() != nullptr && !ui::ProgressHUD::HUDForView(page->view());
        }));
        auto scroll = page->imageScrollView();
        // Shown where the page can be seen, not in an empty frame.
        base::Rect frame = scroll->imageView()->frame();
        EXPECT_GT(frame.size.width, 0);
        EXPECT_GT(frame.size.height, 0);
        ui::Image picture = window->render();
        if (auto folder = testsupport::snapshotDir(); !folder.empty()) {
            std::filesystem::create_directories(folder / "viewer");
            picture.writePNG((folder / "viewer" / (std::string("gif-") + how + ".png")).string());
        }
        // The picture is centred in the page's scroll view.
        base::Point centre = scroll->convertPointToView(scroll->bounds().center(), nullptr);
        QColor onScreen = picture.qimage().pixelColor(int(centre.x * picture.scale()), int(centre.y * picture.scale()));
        EXPECT_EQ(onScreen, shownColour(*page)) << "the frame is on screen";
        // Each frame stays for its delay, then the next comes; the last is followed by the first.
        std::vector<QColor> seen;
        std::size_t frameIndex = scroll->animationFrameIndex();
        for (int step = 0; step < 4; ++step) {
            seen.push_back(shownColour(*page));
            settleFor(0.1);
            EXPECT_EQ(scroll->animationFrameIndex(), (frameIndex + 1) % 3);
            frameIndex = scroll->animationFrameIndex();
        }
        EXPECT_NE(seen[0], seen[1]);
        EXPECT_NE(seen[1], seen[2]);
        EXPECT_EQ(seen[0], seen[3]);
        ui::Image later = window->render();
        EXPECT_EQ(later.qimage().pixelColor(int(centre.x * later.scale()), int(centre.y * later.scale())),
                  shownColour(*page));
    };
    openViewer(gif);
    checkPlays("opened on the GIF");
    swipe(false);
    EXPECT_EQ(currentIdentifier(), photo);
    swipe();
    checkPlays("reached by swiping");
}

// The same GIF in a window on screen, on the real clock and with nothing else going on: what the window
// shows follows the frames (the page's picture view, made with the page, told nobody it changed).
TEST_F(ViewerTest, AGifPlaysInAWindowOnScreenOnTheRealClock) {
    std::string gif = addGif(2000);  // red, green, blue; 0.1 s each
    // The real clock from here on; the fixture's fake one again for the tear-down.
    struct RealClock {
        base::Clock& fake;
        RealClock(base::Clock& clock) : fake(clock) { base::Clock::setCurrent(nullptr); }
        ~RealClock() { base::Clock::setCurrent(&fake); }
    } realClock(clock);
    openViewer(gif);
    window->showOnScreen("Pixqua Pro");
    QWidget* host = window->hostWidget();
    ASSERT_TRUE(host);
    auto page = viewer->currentPhotoPage();
    ASSERT_TRUE(page);
    auto scroll = page->imageScrollView();
    ASSERT_TRUE(base::RunLoop::runUntil(
        [&] {
            QApplication::processEvents();
            return scroll->animatedImage() != nullptr;
        },
        testsupport::kWaitSeconds));
    // What the window presents (its last painted frame, not a new rendering), at the picture's middle.
    auto shownColour = [&] {
        QImage shown = QGuiApplication::primaryScreen()->grabWindow(host->winId()).toImage();
        if (shown.isNull()) return QColor();
        const base::Point centre = scroll->convertPointToView(scroll->bounds().center(), nullptr);
        const double scale = shown.width() / window->bounds().width();
        return shown.pixelColor(int(centre.x * scale), int(centre.y * scale));
    };
    auto isFrame = [](QColor colour) {
        const int channels[] = {colour.red(), colour.green(), colour.blue()};
        return std::count_if(std::begin(channels), std::end(channels), [](int c) { return c > 200; }) == 1 &&
               std::count_if(std::begin(channels), std::end(channels), [](int c) { return c < 55; }) == 2;
    };
    // Waits, pumping the window's events as the application's loop does, until a frame other than
    // `after` is shown.
    auto nextFrame = [&](QColor after) {
        QColor seen;
        const bool changed = base::RunLoop::runUntil(
            [&] {
                QApplication::processEvents();
                seen = shownColour();
                return isFrame(seen) && seen != after;
            },
            testsupport::kWaitSeconds);
        return changed ? seen : QColor();
    };
    const QColor first = nextFrame(QColor());
    ASSERT_TRUE(first.isValid()) << "no frame of the GIF is shown";
    const QColor second = nextFrame(first);
    ASSERT_TRUE(second.isValid()) << "the window stays on its first frame";
    const QColor third = nextFrame(second);
    ASSERT_TRUE(third.isValid()) << "the window stays on its second frame";
    EXPECT_NE(third, first) << "three frames in turn";
    window.reset();
    base::RunLoop::drain();
}

TEST_F(ViewerTest, ACollectionOfOneDoesNotPageAndAStrangerStartsAtTheFirstItem) {
    std::string only = addPhoto(Qt::gray, 1000);
    openViewer("no-such-item/L0/001");
    EXPECT_EQ(currentIdentifier(), only);
    EXPECT_FALSE(viewer->viewControllerBeforeViewController(*viewer, viewer->currentPage()));
    EXPECT_FALSE(viewer->viewControllerAfterViewController(*viewer, viewer->currentPage()));
    EXPECT_FALSE(hasKeyCommand(*viewer, "Previous Item"));
    EXPECT_FALSE(hasKeyCommand(*viewer, "Next Item"));
    EXPECT_TRUE(hasKeyCommand(*viewer, "Zoom"));
}

TEST_F(ViewerTest, DoubleTapAndPinchZoomToTheRightScalesAndLoadTheFullImage) {
    std::string big = addPhoto(QColor(90, 160, 60), 1000, 3000, 2000);
    openViewer(big);
    auto page = viewer->currentPhotoPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); }));
    auto scroll = page->imageScrollView();
    double minimum = scroll->minimumZoomScale();
    EXPECT_NEAR(minimum, scroll->bounds().size.width / scroll->imageSize().width, 1e-9);
    auto expected = ViewerGeometry::zoomScalesForContent(scroll->bounds().size, scroll->imageSize());
    EXPECT_NEAR(scroll->maximumZoomScale(), expected.second, 1e-9);
    double maximumRatio = scroll->maximumZoomScale() / minimum;
    EXPECT_GE(maximumRatio, 3 - 1e-9);
    EXPECT_FALSE(page->loadedHighResolutionImage());

    // A double tap at fit size zooms to the maximum and loads the full-resolution image.
    base::Point centre = scroll->convertPointToView(scroll->bounds().center(), nullptr);
    window->tap(centre);
    window->tap(centre);
    settleFor(0.6);
    EXPECT_NEAR(scroll->zoomScale(), scroll->maximumZoomScale(), 1e-6);
    EXPECT_TRUE(page->zoomedIn());
    EXPECT_TRUE(viewer->fullScreenMode());
    ASSERT_TRUE(waitFor([&] { return page->loadedHighResolutionImage() && !page->animating(); }));
    EXPECT_EQ(page->image().pixelWidth(), 3000);
    // The larger image keeps the framing: still at the maximum, now of the larger content.
    EXPECT_NEAR(scroll->zoomScale() / scroll->minimumZoomScale(), maximumRatio, 1e-2);

    // A second double tap returns to fit size.
    window->tap(centre);
    window->tap(centre);
    settleFor(0.6);
    EXPECT_NEAR(scroll->zoomScale(), scroll->minimumZoomScale(), 1e-9);
    EXPECT_FALSE(page->zoomedIn());

    // A pinch by two zooms to twice the fit.
    window->pinchGesture(centre, 2.0, true);
    settleFor(0.6);
    EXPECT_NEAR(scroll->zoomScale() / scroll->minimumZoomScale(), 2, 0.05);
}

TEST_F(ViewerTest, LibraryChangesLandOnTheRightPage) {
    std::vector<std::string> items;
    for (int i = 0; i < 5; ++i) items.push_back(addPhoto(QColor(40 * i, 100, 100), 1000 + 100 * i));
    auto album = makeAlbum(items);
    ASSERT_TRUE(album);
    openViewer(items[2], album);
    auto shown = viewer->currentPage();
    ASSERT_EQ(currentIdentifier(), items[2]);
    ASSERT_EQ(viewer->currentAssetPageView()->pageIndex(), 2);

    // Two older items join the album before it: the same page stays, at the item's new index.
    addToAlbum(*album, {addPhoto(Qt::black, 10), addPhoto(Qt::white, 20)});
    ASSERT_TRUE(waitFor([&] { return viewer->itemCount() == 7; }));
    settleFor(0.5);
    EXPECT_EQ(viewer->currentPage(), shown);
    EXPECT_EQ(viewer->currentAssetPageView()->pageIndex(), 4);
    EXPECT_EQ(currentIdentifier(), items[2]);
    EXPECT_TRUE(hasKeyCommand(*viewer, "Previous Item"));

    // The item on screen is deleted: its page shrinks away and the item that took its index comes in.
    deleteItem(items[2]);
    ASSERT_TRUE(waitFor([&] { return viewer->itemCount() == 6; }));
    settleFor(1.0);
    EXPECT_EQ(currentIdentifier(), items[3]);
    EXPECT_EQ(viewer->currentAssetPageView()->pageIndex(), 4);
    EXPECT_EQ(viewer->metadataNavigationBarViewController()->asset()->persistentIdentifier(), items[3]);

    // The last item is deleted while shown: the new last item comes in.
    ASSERT_TRUE(viewer->navigateToAsset(ZOVAsset::assetWithPersistentIdentifier(items[4]), false));
    settleFor(0.5);
    deleteItem(items[4]);
    ASSERT_TRUE(waitFor([&] { return viewer->itemCount() == 5; }));
    settleFor(1.0);
    EXPECT_EQ(currentIdentifier(), items[3]);
    EXPECT_EQ(viewer->currentAssetPageView()->pageIndex(), 4);

    // Removing another item from the album leaves the page where it is and its index follows.
    shown = viewer->currentPage();
    EXPECT_TRUE(library->performChangesAndWait([&](photos::Changes& changes) {
        changes.changeRequestForAssetCollection(*album->phAssetCollection())->removeAssets({items[0]});
    }));
    ASSERT_TRUE(waitFor([&] { return viewer->itemCount() == 4; }));
    settleFor(0.5);
    EXPECT_EQ(viewer->currentPage(), shown);
    EXPECT_EQ(currentIdentifier(), items[3]);
    EXPECT_EQ(viewer->currentAssetPageView()->pageIndex(), 3);

    // In an album the trash offers both deleting and removing.
    viewer->trashAction();
    settleFor(0.5);
    EXPECT_EQ(alertTitles(), (std::vector<std::string>{"Delete", "Remove from Album", "Cancel"}));
    ASSERT_TRUE(chooseAlertAction("Remove from Album"));
    ASSERT_TRUE(waitFor([&] { return viewer->itemCount() == 3; }));
    settleFor(1.0);
    EXPECT_EQ(libraryCount(), 5u);  // still in the library
    EXPECT_EQ(currentIdentifier(), items[1]);
}

TEST_F(ViewerTest, AnItemOfNoKnownKindGetsAPageThatSaysSo) {
    std::string before = addPhoto(Qt::red, 1000);
    std::string video = addVideo(2000);
    std::string after = addPhoto(Qt::blue, 3000);
    // No page can play videos.
    ZOVAssetPageViewController::setVideoPageFactory(
        [](std::weak_ptr<ZOVVideoViewDataSource>) { return std::shared_ptr<ui::ViewController>(); });
    openViewer(before);
    swipe();
    EXPECT_EQ(currentIdentifier(), video);
    auto page = std::dynamic_pointer_cast<ZOVUnsupportedPageViewController>(viewer->currentPage());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->messageLabel()->text(), ZOVUnsupportedPageViewController::kCannotShowText);
    swipe();  // paging goes on past it
    EXPECT_EQ(currentIdentifier(), after);
}

// ---- Toolbar and item actions ----

TEST_F(ViewerTest, ToolbarShowsTheActionsOfTheItem) {
    std::string plain = addPhoto(Qt::red, 1000);
    std::string video = addVideo(2000);
    std::string live = addLivePhoto(3000);
    openViewer(plain);
    auto has = [&](const std::shared_ptr<ui::BarButtonItem>& item) {
        auto items = viewer->toolbarItems();
        return std::find(items.begin(), items.end(), item) != items.end();
    };
    struct Row {
        std::string item;
        bool edit, tools, zoomCommand, editCommand;
    } rows[] = {
        {plain, true, false, true, true},
        {video, false, false, false, false},
        {live, true, true, true, true},
    };
    for (const auto& row : rows) {
        ASSERT_TRUE(viewer->navigateToAsset(ZOVAsset::assetWithPersistentIdentifier(row.item), false));
        settleFor(0.2);
        SCOPED_TRACE(row.item);
        EXPECT_EQ(viewer->editButton()->isEnabled(), row.edit);
        EXPECT_EQ(has(viewer->toolsBarButtonItem()), row.tools);
        EXPECT_TRUE(has(viewer->trashButton()));  // the camera roll lets its items be deleted
        EXPECT_EQ(hasKeyCommand(*viewer, "Zoom"), row.zoomCommand);
        EXPECT_EQ(hasKeyCommand(*viewer, "Edit"), row.editCommand);
    }
    // On a Live Photo the tools sheet offers its three operations (it can be edited) and Cancel.
    viewer->toolsAction();
    settleFor(0.5);
    EXPECT_EQ(alertTitles(), (std::vector<std::string>{"Remove Video from Live Photo", "Export Video from Live Photo",
                                                       "Export Still Image from Live Photo", "Cancel"}));
    ASSERT_TRUE(chooseAlertAction("Cancel"));
}

TEST_F(ViewerTest, ItemActionsChangeTheLibrary) {
    struct Row {
        const char* name;
        std::function<std::string()> add;
        std::function<void()> act;
        std::function<void(const std::string& item, std::size_t countBefore)> check;
    };
    Row rows[] = {
        {"delete", [&] { return addPhoto(Qt::red, 1000); },
         [&] {
             // The camera roll only deletes, and asks first: Cancel keeps the item.
             std::string shown = currentIdentifier();
             viewer->trashAction();
             settleFor(0.5);
             EXPECT_EQ(alertTitles(), (std::vector<std::string>{"Delete", "Cancel"}));
             ASSERT_TRUE(chooseAlertAction("Cancel"));
             settleFor(0.5);
             EXPECT_FALSE(viewer->isDeletePending());
             EXPECT_EQ(library->fetchAssetsWithLocalIdentifiers({shown}).count(), 1u);
             // The delete is held half-way in the library, so that it is known to be under way while the
             // viewer is looked at, however fast or slow the machine.
             testsupport::HeldLibraryChanges held;
             viewer->trashAction();
             settleFor(0.5);
             ASSERT_TRUE(chooseAlertAction("Delete"));
             ASSERT_TRUE(waitFor([&] { return held.held() == 1; }));
             // While the delete is pending a second one is not offered.
             EXPECT_TRUE(viewer->isDeletePending());
             EXPECT_FALSE(viewer->trashButton()->isEnabled());
             EXPECT_FALSE(hasKeyCommand(*viewer, "Delete"));
             viewer->trashAction();
             held.release();
         },
         [&](const std::string& item, std::size_t countBefore) {
             EXPECT_EQ(libraryCount(), countBefore - 1);
             EXPECT_TRUE(library->fetchAssetsWithLocalIdentifiers({item}).empty());
             EXPECT_FALSE(viewer->isDeletePending());
             EXPECT_TRUE(viewer->trashButton()->isEnabled());
         }},
        {"remove video from live photo", [&] { return addLivePhoto(1000); },
         [&] {
             viewer->toolsAction();
             settleFor(0.5);
             ASSERT_TRUE(chooseAlertAction("Remove Video from Live Photo"));
         },
         [&](const std::string& item, std::size_t countBefore) {
             EXPECT_EQ(libraryCount(), countBefore);
             auto stored = library->adjustmentDataForAsset(*library->fetchAssetsWithLocalIdentifiers({item}).objectAtIndex(0));
             ASSERT_TRUE(stored);
             EXPECT_EQ(stored->formatIdentifier, "Pixqua(RemoveVideo)");
         }},
        {"export video from live photo", [&] { return addLivePhoto(1000); },
         [&] {
             viewer->toolsAction();
             settleFor(0.5);
             ASSERT_TRUE(chooseAlertAction("Export Video from Live Photo"));
         },
         [&](const std::string&, std::size_t countBefore) {
             EXPECT_EQ(libraryCount(), countBefore + 1);
             EXPECT_EQ(library->fetchAssetsWithMediaType(photos::MediaType::Video).count(), 1u);
         }},
        {"export still from live photo", [&] { return addLivePhoto(1000); },
         [&] {
             viewer->toolsAction();
             settleFor(0.5);
             ASSERT_TRUE(chooseAlertAction("Export Still Image from Live Photo"));
         },
         [&](const std::string&, std::size_t countBefore) {
             EXPECT_EQ(libraryCount(), countBefore + 1);
             EXPECT_EQ(library->fetchAssetsWithMediaType(photos::MediaType::Image).count(), 2u);
         }},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row on a library of its own item (earlier rows' items deleted first).
        auto all = library->fetchAssets();
        std::vector<photos::AssetPtr> old;
        for (std::size_t i = 0; i < all.count(); ++i) old.push_back(all.objectAtIndex(i));
        if (!old.empty()) {
            ASSERT_TRUE(library->performChangesAndWait([&](photos::Changes& changes) { changes.deleteAssets(old); }));
        }
        std::string item = row.add();
        openViewer(item);
        ASSERT_EQ(currentIdentifier(), item);
        std::size_t before = libraryCount();
        row.act();
        ASSERT_TRUE(waitFor([&] {
            auto hud = ui::ProgressHUD::HUDForView(navigation->view());
            return !viewer->isDeletePending() && (!hud || !hud->isShowing());
        }));
        settleFor(1.0);
        row.check(item, before);
        EXPECT_FALSE(navigation->presentedViewController()) << "no error alert";
    }
}

TEST_F(ViewerTest, RevertToOriginalRevertsAndReloadsThePage) {
    std::string item = addPhoto(Qt::red, 1000);
    // An edit made elsewhere: a blue version saved over the red original.
    auto asset = ZOVAsset::assetWithPersistentIdentifier(item);
    std::atomic<bool> ready{false};
    asset->requestContentEditingInputWithCompletionHandler(
        [&](const ui::Image&, std::optional<base::Dictionary>, ZOVAsset::FullResolutionLoader, bool,
            std::optional<base::Error>) { ready = true; },
        nullptr);
    ASSERT_TRUE(waitFor([&] { return ready.load(); }));
    auto edit = file("blue.jpg");
    QImage blue(64, 48, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    blue.save(QString::fromStdString(edit.string()), "JPG");
    std::atomic<bool> committed{false};
    asset->setEditedImageWithURL(edit.string(), base::Dictionary{},
                                 [&](std::optional<std::string>, std::optional<base::Error>) { committed = true; });
    ASSERT_TRUE(waitFor([&] { return committed.load(); }));
    ASSERT_TRUE(ZOVAsset::assetWithPersistentIdentifier(item)->edited());

    openViewer(item);
    EXPECT_DOUBLE_EQ(viewer->adjustmentsIndicatorView()->alpha(), 1);
    auto page = viewer->currentPage();
    viewer->toolsAction();
    settleFor(0.5);
    EXPECT_EQ(alertTitles(), (std::vector<std::string>{"Revert to Original", "Cancel"}));
    ASSERT_TRUE(chooseAlertAction("Revert to Original"));
    ASSERT_TRUE(waitFor([&] { return !ZOVAsset::assetWithPersistentIdentifier(item)->edited(); }));
    // The change report reloads the page under a fading snapshot and the bars follow.
    ASSERT_TRUE(waitFor([&] { return viewer->currentPage() != page; }));
    settleFor(0.6);
    EXPECT_EQ(currentIdentifier(), item);
    EXPECT_FALSE(viewer->assetToShowAfterUpdate());
    EXPECT_DOUBLE_EQ(viewer->adjustmentsIndicatorView()->alpha(), 0);
    auto reloaded = viewer->currentPhotoPage();
    ASSERT_TRUE(waitFor([&] { return reloaded->loadedScreenResolutionImage(); }));
    EXPECT_GT(reloaded->image().qimage().pixelColor(10, 10).red(), 200);
}

TEST_F(ViewerTest, ShareAndEditHandTheCurrentItemOn) {
    std::string first = addPhoto(Qt::red, 1000);
    std::string second = addPhoto(Qt::blue, 2000);
    std::shared_ptr<ZOVAsset> shared;
    ZOVAssetPageViewController::setShareSheetFactory(
        [&](const std::shared_ptr<ZOVAsset>& asset, const std::shared_ptr<ZOVAssetCollection>&) {
            shared = asset;
            return std::make_shared<ui::ViewController>();
        });
    openViewer(second);
    // The blue photo on its page (its picture comes from a worker).
    ASSERT_TRUE(waitFor([&] {
        auto page = viewer->currentPhotoPage();
        return page && page->loadedScreenResolutionImage();
    }));
    viewer->activityAction();
    settleFor(0.5);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->persistentIdentifier(), second);
    navigation->dismissViewController(false);
    settleFor(0.5);
    // The application's own sheet shares the item's file, offering "Save to Files…".
    ZOVAssetPageViewController::setShareSheetFactory(nullptr);
    viewer->activityAction();
    settleFor(0.5);
    auto sheet = std::dynamic_pointer_cast<ui::ActivityViewController>(navigation->presentedViewController());
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->activityItems().size(), 1u);
    auto offered = sheet->availableActivities();
    EXPECT_TRUE(std::any_of(offered.begin(), offered.end(), [](const auto& activity) {
        return activity->activityType() == ui::ActivityTypes::SaveToFiles;
    }));
    // On the phone the sheet lies over the viewer, whose blue photo stays in view above the card.
    EXPECT_EQ(sheet->presentationStyleInUse(), ui::ModalPresentationStyle::OverFullScreen);
    const ui::Image behind = window->render();
    const QColor centre = behind.qimage().pixelColor(behind.pixelWidth() / 2, behind.pixelHeight() / 3);
    EXPECT_GT(centre.blue(), centre.red() + 40) << "the viewer behind the sheet is not black";
    sheet->cancel();
    settleFor(0.5);

    viewer->editButtonAction();
    settleFor(0.6);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->asset->persistentIdentifier(), second);
    EXPECT_EQ(navigation->presentedViewController(), editor->screen);
    // The editor swipes only through photos, and the viewer follows it.
    EXPECT_EQ(viewer->assetBeforeAsset(editor->asset)->persistentIdentifier(), first);
    EXPECT_FALSE(viewer->assetAfterAsset(editor->asset));
    auto firstAsset = ZOVAsset::assetWithPersistentIdentifier(first);
    viewer->editViewControllerDidOpenAsset(firstAsset);
    settleFor(0.2);
    EXPECT_EQ(currentIdentifier(), first);
    editor->asset = firstAsset;
    viewer->editViewControllerShouldExit();
    settleFor(0.8);
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_EQ(currentIdentifier(), first);
}

// ---- Save-back ----

std::string writeJPEG(const std::filesystem::path& path, QColor colour) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    image.save(QString::fromStdString(path.string()), "JPG");
    return path.string();
}

ui::Image previewOf(QColor colour) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    return ui::Image(image);
}

struct CommitResult {
    int calls = 0;
    std::optional<std::string> identifier;
    std::optional<base::Error> error;
};

TEST_F(ViewerTest, SavedEditOfAPhotoShowsAtOnceAndSurvivesTheLibraryReport) {
    std::string item = addPhoto(Qt::red, 1000);
    openViewer(item);
    auto page = viewer->currentPhotoPage();
    ASSERT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); }));
    viewer->editButtonAction();
    settleFor(0.6);
    ASSERT_TRUE(editor);
    // The editor holds the item's editing input before it saves.
    std::atomic<bool> ready{false};
    editor->asset->requestContentEditingInputWithCompletionHandler(
        [&](const ui::Image&, std::optional<base::Dictionary>, ZOVAsset::FullResolutionLoader, bool,
            std::optional<base::Error>) { ready = true; },
        nullptr);
    ASSERT_TRUE(waitFor([&] { return ready.load(); }));

    // The library's reports reach this observer after the viewer's (registered before it), each on the
    // main queue after the viewer's own.
    auto reports = std::make_shared<std::atomic<int>>(0);
    const auto token = library->registerChangeObserver([reports](const photos::Change&) {
        base::Queue::main().async([reports] { ++*reports; });
    });
    auto result = std::make_shared<CommitResult>();
    viewer->editViewControllerSaveModifiedImage(writeJPEG(file("edit.jpg"), Qt::green), previewOf(Qt::green),
                                                editor->asset, base::Dictionary{},
                                                [result](std::optional<std::string> id, std::optional<base::Error> error) {
                                                    ++result->calls;
                                                    result->identifier = id;
                                                    result->error = error;
                                                });
    ASSERT_TRUE(waitFor([&] { return result->calls == 1; }));
    EXPECT_EQ(result->identifier, item);
    EXPECT_FALSE(result->error);
    auto saved = viewer->currentPhotoPage();
    ASSERT_NE(saved, page);
    EXPECT_TRUE(saved->loadedScreenResolutionImage());
    EXPECT_FALSE(saved->loadedHighResolutionImage());
    EXPECT_EQ(saved->image().qimage().pixelColor(5, 5).green(), 255);
    EXPECT_TRUE(viewer->savingImage());
    // The library's report of the edit within two seconds leaves the page as it is. The report comes on
    // a queue of its own, before or after the save's answer: it is waited for with the clock standing
    // still, so that it is within the two seconds however slow the machine.
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return reports->load() > 0; }, testsupport::kWaitSeconds));
    library->unregisterChangeObserver(token);
    settleFor(1.0);
    EXPECT_EQ(viewer->currentPhotoPage(), saved);
    EXPECT_TRUE(ZOVAsset::assetWithPersistentIdentifier(item)->edited());
    settleFor(1.2);
    EXPECT_FALSE(viewer->savingImage());
    EXPECT_EQ(result->calls, 1);
}

TEST_F(ViewerTest, LivePhotoSaveAsksFirst) {
    struct Row {
        const char* action;
        std::size_t newItems;
        bool cancelled;
    } rows[] = {{"Cancel", 0, true}, {"Save to New Photo", 1, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.action);
        std::string live = addLivePhoto(1000 + counter);
        openViewer(live);
        std::size_t before = libraryCount();
        auto result = std::make_shared<CommitResult>();
        viewer->editViewControllerSaveModifiedImage(
            writeJPEG(file(std::string("live-edit-") + std::to_string(counter++) + ".jpg"), Qt::cyan),
            previewOf(Qt::cyan), ZOVAsset::assetWithPersistentIdentifier(live), base::Dictionary{},
            [result](std::optional<std::string> id, std::optional<base::Error> error) {
                ++result->calls;
                result->identifier = id;
                result->error = error;
            });
        settleFor(0.5);
        EXPECT_EQ(alertTitles(), (std::vector<std::string>{"Replace Live Photo", "Save to New Photo", "Cancel"}));
        ASSERT_TRUE(chooseAlertAction(row.action));
        ASSERT_TRUE(waitFor([&] { return result->calls == 1; }));
        ASSERT_TRUE(waitFor([&] { return libraryCount() == before + row.newItems; }));
        if (row.cancelled) {
            ASSERT_TRUE(result->error);
            EXPECT_EQ(result->error->domain, "Pixqua");
            EXPECT_EQ(result->error->code, 3072);
            EXPECT_FALSE(result->identifier);
        } else {
            ASSERT_TRUE(result->identifier);
            // Once the library reports the new item the viewer shows it and forgets it.
            ASSERT_TRUE(waitFor([&] { return currentIdentifier() == *result->identifier; }));
            EXPECT_FALSE(viewer->assetToShowAfterUpdate());
        }
        settleFor(2.5);
        EXPECT_EQ(result->calls, 1);
    }
}

// Return and Escape on every sheet the viewer shows, each reached as the user reaches it (Trash pressed
// where drawn, the Backspace key, the tools button, Trash in an album, an edit saved over a Live Photo):
// Return never runs a destructive action (nothing is deleted, reverted, removed or replaced), and Escape
// cancels, leaving the library as it was.
TEST_F(ViewerTest, ReturnNeverDeletesRevertsOrReplacesAndEscapeCancelsEverySheet) {
    auto press = [&](const std::shared_ptr<ui::BarButtonItem>& item) {
        window->layoutIfNeeded();
        auto view = item ? item->view() : nullptr;
        ASSERT_TRUE(view && view->window()) << "the button is not on screen";
        window->tap(view->convertPointToView(view->bounds().center(), nullptr));
        settleFor(0.5);
    };
    // What the library holds that any of the sheets could change.
    auto state = [&](const std::string& item, const std::shared_ptr<ZOVAssetCollection>& album) {
        auto asset = ZOVAsset::assetWithPersistentIdentifier(item);
        return std::make_tuple(libraryCount(), asset ? asset->edited() : false,
                               album ? library->fetchAssetsInAssetCollection(*album->phAssetCollection()).count()
                                     : std::size_t(0));
    };
    auto editedPhoto = [&]() {
        std::string item = addPhoto(Qt::red, 1000);
        auto asset = ZOVAsset::assetWithPersistentIdentifier(item);
        std::atomic<bool> ready{false}, committed{false};
        asset->requestContentEditingInputWithCompletionHandler(
            [&](const ui::Image&, std::optional<base::Dictionary>, ZOVAsset::FullResolutionLoader, bool,
                std::optional<base::Error>) { ready = true; },
            nullptr);
        EXPECT_TRUE(waitFor([&] { return ready.load(); }));
        asset->setEditedImageWithURL(writeJPEG(file("edit-" + std::to_string(counter++) + ".jpg"), Qt::blue),
                                     base::Dictionary{},
                                     [&](std::optional<std::string>, std::optional<base::Error>) { committed = true; });
        EXPECT_TRUE(waitFor([&] { return committed.load(); }));
        return item;
    };
    struct Road {
        const char* name;
        std::vector<std::string> titles;
        std::function<std::string(std::shared_ptr<ZOVAssetCollection>&)> open;  // the item the sheet is about
        std::function<void()> ask;
    };
    std::shared_ptr<CommitResult> saved;
    const Road roads[] = {
        {"trash", {"Delete", "Cancel"},
         [&](auto&) {
             std::string item = addPhoto(Qt::red, 1000);
             openViewer(item);
             return item;
         },
         [&] { press(viewer->trashButton()); }},
        {"Backspace", {"Delete", "Cancel"},
         [&](auto&) {
             std::string item = addPhoto(Qt::green, 1000);
             openViewer(item);
             return item;
         },
         [&] { ASSERT_TRUE(window->handleKey(ui::KeyInput::Delete, 0)); settleFor(0.5); }},
        {"revert", {"Revert to Original", "Cancel"},
         [&](auto&) {
             std::string item = editedPhoto();
             openViewer(item);
             return item;
         },
         [&] { press(viewer->toolsBarButtonItem()); }},
        {"trash in an album", {"Delete", "Remove from Album", "Cancel"},
         [&](auto& album) {
             std::string item = addPhoto(Qt::yellow, 1000);
             album = makeAlbum({item});
             openViewer(item, album);
             return item;
         },
         [&] { press(viewer->trashButton()); }},
        {"live photo replace", {"Replace Live Photo", "Save to New Photo", "Cancel"},
         [&](auto&) {
             std::string item = addLivePhoto(1000 + counter);
             openViewer(item);
             return item;
         },
         [&] {
             saved = std::make_shared<CommitResult>();
             viewer->editViewControllerSaveModifiedImage(
                 writeJPEG(file("live-edit-" + std::to_string(counter++) + ".jpg"), Qt::cyan), previewOf(Qt::cyan),
                 viewer->assetForCurrentItem(), base::Dictionary{},
                 [result = saved](std::optional<std::string> id, std::optional<base::Error> error) {
                     ++result->calls;
                     result->identifier = id;
                     result->error = error;
                 });
             settleFor(0.5);
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        std::shared_ptr<ZOVAssetCollection> album;
        const std::string item = road.open(album);
        const auto before = state(item, album);
        road.ask();
        ASSERT_EQ(alertTitles(), road.titles);
        const bool live = std::string(road.name) == "live photo replace";
        if (!live) {
            // Return: the sheet stays and nothing changes.
            EXPECT_TRUE(window->handleKey(ui::KeyInput::Return, 0));
            settleFor(1.0);
            EXPECT_EQ(alertTitles(), road.titles);
            EXPECT_EQ(state(item, album), before);
        }
        // Escape: the sheet goes and nothing changes.
        EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, 0));
        settleFor(1.0);
        EXPECT_EQ(navigation->presentedViewController(), nullptr);
        EXPECT_EQ(state(item, album), before);
        EXPECT_EQ(currentIdentifier(), item);
        if (live) {
            ASSERT_TRUE(waitFor([&] { return saved->calls == 1; }));
            ASSERT_TRUE(saved->error);
            EXPECT_EQ(saved->error->code, 3072);  // cancelled
            // Return on the same sheet saves to a new photo and leaves the Live Photo as it was.
            road.ask();
            ASSERT_EQ(alertTitles(), road.titles);
            EXPECT_TRUE(window->handleKey(ui::KeyInput::Return, 0));
            ASSERT_TRUE(waitFor([&] { return saved->calls == 1; }));
            ASSERT_TRUE(waitFor([&] { return libraryCount() == std::get<0>(before) + 1; }));
            EXPECT_FALSE(ZOVAsset::assetWithPersistentIdentifier(item)->edited());
            ASSERT_TRUE(saved->identifier);
            EXPECT_NE(*saved->identifier, item);
            settleFor(2.5);
        }
    }
}

// ---- Full-screen mode and the metadata bar ----

TEST_F(ViewerTest, TapTogglesTheBarsAndAVerticalPanOnTheTitleStoresTheBarsState) {
    std::string item = addPhoto(Qt::red, 1000);
    base::UserDefaults::standard().setValue(ZOVAssetPageViewController::kShowMetadataBarKey, false);
    openViewer(item);
    auto bar = viewer->metadataBarViewController();
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->barOpen());
    EXPECT_FALSE(viewer->metadataNavigationBarViewController()->dragBarView()->isHidden());
    EXPECT_TRUE(bar->view()->superview());

    window->tap({180, 420});
    settleFor(0.8);
    EXPECT_TRUE(viewer->fullScreenMode());
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    EXPECT_FALSE(bar->view()->superview());
    window->tap({180, 420});
    settleFor(0.8);
    EXPECT_FALSE(viewer->fullScreenMode());
    EXPECT_TRUE(bar->view()->superview());

    auto title = viewer->metadataNavigationBarViewController()->view();
    base::Point start = title->convertPointToView(title->bounds().center(), nullptr);
    window->drag(start, {start.x + 5, start.y + 60}, 8);
    settleFor(0.6);
    EXPECT_TRUE(bar->barOpen());
    EXPECT_TRUE(base::UserDefaults::standard().boolForKey(ZOVAssetPageViewController::kShowMetadataBarKey, false));
    EXPECT_TRUE(viewer->metadataNavigationBarViewController()->dragBarView()->isHidden());
    // A sideways pan changes nothing.
    window->drag(start, {start.x + 80, start.y - 5}, 8);
    settleFor(0.6);
    EXPECT_TRUE(bar->barOpen());
}

}  // namespace
}  // namespace viewertest

namespace viewertest {
namespace {

// Pictures of the viewer: a photo page with the metadata bar open, the same page zoomed in.
TEST_F(ViewerTest, RendersAPhotoPageAZoomedPageAndTheMetadataBar) {
    auto folder = testsupport::snapshotDir();
    if (folder.empty()) GTEST_SKIP() << "PIXQUA_SNAPSHOT_DIR is not set";
    folder /= "viewer";
    std::filesystem::create_directories(folder);

    // A photo with a pattern, so that the zoom shows.
    auto path = file("pattern.png");
    QImage pattern(1200, 800, QImage::Format_RGB32);
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1200; ++x)
            pattern.setPixelColor(x, y, ((x / 100 + y / 100) % 2) ? QColor(230, 140, 40) : QColor(40, 90, 200));
    pattern.save(QString::fromStdString(path.string()), "PNG");
    std::string item = create([&](photos::Changes& changes) {
        return changes.creationRequestForAssetFromImageAtFileURL(path.string())
            .placeholderForCreatedAsset()
            .localIdentifier;
    });
    base::UserDefaults::standard().setValue(ZOVAssetPageViewController::kShowMetadataBarKey, true);
    openViewer(item);
    auto page = viewer->currentPhotoPage();
    ASSERT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); }));
    ASSERT_TRUE(waitFor([&] { return !viewer->backgroundImageView1()->image().isNull(); }));
    namespace keys = imageio::keys;
    base::Dictionary exif{{keys::ExifISOSpeedRatings, base::Value::array({100})},
                          {keys::ExifFocalLength, 4.0},
                          {keys::ExifFocalLenIn35mmFilm, 28},
                          {keys::ExifExposureTime, 0.01},
                          {keys::ExifFNumber, 1.8},
                          {keys::ExifFlash, 1}};
    auto bar = viewer->metadataBarViewController();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(waitFor([&] { return bar->barOpen() && !bar->mainInfoLabel()->text().empty(); }));
    bar->setInformationFromMetadata(base::Dictionary{{keys::ExifDictionary, base::Value(exif)},
                                                     {keys::TIFFDictionary, base::Dictionary{{keys::TIFFModel, "Pixel Cam"}}}});
    settleFor(0.5);
    ui::Image photoPage = window->render();
    ASSERT_FALSE(photoPage.isNull());
    EXPECT_TRUE(photoPage.writePNG((folder / "photo-page.png").string()));
    EXPECT_TRUE(bar->view()->snapshotImage().writePNG((folder / "metadata-bar.png").string()));

    auto scroll = page->imageScrollView();
    base::Point centre = scroll->convertPointToView(scroll->bounds().center(), nullptr);
    window->tap(centre);
    window->tap(centre);
    settleFor(0.6);
    ASSERT_TRUE(page->zoomedIn());
    ASSERT_TRUE(waitFor([&] { return page->loadedHighResolutionImage() && !page->animating(); }));
    settleFor(0.3);
    EXPECT_TRUE(window->render().writePNG((folder / "zoomed-page.png").string()));
}

}  // namespace
}  // namespace viewertest

namespace viewertest {
namespace {

TEST_F(ViewerTest, InfoPushesTheMetadataScreenWhichPagesThroughTheViewer) {
    std::string first = addPhoto(Qt::red, 1000);
    std::string second = addPhoto(Qt::blue, 2000);
    openViewer(first);
    viewer->setFullScreenMode(true);
    settleFor(0.5);
    viewer->metadataButtonAction();
    settleFor(0.6);
    EXPECT_FALSE(viewer->fullScreenMode());
    auto screen = std::dynamic_pointer_cast<ZOVMetadataViewController>(navigation->topViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->asset()->persistentIdentifier(), first);
    EXPECT_FALSE(viewer->metadataViewControllerCanNavigateToPreviousAsset(*screen));
    ASSERT_TRUE(viewer->metadataViewControllerCanNavigateToNextAsset(*screen));
    EXPECT_TRUE(waitFor([&] { return redBehind(*viewer); }));
    viewer->metadataViewControllerNavigateToNextAsset(*screen);
    settleFor(0.2);
    EXPECT_EQ(currentIdentifier(), second);
    EXPECT_EQ(screen->asset()->persistentIdentifier(), second);
    EXPECT_TRUE(waitFor([&] { return blueBehind(*viewer); })) << backgroundColour(*viewer).name().toStdString();
    EXPECT_FALSE(viewer->metadataViewControllerCanNavigateToNextAsset(*screen));
    // Info does nothing while the viewer is not on top.
    viewer->metadataButtonAction();
    settleFor(0.3);
    EXPECT_EQ(navigation->topViewController(), screen);
}

// Info pressed where drawn pushes the metadata page; Escape takes it back to the viewer on the same photo.
TEST_F(ViewerTest, EscapeTakesTheMetadataPageBackToTheViewer) {
    addPhoto(Qt::red, 1000);
    std::string shown = addPhoto(Qt::blue, 2000);
    openViewer(shown);
    window->layoutIfNeeded();
    auto info = viewer->infoButton()->view();
    ASSERT_TRUE(info && info->window());
    window->tap(info->convertPointToView(info->bounds().center(), nullptr));
    settleFor(0.8);
    ASSERT_TRUE(std::dynamic_pointer_cast<ZOVMetadataViewController>(navigation->topViewController()));
    EXPECT_TRUE(window->handleKey(ui::KeyInput::Escape, 0));
    settleFor(0.8);
    EXPECT_EQ(navigation->topViewController(), viewer);
    EXPECT_EQ(currentIdentifier(), shown);
}

}  // namespace
}  // namespace viewertest

#include "viewer/ui/ZOVViewerEditorPresentation.h"

namespace viewertest {
namespace {

TEST_F(ViewerTest, TheEditorAsksTheViewerForItsNeighbouringPhotos) {
    std::string first = addPhoto(Qt::red, 1000);
    std::string video = addVideo(2000);
    std::string last = addPhoto(Qt::blue, 3000);
    openViewer(first);
    auto presentation = std::dynamic_pointer_cast<ZOVViewerEditorPresentation>(
        ZOVViewerEditorPresentation::make(viewer, ZOVAsset::assetWithPersistentIdentifier(first)));
    ASSERT_TRUE(presentation);
    EXPECT_TRUE(std::dynamic_pointer_cast<ZOVEditMasterViewController>(presentation->viewController()));
    EXPECT_EQ(presentation->imageCount(), 3u);
    EXPECT_EQ(presentation->assetAtIndex(1)->persistentIdentifier(), video);
    // Videos are skipped both ways.
    auto after = presentation->assetAfterAsset(ZOVAsset::assetWithPersistentIdentifier(first));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->persistentIdentifier(), last);
    auto before = presentation->assetBeforeAsset(ZOVAsset::assetWithPersistentIdentifier(last));
    ASSERT_TRUE(before);
    EXPECT_EQ(before->persistentIdentifier(), first);
    EXPECT_FALSE(presentation->assetBeforeAsset(ZOVAsset::assetWithPersistentIdentifier(first)));
}

}  // namespace
}  // namespace viewertest

namespace {

using viewertest::ViewerTest;

// Edit, pressed through the window: on a video the viewer disables it and a tap opens nothing and leaves the
// library alone; on a photo the same tap opens the editor on it.
TEST_F(ViewerTest, EditDoesNothingOnAVideoAndOpensTheEditorOnAPhoto) {
    std::string photo = addPhoto(Qt::red, 1000);
    std::string video = addVideo(2000);
    openViewer(video);
    const std::size_t items = library->fetchAssets().count();
    const struct {
        const std::string& item;
        bool enabled;
    } rows[] = {{video, false}, {photo, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.item);
        ASSERT_TRUE(viewer->navigateToAsset(ZOVAsset::assetWithPersistentIdentifier(row.item), false));
        settleFor(0.2);
        ASSERT_EQ(viewer->editButton()->isEnabled(), row.enabled);
        window->layoutIfNeeded();
        auto button = viewer->editButton();
        ASSERT_TRUE(button->window()) << "Edit is not on screen";
        window->tap(button->convertPointToView(button->bounds().center(), nullptr));
        settleFor(0.6);
        EXPECT_EQ(editor != nullptr, row.enabled);
        EXPECT_EQ(navigation->presentedViewController() != nullptr, row.enabled);
        if (row.enabled) {
            EXPECT_EQ(editor->asset->persistentIdentifier(), photo);
        }
        EXPECT_EQ(currentIdentifier(), row.item);
        EXPECT_EQ(library->fetchAssets().count(), items);
    }
}

// Trash, pressed through the window: while a delete is under way (held in the library) its progress covers
// the viewer and its toolbar, so a tap on Trash asks nothing and deletes nothing more and one on Share
// opens nothing; once the delete has landed the same tap asks first again.
TEST_F(ViewerTest, TheToolbarDoesNothingWhileADeleteIsPendingAndTrashAsksAgainAfterIt) {
    addPhoto(Qt::red, 1000);
    addPhoto(Qt::green, 2000);
    std::string shown = addPhoto(Qt::blue, 3000);
    openViewer(shown);
    const std::size_t before = libraryCount();
    auto pressTrash = [&] {
        window->layoutIfNeeded();
        auto view = viewer->trashButton()->view();
        ASSERT_TRUE(view && view->window()) << "Trash is not on screen";
        window->tap(view->convertPointToView(view->bounds().center(), nullptr));
        settleFor(0.5);
    };
    {
        testsupport::HeldLibraryChanges held;
        pressTrash();
        ASSERT_EQ(alertTitles(), (std::vector<std::string>{"Delete", "Cancel"}));
        ASSERT_TRUE(chooseAlertAction("Delete"));
        ASSERT_TRUE(waitFor([&] { return held.held() == 1; }));
        ASSERT_FALSE(viewer->trashButton()->isEnabled());
        pressTrash();
        EXPECT_TRUE(alertTitles().empty()) << "a disabled Trash asked";
        EXPECT_EQ(navigation->presentedViewController(), nullptr);
        EXPECT_TRUE(ui::ProgressHUD::HUDForView(navigation->view())) << "no progress over the viewer's toolbar";
        auto share = viewer->shareButton()->view();
        ASSERT_TRUE(share && share->window());
        window->tap(share->convertPointToView(share->bounds().center(), nullptr));
        settleFor(0.5);
        EXPECT_EQ(navigation->presentedViewController(), nullptr) << "Share opened under the progress";
        EXPECT_EQ(held.held(), 1);
        held.release();
    }
    // The library's change report moves the viewer on to a neighbour.
    ASSERT_TRUE(waitFor([&] {
        const std::string now = currentIdentifier();
        return !viewer->isDeletePending() && !now.empty() && now != shown;
    }));
    settleFor(0.5);
    EXPECT_EQ(libraryCount(), before - 1);
    EXPECT_TRUE(library->fetchAssetsWithLocalIdentifiers({shown}).empty());
    ASSERT_TRUE(viewer->trashButton()->isEnabled());
    pressTrash();
    EXPECT_EQ(alertTitles(), (std::vector<std::string>{"Delete", "Cancel"}));
    ASSERT_TRUE(chooseAlertAction("Cancel"));
    EXPECT_EQ(libraryCount(), before - 1);
}

}  // namespace

#include "support/ShownControls.h"

namespace viewertest {
namespace {

// Every control the viewer shows answers a tap where it is drawn: on a photo with its bars, with its
// metadata bar open, and on the info screen it pushes.
TEST_F(ViewerTest, EveryShownControlAnswersWhereDrawnOnThePhotoItsMetadataBarAndItsInfo) {
    apptest::ScopedLaunchTheme theme;  // the bars as the launch themes them
    std::string first = addPhoto(Qt::red, 1000);
    addPhoto(Qt::blue, 2000);
    for (bool metadataBar : {false, true}) {
        SCOPED_TRACE(metadataBar ? "metadata bar" : "plain");
        base::UserDefaults::standard().setValue(ZOVAssetPageViewController::kShowMetadataBarKey, metadataBar);
        openViewer(first);
        auto page = viewer->currentPhotoPage();
        ASSERT_TRUE(waitFor([&] { return page->loadedScreenResolutionImage(); }));
        if (metadataBar) {
            ASSERT_TRUE(waitFor([&] { return viewer->metadataBarViewController()->barOpen(); }));
        }
        settleFor(0.5);
        EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window));
    }
    viewer->metadataButtonAction();
    settleFor(0.6);
    ASSERT_TRUE(std::dynamic_pointer_cast<ZOVMetadataViewController>(navigation->topViewController()));
    EXPECT_TRUE(testsupport::everyShownControlAnswersWhereDrawn(*window)) << "info";
}

}  // namespace
}  // namespace viewertest

namespace viewertest {
namespace {

// A click on the photo (its full-screen switch waits out the double-click time), then the viewer left
// 50 ms later by Back, Escape or Command-[: the screen beneath comes back with its bars, and stays so once
// everything the click set off has run out.
TEST_F(ViewerTest, AClickOnThePhotoThenBackLeavesTheScreenBeneathWithItsBars) {
    std::string item = addPhoto(Qt::red, 1000);
    enum class Leave { BackButton, Escape, CommandBracket };
    const struct {
        const char* name;
        Leave leave;
    } roads[] = {
        {"Back", Leave::BackButton},
        {"Escape", Leave::Escape},
        {"Command-[", Leave::CommandBracket},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        openViewer(item);
        ASSERT_TRUE(waitFor([&] { return viewer->currentPhotoPage() != nullptr; }));
        settleFor(0.5);
        ASSERT_FALSE(navigation->isNavigationBarHidden());
        window->mousePressed({180, 420});
        window->mouseReleased({180, 420});
        clock.advance(0.05);
        base::RunLoop::drain();
        window->layoutIfNeeded();
        if (road.leave == Leave::BackButton) {
            auto back = navigation->navigationBar()->backButton();
            ASSERT_TRUE(back && back->window()) << "no Back on the bar";
            const base::Point at = back->convertPointToView(back->bounds().center(), nullptr);
            window->mousePressed(at);
            window->mouseReleased(at);
        } else if (road.leave == Leave::Escape) {
            ASSERT_TRUE(window->handleKey(ui::KeyInput::Escape, ui::KeyModifier::None));
        } else {
            ASSERT_TRUE(window->handleKey("[", ui::KeyModifier::Command));
        }
        settleFor(2.0);
        EXPECT_EQ(navigation->topViewController(), navigation->viewControllers().front()) << "the viewer is still up";
        EXPECT_FALSE(navigation->isNavigationBarHidden()) << "the bars of the screen beneath were hidden";
        navigation->setNavigationBarHidden(false);
    }
}

// An item action pressed at once after an arrow key (the page still scrolling in, 50 ms later) acts on the
// item arriving, the one the bars then name: Edit by its button and by Command-E, Info, both ways.
TEST_F(ViewerTest, AnItemActionRightAfterAnArrowKeyActsOnTheItemArriving) {
    std::string first = addPhoto(QColor(220, 30, 30), 1000);
    std::string second = addPhoto(QColor(30, 220, 30), 2000);
    std::shared_ptr<ZOVAsset> shownInInfo;
    ZOVAssetPageViewController::setMetadataScreenFactory(
        [&](const std::shared_ptr<ZOVAssetPageViewController>&, const std::shared_ptr<ZOVAsset>& asset) {
            shownInInfo = asset;
            return ZOVViewerMetadataScreen{std::make_shared<ui::ViewController>(), nullptr};
        });
    enum class Action { EditButton, EditKey, InfoKey };
    const struct {
        const char* name;
        const char* arrow;
        const std::string& from;
        const std::string& to;
        Action action;
    } roads[] = {
        {"Right, Edit button", ui::KeyInput::RightArrow, first, second, Action::EditButton},
        {"Right, Command-E", ui::KeyInput::RightArrow, first, second, Action::EditKey},
        {"Left, Edit button", ui::KeyInput::LeftArrow, second, first, Action::EditButton},
        {"Right, Command-I", ui::KeyInput::RightArrow, first, second, Action::InfoKey},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        editor.reset();
        shownInInfo.reset();
        openViewer(road.from);
        settleFor(0.5);
        ASSERT_EQ(currentIdentifier(), road.from);
        window->layoutIfNeeded();
        ASSERT_TRUE(window->handleKey(road.arrow, ui::KeyModifier::None));
        clock.advance(0.05);
        base::RunLoop::drain();
        window->layoutIfNeeded();
        ASSERT_EQ(currentIdentifier(), road.from) << "the page was not caught on its way";
        if (road.action == Action::EditButton) {
            auto button = viewer->editButton();
            ASSERT_TRUE(button->window()) << "Edit is not on screen";
            window->tap(button->convertPointToView(button->bounds().center(), nullptr));
        } else if (road.action == Action::EditKey) {
            ASSERT_TRUE(window->handleKey("e", ui::KeyModifier::Command));
        } else {
            ASSERT_TRUE(window->handleKey("i", ui::KeyModifier::Command));
        }
        settleFor(1.0);
        EXPECT_EQ(currentIdentifier(), road.to);
        EXPECT_EQ(viewer->metadataNavigationBarViewController()->asset()->persistentIdentifier(), road.to);
        if (road.action == Action::InfoKey) {
            ASSERT_TRUE(shownInInfo);
            EXPECT_EQ(shownInInfo->persistentIdentifier(), road.to);
        } else {
            ASSERT_TRUE(editor) << "the editor was not opened";
            EXPECT_EQ(editor->asset->persistentIdentifier(), road.to);
        }
    }
}

}  // namespace
}  // namespace viewertest
