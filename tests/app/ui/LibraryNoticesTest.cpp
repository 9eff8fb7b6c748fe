// What the application tells of a library it could only open read-only: once, with the reason, and
// with the offer to rebuild its index, which gives the photos back.
#include <QColor>
#include <QImage>

#include <filesystem>

#include "AppUiTestSupport.h"
#include "app/ui/LibraryNotices.h"
#include "platform/base/Paths.h"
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

}  // namespace
