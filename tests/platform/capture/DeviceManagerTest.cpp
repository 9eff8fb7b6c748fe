// The synthetic camera is forced by the environment or by the user default, and the shared manager
// then offers the synthetic back and front cameras and microphone.
#include "support/PrivateDefaults.h"

#include "platform/base/UserDefaults.h"
#include "platform/capture/DeviceManager.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace capture {
namespace {

// Checks what forces the synthetic camera and what the shared manager offers once it is forced.
// The environment variable, the user default and the shared manager outlive a single test, so the
// tests set them before asking and clear what they used at the end.
TEST(DeviceManagerTest, TheSyntheticCameraIsForcedByTheEnvironmentOrTheSetting) {
    struct Case {
        const char* variable;  // nullptr: unset
        const char* setting;   // nullptr: absent
        bool forced;
    };
    const Case cases[] = {{nullptr, nullptr, false},
                          {"synthetic", nullptr, true},
                          {"v4l2", nullptr, false},
                          {nullptr, "synthetic", true},
                          {"", "other", false}};
    // The cases run in one process, so both sources are set or cleared for each row; leaving one
    // alone would carry over the previous row's value.
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.variable ? row.variable : "(unset)") + " / " +
                     (row.setting ? row.setting : "(absent)"));
        // The final 1 makes setenv overwrite. With 0, the third row would still see the second
        // row's value instead of its own.
        if (row.variable)
            setenv("PIXQUA_CAMERA", row.variable, 1);
        else
            unsetenv("PIXQUA_CAMERA");
        if (row.setting)
            base::UserDefaults::standard().setValue("Capture.Camera", row.setting);
        else
            base::UserDefaults::standard().removeValue("Capture.Camera");
        EXPECT_EQ(syntheticCameraForced(), row.forced);
    }
    base::UserDefaults::standard().removeValue("Capture.Camera");
    unsetenv("PIXQUA_CAMERA");
}

TEST(DeviceManagerTest, TheForcedSharedManagerOffersTheSyntheticDevices) {
    setenv("PIXQUA_CAMERA", "synthetic", 1);
    // Dropped after the variable is set and before shared() is called, so that a manager from an
    // earlier test is not the one asked.
    DeviceManager::setShared(nullptr);
    auto& manager = DeviceManager::shared();
    auto back = manager.defaultDevice(kDeviceTypeBuiltInWideAngleCamera, MediaType::Video, Position::Back);
    auto front = manager.defaultDevice(kDeviceTypeBuiltInWideAngleCamera, MediaType::Video, Position::Front);
    auto microphone =
        manager.defaultDevice(kDeviceTypeBuiltInMicrophone, MediaType::Audio, Position::Unspecified);
    // The devices are dereferenced next, so a missing one has to end the test here.
    ASSERT_TRUE(back && front && microphone);
    EXPECT_TRUE(back->hasFlash());
    EXPECT_FALSE(front->hasFlash());
    EXPECT_EQ(manager.authorizationStatus(MediaType::Video), AuthorizationStatus::Authorized);
    // Keeps later tests from being handed the manager used under the forced setting.
    DeviceManager::setShared(nullptr);
    unsetenv("PIXQUA_CAMERA");
}

}  // namespace
}  // namespace capture
