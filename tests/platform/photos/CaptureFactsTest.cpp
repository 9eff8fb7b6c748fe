// Items made from files take the capture date and place the files record; libraries indexed before
// that get them once after opening.
#include <sys/time.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "MovieFixture.h"
#include "PhotosTestSupport.h"
#include "platform/media/Movie.h"
#include "platform/photos/detail/ImageFiles.h"
#include "support/CameraPhotoFixture.h"

namespace fs = std::filesystem;
using namespace photos;

namespace {

// The dates that parse all name one instant, 16:30:05 UTC: 18:30:05 at +02:00, 11:00:05 at -05:30,
// and 22:00:05 in Kolkata's local time. The rejected ones have blank or zero fields, a month 13,
// dashes instead of colons, or no time of day.
TEST(CaptureFactsTest, ExifDatesReadWithTheirOffsetOrAsLocalTime) {
    testsupport::ScopedEnvironment zone("TZ", "Asia/Kolkata");  // +05:30 all year
    struct Case {
        const char* date;
        const char* offset;
        std::optional<double> unixTime;
        // Given in seconds east of UTC, so +02:00 is 7200 and -05:30 is -19800. It is compared
        // only when a date is expected.
        int zoneOffset = 0;  // the offset the wall time was read in
    };
    const Case cases[] = {
        {"2026:07:14 18:30:05", "+02:00", 1784046605.0, 7200},
        {"2026:07:14 11:00:05", "-05:30", 1784046605.0, -19800},
        {"2026:07:14 22:00:05", "", 1784046605.0, 19800},         // no offset: the machine's local time
        {"2026:07:14 22:00:05", "garbage", 1784046605.0, 19800},  // an offset that does not parse counts as none
        {"    :  :     :  :  ", "", std::nullopt},                 // a camera without a set clock
        {"0000:00:00 00:00:00", "", std::nullopt},        {"2026:13:14 18:30:05", "+02:00", std::nullopt},
        {"2026-07-14 18:30:05", "+02:00", std::nullopt},  {"2026:07:14", "", std::nullopt},
    };
    for (auto& c : cases) {
        // Starts at a value that no case expects, so a call that returns a date without setting
        // the offset fails the comparison.
        int zoneOffset = 12345;
        auto date = detail::exifCaptureDate(c.date, c.offset, &zoneOffset);
        ASSERT_EQ(date.has_value(), c.unixTime.has_value()) << c.date << " " << c.offset;
        if (date) {
            EXPECT_DOUBLE_EQ(date->unixTime(), *c.unixTime) << c.date << " " << c.offset;
            EXPECT_EQ(zoneOffset, c.zoneOffset) << c.date << " " << c.offset;
        }
    }
}

TEST(CaptureFactsTest, GPSCoordinatesTakeTheirReferencesAndRanges) {
    using namespace imageio::keys;
    // Nests the entries under GPSDictionary, where captureFacts looks for them among an image's
    // properties.
    auto gps = [](base::Dictionary entries) {
        return base::Value::dictionary({{GPSDictionary, base::Value(entries)}});
    };
    auto south = detail::captureFacts(gps({{GPSLatitude, 33.8688},
                                           {GPSLatitudeRef, "S"},
                                           {GPSLongitude, 151.2093},
                                           {GPSLongitudeRef, "E"},
                                           {GPSAltitude, 12.5},
                                           {GPSAltitudeRef, 1}}));
    ASSERT_TRUE(south.location);
    EXPECT_DOUBLE_EQ(south.location->latitude, -33.8688);
    EXPECT_DOUBLE_EQ(south.location->longitude, 151.2093);
    EXPECT_DOUBLE_EQ(south.location->altitude, -12.5);
    EXPECT_FALSE(detail::captureFacts(gps({{GPSLatitude, 33.8688}, {GPSLatitudeRef, "S"}})).location);
    EXPECT_FALSE(detail::captureFacts(gps({{GPSLatitude, 91.0}, {GPSLongitude, 2.0}})).location);
    EXPECT_FALSE(detail::captureFacts(gps({{GPSLatitude, "north"}, {GPSLongitude, 2.0}})).location);
    EXPECT_FALSE(detail::captureFacts(base::Value::dictionary({})).location);
}

class CaptureFactsLibraryTest : public photostest::LibraryTest {
protected:
    // Imports one image and returns the stored item. The identifier is taken from the placeholder
    // inside the change block and used to look the item up once the change has been carried out.
    // configure runs after the request has been made from the file, so a test can put its own
    // values on top.
    AssetPtr import(const std::string& path, std::function<void(AssetCreationRequest&)> configure = {}) {
        std::string identifier;
        auto result = library->performChangesAndWait([&](Changes& changes) {
            auto& request = changes.creationRequestForAssetFromImageAtFileURL(path);
            if (configure) configure(request);
            identifier = request.placeholderForCreatedAsset().localIdentifier;
        });
        // A non-fatal check, because GoogleTest's ASSERT macros cannot be used in a function that
        // returns a value. Callers therefore test the returned item themselves.
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().localizedDescription);
        return asset(identifier);
    }
};

TEST_F(CaptureFactsLibraryTest, ImportedCameraPhotosTakeTheirCaptureDateAndPlace) {
    auto path = (home.path() / "IMG_0001.JPG").string();
    ASSERT_TRUE(testsupport::writeCameraJPEG(path));
    auto item = import(path);
    ASSERT_TRUE(item && item->creationDate() && item->location());
    EXPECT_DOUBLE_EQ(item->creationDate()->unixTime(), testsupport::kCameraPhotoUnixTime);
    // Compared with a tolerance, since EXIF stores coordinates as rational degrees, minutes and
    // seconds, and the conversion back need not give exactly the same double.
    EXPECT_NEAR(item->location()->latitude, 48.8566, 1e-6);
    EXPECT_NEAR(item->location()->longitude, -2.3522, 1e-6);
    EXPECT_NEAR(item->location()->altitude, 35, 1e-6);
    EXPECT_EQ(item->pixelWidth(), 96);
    EXPECT_EQ(item->pixelHeight(), 64);
    // The added date is the time of the import, not of the capture. The margin of 1e9 seconds,
    // nearly 32 years, lets this pass on a machine whose clock is behind the photo's date.
    EXPECT_GT(item->record().addedDate.unixTime(), testsupport::kCameraPhotoUnixTime - 1e9);

    // What the request says wins over the file.
    auto requested = import(path, [](AssetCreationRequest& request) {
        // This date in 2001 and the place below differ clearly from what the same file gave above,
        // so a value taken from the file would show.
        request.setCreationDate(base::Date::fromUnixTime(1e9));
        request.setLocation({1, 2, 3});
    });
    ASSERT_TRUE(requested && requested->creationDate() && requested->location());
    EXPECT_DOUBLE_EQ(requested->creationDate()->unixTime(), 1e9);
    EXPECT_EQ(*requested->location(), (Location{1, 2, 3}));
}

// Two of the three photos were taken on 14 July and one on 2 August, so two moments are expected,
// holding 2 and 1 items. All are imported on the day of the test, so grouping by added date would
// not give this split.
TEST_F(CaptureFactsLibraryTest, PhotosImportedTogetherFallIntoTheMomentsOfTheirCaptureDays) {
    testsupport::ScopedEnvironment zone("TZ", "UTC");  // moments are local days
    for (const char* date : {"2026:07:14 10:00:00", "2026:07:14 18:30:05", "2026:08:02 09:15:00"}) {
        testsupport::CameraPhoto photo;
        photo.dateTimeOriginal = date;
        auto path = (home.path() / (std::string("IMG_") + std::to_string(counter++) + ".JPG")).string();
        ASSERT_TRUE(testsupport::writeCameraJPEG(path, photo));
        ASSERT_TRUE(import(path));
    }
    FetchOptions oldestFirst;
    // Ascending by start date, so index 0 is the July moment and index 1 the August one.
    oldestFirst.sortDescriptors = {{"startDate", true}};
    auto moments = library->fetchMoments(oldestFirst);
    ASSERT_EQ(moments.count(), 2u);
    EXPECT_EQ(moments.objectAtIndex(0)->estimatedAssetCount(), 2);
    EXPECT_EQ(moments.objectAtIndex(1)->estimatedAssetCount(), 1);
}

// A file without the date it was taken falls back to when it was digitised, then to its own date
// (raw converters and scanners write only that), each with the offset of its kind.
TEST_F(CaptureFactsLibraryTest, PhotosWithoutAnOriginalDateTakeTheDigitisedDateThenTheFileDate) {
    testsupport::ScopedEnvironment zone("TZ", "Asia/Kolkata");  // +05:30 all year
    // Dates as written: original, its offset, digitised, its offset, the file's date, its offset.
    auto photo = [](const char* original, const char* originalOffset, const char* digitized,
                    const char* digitizedOffset, const char* fileDate, const char* fileOffset) {
        // All six fields are set, so that no date keeps CameraPhoto's own default and wins over
        // the one a case is about.
        testsupport::CameraPhoto written;
        written.dateTimeOriginal = original;
        written.offsetTimeOriginal = originalOffset;
        written.dateTimeDigitized = digitized;
        written.offsetTimeDigitized = digitizedOffset;
        written.dateTime = fileDate;
        written.offsetTime = fileOffset;
        return written;
    };
    // Every case must come out at the same instant, 16:30:05 UTC, for example 22:00:05 in Kolkata
    // or 11:30:05 at -05:00. The dates in 2020 are decoys: the result is years off if a field of
    // lower priority is picked.
    const struct Case {
        const char* name;
        testsupport::CameraPhoto photo;
        double unixTime;
    } cases[] = {
        {"digitised", photo("", "", "2026:07:14 18:30:05", "+02:00", "2020:01:01 00:00:00", ""),
         testsupport::kCameraPhotoUnixTime},
        // No offset: the machine's local time.
        {"file date", photo("", "", "", "", "2026:07:14 22:00:05", ""), testsupport::kCameraPhotoUnixTime},
        {"file date with offset", photo("", "", "", "", "2026:07:14 11:30:05", "-05:00"),
         testsupport::kCameraPhotoUnixTime},
        {"original first",
         photo("2026:07:14 18:30:05", "+02:00", "2020:01:01 00:00:00", "", "2020:01:01 00:00:00", ""),
         testsupport::kCameraPhotoUnixTime},
    };
    for (const Case& c : cases) {
        auto path = (home.path() / (std::string("IMG_") + std::to_string(counter++) + ".JPG")).string();
        ASSERT_TRUE(testsupport::writeCameraJPEG(path, c.photo)) << c.name;
        // Moves the file's own modification time to 2017, so a fall back to it instead of to a
        // date inside the photo would fail the comparison.
        struct timeval times[2] = {{1500000000, 0}, {1500000000, 0}};
        ASSERT_EQ(::utimes(path.c_str(), times), 0);
        auto item = import(path);
        ASSERT_TRUE(item && item->creationDate()) << c.name;
        EXPECT_DOUBLE_EQ(item->creationDate()->unixTime(), c.unixTime) << c.name;
    }
}

// A movie is dated by its container's creation time (UTC), not by when its file was copied.
TEST_F(CaptureFactsLibraryTest, MoviesTakeTheirRecordedCreationTime) {
    auto movie = (home.path() / "clip.mp4").string();
    // The recorded time is the same instant as kCameraPhotoUnixTime, written in UTC, so the
    // expected value below can be shared with the photos.
    ASSERT_TRUE(photostest::writeMovie(movie, 32, 32, 3, "2026-07-14T16:30:05.000000Z"));
    // The file's modification time is set years away from the recorded one, so the check can tell
    // which of the two was used.
    struct timeval times[2] = {{1500000000, 0}, {1500000000, 0}};
    ASSERT_EQ(::utimes(movie.c_str(), times), 0);
    std::string identifier;
    ASSERT_TRUE(library
                    ->performChangesAndWait([&](Changes& changes) {
                        // The fixture's import makes an image request, so the movie goes through
                        // its own change block with a video request.
                        identifier = changes.creationRequestForAssetFromVideoAtFileURL(movie)
                                         .placeholderForCreatedAsset()
                                         .localIdentifier;
                    })
                    .ok());
    auto item = asset(identifier);
    ASSERT_TRUE(item && item->creationDate());
    EXPECT_DOUBLE_EQ(item->creationDate()->unixTime(), testsupport::kCameraPhotoUnixTime);

    // Text that is no date, and the container's zero date, are no recording time.
    for (const char* text : {"2026-07-14T16:30:05.000000Z", "2026-07-14 16:30:05", "1904-01-01T00:00:00Z",
                             "yesterday", ""})
        EXPECT_EQ(media::movieCreationDate(text).has_value(), text[0] == '2') << text;
}

TEST_F(CaptureFactsLibraryTest, FilesWithoutACaptureDateAreDatedWhenTheyWereWritten) {
    auto path = photostest::writeJPEG(home.path() / "scan.jpg", 40, 30);
    // Set after the file is written, since writing would move the modification time again, and
    // before the import that reads it. With no capture date in the file, exactly this time becomes
    // the creation date.
    struct timeval times[2] = {{1500000000, 0}, {1500000000, 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
    auto item = import(path);
    ASSERT_TRUE(item && item->creationDate());
    EXPECT_DOUBLE_EQ(item->creationDate()->unixTime(), 1500000000.0);
    EXPECT_FALSE(item->location());
}

// Waits until the library's fill has finished (so that dropping it closes it at once).
void waitForFill(PhotoLibrary& library) {
    // Blocks until the library calls back, for at most 20 seconds, so a fill that never ends fails
    // the test instead of hanging it. The tests also call this on a library whose fill finished in
    // an earlier opening, so the callback has to come there too. A failed ASSERT leaves only this
    // function, not the calling test.
    std::promise<void> filled;
    library.notifyWhenCaptureFactsFilled([&] { filled.set_value(); });
    auto future = filled.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// Runs SQL on a closed library's index, as an older version of the application left it.
void rewriteIndex(const std::string& path, const std::string& sql) {
    sqlite3* database = nullptr;
    // Opened without the create flag, so a wrong path fails here instead of leaving a new, empty
    // database behind.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* message = nullptr;
    // sqlite3_exec runs the statements separated by semicolons in turn and stops at the first
    // error. The check is non-fatal so that the message is still freed and the database closed.
    EXPECT_EQ(sqlite3_exec(database, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "");
    sqlite3_free(message);
    sqlite3_close(database);
}

// Builds a library of four items, closes it, rewrites its index to look half filled, and opens it
// twice more. The first reopening must fill only what is after the marker and still untouched; the
// second must change nothing.
TEST(CaptureFactsFillTest, OlderLibrariesGetTheirCaptureFactsOnceResumingWhereTheyStopped) {
    testsupport::ScopedHome home;
    std::string folder = (home.path() / "Library").string();
    std::string path = (home.path() / "IMG_0002.JPG").string();
    ASSERT_TRUE(testsupport::writeCameraJPEG(path));
    std::vector<std::string> identifiers;
    std::string indexPath;
    {
        auto opened = PhotoLibrary::open(folder);
        ASSERT_TRUE(opened);
        auto library = *opened;
        indexPath = library->indexPath();
        // The same file is imported four times, one change each, so the rows get the ids 1 to 4 in
        // the order of identifiers. The SQL below relies on this: id 2 is identifiers[1].
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
                identifiers.push_back(changes.creationRequestForAssetFromImageAtFileURL(path)
                                          .placeholderForCreatedAsset()
                                          .localIdentifier);
            }));
        // The fill of this opening has to be over before the index is rewritten, or it could write
        // its own marker and dates over the prepared ones.
        waitForFill(*library);
    }
    // As the index of an older version: every item dated when added and unplaced; the first item was
    // already filled when the application stopped, the second's date was set by the user, the third
    // was placed by the user.
    rewriteIndex(
        indexPath,
        "UPDATE assets SET creation_date = added_date, latitude = NULL, longitude = NULL, altitude = NULL;"
        "UPDATE assets SET creation_date = 1000 WHERE id = 2;"
        "UPDATE assets SET latitude = 1, longitude = 2, altitude = 3 WHERE id = 3;"
        "DELETE FROM fills; INSERT INTO fills(name, done_through, finished) VALUES('capture-facts', 1, 0);");

    {
        auto opened = PhotoLibrary::open(folder);
        ASSERT_TRUE(opened);
        auto library = *opened;
        waitForFill(*library);

        auto items = library->fetchAssetsWithLocalIdentifiers(identifiers);
        // Keyed by identifier, so the checks don't depend on the order in which the fetch returns
        // the items.
        std::map<std::string, AssetPtr> byIdentifier;
        for (std::size_t i = 0; i < items.count(); ++i)
            byIdentifier[items.objectAtIndex(i)->localIdentifier()] = items.objectAtIndex(i);
        // A missing identifier makes operator[] insert a null pointer, which the assertion below
        // catches before anything is dereferenced.
        auto first = byIdentifier[identifiers[0]], second = byIdentifier[identifiers[1]];
        auto third = byIdentifier[identifiers[2]], fourth = byIdentifier[identifiers[3]];
        ASSERT_TRUE(first && second && third && fourth);
        // The marker says done through 1, so item 1 is skipped although it looks unfilled: its
        // date is still the added date and it has no place.
        EXPECT_EQ(first->creationDate(), first->record().addedDate) << "before where the fill resumed";
        EXPECT_FALSE(first->location());
        // A creation date that differs from the added date counts as chosen by the user and is
        // kept, while the missing place is still filled in. The column holds seconds since the
        // reference date, not Unix time, hence the 1000 compared here.
        EXPECT_DOUBLE_EQ(second->creationDate()->secondsSinceReferenceDate, 1000);
        EXPECT_NEAR(second->location()->latitude, 48.8566, 1e-6);
        // The reverse of the second item: the date still equals the added date and is replaced,
        // while the place that is already there stays.
        EXPECT_DOUBLE_EQ(third->creationDate()->unixTime(), testsupport::kCameraPhotoUnixTime);
        EXPECT_EQ(*third->location(), (Location{1, 2, 3}));
        EXPECT_DOUBLE_EQ(fourth->creationDate()->unixTime(), testsupport::kCameraPhotoUnixTime);
        EXPECT_NEAR(fourth->location()->longitude, -2.3522, 1e-6);
    }
    // Once finished, it does not run again: an item dated by the user later keeps that date.
    rewriteIndex(indexPath, "UPDATE assets SET creation_date = added_date WHERE id = 4;");
    auto again = PhotoLibrary::open(folder);
    ASSERT_TRUE(again) << again.error().localizedDescription;
    waitForFill(**again);
    auto refetched = (*again)->fetchAssetsWithLocalIdentifiers({identifiers[3]}).firstObject();
    EXPECT_EQ(refetched->creationDate(), refetched->record().addedDate);
}

}  // namespace

namespace {

// The starting value of -1 stands for no marker row found; the tests expect none of their rows to
// hold it.
struct FillRow {
    std::int64_t doneThrough = -1;
    int finished = -1;
};

// The fill's marker and the items still dated when they were added, read from a closed library's index.
void readFill(const std::string& path, FillRow& row, std::vector<std::int64_t>& undated) {
    // Read-only, so that looking at the index cannot change what the next opening finds. Found ids
    // are appended to undated, so a caller that reuses the vector has to clear it first.
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(database, "SELECT done_through, finished FROM fills WHERE name = 'capture-facts'",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    // Without a row for this fill, row keeps the values the caller gave it.
    if (sqlite3_step(statement) == SQLITE_ROW)
        row = {sqlite3_column_int64(statement, 0), sqlite3_column_int(statement, 1)};
    // Each statement is finalized before the pointer is reused and before the close, because
    // sqlite3_close refuses to close a database that still has open statements.
    sqlite3_finalize(statement);
    ASSERT_EQ(sqlite3_prepare_v2(database, "SELECT id FROM assets WHERE creation_date = added_date ORDER BY id", -1,
                                 &statement, nullptr),
              SQLITE_OK);
    while (sqlite3_step(statement) == SQLITE_ROW) undated.push_back(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(database);
}

}  // namespace

// The exit stops the fill between two items of a batch: what was read is kept with its marker, and the
// next opening reads only the items after it, then marks the fill done.
TEST(CaptureFactsFillTest, TheExitStopsTheFillBetweenItemsAndTheNextOpeningGoesOnFromThere) {
    testsupport::ScopedHome home;
    const std::string folder = (home.path() / "Library").string();
    const std::string path = (home.path() / "IMG_0002.JPG").string();
    ASSERT_TRUE(testsupport::writeCameraJPEG(path));
    std::string indexPath;
    {
        auto opened = PhotoLibrary::open(folder);
        ASSERT_TRUE(opened);
        indexPath = (*opened)->indexPath();
        // Four items with the ids 1 to 4, which the expected marker values and the list of undated
        // ids below refer to.
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE((*opened)->performChangesAndWait(
                [&](Changes& changes) { changes.creationRequestForAssetFromImageAtFileURL(path); }));
        waitForFill(**opened);
    }
    // With the marker row gone, the next opening has to begin at the first item; creation dates
    // equal to the added dates make all four count as not yet filled.
    rewriteIndex(indexPath,
                 "UPDATE assets SET creation_date = added_date, latitude = NULL, longitude = NULL, altitude = NULL;"
                 "DELETE FROM fills;");

    // Atomic because the hook counts on the fill's thread while the test reads the value on its
    // own.
    std::atomic<int> itemsRead{0};
    std::shared_ptr<PhotoLibrary> library;
    std::promise<void> stopped;
    std::promise<void> libraryOpen;
    auto open = libraryOpen.get_future().share();
    // Set before the library is opened, since opening starts the fill and the first items could
    // otherwise be read unseen.
    PhotoLibrary::setCaptureFactsItemHook([&] {
        // The exit comes while the second item is read.
        if (++itemsRead == 2) {
            // The fill can reach the second item before open has returned and library has been
            // assigned. Waiting for libraryOpen makes sure the pointer is set, and visible to this
            // thread, before it is used.
            open.wait();
            // Called from inside the very pass it stops, so it has to return without waiting for
            // that pass to end.
            library->stopBackgroundPasses();
            stopped.set_value();
        }
    });
    {
        auto opened = PhotoLibrary::open(folder);
        ASSERT_TRUE(opened);
        // Assigned before the promise is fulfilled, as the hook reads it right after. From here
        // both library and opened hold the library; the second of these references goes at the end
        // of the block, and the index is read only after that.
        library = *opened;
        libraryOpen.set_value();
        // Resetting library earlier would take the pointer away while the hook may still be
        // calling through it.
        ASSERT_EQ(stopped.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
        library.reset();  // waits for the pass under way
    }
    EXPECT_EQ(itemsRead.load(), 2) << "items were read after the exit";
    FillRow row;
    std::vector<std::int64_t> undated;
    readFill(indexPath, row, undated);
    // The second item was already being read when the stop came, so it is completed and counted:
    // the marker says 2, the fill is unfinished, and items 3 and 4 still carry their added dates.
    EXPECT_EQ(row.doneThrough, 2);
    EXPECT_EQ(row.finished, 0);
    EXPECT_EQ(undated, (std::vector<std::int64_t>{3, 4}));

    // Counts afresh with a hook that only counts, so the next opening runs to its end. Two more
    // reads mean items 3 and 4 alone; starting over would give 4.
    itemsRead = 0;
    PhotoLibrary::setCaptureFactsItemHook([&] { ++itemsRead; });
    {
        auto opened = PhotoLibrary::open(folder);
        ASSERT_TRUE(opened);
        waitForFill(**opened);
    }
    // The hook is set on the class, not on one library, and captures a local of this test, so it
    // must be removed before the test ends.
    PhotoLibrary::setCaptureFactsItemHook(nullptr);
    EXPECT_EQ(itemsRead.load(), 2) << "the fill did not go on where it stopped";
    // Back to -1, so that the checks below cannot pass on values left from the first reading.
    row = {};
    undated.clear();
    readFill(indexPath, row, undated);
    EXPECT_EQ(row.doneThrough, 4);
    EXPECT_EQ(row.finished, 1);
    EXPECT_TRUE(undated.empty());
}
