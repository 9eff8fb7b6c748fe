// The screens that show photos while every decode is held on its worker (a RAW's develop takes tens of
// seconds): each is opened through the window and answers, shows its placeholder with no decode asked
// of the main thread, and shows the pictures once the decodes are let go.
#include "BrowserUiTestSupport.h"

#include <QFile>
#include <filesystem>

#include "browser/ui/ZOVAddToAlbumViewController.h"
#include "browser/ui/ZOVHomeViewController.h"
#include "browser/ui/ZOVMIPLibraryViewController.h"
#include "browser/ui/ZOVMIPThumbnailsViewController.h"
#include "browser/ui/ZOVMultiImagePickerViewController.h"
#include "browser/ui/ZOVPhotoMapViewController.h"
#include "browser/ui/ZOVThumbnailCollectionViewCell.h"
#include "browser/ui/ZOVThumbnailsViewController.h"
#include "editor/ui/ZOVEditMasterViewController.h"
#include "library/core/ZOVAssetCollection.h"
#include "library/core/ZOVAssetsDataManager.h"
#include "platform/imageio/TestImages.h"
#include "platform/maps/MapView.h"
#include "platform/photos/MovieFixture.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/DocumentPicker.h"
#include "support/HeldDecodes.h"
#include "support/WindowGestures.h"
#include "viewer/ui/ZOVAssetPageViewController.h"
#include "viewer/ui/ZOVImageScrollView.h"
#include "viewer/ui/ZOVPhotoViewController.h"
#include "viewer/ui/ZOVVideoViewController.h"

namespace {

using browsertest::BrowserUiTest;

// A file dialog that answers with the files it was given.
class GivenFiles : public ui::FileDialogProvider {
public:
    explicit GivenFiles(std::vector<std::string> files) : files_(std::move(files)) {}
    void run(const ui::FileDialogRequest&,
             std::function<void(std::vector<std::string>)> completion) override {
        // The answer is given inside run itself, so no dialog appears and the picked files are
        // handed over before run returns. The request is ignored: whatever it asks for, the same
        // files come back.
        completion(files_);
    }

private:
    std::vector<std::string> files_;
};

// A screen opened with the decodes held: what it shows before and after they are let go.
struct Opened {
    // A default Opened, with its three functions empty, is what a road returns when its screen did
    // not come up. The test checks for that before it calls showsPlaceholder or close.
    std::function<bool()> showsPlaceholder;  // what stands for the pictures still held
    std::function<bool()> showsPictures;
    std::function<void()> close;  // ends every piece of work the screen started
};

// A road works in two stages because the decodes are held between them. What prepare does may
// decode freely, while the function it returns runs under the hold and must not wait for a
// picture. A null function tells the test that the preparation failed.
struct Road {
    const char* name;
    // Makes what the road shows and brings the window to the press that opens the screen (before the
    // decodes are held); gives what presses it.
    std::function<std::function<Opened()>(BrowserUiTest&)> prepare;
};

// Takes the bottom of the picker's own navigation stack, so it finds the sources list even after
// another screen was pushed on top. The stack must not be empty, and a bottom screen of another
// type gives null.
std::shared_ptr<ZOVMIPLibraryViewController> sourcesOf(const ZOVMultiImagePickerViewController& picker) {
    return std::dynamic_pointer_cast<ZOVMIPLibraryViewController>(
        picker.embeddedNavigationController()->viewControllers().front());
}

// The title has to match exactly, and -1 stands for no match. Callers put the result straight into
// an index path, so a row renamed in the library screen must be renamed in this test too.
int rowOf(const std::string& title) {
    const auto& rows = ZOVMIPLibraryViewController::rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].title == title) return int(i);
    return -1;
}

// An item that has no cell of this type at the moment is left out, so the result can be shorter
// than the strip. Callers therefore compare its size with the number they expect before they judge
// the pictures.
std::vector<std::shared_ptr<ZOVMultiImagePickerCollectionViewCell>> stripCells(
    const ZOVMultiImagePickerViewController& picker) {
    std::vector<std::shared_ptr<ZOVMultiImagePickerCollectionViewCell>> cells;
    const int count = picker.collectionView()->numberOfItemsInSection(0);
    for (int i = 0; i < count; ++i)
        if (auto cell = std::dynamic_pointer_cast<ZOVMultiImagePickerCollectionViewCell>(
                picker.collectionView()->cellForItemAtIndexPath({0, i})))
            cells.push_back(cell);
    return cells;
}

// Loose files picked through the picker's Files row: the strip shows each file's picture.
std::function<Opened()> pickedFilesInTheStrip(BrowserUiTest& test) {
    const auto folder = test.scopedHome.path() / "loose";
    std::filesystem::create_directories(folder);
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(30, 160, 220));
    std::vector<std::string> files;
    for (int i = 0; i < 2; ++i) {
        files.push_back((folder / ("file-" + std::to_string(i) + ".png")).string());
        EXPECT_TRUE(image.save(QString::fromStdString(files.back()), "PNG"));
    }
    // The provider is set through a static call and so would outlast this road; close puts it back
    // to null. It has to be in place before the Files row is tapped, as the tap is what asks for
    // the files.
    ui::DocumentPicker::setProvider(std::make_shared<GivenFiles>(files));
    auto picker = std::make_shared<ZOVMultiImagePickerViewController>();
    picker->setMaximumImageCount(9);
    test.window->setRootViewController(picker);
    test.window->makeKeyAndVisible();
    test.settle(0.1);
    // The fixture is captured by reference and the picker by shared pointer: the returned function
    // must run while the test is alive, and it keeps the picker alive until then.
    return [&test, picker]() -> Opened {
        auto sources = sourcesOf(*picker);
        EXPECT_TRUE(sources);
        if (!sources) return {};
        test.window->layoutIfNeeded();
        EXPECT_TRUE(testsupport::tapWhereDrawn(
            *test.window, sources->tableView()->cellForRowAtIndexPath({0, rowOf("Files")})));
        // Waits for the two cells and not for their pictures, which cannot arrive while the
        // decodes are held.
        EXPECT_TRUE(test.waitFor([&] { return stripCells(*picker).size() == 2; }));
        // One comparison serves both questions. With both images null, shows(false) compares true
        // with false and holds, while shows(true) does not; with both images set it is the other
        // way round. With one picture in and one missing, neither holds, so a half-filled strip
        // counts as neither state.
        auto shows = [picker](bool pictures) {
            auto cells = stripCells(*picker);
            return cells.size() == 2 && std::all_of(cells.begin(), cells.end(), [&](const auto& cell) {
                       return cell->imageView()->image().isNull() != pictures;
                   });
        };
        return {[shows] { return shows(false); }, [shows] { return shows(true); },
                [&test] {
                    ui::DocumentPicker::setProvider(nullptr);
                    // The window is released first and the run loop drained after it, so that what
                    // the release leaves queued on the main thread runs here and not in a later
                    // test.
                    test.window.reset();
                    base::RunLoop::drain();
                }};
    };
}

// The picker of Edit (Command-E), one of `count` photos clicked: the editor zooms out of the thumbnail the
// picker shows. `shows` tells whether the open editor shows the pictures (else their placeholders).
std::function<Opened()> editorOutOfThePicker(
    BrowserUiTest& test, int count, int clicked,
    std::function<bool(ZOVEditViewController&, bool pictures)> shows) {
    const auto ids = test.addPhotos(count);
    auto home = std::make_shared<ZOVHomeViewController>();
    test.show(home);
    test.settle(0.6);
    EXPECT_TRUE(test.window->handleKey("e", ui::KeyModifier::Command));
    test.settle(0.6);
    auto picker = home->imagePickerVC();
    EXPECT_TRUE(picker);
    // A null function stops the test at its check of what prepare returned, before any decode is
    // held.
    if (!picker) return nullptr;
    test.window->layoutIfNeeded();
    EXPECT_TRUE(testsupport::tapWhereDrawn(
        *test.window, sourcesOf(*picker)->tableView()->cellForRowAtIndexPath({0, rowOf("Camera Roll")})));
    test.settle(0.5);
    auto grid = std::dynamic_pointer_cast<ZOVMIPThumbnailsViewController>(
        picker->embeddedNavigationController()->topViewController());
    EXPECT_TRUE(grid);
    if (!grid) return nullptr;
    auto cell = std::dynamic_pointer_cast<ZOVThumbnailCollectionViewCell>(
        picker->thumbnailViewForAsset(*test.asset(ids[clicked])));
    EXPECT_TRUE(cell);
    if (!cell) return nullptr;
    // The thumbnail must have its picture before the hold begins. It is what the zoom flies, and a
    // decode of it still pending would be caught by the hold and counted as if the editor had
    // asked for it.
    EXPECT_TRUE(test.waitFor([&] { return !cell->image().isNull(); }));
    return [&test, home, cell, shows]() -> Opened {
        EXPECT_TRUE(testsupport::tapWhereDrawn(*test.window, cell));
        // The picked thumbnail is hidden while its copy flies and shown again at the end, so an
        // open editor together with a visible cell marks the end of the flight.
        EXPECT_TRUE(test.waitFor([&] { return home->presentedEditor() && !cell->isHidden(); }))
            << "the zoom into the editor did not end";
        std::weak_ptr<ZOVHomeViewController> weakHome = home;
        // Each link is checked, from the home to the open editor to its screen, and a missing one
        // gives false for both questions. An editor that has closed can thus not pass as one
        // showing its placeholder. The home is held weakly, so these checks do not prolong its
        // life.
        auto editorShows = [weakHome, shows](bool pictures) {
            auto strong = weakHome.lock();
            auto editor = strong && strong->presentedEditor()
                              ? strong->presentedEditor()->editViewController()
                              : nullptr;
            return editor && shows(*editor, pictures);
        };
        return {[editorShows] { return editorShows(false); }, [editorShows] { return editorShows(true); },
                [home, &test] {
                    std::weak_ptr<ZOVEditViewController> gone;
                    // The strong pointer to the open editor lives only inside this if, and a weak
                    // one is carried out of it. Kept any longer, it would stop the editor from
                    // expiring and the wait below would time out. With no editor open, the weak
                    // pointer is empty, counts as expired, and the wait ends at once.
                    if (auto open = home->presentedEditor()) {
                        gone = open->editViewController();
                        home->editViewControllerShouldExit(*open->editViewController());
                    }
                    EXPECT_TRUE(test.waitFor([&] { return gone.expired(); }));
                    test.window.reset();
                    base::RunLoop::drain();
                }};
    };
}

// One photo (the editor has no neighbours to show): the editor opens and then loads it.
std::function<Opened()> theEditorOutOfThePicker(BrowserUiTest& test) {
    return editorOutOfThePicker(test, 1, 0, [](ZOVEditViewController& editor, bool pictures) {
        // For the placeholder question the first half is already true, so an open editor is
        // enough. For the pictures question the loading state decides.
        return !pictures || editor.loadingState() == ZOVEditViewController::kWorkingImageLoaded;
    });
}

// The middle of three photos: the editor's pages beside the photo show its neighbours.
std::function<Opened()> theEditorsNeighbours(BrowserUiTest& test) {
    // Index 1 of three photos has one photo before it and one after it, so both side pages have
    // something to load. Index 0 or 2 would leave one side without a neighbour.
    return editorOutOfThePicker(test, 3, 1, [](ZOVEditViewController& editor, bool pictures) {
        // Both sides must agree with the question. If the previous photo is in and the next is
        // still missing, the answer is false for placeholders and for pictures alike.
        return editor.swipePrevImageView()->image().isNull() != pictures &&
               editor.swipeNextImageView()->image().isNull() != pictures;
    });
}

// Two photos selected in the grid, then Add To: the sheet's collage shows their thumbnails.
std::function<Opened()> theAddToSheetsCollage(BrowserUiTest& test) {
    const auto ids = test.addPhotos(3);
    auto grid = std::make_shared<ZOVThumbnailsViewController>();
    grid->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
    test.show(grid);
    grid->selectAction();
    test.settle(0.3);
    // The first and the third photo are picked and the second is left out, so the two pictures
    // expected in the collage differ from the three in the grid.
    for (const auto& id : {ids[0], ids[2]}) {
        auto path = grid->dataManager()->indexPathForAsset(*test.asset(id));
        EXPECT_TRUE(path);
        if (!path) return nullptr;
        // The layout is brought up to date before each tap, since the tap lands where the cell is
        // drawn and the previous selection may have left a layout pending.
        test.window->layoutIfNeeded();
        EXPECT_TRUE(
            testsupport::tapWhereDrawn(*test.window, grid->collectionView()->cellForItemAtIndexPath(*path)));
        test.settle(0.1);
    }
    EXPECT_EQ(grid->selectedAssets().size(), 2u);
    return [&test, grid]() -> Opened {
        test.window->layoutIfNeeded();
        EXPECT_TRUE(testsupport::tapWhereDrawn(*test.window, grid->addToBarButtonItem()->view()));
        EXPECT_TRUE(test.waitFor([&] {
            return std::dynamic_pointer_cast<ZOVAddToAlbumViewController>(
                       test.navigation->presentedViewController()) != nullptr;
        }));
        auto sheet = std::dynamic_pointer_cast<ZOVAddToAlbumViewController>(
            test.navigation->presentedViewController());
        if (!sheet) return {};
        // The two states are exact counts, 0 and 2. A collage holding one picture matches neither,
        // so the test goes on waiting until the second has come too.
        return {[sheet] { return sheet->collageImageCount() == 0; },
                [sheet] { return sheet->collageImageCount() == 2; },
                [&test] {
                    test.window.reset();
                    base::RunLoop::drain();
                }};
    };
}

// The grid on the camera roll, each cell showing its picture (read before the decodes are held).
std::shared_ptr<ZOVThumbnailsViewController> gridShowingItsPictures(BrowserUiTest& test) {
    auto grid = std::make_shared<ZOVThumbnailsViewController>();
    grid->setAssetCollection(ZOVAssetCollection::cameraRollCollection());
    test.show(grid);
    test.settle(0.3);
    // An item without a cell or without a picture fails the check, and so does an empty grid. The
    // photos must therefore be in the library before this is called, and be few enough for each to
    // have a cell. After a timeout the grid is still returned, with the failure recorded.
    EXPECT_TRUE(test.waitFor([&] {
        const int count = grid->collectionView()->numberOfItemsInSection(0);
        for (int i = 0; i < count; ++i) {
            auto cell = std::dynamic_pointer_cast<ZOVThumbnailCollectionViewCell>(
                grid->collectionView()->cellForItemAtIndexPath({0, i}));
            if (!cell || cell->image().isNull()) return false;
        }
        return count > 0;
    }));
    return grid;
}

// The item made by `add` clicked in the grid: the viewer's page of kind Page shows its picture (`shows`
// tells whether it does).
template <typename Page>
std::function<Opened()> theViewersPage(BrowserUiTest& test, const std::function<void(photos::Changes&)>& add,
                                       std::function<bool(Page&)> shows) {
    // The change is waited for and the run loop drained, so that the new item and any notice of it
    // queued on the main thread are dealt with before the grid is built.
    EXPECT_TRUE(test.library->performChangesAndWait(add));
    base::RunLoop::drain();
    ZOVBrowserRoutes::shared().viewer = nullptr;  // the application's own viewer and its pages
    auto grid = gridShowingItsPictures(test);
    return [&test, grid, shows]() -> Opened {
        test.window->layoutIfNeeded();
        // The first item of the grid is the one opened, so `add` should make a single item in a
        // library that holds no other.
        EXPECT_TRUE(
            testsupport::tapWhereDrawn(*test.window, grid->collectionView()->cellForItemAtIndexPath({0, 0})));
        // Set afresh on each try of the wait, so it ends up as the page found last, or null if the
        // viewer or a page of the right kind never came. Asking for a loaded view lets the checks
        // read the page's subviews.
        std::shared_ptr<Page> page;
        EXPECT_TRUE(test.waitFor([&] {
            auto viewer =
                std::dynamic_pointer_cast<ZOVAssetPageViewController>(test.navigation->topViewController());
            page = viewer ? std::dynamic_pointer_cast<Page>(viewer->currentPage()) : nullptr;
            return page && page->isViewLoaded();
        }));
        if (!page) return {};
        // The checks keep the page weakly. A strong pointer here would hold it past the pop in
        // close, and its work could then outlive the screen.
        std::weak_ptr<Page> weak = page;
        auto pageShows = [weak, shows] {
            auto strong = weak.lock();
            return strong && shows(*strong);
        };
        return {[pageShows] { return !pageShows(); }, pageShows,
                [&test] {
                    // The viewer is popped while its window still exists, then the clock runs on
                    // so that the work ended by the pop can finish. Only after that does the
                    // window go.
                    test.navigation->popViewController(false);
                    test.settle(1.0);
                    test.window.reset();
                    base::RunLoop::drain();
                }};
    };
}

// A video: its page stands on its still.
std::function<Opened()> theViewersVideoPage(BrowserUiTest& test) {
    const auto movie = test.scopedHome.path() / "clip.mp4";
    EXPECT_TRUE(photostest::writeMovie(movie.string(), 64, 48, 6));
    return theViewersPage<ZOVVideoViewController>(
        test,
        [movie](photos::Changes& changes) {
            changes.creationRequestForAssetFromVideoAtFileURL(movie.string());
        },
        [](ZOVVideoViewController& page) {
            // The still counts as shown when the page has a placeholder view and that view has an
            // image; either one missing means that the picture is not there yet.
            auto placeholder = page.placeholderImageView();
            return placeholder && !placeholder->image().isNull();
        });
}

// An animated GIF: its page plays its frames.
std::function<Opened()> theViewersAnimatedPage(BrowserUiTest& test) {
    const auto path = test.scopedHome.path() / "moving.gif";
    const auto bytes = imageio::testing::makeGif({0, 1, 2}, {10, 10, 10}, 0);
    QFile out(QString::fromStdString(path.string()));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    // QFile buffers what is written, so the file is closed before its path is given to the
    // library. Otherwise the import could read a file that is cut short.
    out.close();
    return theViewersPage<ZOVPhotoViewController>(
        test,
        [path](photos::Changes& changes) {
            changes.creationRequestForAssetFromImageAtFileURL(path.string());
        },
        [](ZOVPhotoViewController& page) { return page.imageScrollView()->animatedImage() != nullptr; });
}

// A still photo: its page shows the picture in hand, then the screen-size picture.
std::function<Opened()> theViewersPhotoPage(BrowserUiTest& test) {
    const auto path = test.scopedHome.path() / "still.png";
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(30, 160, 220));
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    return theViewersPage<ZOVPhotoViewController>(
        test,
        [path](photos::Changes& changes) {
            changes.creationRequestForAssetFromImageAtFileURL(path.string());
        },
        [](ZOVPhotoViewController& page) {
            // An image in the scroll view is not enough, because the page may already show a
            // smaller one it was handed. The screen-size picture must have been loaded too, so
            // that a page with just the picture in hand still counts as waiting.
            return page.loadedScreenResolutionImage() && !page.imageScrollView()->image().isNull();
        });
}

// The grid's map button: the pins stand on a grey square until their photos' pictures come.
std::function<Opened()> theMapsPins(BrowserUiTest& test) {
    const auto path = test.scopedHome.path() / "located.png";
    QImage image(48, 36, QImage::Format_RGB32);
    image.fill(QColor(30, 160, 220));
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
    // One file is imported twice, once north and once south of the equator, which makes the two
    // annotations the road waits for after the map opens.
    const photos::Location places[] = {{48.8566, 2.3522, 0}, {-33.8688, 151.2093, 0}};
    EXPECT_TRUE(test.library->performChangesAndWait([&](photos::Changes& changes) {
        for (const auto& place : places)
            changes.creationRequestForAssetFromImageAtFileURL(path.string()).setLocation(place);
    }));
    base::RunLoop::drain();
    auto grid = gridShowingItsPictures(test);
    return [&test, grid]() -> Opened {
        test.window->layoutIfNeeded();
        EXPECT_TRUE(testsupport::tapWhereDrawn(*test.window, grid->mapBarButtonItem()->view()));
        std::shared_ptr<ZOVPhotoMapViewController> map;
        EXPECT_TRUE(test.waitFor([&] {
            map = std::dynamic_pointer_cast<ZOVPhotoMapViewController>(test.navigation->topViewController());
            return map && map->mapView()->annotations().size() == 2;
        }));
        if (!map) return {};
        std::weak_ptr<ZOVPhotoMapViewController> weak = map;
        // Every pin's middle: the grey placeholder, or the photo's blue.
        auto pinsShow = [weak](bool photos) {
            auto strong = weak.lock();
            if (!strong) return false;
            const auto& annotations = strong->mapView()->annotations();
            // std::all_of is true for an empty range, so a map without pins is ruled out first.
            return !annotations.empty() &&
                   std::all_of(annotations.begin(), annotations.end(), [&](const auto& pin) {
                       auto view = strong->mapView()->viewForAnnotation(pin.get());
                       if (!view || view->image().isNull()) return false;
                       const QImage pixels = view->image().qimage();
                       const QColor middle = pixels.pixelColor(pixels.width() / 2, pixels.height() / 2);
                       // The fill is (30, 160, 220). Its red and blue differ, 30 against 220, so a
                       // pin with its photo cannot pass as grey. The photo is compared exactly,
                       // which works because PNG is lossless and the picture has a single colour.
                       // Change the fill above and this colour must change with it.
                       return photos ? middle == QColor(30, 160, 220) : middle.red() == middle.blue();
                   });
        };
        return {[pinsShow] { return pinsShow(false); }, [pinsShow] { return pinsShow(true); },
                [&test] {
                    test.navigation->popViewController(false);
                    test.settle(0.5);
                    test.window.reset();
                    base::RunLoop::drain();
                }};
    };
}

// A new road needs only a line here: its name becomes the last part of the test's name and its
// function is the one the test calls to prepare.
const Road kRoads[] = {
    {"PickedFilesInTheStrip", pickedFilesInTheStrip},   {"TheEditorOutOfThePicker", theEditorOutOfThePicker},
    {"TheAddToSheetsCollage", theAddToSheetsCollage},   {"TheViewersVideoPage", theViewersVideoPage},
    {"TheViewersAnimatedPage", theViewersAnimatedPage}, {"TheMapsPins", theMapsPins},
    {"TheEditorsNeighbours", theEditorsNeighbours},  {"TheViewersPhotoPage", theViewersPhotoPage},
};

class HeldDecodesRoadsTest : public BrowserUiTest, public ::testing::WithParamInterface<Road> {};

TEST_P(HeldDecodesRoadsTest, TheScreenAnswersWithNoDecodeOnTheMainThreadAndShowsThePicturesOnceLetGo) {
    const Road& road = GetParam();
    // Must come before the hold: the roads wait here for thumbnails to be decoded, and under the
    // hold those waits would run out.
    auto open = road.prepare(*this);
    ASSERT_TRUE(open);
    testsupport::HeldDecodes decodes;
    Opened opened = open();
    ASSERT_TRUE(opened.showsPlaceholder && opened.close);
    // Without this the placeholder check could pass for the wrong reason, on a screen that had not
    // asked for any picture yet. A held decode proves that the request was made and went to a
    // worker.
    EXPECT_TRUE(waitFor([&] { return decodes.held() > 0; })) << "nothing was asked of a worker";
    EXPECT_TRUE(opened.showsPlaceholder());
    EXPECT_EQ(decodes.onMain(), 0);

    decodes.letGo();
    EXPECT_TRUE(waitFor(opened.showsPictures)) << "the pictures did not come";
    // Asked a second time because the first check covers just the time under the hold. A screen
    // could still decode on the main thread when its pictures are delivered.
    EXPECT_EQ(decodes.onMain(), 0);
    // Closed inside the test body, while the fixture's window, clock and library are still there
    // for the waits that close makes.
    opened.close();
}

INSTANTIATE_TEST_SUITE_P(Roads, HeldDecodesRoadsTest, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<Road>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and wants each to be unique, so the names in the table have
                             // to keep to that.
                             return std::string(info.param.name);
                         });

}  // namespace
