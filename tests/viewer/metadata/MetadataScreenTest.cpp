// The metadata screen over a real library: the summary of a located camera photo with its direction
// pin, stepping to an item without location, results of an item left behind dropped, the empty
// dictionary, the view-mode keys and the histogram switch; pictures of the screen and the pin.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "app/ui/AppUiTestSupport.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/Clock.h"
#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/maps/ScriptedHttp.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Control.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "support/CameraPhotoFixture.h"
#include "support/GLFinishRecorder.h"
#include "support/HeldDecodes.h"
#include "support/QueueControl.h"
#include "support/TestSupport.h"
#include "viewer/ui/ZOVMetadataNavigationBarViewController.h"
#include "viewer/ui/metadata/ZOVMetadataViewController.h"

namespace {

namespace keys = imageio::keys;
using base::Value;

using apptest::ensureApplication;

// Plays the owner of the item list: it tells the screen whether there is a neighbour and hands the
// neighbour over through setAsset, so index and the shown item move together. The two navigate
// methods do not check the range themselves. They rely on the matching question having been
// answered with true, as --index at 0 would wrap around.
struct Stepper : ZOVMetadataViewControllerDelegate {
    std::vector<std::shared_ptr<ZOVAsset>> assets;
    std::size_t index = 0;
    std::weak_ptr<ZOVMetadataViewController> screen;
    bool metadataViewControllerCanNavigateToPreviousAsset(ZOVMetadataViewController&) override { return index > 0; }
    bool metadataViewControllerCanNavigateToNextAsset(ZOVMetadataViewController&) override {
        // Written as index + 1 because the sizes are unsigned: size() - 1 would wrap to a huge
        // number for an empty list.
        return index + 1 < assets.size();
    }
    void metadataViewControllerNavigateToPreviousAsset(ZOVMetadataViewController& s) override {
        s.setAsset(assets[--index]);
    }
    void metadataViewControllerNavigateToNextAsset(ZOVMetadataViewController& s) override { s.setAsset(assets[++index]); }
};

class MetadataScreenTest : public ::testing::Test {
protected:
    // The application object has to exist before the UI is used. The phone idiom and a scale of 2
    // are fixed so that layout does not depend on the machine, and the authorization is set so
    // that the library can be used without asking.
    void SetUp() override {
        ensureApplication();
        ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
        library = photos::PhotoLibrary::shared();
        ASSERT_TRUE(library);
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    }
    // Runs what is still queued while the fixture's members exist. They are destroyed after
    // TearDown, and late work may refer to them.
    void TearDown() override { base::RunLoop::drain(); }

    // A file written with the image I/O layer, added to the library with a date and maybe a place.
    std::shared_ptr<ZOVAsset> addItem(const char* type, const base::Dictionary& properties,
                                      std::optional<photos::Location> location, const char* extension,
                                      int width = 48, int height = 32) {
        // A gradient rather than one colour. At the default size red runs from 40 to 40 + 47 * 4 =
        // 228 and blue from 200 down to 106. Larger pictures wrap around in the byte casts, which
        // doesn't matter where just the size and the file length are checked.
        imageio::Bitmap bitmap(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                auto* p = bitmap.pixel(x, y);
                p[0] = std::uint8_t(40 + x * 4);
                p[1] = std::uint8_t(60 + y * 5);
                p[2] = std::uint8_t(200 - x * 2);
                p[3] = 255;
            }
        // The counter keeps the file names apart within a test, so a second item does not
        // overwrite the first.
        auto path = home.path() / ("item-" + std::to_string(counter++) + extension);
        auto destination = imageio::ImageDestination::createWithURL(path.string(), type);
        EXPECT_TRUE(destination);
        destination->addImage(bitmap, Value(properties));
        EXPECT_TRUE(destination->finalize());
        std::string identifier;
        // The asset can't be fetched until the changes have been applied, so the block notes the
        // placeholder's identifier and the asset is looked up with it afterwards.
        auto applied = library->performChangesAndWait([&](photos::Changes& changes) {
            auto& request = changes.creationRequestForAssetFromImageAtFileURL(path.string());
            request.setCreationDate(base::Date{568220645});  // 2019-01-02 15:04:05 UTC
            if (location) request.setLocation(*location);
            identifier = request.placeholderForCreatedAsset().localIdentifier;
        });
        EXPECT_TRUE(applied.ok());
        return ZOVAsset::assetWithPHAsset(library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject());
    }

    // Latitude is positive with the reference "S", whereas the photos::Location values in the
    // tests carry the sign themselves.
    static base::Dictionary cameraProperties(bool withDirection) {
        base::Dictionary gps{{keys::GPSLatitude, 33.8688}, {keys::GPSLatitudeRef, "S"},  {keys::GPSLongitude, 151.2093},
                             {keys::GPSLongitudeRef, "E"}, {keys::GPSAltitude, 12.0},     {keys::GPSAltitudeRef, 1}};
        // The direction decides which pin the screen uses: with it the arrow view, without it the
        // default pin.
        if (withDirection) gps[keys::GPSImgDirection] = 45.0;
        return {
            {keys::TIFFDictionary, Value::dictionary({{keys::TIFFMake, "Canon"}, {keys::TIFFModel, "Canon EOS 5D"}})},
            {keys::ExifDictionary, Value::dictionary({{keys::ExifExposureTime, 1.0 / 60},
                                                      {keys::ExifFNumber, 2.8},
                                                      {keys::ExifISOSpeedRatings, Value::array({400})},
                                                      {keys::ExifFocalLength, 50.0},
                                                      {keys::ExifFlash, 16}})},
            {keys::GPSDictionary, Value(gps)},
        };
    }

    // With `settled` false, returns once the screen is shown, with nothing waited for.
    void open(std::vector<std::shared_ptr<ZOVAsset>> assets, std::size_t index = 0,
              base::Size size = {375, 667}, bool settled = true) {
        // Builds a new stepper, screen and window for each call, so a test may open several items
        // one after another. The delegate and the item are set before the screen is pushed.
        stepper = std::make_shared<Stepper>();
        stepper->assets = std::move(assets);
        stepper->index = index;
        screen = std::make_shared<ZOVMetadataViewController>();
        // The geocoder points at the local machine, so no address is looked up on the network. A
        // test that needs an address gives the pin a geocoder of its own.
        screen->setGeocoder(std::make_shared<maps::Geocoder>("https://127.0.0.1:9", maps::makeNetHttpFetcher()));
        screen->setDelegate(stepper);
        screen->setAsset(stepper->assets[index]);
        // An empty controller lies below the screen, so the navigation stack holds two
        // controllers. The last test counts on that.
        auto root = std::make_shared<ui::ViewController>();
        navigation = ui::NavigationController::withRoot(root);
        window = std::make_shared<ui::Window>(base::Rect{0, 0, size.width, size.height});
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        navigation->pushViewController(screen, false);
        screen->mapView->setTileCache(nullptr);  // the offline map only: no tile server is asked
        if (settled) settle();
    }

    // Waits for the shown item's information (the library answers on its own queue), then lets the
    // animations finish.
    void settle() {
        // Takes the data source present at the call as the old one and waits until a different one
        // has replaced it, so call it right after the step that changes the item. A wait that runs
        // out is not reported here; the expectations that follow will notice.
        auto before = screen->dataSource();
        base::RunLoop::runUntil([&] { return screen->dataSource() && screen->dataSource() != before; }, 5);
        base::RunLoop::runUntil([&] { return !screen->thumbnailIsComing(); }, 5);
        // Each round runs the loop for a moment, moves the fake clock past an animation's length
        // and lays out again. Several rounds are made because the end of one animation or callback
        // can start further work.
        for (int i = 0; i < 4; ++i) {
            base::RunLoop::runFor(0.05);
            clock.advance(1.1);
            window->layoutIfNeeded();
        }
    }

    // The desktop's launcher records what it would start instead of starting it.
    void recordLaunches() {
        // The runner keeps a pointer to this fixture, while the launcher is shared by the whole
        // process. Tests that call this must therefore set the runner back to nullptr before they
        // end. Returning true reports a successful start.
        ui::DesktopLauncher::shared().setRunner([this](const std::vector<std::string>& arguments) {
            launches.push_back(arguments);
            return true;
        });
    }

    // Members are destroyed in reverse order, so the window, the navigation and the screen go
    // first, and the home directory and the fake clock outlive them all.
    testsupport::ScopedHome home;
    base::ScopedFakeClock clock;
    // One entry for each start, holding the complete argument list with the program first.
    std::vector<std::vector<std::string>> launches;
    std::shared_ptr<photos::PhotoLibrary> library;
    std::shared_ptr<Stepper> stepper;
    std::shared_ptr<ZOVMetadataViewController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<ui::Window> window;
    int counter = 0;
};

// A RAW's summary takes its file's length from the file's status and its native size from its headers
// and the one shared read of it, on a worker: the file is read once (it was read whole for its length
// besides). The item's file was written an hour before (one changed within the last moments is read again
// by each reader).
TEST_F(MetadataScreenTest, ARawsSummaryReadsItsFileOnce) {
    auto raw = addItem(imageio::types::DNG, {}, std::nullopt, ".dng", 1200, 900);
    ASSERT_TRUE(raw && raw->phAsset());
    auto file = library->fileForVersion(*raw->phAsset(), photos::ImageRequestVersion::Current);
    ASSERT_TRUE(file);
    std::filesystem::last_write_time(*file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    // The tally begins after the import and before the screen opens, so it counts the reads made
    // for the screen and not those made while adding the item.
    base::File::ReadTally tally(*file);
    ASSERT_GT(tally.fileSize(), 0u);
    open({raw});
    // The length and the pixel size are filled in separately, so both labels are waited for.
    ASSERT_TRUE(base::RunLoop::runUntil(
        [&] { return !screen->fileSizeLabel->text().empty() && !screen->dimensionsLabel->text().empty(); }, 20));
    EXPECT_EQ(screen->dimensionsLabel->text(), "1200x900");
    // The expected text is worked out from the real file length, with 1048576 bytes to the MB and
    // one decimal, since the encoded size is not fixed here.
    EXPECT_EQ(screen->fileSizeLabel->text(), base::format("%.1lf MB", double(tally.fileSize()) / 1048576));
    // Work still running on the queues could read the file after the labels are filled. It has to
    // finish before the bytes are counted, or the tally would be too low.
    testsupport::drainGlobalQueues();
    base::RunLoop::drain();
    const double reads = double(tally.bytes()) / double(tally.fileSize());
    // One complete read gives a ratio of 1 and two give 2. The limit of 1.5 leaves room for
    // separate header reads beside the one whole read, but not for a second whole one.
    EXPECT_LT(reads, 1.5) << "the file was read " << reads << " times over";
}

TEST_F(MetadataScreenTest, SummaryOfALocatedCameraPhotoWithItsDirectionPin) {
    auto photo = addItem(imageio::types::JPEG, cameraProperties(true), photos::Location{-33.8688, 151.2093, -12}, ".jpg");
    open({photo});
    ASSERT_TRUE(screen->dataSource());
    // The summary formats the values differently from the table: the f-number has "f/" in front
    // and the sensitivity has "ISO".
    EXPECT_EQ(screen->makeModelLabel->text(), "Canon EOS 5D");
    EXPECT_EQ(screen->isoLabel->text(), "ISO 400");
    EXPECT_EQ(screen->focalLengthLabel->text(), "50 mm");
    EXPECT_EQ(screen->exposureTimeLabel->text(), "1/60 s");
    EXPECT_EQ(screen->fNumberLabel->text(), "f/2.8");
    // The file's size comes later than the data source that settle() waits for, so it gets a wait
    // of its own.
    base::RunLoop::runUntil([&] { return !screen->fileSizeLabel->text().empty(); }, 5);
    EXPECT_EQ(screen->dimensionsLabel->text(), "48x32");
    EXPECT_FALSE(screen->fileSizeLabel->text().empty());
    // The exact length depends on the encoder. The text ends in B whichever unit is chosen, from B
    // to GB.
    EXPECT_EQ(screen->fileSizeLabel->text().back(), 'B');
    EXPECT_NE(screen->dateLabel->text().find('\n'), std::string::npos) << "date over two lines";
    EXPECT_FALSE(screen->viewModeSegmentedControl->isHidden());

    auto pin = screen->mapAnnotation();
    ASSERT_TRUE(pin);
    // The altitude of -12 given to the library becomes "12 mbsl", below sea level.
    EXPECT_EQ(pin->title(), "33.87° S 151.21° E  12 mbsl");
    ASSERT_TRUE(pin->direction());
    EXPECT_DOUBLE_EQ(*pin->direction(), 45);
    // The class of the view tells the two kinds of pin apart. For the default pin this cast gives
    // null, and other tests use that as their check.
    auto pinView = std::dynamic_pointer_cast<ZOVMetadataPhotoAnnotationView>(screen->mapView->viewForAnnotation(pin.get()));
    ASSERT_TRUE(pinView) << "a pin with a direction shows the arrow";
    // The direction of 45 degrees is a rotation of pi / 4. settle() has already moved the clock
    // past the turn, so the drawn angle is the final one.
    EXPECT_NEAR(std::atan2(pinView->imageView()->presentationTransform().b, pinView->imageView()->presentationTransform().a),
                M_PI / 4, 1e-6);
    // 5000 m around the place, fitted to the map's shape.
    auto region = screen->mapView->region();
    EXPECT_NEAR(region.center.latitude, -33.8688, 1e-3);
    // Turns degrees into metres. A degree of longitude shrinks with the cosine of the latitude: at
    // 33.87 degrees that is about 0.83, or some 92,400 m. 5000 m are therefore about 0.054 degrees
    // of longitude, but 0.045 of latitude.
    double widthMetres = region.span.longitudeDelta * 111319.5 * std::cos(33.8688 * M_PI / 180);
    double heightMetres = region.span.latitudeDelta * 111319.5;
    // The shorter side carries the 5000 m. The longer one shows more, because the region is
    // widened to the map's shape.
    EXPECT_NEAR(std::min(widthMetres, heightMetres), 5000, 500);  // the map's later layout keeps the scale
    EXPECT_DOUBLE_EQ(screen->noLocationLabel->alpha(), 0);

    // The pictures are drawn in every run, so the drawing code is exercised even when no snapshot
    // directory is set and nothing is saved.
    ui::Image picture = window->render(2);
    ui::Image pinPicture = screen->mapView->snapshotImage(2);
    if (auto dir = testsupport::snapshotDir(); !dir.empty()) {
        std::filesystem::create_directories(dir / "viewer");
        picture.qimage().save(QString::fromStdString((dir / "viewer" / "metadata-screen-gps.png").string()));
        pinPicture.qimage().save(QString::fromStdString((dir / "viewer" / "location-pin-direction.png").string()));
    }
}

TEST_F(MetadataScreenTest, ACameraPhotoImportedAsItIsShowsItsPlaceAndItsDateOnTwoLines) {
    auto path = (home.path() / "IMG_0042.JPG").string();
    ASSERT_TRUE(testsupport::writeCameraJPEG(path));
    std::string identifier;
    // Unlike addItem, this sets neither a date nor a place on the request, so whatever the screen
    // shows of them must come from the file.
    ASSERT_TRUE(library->performChangesAndWait([&](photos::Changes& changes) {
        identifier = changes.creationRequestForAssetFromImageAtFileURL(path).placeholderForCreatedAsset().localIdentifier;
    }));
    open({ZOVAsset::assetWithPHAsset(library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject())}, 0,
         {390, 844});

    // The place the file records, pinned.
    auto pin = screen->mapAnnotation();
    ASSERT_TRUE(pin);
    EXPECT_NEAR(pin->coordinate().latitude, 48.8566, 1e-6);
    EXPECT_NEAR(pin->coordinate().longitude, -2.3522, 1e-6);
    EXPECT_DOUBLE_EQ(screen->noLocationLabel->alpha(), 0);

    // The capture date in two lines that the label has room for: the time does not run into the year.
    std::string text = screen->dateLabel->text();
    auto lineBreak = text.find('\n');
    ASSERT_NE(lineBreak, std::string::npos);
    // The year has to stand before the line break, with the date, which leaves the time to the
    // second line.
    EXPECT_NE(text.substr(0, lineBreak).find("2026"), std::string::npos) << text;
    // Both lines need room. With less than two line heights the text would hold a line break but
    // could not show both lines in full.
    EXPECT_GE(screen->dateLabel->bounds().size.height, 2 * screen->dateLabel->font().lineHeight()) << text;

    ui::Image picture = window->render(2);
    if (auto dir = testsupport::snapshotDir(); !dir.empty()) {
        std::filesystem::create_directories(dir / "ux");
        picture.qimage().save(QString::fromStdString((dir / "ux" / "metadata-summary-place.png").string()));
    }
    // Drawn as two lines: two bands of rows with white text pixels in the label, with a gap between.
    base::Rect label = screen->dateLabel->convertRectToView(screen->dateLabel->bounds(), nullptr);
    int bands = 0;
    bool inText = false;
    // Scans the label from top to bottom. A row counts as text once one of its pixels is brighter
    // than 200, and a band is counted at each change from an empty row to a text row. Two lines
    // with a gap give 2; lines that touch would give 1.
    for (int y = int(label.minY() * 2); y < int(label.maxY() * 2); ++y) {
        bool text = false;
        for (int x = int(label.minX() * 2); x < int(label.maxX() * 2) && !text; ++x)
            text = picture.qimage().pixelColor(x, y).lightness() > 200;
        if (text && !inText) ++bands;
        inText = text;
    }
    EXPECT_EQ(bands, 2) << "the date and the time run together";
}

// A photo taken at 9:12 on its camera's clock says 9:12 on the summary, in the viewer's title and on
// the Exif tab, whether the file records its offset from UTC (another zone than the machine's) or not
// (the machine's own zone), and whatever zone the machine is in when it is shown.
TEST_F(MetadataScreenTest, TheSummaryTheViewerAndTheExifTabShowTheCapturesOwnTimeOfDay) {
    struct Case {
        const char* offset;        // OffsetTimeOriginal ("" for none)
        const char* importZone;    // the machine's zone as the photo is added
        const char* showZone;      // and as it is shown
    };
    // In the last case 9:12 in Kolkata is 3:42 UTC, which a clock in Los Angeles shows as 20:42 on
    // the day before. In the second, 9:12 at -05:30 is 14:42 UTC, or 16:42 in Paris. Converting to
    // the machine's zone would therefore change the time, and once even the date.
    const Case cases[] = {
        {"+02:00", "America/New_York", "America/New_York"},
        {"-05:30", "Asia/Tokyo", "Europe/Paris"},
        {"", "Asia/Kolkata", "Asia/Kolkata"},
        {"", "Asia/Kolkata", "America/Los_Angeles"},  // the machine moved since: still the camera's clock
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.offset) + " " + c.importZone + " -> " + c.showZone);
        std::optional<testsupport::ScopedEnvironment> zone;
        zone.emplace("TZ", c.importZone);
        testsupport::CameraPhoto photo;
        photo.dateTimeOriginal = "2026:07:14 09:12:30";
        photo.offsetTimeOriginal = c.offset;
        // All cases share one home directory, so the counter gives each its own file.
        auto path = (home.path() / ("IMG_" + std::to_string(counter++) + ".JPG")).string();
        ASSERT_TRUE(testsupport::writeCameraJPEG(path, photo));
        std::string identifier;
        ASSERT_TRUE(library->performChangesAndWait([&](photos::Changes& changes) {
            identifier =
                changes.creationRequestForAssetFromImageAtFileURL(path).placeholderForCreatedAsset().localIdentifier;
        }));
        // The import zone is ended before the viewing zone begins, so that the two settings follow
        // one another and do not overlap.
        zone.reset();
        zone.emplace("TZ", c.showZone);
        // Fetched after the change of zone, so the dates on the screen are made into text under
        // the viewing zone.
        auto asset = ZOVAsset::assetWithPHAsset(library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject());
        ASSERT_TRUE(asset);
        open({asset});

        // The Exif tab: the wall time the file records.
        ASSERT_TRUE(screen->dataSource());
        // The row is looked for by name in all sections. If it is missing the text stays empty,
        // and the search for the time below fails.
        std::string exifText;
        for (std::size_t section = 0; section < screen->dataSource()->numberOfSections(); ++section)
            for (std::size_t row = 0; row < screen->dataSource()->numberOfRowsInSection(section); ++row) {
                auto entry = screen->dataSource()->rowForIndexPath(ui::IndexPath::forRow(int(row), int(section)));
                if (entry->localizedName == "Date & Time Original") exifText = entry->localizedValue;
            }
        // Looking for "9:12" accepts "09:12" as well, so the check does not depend on how the hour
        // is padded.
        EXPECT_NE(exifText.find("9:12"), std::string::npos) << exifText;
        // The summary.
        const std::string summary = screen->dateLabel->text();
        EXPECT_NE(summary.find("9:12"), std::string::npos) << summary;
        // Catches a time shifted past midnight, which would show July 13.
        EXPECT_NE(summary.find("Jul 14"), std::string::npos) << summary;
        // The viewer's title bar.
        auto bar = std::make_shared<ZOVMetadataNavigationBarViewController>();
        bar->setAsset(asset);
        // The title and the subtitle are joined because the test does not care which of the two
        // lines holds the time.
        const std::string title = bar->titleLabel()->text() + " | " + bar->subtitleLabel()->text();
        EXPECT_NE(title.find("9:12"), std::string::npos) << title;
    }
}

TEST_F(MetadataScreenTest, SteppingToAnItemWithoutLocationRemovesThePinAndResultsForAnItemLeftAreDropped) {
    auto located = addItem(imageio::types::JPEG, cameraProperties(false), photos::Location{-33.8688, 151.2093, 0}, ".jpg");
    auto plain = addItem(imageio::types::PNG, {}, std::nullopt, ".png");
    open({located, plain});
    ASSERT_TRUE(screen->mapAnnotation());
    EXPECT_FALSE(std::dynamic_pointer_cast<ZOVMetadataPhotoAnnotationView>(
        screen->mapView->viewForAnnotation(screen->mapAnnotation().get())))
        << "no direction: the default pin";
    // The buttons follow the delegate's answers: at index 0 of two items there is a next one but
    // no previous one.
    EXPECT_TRUE(screen->nextAssetBarButtonItem->isEnabled());
    EXPECT_FALSE(screen->previousAssetBarButtonItem->isEnabled());

    screen->nextAssetAction();
    settle();
    EXPECT_FALSE(screen->mapAnnotation());
    // The label's alpha is the counterpart of the pin: 1 without a place, 0 while a pin is shown.
    EXPECT_DOUBLE_EQ(screen->noLocationLabel->alpha(), 1.0);
    EXPECT_EQ(screen->makeModelLabel->text(), "-");
    EXPECT_FALSE(screen->dataSource()->tiff());

    // Stepping back and on again before any result arrives: only the item shown at the end counts.
    screen->previousAssetAction();
    screen->nextAssetAction();
    settle();
    EXPECT_EQ(screen->asset(), plain);
    EXPECT_EQ(screen->makeModelLabel->text(), "-") << "the located photo's late result is dropped";
    EXPECT_FALSE(screen->dataSource()->tiff());
    EXPECT_FALSE(screen->mapAnnotation());
}

TEST_F(MetadataScreenTest, ThePinMovesBetweenItemsWithDirectionsAndIsReplacedForOneWithout) {
    // Two neighbours with a direction and a third item without one. The places are close together
    // but differ, so a move of the pin and of the map's centre can be measured.
    auto first = addItem(imageio::types::JPEG, cameraProperties(true), photos::Location{-33.8688, 151.2093, 0}, ".jpg");
    auto second = addItem(imageio::types::JPEG, cameraProperties(true), photos::Location{-33.8600, 151.2000, 0}, ".jpg");
    auto third = addItem(imageio::types::JPEG, cameraProperties(false), photos::Location{-33.8500, 151.1900, 0}, ".jpg");
    open({first, second, third});
    auto pin = screen->mapAnnotation();
    ASSERT_TRUE(pin);
    // Noted before stepping, so it can be compared with the scale after the map has moved to the
    // next item.
    double scale = screen->mapView->zoomScale();

    screen->nextAssetAction();
    settle();
    EXPECT_EQ(screen->mapAnnotation(), pin) << "the one pin moves";
    // The very same object now reports the second item's place, so code that holds the pin sees
    // its coordinate change.
    EXPECT_NEAR(pin->location().latitude, -33.86, 1e-9);
    EXPECT_FALSE(pin->subtitle()) << "a moved pin looks its address up again";
    EXPECT_NEAR(screen->mapView->centerCoordinate().latitude, -33.86, 1e-6);
    EXPECT_DOUBLE_EQ(screen->mapView->zoomScale(), scale) << "recentred at the same zoom";

    screen->nextAssetAction();
    settle();
    ASSERT_TRUE(screen->mapAnnotation());
    // The pointer must differ, since the arrow pin is not reused for an item without a direction.
    EXPECT_NE(screen->mapAnnotation(), pin) << "an item without direction gets a new pin";
    EXPECT_FALSE(std::dynamic_pointer_cast<ZOVMetadataPhotoAnnotationView>(
        screen->mapView->viewForAnnotation(screen->mapAnnotation().get())));
    // The earlier pin has been taken off the map and not left beside its replacement.
    EXPECT_EQ(screen->mapView->annotations().size(), 1u);
}

TEST_F(MetadataScreenTest, ViewModesKeysAndTheHistogramSwitch) {
    auto photo = addItem(imageio::types::JPEG, cameraProperties(false), std::nullopt, ".jpg");
    auto plain = addItem(imageio::types::PNG, {}, std::nullopt, ".png");
    open({photo, plain});
    // The title of the Return key's command names the mode that the key would switch to, so it
    // also tells which mode is shown. It is empty if there is no such command.
    auto titleOfReturn = [&] {
        for (const auto& command : screen->keyCommands())
            if (command.input == "\r") return command.discoverabilityTitle;
        return std::string();
    };
    EXPECT_EQ(titleOfReturn(), "Show Metadata");
    screen->showMetadataAction();
    EXPECT_TRUE(screen->summaryView->isHidden());
    ASSERT_TRUE(screen->metadataTableView());
    EXPECT_FALSE(screen->metadataTableView()->isHidden());
    EXPECT_EQ(titleOfReturn(), "Show Summary");
    // The photo was written with TIFF, Exif and GPS values, and the Image section comes on top of
    // them.
    EXPECT_GT(screen->metadataTableView()->numberOfSections(), 2);

    // From the table, the next item shows its thumbnail as a popup that fades after half a second.
    screen->nextAssetAction();
    // The popup appears only when the next item's thumbnail is there. Having a superview is what
    // counts as being on screen.
    ASSERT_TRUE(base::RunLoop::runUntil(
        [&] { return screen->popupThumbnailView() && screen->popupThumbnailView()->superview(); }, 5));
    // 0.9 seconds covers the half second and the fade after it. Running the loop then lets the end
    // of the animation take the view away.
    clock.advance(0.9);
    base::RunLoop::runFor(0.05);
    EXPECT_FALSE(screen->popupThumbnailView()->superview());

    // The starting channel set is read and not assumed, so the checks below hold whichever one the
    // screen begins with.
    bool luma = screen->histogramView->showLumaChannel();
    screen->showDetailsAction();
    // The tap points below are worked out from the views' bounds, which must be up to date after
    // the change of mode.
    window->layoutIfNeeded();

    // A tap on the thumbnail shows the exposure-warning rendering; it stays on for the next item. Each
    // is rendered on a worker: nothing is read back on the main thread.
    const std::size_t readsBefore = testsupport::glReadPixelsCallsOn(std::this_thread::get_id());
    // Qt gives an image a new cache key when its content is replaced or changed, while plain
    // copies share one. Different keys therefore mean that the view shows a rendered picture and
    // not the thumbnail itself.
    const auto showsWarnings = [&] {
        const ui::Image& shown = screen->thumbnailImageView->image();
        return !shown.isNull() && !screen->thumbnailImage().isNull() &&
               shown.qimage().cacheKey() != screen->thumbnailImage().qimage().cacheKey();
    };
    base::Rect thumbnail = screen->thumbnailImageView->bounds();
    window->tap(screen->thumbnailImageView->convertPointToView({thumbnail.size.width / 2, thumbnail.size.height / 2}, nullptr));
    clock.advance(0.5);
    base::RunLoop::runFor(0.05);
    EXPECT_TRUE(screen->showsOverUnderExposure());
    EXPECT_TRUE(base::RunLoop::runUntil(showsWarnings, 10)) << "no exposure warnings";
    // The key of the first item's thumbnail. The wait below needs it to tell the other item's
    // thumbnail from the one still being shown.
    const qint64 shownBefore = screen->thumbnailImage().qimage().cacheKey();
    screen->previousAssetAction();
    ASSERT_TRUE(base::RunLoop::runUntil(
        [&] { return screen->thumbnailImage().qimage().cacheKey() != shownBefore && showsWarnings(); }, 10))
        << "no exposure warnings for the previous item";
    EXPECT_TRUE(screen->showsOverUnderExposure());
    EXPECT_EQ(testsupport::glReadPixelsCallsOn(std::this_thread::get_id()), readsBefore)
        << "the warnings were read back on the main thread";
    auto tapHistogram = [&] {
        base::Rect bounds = screen->histogramView->bounds();
        window->tap(screen->histogramView->convertPointToView({bounds.size.width / 2, bounds.size.height / 2}, nullptr));
        clock.advance(0.5);  // past the double-tap window
        base::RunLoop::runFor(0.05);
    };
    tapHistogram();
    EXPECT_NE(screen->histogramView->showLumaChannel(), luma);
    // The fallback passed to boolForKey is the old value. If the tap had stored nothing, the call
    // would return luma and the check would fail.
    EXPECT_EQ(base::UserDefaults::standard().boolForKey(ZOVMetadataViewController::kHistogramShowLumaKey, luma), !luma);
    tapHistogram();
    EXPECT_EQ(screen->histogramView->showLumaChannel(), luma) << "two taps return to the first channel set";
}

// A library photo's and a loose file's thumbnail, with every decode held: the screen shows its summary
// and no thumbnail, no decode is asked of the main thread, and the thumbnail and its histogram come once
// the decodes are let go.
TEST_F(MetadataScreenTest, TheThumbnailIsReadOnAWorkerAndShownWhenItComes) {
    // This file is not added to the library, so its item takes the path for plain files.
    const auto loose = (home.path() / "loose.png").string();
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(200, 90, 30));
    ASSERT_TRUE(picture.save(QString::fromStdString(loose), "PNG"));
    const std::pair<const char*, std::shared_ptr<ZOVAsset>> items[] = {
        {"library photo", addItem(imageio::types::JPEG, cameraProperties(false), std::nullopt, ".jpg")},
        {"loose file", ZOVAsset::assetWithURL(loose)},
    };
    for (const auto& [name, item] : items) {
        SCOPED_TRACE(name);
        // The decodes have to be held before the screen is opened, or the first one could slip
        // through.
        testsupport::HeldDecodes decodes;
        // Opened without settling: settle() waits for the thumbnail, which can't come while the
        // decodes are held.
        open({item}, 0, {375, 667}, false);
        // Waits for both: a decode has been asked for and is held, and the data source is there
        // all the same. The summary therefore does not depend on the thumbnail.
        EXPECT_TRUE(base::RunLoop::runUntil([&] { return decodes.held() > 0 && screen->dataSource(); }, 20));
        EXPECT_TRUE(screen->thumbnailImageView->image().isNull());
        EXPECT_TRUE(screen->thumbnailIsComing());
        EXPECT_EQ(decodes.onMain(), 0);

        decodes.letGo();
        EXPECT_TRUE(
            base::RunLoop::runUntil([&] { return !screen->thumbnailImageView->image().isNull(); }, 20));
        EXPECT_TRUE(screen->histogramView->histogram());
        // Checked again after the release, as finishing the thumbnail and its histogram must not
        // bring a decode to the main thread either.
        EXPECT_EQ(decodes.onMain(), 0);
        // These references are dropped and the queue is drained while the decodes object is still
        // in scope, so that work left over from this item does not run into the next pass.
        window.reset();
        screen.reset();
        base::RunLoop::drain();
    }
}

// A library item whose original file was damaged on the disk after it was added: no decoder reads it.
TEST_F(MetadataScreenTest, SteppingToAnItemThatCannotBeDecodedClearsTheThumbnailAndTheHistogram) {
    auto photo = addItem(imageio::types::JPEG, cameraProperties(false), std::nullopt, ".jpg");
    auto broken = addItem(imageio::types::JPEG, cameraProperties(false), std::nullopt, ".jpg");
    const auto resources = photos::AssetResource::assetResourcesForAsset(*broken->phAsset());
    ASSERT_FALSE(resources.empty());
    // The bytes begin with the JPEG signature, so the file still looks like a JPEG, but no picture
    // data follows.
    const std::string words = "\xFF\xD8\xFF not a picture, only words where the picture was";
    ASSERT_TRUE(base::File::write(resources.front().filePath(), base::Data(words.begin(), words.end()), {}));

    open({photo, broken});
    // The first item has to show a thumbnail and a histogram, or there would be nothing for the
    // step to clear.
    ASSERT_FALSE(screen->thumbnailImageView->image().isNull());
    ASSERT_TRUE(screen->histogramView->histogram());
    // Pixels of the histogram's curves above their baseline that are not the view's background.
    auto curvePixels = [&] {
        clock.advance(1);  // the curves' animation ends
        window->layoutIfNeeded();
        // At a scale of 1 a point is one pixel, so the curves' frame can be used directly as pixel
        // coordinates.
        const QImage picture =
            screen->histogramView->snapshotImage(1).qimage().convertToFormat(QImage::Format_RGB32);
        const base::Rect curves = screen->histogramView->curvesFrame();
        // One point at the top middle of the curves' area is taken as the background colour, and
        // the pixels that differ from it are counted. The margins of 5 at the sides and 4 at the
        // bottom keep the border and the baseline out of the count.
        const QRgb background = picture.pixel(int(curves.midX()), int(curves.minY()) + 1);
        int count = 0;
        for (int y = int(curves.minY()) + 1; y < int(curves.maxY()) - 4; ++y)
            for (int x = int(curves.minX()) + 5; x < int(curves.maxX()) - 5; ++x)
                if (picture.pixel(x, y) != background) ++count;
        return count;
    };
    // Shows that the count does see curves when they are there. Without this, the 0 for the
    // damaged item would mean little.
    ASSERT_GT(curvePixels(), 100) << "the photo's curves";

    screen->nextAssetAction();
    settle();
    ASSERT_EQ(screen->asset(), broken);
    EXPECT_TRUE(screen->thumbnailImage().isNull());
    EXPECT_TRUE(screen->thumbnailImageView->image().isNull());
    EXPECT_FALSE(screen->histogramView->histogram()) << "the photo's histogram stayed for the next item";
    // The histogram object being gone is not enough: the curves drawn for it must have left the
    // view too.
    EXPECT_EQ(curvePixels(), 0) << "the photo's curves are still drawn";

    // Back on the photo, its thumbnail and histogram return.
    screen->previousAssetAction();
    settle();
    EXPECT_FALSE(screen->thumbnailImageView->image().isNull());
    EXPECT_TRUE(screen->histogramView->histogram());
}

TEST_F(MetadataScreenTest, AnItemWithoutMetadataHidesTheModeSwitch) {
    auto plain = addItem(imageio::types::PNG, {}, std::nullopt, ".png");
    open({plain});
    ASSERT_TRUE(screen->dataSource());
    // The file layer may give even a plain PNG some properties of its own. The switch has to be
    // hidden just when the dictionary is absent or empty, so the check depends on that.
    if (!screen->dataSource()->metadata() || screen->dataSource()->metadata()->empty()) {
        EXPECT_TRUE(screen->viewModeSegmentedControl->isHidden());
    }
    EXPECT_EQ(screen->isoLabel->text(), "-");
    EXPECT_EQ(screen->exposureTimeLabel->text(), "-");
    // The size comes with the file's data, in a request of its own.
    base::RunLoop::runUntil([&] { return !screen->dimensionsLabel->text().empty(); }, 5);
    EXPECT_EQ(screen->dimensionsLabel->text(), "48x32");
}

// The unit changes at powers of 1024, so 1023 is still given in bytes and 1024 is "1.0 KB". The
// unit is chosen before rounding: 1048575 / 1024 is 1023.999, which stays in KB and is rounded to
// "1024.0 KB". The same happens one byte below a GB.
TEST(MetadataSummaryTest, FileLengths) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    } cases[] = {{0, "0 B"},           {1023, "1023 B"},          {1024, "1.0 KB"},       {1048575, "1024.0 KB"},
                 {1048576, "1.0 MB"}, {1073741823, "1024.0 MB"}, {1073741824, "1.0 GB"}};
    for (const auto& c : cases) EXPECT_EQ(ZOVMetadataViewController::stringForFileLength(c.bytes), c.text);
}

}  // namespace

namespace {

// "Open in Maps" on the pin's callout: the desktop's map application when it has one for geo: links,
// else the web map page of the setting, which must be an https address; always one argument, no shell.
// A tap on the pin of a photo without a direction shows its callout: the coordinates and altitude, the
// address once the service answers, and the button that opens the place in a map.
TEST_F(MetadataScreenTest, ATapOnThePinShowsItsCalloutWithTheAddressAndOpensTheMap) {
    testsupport::ScriptedHttpService server([](const testsupport::LocalRequest&) {
        return testsupport::LocalReply{200, {}, R"({"address":{"city":"Paris","state":"Ile-de-France"}})"};
    });
    auto photo = addItem(imageio::types::JPEG, cameraProperties(false),
                         photos::Location{48.85837, 2.294481, 35}, ".jpg");
    open({photo});
    auto pin = screen->mapAnnotation();
    ASSERT_TRUE(pin);
    // Replaces the geocoder from open() before the tap, so the lookup made for the callout goes to
    // the scripted service.
    pin->setGeocoder(std::make_shared<maps::Geocoder>(server.baseURL(), server.fetcher()));
    auto pinView = screen->mapView->viewForAnnotation(pin.get());
    ASSERT_TRUE(pinView);
    auto& launcher = ui::DesktopLauncher::shared();
    recordLaunches();
    // Reports a handler for geo and for no other scheme, so the button is expected to open a geo
    // link and not a web page.
    launcher.setSchemeHandlerQuery([](const std::string& scheme) { return scheme == "geo"; });
    // Lists the texts of the callout's labels in subview order, the title first and the address
    // after it. Without a callout the list is empty, so it can be used while waiting.
    auto texts = [&] {
        std::vector<std::string> shown;
        if (auto callout = screen->mapView->calloutView())
            for (const auto& view : callout->subviews())
                if (auto label = std::dynamic_pointer_cast<ui::Label>(view)) shown.push_back(label->text());
        return shown;
    };

    window->tap(pinView->convertPointToView(pinView->bounds().center(), nullptr));
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return screen->mapView->calloutView() != nullptr; }, 5));
    ASSERT_FALSE(texts().empty());
    EXPECT_EQ(texts()[0], *pin->title());
    // The latitude 48.85837 is rounded to two decimals in the title.
    EXPECT_NE(texts()[0].find("48.86"), std::string::npos) << texts()[0];
    {
        // The title is drawn readable on the white card: dark strokes within its label.
        auto callout = screen->mapView->calloutView();
        callout->layoutIfNeeded();
        // The snapshot has a scale of 1 and covers the callout alone, so the title's frame within
        // the callout gives the pixel coordinates directly.
        const QImage card = callout->snapshotImage(1).qimage().convertToFormat(QImage::Format_RGB32);
        std::shared_ptr<ui::Label> title;
        for (const auto& view : callout->subviews())
            if (auto label = std::dynamic_pointer_cast<ui::Label>(view); label && !title) title = label;
        ASSERT_TRUE(title);
        const base::Rect frame = title->frame();
        int dark = 0;
        // The card's size is part of the loop conditions because the label's frame may reach past
        // the picture, where pixel() must not be called.
        for (int y = int(frame.minY()); y < int(frame.maxY()) && y < card.height(); ++y)
            for (int x = int(frame.minX()); x < int(frame.maxX()) && x < card.width(); ++x)
                if (qGray(card.pixel(x, y)) < 100) ++dark;
        EXPECT_GT(dark, 20);
    }
    // The whole list is compared, so the address has to be there once, in second place, and with
    // no other label.
    EXPECT_TRUE(base::RunLoop::runUntil(
        [&] { return texts() == std::vector<std::string>{*pin->title(), "Paris, Ile-de-France"}; }, 20));

    std::shared_ptr<ui::Control> button;
    for (const auto& view : screen->mapView->calloutView()->subviews())
        if (auto control = std::dynamic_pointer_cast<ui::Control>(view)) button = control;
    ASSERT_TRUE(button);
    window->layoutIfNeeded();
    const base::Point onButton = button->convertPointToView(button->bounds().center(), nullptr);
    // Checked before the tap, so that a view lying over the button is named in the message and
    // does not just show up as a missing launch.
    auto hit = window->hitTest(onButton, nullptr);
    EXPECT_EQ(hit.get(), button.get()) << (hit ? typeid(*hit).name() : "nothing");
    window->tap(onButton);
    EXPECT_TRUE(base::RunLoop::runUntil([&] { return !launches.empty(); }, 5));
    // One launch, with the link as a single argument after the program. The coordinates have seven
    // decimals, so 48.85837 becomes 48.8583700.
    EXPECT_EQ(launches, (std::vector<std::vector<std::string>>{{"xdg-open", "geo:48.8583700,2.2944810"}}));

    // Without an opener that starts, the user is told so.
    launcher.setRunner([](const std::vector<std::string>&) { return false; });
    window->tap(onButton);
    EXPECT_TRUE(base::RunLoop::runUntil(
        [&] {
            auto alert = std::dynamic_pointer_cast<ui::AlertController>(navigation->presentedViewController());
            return alert && alert->message().find("xdg-utils") != std::string::npos;
        },
        5));
    // The launcher is shared by the whole process, and the recording runner pointed at this
    // fixture, so both hooks are cleared for the tests that follow.
    launcher.setSchemeHandlerQuery(nullptr);
    launcher.setRunner(nullptr);
}

TEST_F(MetadataScreenTest, OpenInMapsUsesTheMapApplicationOrTheWebMapPage) {
    auto photo = addItem(imageio::types::JPEG, cameraProperties(false),
                         photos::Location{48.85837, 2.294481, 35}, ".jpg");
    open({photo});
    auto pin = screen->mapAnnotation();
    ASSERT_TRUE(pin);
    auto pinView = screen->mapView->viewForAnnotation(pin.get());
    ASSERT_TRUE(pinView);
    auto& launcher = ui::DesktopLauncher::shared();
    recordLaunches();
    struct Case {
        bool desktopHasMapApplication;
        std::optional<std::string> setting;
        std::string opened;
    };
    const std::string osm =
        "https://www.openstreetmap.org/?mlat=48.858370&mlon=2.294481#map=16/48.858370/2.294481";
    // The geo link has seven decimals and the web pages have six. In a template, {lat} and {lon}
    // are replaced by the coordinates. The last template would reach the opener as an option if it
    // were passed on, so the default page is expected for it.
    const Case cases[] = {
        {true, std::nullopt, "geo:48.8583700,2.2944810"},
        {false, std::nullopt, osm},
        {false, "https://maps.example.org/place/{lat},{lon}",
         "https://maps.example.org/place/48.858370,2.294481"},
        {false, "http://maps.example.org/{lat},{lon}", osm},  // not https: the default page
        {false, "--help {lat}", osm},
    };
    auto& defaults = base::UserDefaults::standard();
    for (const auto& testCase : cases) {
        launcher.setSchemeHandlerQuery(
            [&](const std::string& scheme) { return scheme == "geo" && testCase.desktopHasMapApplication; });
        // An empty value stands for no setting, so a template from the case before does not stay
        // in force.
        defaults.setValue("Maps.WebMapURLTemplate",
                          testCase.setting ? base::Value(*testCase.setting) : base::Value());
        // Cleared for each case, so the comparison below covers exactly one launch.
        launches.clear();
        // The control is just needed as an argument. The handler is called directly, without
        // opening the callout, because the button itself is covered by the test before.
        auto control = std::make_shared<ui::Control>();
        screen->calloutAccessoryControlTapped(*screen->mapView, *pinView, *control);
        EXPECT_EQ(launches, (std::vector<std::vector<std::string>>{{"xdg-open", testCase.opened}}))
            << testCase.setting.value_or("default");
    }
    // The defaults are shared as well, so the template is taken out again along with the
    // launcher's hooks.
    defaults.setValue("Maps.WebMapURLTemplate", base::Value());
    launcher.setSchemeHandlerQuery(nullptr);
    launcher.setRunner(nullptr);
}

}  // namespace

namespace {

// ‹ and ›, pressed through the window over two items: the one the screen disables at an end leaves the item,
// the stack and the library as they were; the enabled one steps.
TEST_F(MetadataScreenTest, PreviousAndNextDoNothingAtTheirEndAndStepOtherwise) {
    auto first = addItem(imageio::types::PNG, {}, std::nullopt, ".png");
    auto second = addItem(imageio::types::PNG, {}, std::nullopt, ".png");
    open({first, second});
    // Compared after each step, so that a tap which added or deleted an item would be noticed.
    const std::size_t items = library->fetchAssets().count();
    struct Step {
        const char* name;
        // A pointer to the screen's member, so the table can name a button without having the
        // screen's object at hand.
        std::shared_ptr<ui::BarButtonItem> ZOVMetadataViewController::*item;
        bool enabled;
        std::size_t shownAfter;
    };
    // The steps build on one another: the item shown after one is where the next begins, so the
    // index runs 0, 1, 1, 0 and the rows can't be reordered freely.
    const Step steps[] = {
        {"‹ on the first item", &ZOVMetadataViewController::previousAssetBarButtonItem, false, 0},
        {"› on the first item", &ZOVMetadataViewController::nextAssetBarButtonItem, true, 1},
        {"› on the last item", &ZOVMetadataViewController::nextAssetBarButtonItem, false, 1},
        {"‹ on the last item", &ZOVMetadataViewController::previousAssetBarButtonItem, true, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const auto& item = (*screen).*step.item;
        ASSERT_TRUE(item);
        EXPECT_EQ(item->isEnabled(), step.enabled);
        window->layoutIfNeeded();
        auto view = item->view();
        // The item's view must exist and be in the window before its centre can be converted to
        // window coordinates for the tap.
        ASSERT_TRUE(view && view->window()) << "the item is not on screen";
        // The tap goes through the window and not straight to the action, since a direct call
        // would pass by the disabled state that is being tested.
        window->tap(view->convertPointToView(view->bounds().center(), nullptr));
        // The same rounds as in settle(), but without waiting for a new data source, because a
        // disabled button does not bring one.
        for (int i = 0; i < 4; ++i) {
            base::RunLoop::runFor(0.05);
            clock.advance(1.1);
        }
        EXPECT_EQ(stepper->index, step.shownAfter);
        EXPECT_EQ(screen->asset(), stepper->assets[step.shownAfter]);
        EXPECT_EQ(navigation->topViewController(), screen);
        // The two controllers are the empty root and the screen. A tap that reached something else
        // in the bar could have popped the screen.
        EXPECT_EQ(navigation->viewControllers().size(), 2u);
        EXPECT_EQ(library->fetchAssets().count(), items);
    }
}

}  // namespace
