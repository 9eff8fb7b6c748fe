// Set-up shared by the browser's screen tests: a Qt application on the offscreen platform, a fake
// clock, a library in a private home with its catalog, photos and albums made in code, a window whose
// root is a navigation controller, and snapshots under $PIXQUA_SNAPSHOT_DIR/browser.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/AppUiTestSupport.h"
#include "browser/ui/ZOVBrowserRoutes.h"
#include "library/core/AssetMap.h"
#include "library/core/AssetMO.h"
#include "library/core/CatalogModel.h"
#include "library/core/ZOVAsset.h"
#include "library/core/ZOVAssetCollection.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/store/PersistentContainer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "support/PrivateDefaults.h"
#include "support/TestSupport.h"

namespace browsertest {

class BrowserUiTest : public ::testing::Test {
public:
    void SetUp() override {
        apptest::ensureApplication();
        ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
        auto folder = scopedHome.path();
        // The process's catalog lives in this test's home (each test runs in its own process).
        AssetMap::setContainerProvider([folder] {
            auto container =
                std::make_shared<store::PersistentContainer>(kCatalogContainerName, catalogManagedObjectModel());
            container->setStorePath((folder / "Catalog.sqlite").string());
            container->loadPersistentStores([](const std::string&, const std::optional<base::Error>&) {});
            return container;
        });
        // Without a library its folder is a regular file, so that it cannot be opened.
        if (!withLibrary) std::ofstream(folder / "Library") << "not a library";
        library = photos::PhotoLibrary::shared();
        ASSERT_EQ(library != nullptr, withLibrary);
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
        window = std::make_shared<ui::Window>();
    }
    void TearDown() override {
        ZOVBrowserRoutes::shared() = ZOVBrowserRoutes::applicationDefaults();
        ui::GestureEnvironment::shared().clear();
        base::RunLoop::drain();
    }

    // `count` photos, oldest first (creation dates one minute apart), in one change.
    std::vector<std::string> addPhotos(int count, QColor colour = QColor(200, 120, 40),
                                       QSize size = {48, 36}) {
        auto path = scopedHome.path() / ("source-" + std::to_string(sources++) + ".png");
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        image.save(QString::fromStdString(path.string()), "PNG");
        std::vector<std::string> identifiers;
        auto applied = library->performChangesAndWait([&](photos::Changes& changes) {
            for (int i = 0; i < count; ++i) {
                auto& request = changes.creationRequestForAssetFromImageAtFileURL(path.string());
                request.setCreationDate(base::Date{1.0e6 + 60.0 * double(created++)});
                identifiers.push_back(request.placeholderForCreatedAsset().localIdentifier);
            }
        });
        EXPECT_TRUE(applied);
        base::RunLoop::drain();
        return identifiers;
    }

    std::string makeAlbum(const std::string& title, const std::vector<std::string>& items) {
        std::string identifier;
        auto applied = library->performChangesAndWait([&](photos::Changes& changes) {
            auto& request = changes.creationRequestForAssetCollectionWithTitle(title);
            request.addAssets(items);
            identifier = request.placeholderForCreatedAssetCollection().localIdentifier;
        });
        EXPECT_TRUE(applied);
        base::RunLoop::drain();
        return identifier;
    }

    std::shared_ptr<ZOVAssetCollection> collection(const std::string& identifier) {
        return ZOVAssetCollection::assetCollectionWithPersistentIdentifier(identifier);
    }
    std::size_t countIn(const std::string& collectionIdentifier) {
        auto found = collection(collectionIdentifier);
        if (!found || !found->phAssetCollection()) return 0;
        return library->fetchAssetsInAssetCollection(*found->phAssetCollection()).count();
    }
    std::size_t libraryCount() { return library->fetchAssets().count(); }
    bool exists(const std::string& identifier) {
        return library->fetchAssetsWithLocalIdentifiers({identifier}).count() == 1;
    }
    std::shared_ptr<ZOVAsset> asset(const std::string& identifier) {
        return ZOVAsset::assetWithPersistentIdentifier(identifier);
    }
    // Gives an item the bracket fields the camera records for it.
    void setBracket(const std::string& identifier, std::uint64_t type, std::uint64_t index) {
        auto record = AssetMap::shared().assetMOForIdentifier(identifier, true);
        ASSERT_TRUE(record);
        record->setBracketType(type);
        record->setBracketIndex(index);
    }

    std::shared_ptr<ui::NavigationController> show(const std::shared_ptr<ui::ViewController>& screen) {
        navigation = ui::NavigationController::withRoot(screen);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        settle(0.05);
        return navigation;
    }
    void settle(double seconds) {
        for (int step = 0; step < 10; ++step) {
            clock.advance(seconds / 10);
            base::RunLoop::drain();
            window->layoutIfNeeded();
        }
        base::RunLoop::drain();
    }
    // Runs the main queue (and the clock, for animations) until the condition holds.
    bool waitFor(const std::function<bool()>& condition) {
        return base::RunLoop::runUntil(
            [&] {
                clock.advance(0.05);
                window->layoutIfNeeded();
                return condition();
            },
            20);
    }
    void snapshot(const std::string& name) {
        window->layoutIfNeeded();
        ui::Image picture = window->render();
        auto folder = testsupport::snapshotDir();
        if (folder.empty()) return;
        folder /= "browser";
        std::filesystem::create_directories(folder);
        picture.writePNG((folder / (name + ".png")).string());
    }

    // Set by a fixture's constructor: the test runs with a library that cannot be opened.
    bool withLibrary = true;
    testsupport::ScopedHome scopedHome;
    base::ScopedFakeClock clock;
    std::shared_ptr<photos::PhotoLibrary> library;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> navigation;
    int sources = 0;
    int created = 0;
};

}  // namespace browsertest
