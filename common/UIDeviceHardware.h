// The device model: hardware identifier, device-type number and display name from a fixed table,
// system figures, and whether HEIF images can be written.
//
// On Linux the hardware identifier is a setting: the environment variable PIXQUA_DEVICE_MODEL, else
// the user default "Device.HardwareIdentifier" (such as "iPhone9,1" to behave as that model). Without
// either the identifier is empty, which is type 0, a device none of the slow-device paths applies to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace UIDeviceHardware {

inline constexpr const char* kHardwareIdentifierKey = "Device.HardwareIdentifier";

// Device-type numbers that callers test by name; the full table is in the source.
enum PlatformType : unsigned {
    UIDeviceUnknown = 0,
    UIDeviceSimulatoriPhone = 2,
    UIDeviceSimulatoriPad = 3,
    UIDevice3GSiPhone = 7,
    UIDevice4iPhone = 8,
    UIDevice4SiPhone = 9,
    UIDevice3GiPod = 25,
    UIDevice4GiPod = 26,
    UIDeviceUnknowniPhone = 47,
    UIDeviceUnknowniPod = 48,
    UIDeviceUnknowniPad = 49,
    UIDeviceUnknownAppleTV = 50,
    UIDeviceIFPGA = 51,
};
inline constexpr unsigned kPlatformTypeCount = 52;

enum DeviceFamily : unsigned {
    UIDeviceFamilyiPhone = 0,
    UIDeviceFamilyiPod = 1,
    UIDeviceFamilyiPad = 2,
    UIDeviceFamilyAppleTV = 3,
    UIDeviceFamilyUnknown = 4,
};

// The main screen as the shell reports it; the simulator identifiers and hasRetinaDisplay depend on
// it. Until set: a phone-size portrait screen, 375 points wide at scale 2.
void setMainScreenMetrics(double widthPoints, double scale);

// The hardware identifier ("hw.machine").
std::string platform();
// The hardware model ("hw.model"): the firmware's product name on Linux, empty when unknown.
std::string hwmodel();
// A named system value as text: "hw.machine" and "hw.model"; empty for names this system lacks.
std::string getSysInfoByName(std::string_view name);

// Hardware figures by selector, as 4-byte values (larger values saturate rather than wrap).
enum SysInfoSelector { HW_CPU_FREQ, HW_BUS_FREQ, HW_NCPU, HW_PHYSMEM, HW_USERMEM, KIPC_MAXSOCKBUF };
std::uint32_t getSysInfo(SysInfoSelector selector);
std::uint32_t cpuFrequency();  // Hz of the fastest core speed, 0 when unknown
std::uint32_t busFrequency();  // not reported by Linux: 0
std::uint32_t cpuCount();
std::uint32_t maxSocketBufferSize();
// Memory and disk sizes in bytes, full width.
std::uint64_t totalMemory();
std::uint64_t userMemory();
std::uint64_t totalDiskSpace();  // of the file system holding the home directory
std::uint64_t freeDiskSpace();

// The device-type number of an identifier (pure; the main screen width only matters for the simulator).
unsigned platformTypeForIdentifier(std::string_view identifier, double mainScreenWidthPoints);
// The display name of a type ("iPhone 4"); "Unknown iOS device" outside the table.
std::string platformStringForType(unsigned type);
bool platformTypeIsUnknown(unsigned type);
DeviceFamily deviceFamilyForIdentifier(std::string_view identifier);

// This machine's operating system as it names itself (os-release's PRETTY_NAME, e.g. "Debian GNU/Linux
// 12 (bookworm)"), else the kernel's name and release; and the kernel's release ("6.1.0-18-amd64").
std::string systemName();
std::string systemVersion();

unsigned platformType();
bool platformTypeIsUnknown();
std::string platformString();
DeviceFamily deviceFamily();
bool hasRetinaDisplay();

// Whether an HEIF image can be written here: a 64 x 64 black image is encoded once per process and
// the answer cached.
bool canEncodeHEIF();

}  // namespace UIDeviceHardware
