/*
 * Answers questions about the device and the host system: model, family, memory, disk, processor
 * and HEIF support. The model starts as an identifier string from platform(), which the tables
 * turn into a type number and then into a display name. The hardware figures are read from Linux
 * system files and calls each time they are asked for, and most failures come back as zero or an
 * empty string. The shared state is the two screen metrics, which setMainScreenMetrics should fill
 * before the simulator type or the retina answer is relied on.
 */
#include "common/UIDeviceHardware.h"

#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <vector>


#include "platform/base/UserDefaults.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/TypeIdentifiers.h"

namespace UIDeviceHardware {

namespace {

// Indexed by the type number, so the position of an entry is its meaning and the order must follow
// the type constants. A missing entry would leave a null pointer at the end, which
// platformStringForType must not turn into a string.
constexpr std::array<const char*, kPlatformTypeCount> kDisplayNames = {
    "Unknown iOS device",       // 0
    "iPhone Simulator",         // 1
    "iPhone Simulator",         // 2
    "iPad Simulator",           // 3
    "Apple TV Simulator",       // 4
    "iPhone 1G",                // 5
    "iPhone 3G",                // 6
    "iPhone 3GS",               // 7
    "iPhone 4",                 // 8
    "iPhone 4s",                // 9
    "iPhone 5",                 // 10
    "iPhone 5c",                // 11
    "iPhone 5s",                // 12
    "iPhone 6",                 // 13
    "iPhone 6 Plus",            // 14
    "iPhone 6s",                // 15
    "iPhone 6s Plus",           // 16
    "iPhone SE",                // 17
    "iPhone 7",                 // 18
    "iPhone 7 Plus",            // 19
    "iPhone 8",                 // 20
    "iPhone 8 Plus",            // 21
    "iPhone X",                 // 22
    "iPod touch 1G",            // 23
    "iPod touch 2G",            // 24
    "iPod touch 3G",            // 25
    "iPod touch 4G",            // 26
    "iPod touch 5G",            // 27
    "iPod touch 6G",            // 28
    "iPad 1G",                  // 29
    "iPad 2G",                  // 30
    "iPad 3G",                  // 31
    "iPad 4G",                  // 32
    "iPad 5G",                  // 33
    "iPad Air",                 // 34
    "iPad Air 2",               // 35
    "iPad Pro (9.7 inch)",      // 36
    "iPad Pro (12.9 inch)",     // 37
    "iPad Pro (12.9 inch) 2G",  // 38
    "iPad Pro (10.5 inch)",     // 39
    "iPad Mini 1G",             // 40
    "iPad Mini 2G",             // 41
    "iPad Mini 3G",             // 42
    "iPad Mini 4G",             // 43
    "Apple TV 2G",              // 44
    "Apple TV 3G",              // 45
    "Apple TV 4G",              // 46
    "Unknown iPhone",           // 47
    "Unknown iPod",             // 48
    "Unknown iPad",             // 49
    "Unknown Apple TV",         // 50
    "iFPGA",                    // 51
};

struct ExactIdentifier {
    std::string_view identifier;
    unsigned type;
};

// The numbers are indexes into kDisplayNames, and several identifiers may share one. They do not
// follow the order of the identifiers: iPhone7,2 is 13 (iPhone 6) while iPhone7,1 is 14 (iPhone 6
// Plus). Whole strings are compared, so the order of the rows does not matter.
constexpr ExactIdentifier kExactIdentifiers[] = {
    {"iPhone1,1", 5},   {"iPhone1,2", 6},   {"iPhone2,1", 7},   {"iPhone3,1", 8},   {"iPhone3,2", 8},
    {"iPhone3,3", 8},   {"iPhone4,1", 9},   {"iPhone5,1", 10},  {"iPhone5,2", 10},  {"iPhone5,3", 11},
    {"iPhone5,4", 11},  {"iPhone6,1", 12},  {"iPhone6,2", 12},  {"iPhone7,2", 13},  {"iPhone7,1", 14},
    {"iPhone8,1", 15},  {"iPhone8,2", 16},  {"iPhone8,4", 17},  {"iPhone9,1", 18},  {"iPhone9,3", 18},
    {"iPhone9,2", 19},  {"iPhone9,4", 19},  {"iPhone10,1", 20}, {"iPhone10,4", 20}, {"iPhone10,2", 21},
    {"iPhone10,5", 21}, {"iPhone10,3", 22}, {"iPhone10,6", 22}, {"iPod1,1", 23},    {"iPod2,1", 24},
    {"iPod3,1", 25},    {"iPod4,1", 26},    {"iPod5,1", 27},    {"iPod7,1", 28},    {"iPad1,1", 29},
    {"iPad2,1", 30},    {"iPad2,2", 30},    {"iPad2,3", 30},    {"iPad2,4", 30},    {"iPad3,1", 31},
    {"iPad3,2", 31},    {"iPad3,3", 31},    {"iPad3,4", 32},    {"iPad3,5", 32},    {"iPad3,6", 32},
    {"iPad6,11", 33},   {"iPad6,12", 33},   {"iPad4,1", 34},    {"iPad4,2", 34},    {"iPad4,3", 34},
    {"iPad5,3", 35},    {"iPad5,4", 35},    {"iPad6,3", 36},    {"iPad6,4", 36},    {"iPad6,7", 37},
    {"iPad6,8", 37},    {"iPad7,1", 38},    {"iPad7,2", 38},    {"iPad7,3", 39},    {"iPad7,4", 39},
    {"iPad2,5", 40},    {"iPad2,6", 40},    {"iPad2,7", 40},    {"iPad4,4", 41},    {"iPad4,5", 41},
    {"iPad4,6", 41},    {"iPad4,7", 42},    {"iPad4,8", 42},    {"iPad4,9", 42},    {"iPad5,1", 43},
    {"iPad5,2", 43},    {"iFPGA", 51},
};

// Catches models that the exact table lacks: iPhone11,2 becomes 47, "Unknown iPhone". The first
// match wins, so the bare "AppleTV" has to stay behind the longer AppleTV prefixes or it would
// hide them.
struct PrefixIdentifier {
    std::string_view prefix;
    unsigned type;
};

// Tested in this order once no exact identifier matched.
constexpr PrefixIdentifier kPrefixIdentifiers[] = {
    {"AppleTV2", 44}, {"AppleTV3", 45}, {"AppleTV4", 46}, {"AppleTV5,3", 46},
    {"iPhone", 47},   {"iPod", 48},     {"iPad", 49},     {"AppleTV", 50},
};

// Written by the shell at start-up, read from any thread.
std::atomic<double> mainScreenWidth{375};
std::atomic<double> mainScreenScale{2};

// The first line of a small system file, without the line break; empty when unreadable.
std::string firstLineOf(const char* path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// An unreadable file gives an empty line, which strtoull turns into 0.
std::uint64_t numberInFile(const char* path) {
    std::string line = firstLineOf(path);
    return std::strtoull(line.c_str(), nullptr, 10);
}

// A field of /proc/meminfo in bytes (the file gives kB).
std::uint64_t memoryInfoBytes(std::string_view field) {
    std::ifstream file("/proc/meminfo");
    std::string line;
    while (std::getline(file, line)) {
        // The colon must follow directly, so that a field name does not match a longer one that
        // begins with it; the size test makes that index valid. A line "MemTotal: 16000 kB" gives
        // 16000 * 1024 = 16384000.
        if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 &&
            line[field.size()] == ':')
            return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10) * 1024;
    }
    return 0;
}

// Caps instead of wrapping: 8 GiB becomes 4294967295, where a plain cast would give 0.
std::uint32_t saturated(std::uint64_t value) {
    return std::uint32_t(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

// Chooses the file system whose space is measured; an unset or empty HOME falls back to the root.
std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

// Encodes a 64 x 64 black image as HEIF through the image writers; true when bytes came back.
bool encodeBlackHEIFImage() {
    auto destination = imageio::ImageDestination::createWithData(imageio::types::HEIC);
    // No destination for the type already means that HEIF cannot be written.
    if (!destination) return false;
    imageio::Bitmap black(64, 64);
    // Only the fourth component is set, to full; the other three keep what the Bitmap constructor
    // gave them.
    for (int y = 0; y < black.height; ++y)
        for (int x = 0; x < black.width; ++x) black.pixel(x, y)[3] = 255;
    destination->addImage(black);
    return destination->finalize() && !destination->data().empty();
}

}  // namespace

// The two values are stored separately, so a reader on another thread may briefly see the new
// width with the old scale.
void setMainScreenMetrics(double widthPoints, double scale) {
    mainScreenWidth = widthPoints;
    mainScreenScale = scale;
}

std::string platform() {
    const char* identifier = std::getenv("PIXQUA_DEVICE_MODEL");
    // The environment variable wins over the stored setting whenever it is set, even if it is set
    // to nothing.
    if (identifier) return identifier;
    return base::UserDefaults::standard().stringForKey(kHardwareIdentifierKey);
}

std::string systemName() {
    // The second file is tried only if the first yields no usable name.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line)) {
            if (!line.starts_with("PRETTY_NAME=")) continue;
            // 12 is the length of "PRETTY_NAME=".
            std::string value = line.substr(12);
            // Strips one matching pair of quotes, so "Name 1" in quotes becomes Name 1. The size
            // test keeps a lone quote character from counting as both ends, which would make size
            // - 2 wrap.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            if (!value.empty()) return value;
        }
    }
    // Without a release file the kernel name and release stand in.
    utsname name{};
    if (::uname(&name) != 0) return "Linux";
    return std::string(name.sysname) + " " + name.release;
}

std::string systemVersion() {
    utsname name{};
    if (::uname(&name) != 0) return {};
    return name.release;
}

std::string hwmodel() {
    return firstLineOf("/sys/class/dmi/id/product_name");
}

std::string getSysInfoByName(std::string_view name) {
    if (name == "hw.machine") return platform();
    if (name == "hw.model") return hwmodel();
    return {};
}

// Results are limited to 32 bits, so large amounts of memory are reported as the maximum here;
// totalMemory and userMemory give the full figures.
std::uint32_t getSysInfo(SysInfoSelector selector) {
    switch (selector) {
        // A maximum of 4800000 kHz is 4800000000 Hz, which no longer fits and is reported as
        // 4294967295.
        case HW_CPU_FREQ:
            // cpufreq reports kHz.
            return saturated(numberInFile("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq") * 1000);
        case HW_BUS_FREQ:
            return 0;
        case HW_NCPU:
            // sysconf returns -1 on failure; without the lower bound of 0 that would become a huge
            // unsigned number and saturate to the maximum.
            return saturated(std::uint64_t(std::max(0L, sysconf(_SC_NPROCESSORS_CONF))));
        case HW_PHYSMEM:
            return saturated(totalMemory());
        case HW_USERMEM:
            return saturated(userMemory());
        case KIPC_MAXSOCKBUF:
            return saturated(numberInFile("/proc/sys/net/core/rmem_max"));
    }
    return 0;
}

std::uint32_t cpuFrequency() {
    return getSysInfo(HW_CPU_FREQ);
}
std::uint32_t busFrequency() {
    return getSysInfo(HW_BUS_FREQ);
}
std::uint32_t cpuCount() {
    return getSysInfo(HW_NCPU);
}
std::uint32_t maxSocketBufferSize() {
    return getSysInfo(KIPC_MAXSOCKBUF);
}
std::uint64_t totalMemory() {
    return memoryInfoBytes("MemTotal");
}
std::uint64_t userMemory() {
    // The kernel's estimate of what programs can still obtain, so it changes from call to call.
    return memoryInfoBytes("MemAvailable");
}

std::uint64_t totalDiskSpace() {
    struct statvfs info {};
    if (statvfs(homeDirectory().c_str(), &info) != 0) return 0;
    // f_blocks counts units of f_frsize, and the cast makes the product 64 bits wide even where
    // the fields are narrower.
    return std::uint64_t(info.f_blocks) * info.f_frsize;
}

std::uint64_t freeDiskSpace() {
    struct statvfs info {};
    if (statvfs(homeDirectory().c_str(), &info) != 0) return 0;
    // f_bavail leaves out the blocks reserved for privileged users, so this is the space an
    // ordinary process can fill.
    return std::uint64_t(info.f_bavail) * info.f_frsize;
}

// Goes from the most specific test to the least: exact identifier, then prefix, then simulator
// architecture. The screen width matters only in the last step.
unsigned platformTypeForIdentifier(std::string_view identifier, double mainScreenWidthPoints) {
    for (const auto& exact : kExactIdentifiers)
        if (identifier == exact.identifier) return exact.type;
    for (const auto& prefix : kPrefixIdentifiers)
        if (identifier.starts_with(prefix.prefix)) return prefix.type;
    // The suffix matches i386, but x86_64 ends in 64 and needs its own test. A width of 375 points
    // gives the iPhone simulator, 768 the iPad one.
    if (identifier.ends_with("86") || identifier == "x86_64")
        return mainScreenWidthPoints < 768 ? UIDeviceSimulatoriPhone : UIDeviceSimulatoriPad;
    return UIDeviceUnknown;
}

std::string platformStringForType(unsigned type) {
    // A number beyond the table is shown as the unknown device instead of reading past the end.
    return type < kPlatformTypeCount ? kDisplayNames[type] : kDisplayNames[UIDeviceUnknown];
}

bool platformTypeIsUnknown(unsigned type) {
    // The range test relies on the unknown types of the families having consecutive numbers; a
    // type inserted between them would count as unknown too.
    return type == UIDeviceUnknown || (type >= UIDeviceUnknowniPhone && type <= UIDeviceUnknownAppleTV);
}

// Uses only the prefix, so it also works for models missing from the tables. Simulator identifiers
// such as x86_64 give the unknown family, although platformTypeForIdentifier recognises them.
DeviceFamily deviceFamilyForIdentifier(std::string_view identifier) {
    if (identifier.starts_with("iPhone")) return UIDeviceFamilyiPhone;
    if (identifier.starts_with("iPod")) return UIDeviceFamilyiPod;
    if (identifier.starts_with("iPad")) return UIDeviceFamilyiPad;
    if (identifier.starts_with("AppleTV")) return UIDeviceFamilyAppleTV;
    return UIDeviceFamilyUnknown;
}

unsigned platformType() {
    return platformTypeForIdentifier(platform(), mainScreenWidth);
}
bool platformTypeIsUnknown() {
    return platformTypeIsUnknown(platformType());
}
std::string platformString() {
    return platformStringForType(platformType());
}
DeviceFamily deviceFamily() {
    return deviceFamilyForIdentifier(platform());
}
bool hasRetinaDisplay() {
    return mainScreenScale == 2.0;
}

bool canEncodeHEIF() {
    // The trial encoding runs once, on the first call, and threads arriving meanwhile wait for it.
    // Its result, failure included, holds for the rest of the process.
    static const bool canEncode = encodeBlackHEIFImage();
    return canEncode;
}

}  // namespace UIDeviceHardware
