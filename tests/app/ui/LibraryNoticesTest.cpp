// What the application tells of a library it could only open read-only: once, with the reason, and
// with the offer to rebuild its index, which gives the photos back.
#include <QColor>
#include <QImage>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "AppUiTestSupport.h"
#include "app/ui/DesktopApplication.h"
#include "app/ui/LibraryNotices.h"
#include "platform/base/File.h"
#include "platform/base/Paths.h"
#include "platform/base/PropertyList.h"
#include "platform/base/RunLoop.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertController.h"

namespace fs = std::filesystem;

namespace {

class LibraryNoticesTest : public apptest::AppUiTest {
protected:
    std::shared_ptr<ui::AlertController> presentedAlert() {
        advance(1);
        base::RunLoop::drain();
        return std::dynamic_pointer_cast<ui::AlertController>(root->presentedViewController());
    }
    testsupport::ScopedHome home;
};

// The notice is told once per process, so this case runs in a fresh process of its own.
TEST_F(LibraryNoticesTest, AnEmptiedIndexIsToldOnceAndRebuiltFromTheAlert) {
    if (!testsupport::inFreshProcess()) return;
    std::string folder = base::Paths::libraryFolder();
    {
        auto opened = photos::PhotoLibrary::open(folder);
        ASSERT_TRUE(opened);
        QImage image(20, 10, QImage::Format_RGB32);
        image.fill(QColor(10, 200, 30));
        auto source = (home.path() / "photo.jpg").string();
        ASSERT_TRUE(image.save(QString::fromStdString(source), "JPEG"));
        ASSERT_TRUE((*opened)->performChangesAndWait(
            [&](photos::Changes& changes) { changes.creationRequestForAssetFromImageAtFileURL(source); }));
    }
    fs::resize_file(fs::path(folder) / "Index.sqlite", 0);

    LibraryNotices::presentLibraryStateIfNeeded(root);
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "The photo library is read-only");
    EXPECT_NE(alert->message().find("missing or empty"), std::string::npos) << alert->message();
    ASSERT_EQ(alert->actions().size(), 2u);
    auto rebuild = alert->actions()[1];
    EXPECT_EQ(rebuild->title(), "Rebuild Index");
    alert->performAction(rebuild);

    auto library = photos::PhotoLibrary::shared();
    ASSERT_TRUE(library);
    ASSERT_TRUE(base::RunLoop::runUntil(
        [&] {
            advance(0.5);
            auto shown = std::dynamic_pointer_cast<ui::AlertController>(root->presentedViewController());
            return shown && shown != alert;
        },
        30));
    auto outcome = presentedAlert();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->title(), "The library index was rebuilt");
    EXPECT_NE(outcome->message().find("1 photos and videos"), std::string::npos) << outcome->message();
    EXPECT_FALSE(library->isReadOnly());
    EXPECT_EQ(library->fetchAssets().count(), 1u);

    // Told once: a second look at the same library shows nothing more.
    outcome->performAction(outcome->actions()[0]);
    advance(1);
    base::RunLoop::drain();
    LibraryNotices::presentLibraryStateIfNeeded(root);
    EXPECT_FALSE(presentedAlert());
}

// A library another instance holds is told with that reason, once.
TEST_F(LibraryNoticesTest, ALibraryInUseIsToldWithTheReason) {
    auto held = photos::PhotoLibrary::open(base::Paths::libraryFolder());
    ASSERT_TRUE(held);
    LibraryNotices::presentLibraryStateIfNeeded(root);
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "The photo library cannot be opened");
    EXPECT_NE(alert->message().find("in use by another instance"), std::string::npos) << alert->message();
    alert->performAction(alert->actions()[0]);
    advance(1);
    base::RunLoop::drain();
    LibraryNotices::presentLibraryStateIfNeeded(root);
    EXPECT_FALSE(presentedAlert());
}

// A start whose own import is refused because another instance holds the library says so once, in the
// alert that ends the run on Quit: no Import alert over it.
TEST_F(LibraryNoticesTest, AnImportIntoALibraryInUseLeavesTheInUseAlertAlone) {
    auto held = photos::PhotoLibrary::open(base::Paths::libraryFolder());
    ASSERT_TRUE(held);
    LibraryNotices::presentLibraryStateIfNeeded(root);
    LibraryNotices::presentImportRefusal(
        root, LibraryNotices::cannotOpenMessage(photos::PhotoLibrary::openShared().error()));
    auto alert = presentedAlert();
    ASSERT_TRUE(alert);
    EXPECT_FALSE(alert->presentedViewController()) << "an alert over the in-use alert";
    EXPECT_EQ(alert->title(), "The photo library cannot be opened");
    ASSERT_EQ(alert->actions().size(), 1u);
    EXPECT_EQ(alert->actions()[0]->title(), "Quit");
}

// `pixqua --recover-library` ends with the library as a start leaves it: the files that keep the names
// its photos came with are written where they are missing, on a sound library and on one it rebuilt.
TEST(RecoverLibraryCommand, WritesTheNamesFilesAStartWrites) {
    struct Case {
        const char* name;
        bool damaged;  // the index's first page overwritten: the library needs recovery
    } cases[] = {{"sound", false}, {"header overwritten", true}};
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        testsupport::ScopedHome home;
        fs::path folder = base::Paths::libraryFolder();
        std::map<std::string, std::string> names;  // item folder: the name its photo came with
        {
            auto opened = photos::PhotoLibrary::open(folder.string());
            ASSERT_TRUE(opened);
            QImage image(20, 10, QImage::Format_RGB32);
            image.fill(QColor(10, 200, 30));
            auto source = (home.path() / "photo.jpg").string();
            ASSERT_TRUE(image.save(QString::fromStdString(source), "JPEG"));
            ASSERT_TRUE((*opened)->performChangesAndWait([&](photos::Changes& changes) {
                for (const char* name : {"Harbour.jpg", "Dunes.jpg"}) {
                    photos::ResourceCreationOptions options;
                    options.originalFilename = name;
                    auto& request = changes.creationRequestForAsset();
                    request.addResourceWithFileURL(photos::ResourceType::Photo, source, options);
                    std::string identifier = request.placeholderForCreatedAsset().localIdentifier;
                    names[identifier.substr(0, identifier.find('/'))] = name;
                }
            }));
        }
        fs::remove_all(folder / "Names");
        if (test.damaged) {
            std::fstream index(folder / "Index.sqlite", std::ios::in | std::ios::out | std::ios::binary);
            index.write(std::string(100, char(0xA5)).data(), 100);
            ASSERT_TRUE(index.good());
        }

        char program[] = "pixqua", option[] = "--recover-library";
        char* arguments[] = {program, option, nullptr};
        EXPECT_EQ(DesktopApplication::run(2, arguments), 0);

        for (auto& [uuid, name] : names) {
            auto bytes = base::File::read((folder / "Names" / (uuid + ".plist")).string());
            ASSERT_TRUE(bytes) << uuid;
            auto kept = base::PropertyList::read(*bytes);
            ASSERT_TRUE(kept) << uuid;
            EXPECT_EQ((*kept)["originalFilenames"]["0.JPG"].toString(), name) << uuid;
        }
    }
}

// The report names everything a recovery could not bring back, each in its own words, and prints
// nothing a damaged file put there raw.
TEST(LibraryNoticesReport, TheRecoveryReportNamesEveryLoss) {
    using Report = photos::PhotoLibrary::RecoveryReport;
    Report whole;
    whole.items = 200;
    whole.adjustedItems = 20;
    whole.albums = 3;
    whole.keptIndex = "/library/Index.sqlite.damaged";
    auto with = [&](const std::function<void(Report&)>& change) {
        Report report = whole;
        change(report);
        return report;
    };
    struct Case {
        const char* name;
        Report report;
        std::vector<std::string> losses;  // what is said beyond what came back and where the old index is
    } cases[] = {
        {"nothing lost", whole, {}},
        {"favourites",
         with([](Report& r) { r.favoritesUnknown = 4; }),
         {"Whether 4 of them were favourites could not be read back."}},
        {"hidden marks",
         with([](Report& r) {
             r.hiddenUnknown = {"Beach.jpg", "Bad\n\xffname.jpg"};
         }),
         {"The old index no longer tells whether 2 of them were hidden: they are shown. Hide again any that "
          "should be: Beach.jpg, Bad\\x0a\\xffname.jpg."}},
        {"album titles",
         with([](Report& r) { r.untitledAlbums = 3; }),
         {"3 albums came back without their titles: they are named \"Recovered Album\"."}},
        {"memberships",
         with([](Report& r) { r.membershipsMayBeMissing = true; }),
         {"The old index no longer tells which photos were in each album: albums may lack photos they "
          "held."}},
        {"albums",
         with([](Report& r) { r.albumsMayBeMissing = true; }),
         {"The old index no longer lists every album: albums may be missing."}},
        {"memberships of items not told",
         with([](Report& r) { r.membershipsLost = 5; }),
         {"5 photos could not be put back in their albums."}},
        // Many: a few on the line, how many, and where they are all listed.
        {"many hidden marks",
         with([](Report& r) {
             for (int i = 1; i <= 100; ++i)
                 r.hiddenUnknown.push_back("IMG_" + std::to_string(1000 + i) + ".jpg");
             r.hiddenUnknownList = "/library/Recovery-1-maybe-hidden.txt";
         }),
         {"The old index no longer tells whether 100 of them were hidden: they are shown. Hide again any "
          "that "
          "should be: IMG_1001.jpg, IMG_1002.jpg, IMG_1003.jpg, IMG_1004.jpg, IMG_1005.jpg, IMG_1006.jpg, "
          "IMG_1007.jpg, IMG_1008.jpg, IMG_1009.jpg, IMG_1010.jpg, IMG_1011.jpg, IMG_1012.jpg and 88 more; "
          "all "
          "100 are listed in /library/Recovery-1-maybe-hidden.txt."}},
        {"names whose files are missing",
         with([](Report& r) { r.namesUnknown = 100; }),
         {"The names 100 of them were added with could not be read back (the files that keep them beside "
          "the photos are missing or do not name them): they are named after the item."}},
        {"stray files",
         with([](Report& r) { r.strayFiles = {"Originals/A/Thumbs.db", "Originals/B/notes\n.txt"}; }),
         {"2 files in the photos' folders are not the library's own and were left as they are: "
          "Originals/A/Thumbs.db, Originals/B/notes\\x0a.txt."}},
    };
    for (auto& test : cases) {
        auto said = LibraryNotices::recoveryReport(test.report);
        ASSERT_GE(said.size(), 2u) << test.name;
        EXPECT_EQ(said[0], "200 photos and videos (20 edited) and 3 albums are back in the library.") << test.name;
        EXPECT_EQ(said[1], "The old index is kept as /library/Index.sqlite.damaged.") << test.name;
        EXPECT_EQ(std::vector<std::string>(said.begin() + 2, said.end()), test.losses) << test.name;
    }
}

}  // namespace
