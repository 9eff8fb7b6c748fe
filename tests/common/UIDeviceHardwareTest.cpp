/*
 * Checks how a hardware identifier string turns into a type number, a display name and a device
 * family. The lookup functions are given identifiers directly, while platform() and the calls that
 * build on it find theirs in the PIXQUA_DEVICE_MODEL variable or, with that cleared, in a stored
 * user default. Simulator identifiers also depend on the main screen width, which
 * setMainScreenMetrics keeps between calls. The system figures come from the machine running the
 * tests, so they are compared with bounds and each other.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/UIDeviceHardware.h"
#include "platform/base/UserDefaults.h"
#include "support/TestSupport.h"

using namespace UIDeviceHardware;

namespace {

// Sets or clears PIXQUA_DEVICE_MODEL for one test.
class ScopedDeviceModel : public testsupport::ScopedEnvironment {
public:
    explicit ScopedDeviceModel(const char* identifier) : ScopedEnvironment("PIXQUA_DEVICE_MODEL", identifier) {}
};

}  // namespace

TEST(UIDeviceHardware, IdentifierTable) {
    // A known family without an entry for the exact model gets that family's own unknown type, 47
    // to 50: iPhone11,2 gives 47. A string of no known family gives 0.
    struct Case {
        const char* identifier;
        unsigned type;
        const char* name;
    } cases[] = {
        {"iPhone10,6", 22, "iPhone X"},
        {"iPhone11,2", 47, "Unknown iPhone"},
        {"iPhone7,1", 14, "iPhone 6 Plus"},
        {"iPhone7,2", 13, "iPhone 6"},
        {"iPhone2,1", 7, "iPhone 3GS"},
        {"iPhone3,3", 8, "iPhone 4"},
        {"iPhone4,1", 9, "iPhone 4s"},
        {"iPhone8,4", 17, "iPhone SE"},
        {"iPod3,1", 25, "iPod touch 3G"},
        {"iPod4,1", 26, "iPod touch 4G"},
        {"iPod7,1", 28, "iPod touch 6G"},
        {"iPod9,1", 48, "Unknown iPod"},
        {"iPad6,11", 33, "iPad 5G"},
        {"iPad6,3", 36, "iPad Pro (9.7 inch)"},
        {"iPad2,5", 40, "iPad Mini 1G"},
        {"iPad5,2", 43, "iPad Mini 4G"},
        {"iPad8,1", 49, "Unknown iPad"},
        {"AppleTV2,1", 44, "Apple TV 2G"},
        {"AppleTV3,2", 45, "Apple TV 3G"},
        {"AppleTV5,3", 46, "Apple TV 4G"},
        {"AppleTV6,2", 50, "Unknown Apple TV"},
        {"iFPGA", 51, "iFPGA"},
        {"", 0, "Unknown iOS device"},
        {"Pixel", 0, "Unknown iOS device"},
        {"iphone9,1", 0, "Unknown iOS device"},  // exact, case-sensitive
    };
    for (const auto& c : cases) {
        unsigned type = platformTypeForIdentifier(c.identifier, 375);
        EXPECT_EQ(type, c.type) << c.identifier;
        EXPECT_EQ(platformStringForType(type), c.name) << c.identifier;
    }
}

TEST(UIDeviceHardware, SimulatorDependsOnTheMainScreenWidth) {
    EXPECT_EQ(platformTypeForIdentifier("x86_64", 375), 2u);
    EXPECT_EQ(platformTypeForIdentifier("x86_64", 1024), 3u);
    // The boundary is inclusive and the width is not rounded: 767.5 still gives the iPhone
    // simulator, 768 the iPad one.
    EXPECT_EQ(platformTypeForIdentifier("i386", 767.5), 2u);
    EXPECT_EQ(platformTypeForIdentifier("i386", 768), 3u);
    EXPECT_EQ(platformStringForType(3), "iPad Simulator");
    EXPECT_EQ(platformStringForType(2), "iPhone Simulator");
}

TEST(UIDeviceHardware, UnknownTypesAndFamilies) {
    for (unsigned type = 0; type < kPlatformTypeCount; ++type) {
        // Type 51 (iFPGA) lies just above the unknown range and counts as known.
        bool unknown = type == 0 || (type >= 47 && type <= 50);
        EXPECT_EQ(platformTypeIsUnknown(type), unknown) << type;
    }
    // 52 is past the highest type in the table above and falls back to the name of type 0.
    EXPECT_EQ(platformStringForType(52), "Unknown iOS device");
    EXPECT_EQ(deviceFamilyForIdentifier("iPhone1,1"), UIDeviceFamilyiPhone);
    EXPECT_EQ(deviceFamilyForIdentifier("iPod5,1"), UIDeviceFamilyiPod);
    EXPECT_EQ(deviceFamilyForIdentifier("iPad4,4"), UIDeviceFamilyiPad);
    EXPECT_EQ(deviceFamilyForIdentifier("AppleTV3,1"), UIDeviceFamilyAppleTV);
    // iFPGA has a type of its own but belongs to no family.
    EXPECT_EQ(deviceFamilyForIdentifier("iFPGA"), UIDeviceFamilyUnknown);
}

TEST(UIDeviceHardware, IdentifierComesFromTheEnvironmentThenTheUserDefault) {
    testsupport::ScopedHome home;
    {
        ScopedDeviceModel none(nullptr);
        EXPECT_EQ(platform(), "");
        EXPECT_EQ(platformType(), 0u);  // a current, fast device: no slow-device path applies

        // The type was 0 a moment ago and must now be 8, so the identifier has to be looked up
        // again on each call, not remembered.
        base::UserDefaults::standard().setValue(kHardwareIdentifierKey, "iPhone3,1");
        EXPECT_EQ(platformType(), 8u);
        EXPECT_EQ(platformString(), "iPhone 4");
        EXPECT_EQ(getSysInfoByName("hw.machine"), "iPhone3,1");
    }
    {
        // The user default still holds iPhone3,1 here, so reading iPad6,11 shows that the variable
        // wins.
        ScopedDeviceModel model("iPad6,11");
        EXPECT_EQ(platform(), "iPad6,11");
        EXPECT_EQ(platformType(), 33u);
        EXPECT_EQ(deviceFamily(), UIDeviceFamilyiPad);
        EXPECT_FALSE(platformTypeIsUnknown());
    }
    // The standard defaults are shared by the process; a key left behind would give later tests a
    // device model.
    base::UserDefaults::standard().removeValue(kHardwareIdentifierKey);
}

TEST(UIDeviceHardware, MainScreenMetrics) {
    ScopedDeviceModel simulator("x86_64");
    setMainScreenMetrics(1024, 1);
    EXPECT_EQ(platformType(), 3u);
    EXPECT_FALSE(hasRetinaDisplay());
    // Nothing restores these metrics, so a width of 375 and a scale of 2 remain set after the
    // test.
    setMainScreenMetrics(375, 2);
    EXPECT_EQ(platformType(), 2u);
    EXPECT_TRUE(hasRetinaDisplay());
}

TEST(UIDeviceHardware, SystemFigures) {
    EXPECT_GE(cpuCount(), 1u);
    EXPECT_GT(totalMemory(), 0u);
    EXPECT_LE(userMemory(), totalMemory());
    EXPECT_GT(totalDiskSpace(), 0u);
    EXPECT_LE(freeDiskSpace(), totalDiskSpace());
    // A figure or name that cannot be supplied reads as 0 or as an empty string.
    EXPECT_EQ(getSysInfo(HW_BUS_FREQ), 0u);
    EXPECT_EQ(getSysInfoByName("kern.unknown"), "");
}

TEST(UIDeviceHardware, CanEncodeHEIF) {
    // libheif with its HEVC encoder is part of the required packages.
    EXPECT_TRUE(canEncodeHEIF());
    // A repeated call must agree with the first, whether the answer is worked out again or kept.
    EXPECT_TRUE(canEncodeHEIF());
}
