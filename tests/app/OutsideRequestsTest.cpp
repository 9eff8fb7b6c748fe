// Routes of outside requests: which URL asks for what (the specific scheme wins over the host, the first
// "assetId" counts, only "file" URLs of this machine name files), the shortcut types, and file URLs
// made from paths reading back as the same path.
#include <gtest/gtest.h>

#include "app/core/OutsideRequests.h"

namespace {

using OutsideRequests::URLAction;
using OutsideRequests::URLRoute;

TEST(OutsideRequests, URLsRouteToTheirAction) {
    const std::pair<const char*, URLRoute> cases[] = {
        {"pixquapro://open?assetId=A1/L0/001", {URLAction::ViewAsset, "A1/L0/001", {}}},
        {"pixquaproopenasset://anything?assetId=A1", {URLAction::ViewAsset, "A1", {}}},
        {"pixquaproeditasset://open?assetId=A1", {URLAction::EditAsset, "A1", {}}},
        {"pixquapro://edit?assetId=first&assetId=second", {URLAction::EditAsset, "first", {}}},
        {"PixquaPro://OPEN?assetId=A1", {URLAction::ViewAsset, "A1", {}}},
        {"pixquapro://camera", {URLAction::OpenCamera, {}, {}}},
        {"pixquaproopenasset://camera", {URLAction::OpenCamera, {}, {}}},
        {"pixquapro://camera?assetId=A1", {}},  // neither open nor edit
        {"pixquapro://open", {}},
        {"pixquapro://other?assetId=A1", {}},
        {"https://example.com/a.jpg?assetId=A1", {}},
        {"file:///home/ada/My%20Photo.jpg", {URLAction::EditFile, {}, "/home/ada/My Photo.jpg"}},
        {"file://localhost/tmp/a.jpg", {URLAction::EditFile, {}, "/tmp/a.jpg"}},
        {"file://elsewhere/tmp/a.jpg", {}},  // another machine's file
        {"file:///tmp/bad%zz.jpg", {}},
        {"file:///tmp/a%00b.jpg", {}},
        {"/home/ada/a.jpg", {}},  // a path is no URL
    };
    for (const auto& [url, route] : cases) EXPECT_EQ(OutsideRequests::routeForURL(url), route) << url;
}

TEST(OutsideRequests, ShortcutTypesNameTheirCameraFunctionOrTheLatestPhoto) {
    using Kind = OutsideRequests::ShortcutRoute::Kind;
    struct Case {
        const char* type;
        Kind kind;
        std::uint64_t function;
        const char* label;
    };
    const Case cases[] = {
        {"com.vund.pixqua.CapturePhoto", Kind::Camera, 0, "Take Photo"},
        {"com.vund.pixqua.CapturePhotoSelfie", Kind::Camera, 1, "Take Selfie"},
        {"x.y.CaptureVideo", Kind::Camera, 5, "Record Video"},
        {"EditLatestPhoto", Kind::EditLatestPhoto, 0, "Edit Latest Photo"},
        {"com.vund.pixqua.CapturePhoto.Other", Kind::None, 0, ""},
        {"", Kind::None, 0, ""},
    };
    for (const Case& c : cases) {
        auto route = OutsideRequests::routeForShortcutType(c.type);
        EXPECT_EQ(route.kind, c.kind) << c.type;
        EXPECT_EQ(route.cameraFunction, c.function) << c.type;
        EXPECT_EQ(route.analyticsLabel, c.label) << c.type;
    }
}

TEST(OutsideRequests, AFileURLOfAPathReadsBackAsThatPath) {
    for (const char* path : {"/home/ada/a.jpg", "/tmp/50% off?.jpg", "/tmp/#1 été.png", "/tmp/a b"}) {
        auto route = OutsideRequests::routeForURL(OutsideRequests::fileURLForPath(path));
        EXPECT_EQ(route.action, URLAction::EditFile) << path;
        EXPECT_EQ(route.filePath, path);
    }
}

}  // namespace
