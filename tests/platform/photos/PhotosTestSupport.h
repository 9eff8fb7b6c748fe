// Fixtures of the photo library tests: a library in a private home, drawn images, waiting helpers.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "platform/base/Paths.h"
#include "platform/photos/PhotoLibrary.h"
#include "support/TestSupport.h"

namespace photostest {

// A JPEG of the given size filled with one colour, written to `path`.
inline std::string writeJPEG(const std::filesystem::path& path, int width, int height,
                             QColor colour = QColor(200, 80, 40)) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    image.save(QString::fromStdString(path.string()), "JPEG", 90);
    return path.string();
}

inline ui::Image drawnImage(int width, int height, QColor colour = QColor(30, 120, 220)) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return ui::Image(image);
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        library = photos::PhotoLibrary::shared();
        ASSERT_TRUE(library);
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    }
    void TearDown() override {
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    }

    // Adds a JPEG item; returns its local identifier.
    std::string addPhoto(int width = 64, int height = 48, double creationDate = 0,
                         const std::string& name = "",
                         std::function<void(photos::AssetCreationRequest&)> configure = {}) {
        auto path = home.path() / ("source-" + std::to_string(counter++) + ".jpg");
        writeJPEG(path, width, height);
        std::string identifier;
        auto result = library->performChangesAndWait([&](photos::Changes& changes) {
            auto& request = changes.creationRequestForAsset();
            photos::ResourceCreationOptions options;
            options.originalFilename = name.empty() ? path.filename().string() : name;
            request.addResourceWithFileURL(photos::ResourceType::Photo, path.string(), options);
            if (creationDate != 0) request.setCreationDate(base::Date{creationDate});
            if (configure) configure(request);
            identifier = request.placeholderForCreatedAsset().localIdentifier;
        });
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().localizedDescription);
        return identifier;
    }

    photos::AssetPtr asset(const std::string& identifier) {
        return library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject();
    }

    testsupport::ScopedHome home;
    std::shared_ptr<photos::PhotoLibrary> library;
    int counter = 0;
};

template <typename T>
T waitFor(std::future<T>& future, double seconds = 20) {
    if (future.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready) {
        ADD_FAILURE() << "timed out";
        return T{};
    }
    return future.get();
}

}  // namespace photostest
