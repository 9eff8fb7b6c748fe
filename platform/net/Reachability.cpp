/*
 * Works out the machine's network status from three sources: the interface list, the two routing
 * tables and each interface's sysfs entry. The evaluation first gathers the names of interfaces
 * holding a default route, then walks the interface list and classifies those that are usable and
 * in that set, so the interface name is the key that joins the sources. A source that cannot be
 * read adds nothing, which moves the answer towards not reachable instead of raising an error.
 * Reachability objects hold just a host name and an environment and delegate to that evaluation.
 */
#include "platform/net/Reachability.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace net {

namespace {

constexpr unsigned long kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned long kRouteReject = 0x0200;  // RTF_REJECT
constexpr int kHardwareTypePPP = 512;           // ARPHRD_PPP
constexpr int kHardwareTypeRawIP = 519;         // ARPHRD_RAWIP (modems on qmi_wwan and similar)

bool isLoopbackAddress(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(ipv4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        auto* ipv6 = reinterpret_cast<const sockaddr_in6*>(address);
        return IN6_IS_ADDR_LOOPBACK(&ipv6->sin6_addr);
    }
    // On Linux getifaddrs also lists link-layer entries; answering true keeps an interface that
    // has just a hardware address from counting as addressed.
    return true;  // not an IP address
}

// getifaddrs gives one entry per address, so a name can come up several times; the entries are
// merged by name and their flags ORed. On failure the list is empty.
std::vector<NetworkInterface> systemInterfaces() {
    std::vector<NetworkInterface> interfaces;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return interfaces;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_name) continue;
        auto found = std::find_if(interfaces.begin(), interfaces.end(), [&](const NetworkInterface& known) {
            return known.name == entry->ifa_name;
        });
        if (found == interfaces.end()) {
            interfaces.push_back({entry->ifa_name});
            // push_back may reallocate and invalidate iterators, so the position is taken again.
            found = interfaces.end() - 1;
        }
        found->up = found->up || (entry->ifa_flags & IFF_UP);
        found->running = found->running || (entry->ifa_flags & IFF_RUNNING);
        found->loopback = found->loopback || (entry->ifa_flags & IFF_LOOPBACK);
        // ifa_addr may be null for an interface without an address; its flags still count.
        if (entry->ifa_addr && !isLoopbackAddress(entry->ifa_addr)) found->hasNonLoopbackAddress = true;
    }
    freeifaddrs(list);
    return interfaces;
}

// Kernel interface names never hold "/" and are not "." or ".."; anything else is not looked up.
bool isPlainInterfaceName(const std::string& name) {
    // IFNAMSIZ includes the terminating null, hence the strict comparison: with Linux's 16, a name
    // of 15 characters passes.
    return !name.empty() && name.size() < IFNAMSIZ && name.find('/') == std::string::npos && name != "." &&
           name != "..";
}

// Interfaces that carry an IPv4 default route: destination and mask 0, route up.
void addIPv4DefaultRoutes(const std::filesystem::path& file, std::set<std::string>& interfaces) {
    std::ifstream input(file);
    std::string line;
    std::getline(input, line);  // header
    while (std::getline(input, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, referenceCount, use, metric, mask;
        if (!(fields >> name >> destination >> gateway >> flags >> referenceCount >> use >> metric >> mask))
            continue;
        // Flags are hexadecimal text: "0003" has the up bit and not the reject bit, so the route
        // counts.
        unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
        if (destination == "00000000" && mask == "00000000" && (flagBits & kRouteUp) &&
            !(flagBits & kRouteReject))
            interfaces.insert(name);
    }
}

// Interfaces that carry an IPv6 default route (::/0, up, not a reject route).
void addIPv6DefaultRoutes(const std::filesystem::path& file, std::set<std::string>& interfaces) {
    std::ifstream input(file);
    std::string line;
    // Unlike the IPv4 table this one has no header line, and the interface name comes last.
    while (std::getline(input, line)) {
        std::istringstream fields(line);
        std::string destination, prefixLength, source, sourcePrefixLength, nextHop, metric, referenceCount,
            use, flags, name;
        if (!(fields >> destination >> prefixLength >> source >> sourcePrefixLength >> nextHop >> metric >>
              referenceCount >> use >> flags >> name))
            continue;
        unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
        if (destination == std::string(32, '0') && prefixLength == "00" && (flagBits & kRouteUp) &&
            !(flagBits & kRouteReject))
            interfaces.insert(name);
    }
}

// Tries the device type, then the hardware type, then the name prefix; a missing sysfs file just
// fails its test. The name becomes a path component, so callers check it with isPlainInterfaceName
// first.
bool isMobileBroadband(const std::filesystem::path& sysRoot, const std::string& name) {
    std::filesystem::path device = sysRoot / "class" / "net" / name;
    std::ifstream uevent(device / "uevent");
    std::string line;
    while (std::getline(uevent, line))
        if (line == "DEVTYPE=wwan") return true;
    int hardwareType = 0;
    std::ifstream typeFile(device / "type");
    if (typeFile >> hardwareType && (hardwareType == kHardwareTypePPP || hardwareType == kHardwareTypeRawIP))
        return true;
    return name.starts_with("wwan");
}

}  // namespace

NetworkEnvironment NetworkEnvironment::system() {
    NetworkEnvironment environment;
    environment.interfaces = systemInterfaces;
    return environment;
}

NetworkStatus evaluateReachability(const NetworkEnvironment& environment) {
    std::set<std::string> routed;
    addIPv4DefaultRoutes(environment.procRoot / "net" / "route", routed);
    addIPv6DefaultRoutes(environment.procRoot / "net" / "ipv6_route", routed);
    // Also keeps an empty std::function from being called, which would throw.
    if (routed.empty() || !environment.interfaces) return NetworkStatus::NotReachable;

    NetworkStatus status = NetworkStatus::NotReachable;
    for (const NetworkInterface& interface : environment.interfaces()) {
        bool usable =
            interface.up && interface.running && !interface.loopback && interface.hasNonLoopbackAddress;
        if (!usable || !routed.count(interface.name) || !isPlainInterfaceName(interface.name)) continue;
        // A local network settles the answer at once, while mobile broadband is just remembered:
        // wwan0 listed before eth0 still ends as ReachableViaWiFi.
        if (!isMobileBroadband(environment.sysRoot, interface.name)) return NetworkStatus::ReachableViaWiFi;
        status = NetworkStatus::ReachableViaWWAN;
    }
    return status;
}

Reachability::Reachability(std::string hostName, NetworkEnvironment environment)
    : hostName_(std::move(hostName)), environment_(std::move(environment)) {}

std::unique_ptr<Reachability> Reachability::reachabilityWithHostName(std::string hostName,
                                                                     NetworkEnvironment environment) {
    // The constructor is private, so std::make_unique could not reach it.
    return std::unique_ptr<Reachability>(new Reachability(std::move(hostName), std::move(environment)));
}

std::unique_ptr<Reachability> Reachability::reachabilityForInternetConnection(
    NetworkEnvironment environment) {
    return std::unique_ptr<Reachability>(new Reachability({}, std::move(environment)));
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    return evaluateReachability(environment_);
}

}  // namespace net
