// Network reachability from the machine's own state: no traffic is sent.
//
// A host counts as reachable when an interface is up and running with a non-loopback address and
// carries an IPv4 or IPv6 default route. The kind of connection follows the phone's two statuses:
// a mobile-broadband interface (a WWAN device or a point-to-point modem link) is ReachableViaWWAN;
// every other interface, wireless or wired, is a local network and reports ReachableViaWiFi. When
// both kinds carry a default route the local network wins, as it would on the phone. The host name is
// not resolved (that would send traffic): the answer for any host is the machine's.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace net {

enum class NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

struct NetworkInterface {
    std::string name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool hasNonLoopbackAddress = false;
};

// Where the state is read from; tests replace it with a fixture tree and a fixed interface list.
struct NetworkEnvironment {
    std::function<std::vector<NetworkInterface>()> interfaces;
    std::filesystem::path procRoot = "/proc";  // net/route and net/ipv6_route below it
    std::filesystem::path sysRoot = "/sys";    // class/net/<interface>/ below it

    // The running machine: getifaddrs, /proc and /sys.
    static NetworkEnvironment system();
};

// The status of the machine as a whole (pure: interfaces and routing files of the environment).
NetworkStatus evaluateReachability(const NetworkEnvironment& environment);

class Reachability {
public:
    static std::unique_ptr<Reachability> reachabilityWithHostName(
        std::string hostName, NetworkEnvironment environment = NetworkEnvironment::system());
    static std::unique_ptr<Reachability> reachabilityForInternetConnection(
        NetworkEnvironment environment = NetworkEnvironment::system());

    // Read afresh on every call.
    NetworkStatus currentReachabilityStatus() const;
    const std::string& hostName() const { return hostName_; }

private:
    Reachability(std::string hostName, NetworkEnvironment environment);

    std::string hostName_;
    NetworkEnvironment environment_;
};

}  // namespace net
