// Fixture of the library's data-source, collection and editing tests: the photo library tests' fixture,
// items of a chosen colour and creation date, and waiting for what the library tells its observers.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/Queue.h"
#include "platform/base/RunLoop.h"
#include "tests/platform/photos/PhotosTestSupport.h"

namespace librarytest {

using photostest::writeJPEG;

class LibraryFixture : public photostest::LibraryTest {
protected:
    void TearDown() override {
        if (token) library->unregisterChangeObserver(token);
        LibraryTest::TearDown();
    }
    // Adds a JPEG item of one colour created at `creationDate` (seconds); returns its local identifier.
    std::string addPhoto(double creationDate = 0, QColor colour = QColor(200, 80, 40), int width = 16,
                         int height = 12) {
        auto path =
            writeJPEG(home.path() / ("colour-" + std::to_string(counter++) + ".jpg"), width, height, colour);
        std::string identifier;
        EXPECT_TRUE(library->performChangesAndWait([&](photos::Changes& changes) {
            auto& request = changes.creationRequestForAssetFromImageAtFileURL(path);
            if (creationDate != 0) request.setCreationDate(base::Date{creationDate});
            identifier = request.placeholderForCreatedAsset().localIdentifier;
        }));
        return identifier;
    }
    // Starts counting the changes observers hear of; call after the sources under test have fetched, so
    // that their handling of a change has ended when the count moves on (observers run in order).
    void countChanges() {
        token = library->registerChangeObserver([heard = changesHeard](const photos::Change&) {
            // Behind the sources' own hand-overs on the main queue.
            base::Queue::main().async([heard] { ++*heard; });
        });
    }
    // Pumps the main queue until `count` changes have been heard.
    bool waitForChanges(int count) {
        return base::RunLoop::runUntil([&] { return changesHeard->load() >= count; }, 20);
    }

    std::shared_ptr<std::atomic<int>> changesHeard = std::make_shared<std::atomic<int>>(0);
    photos::PhotoLibrary::ObserverToken token = 0;
};

}  // namespace librarytest
