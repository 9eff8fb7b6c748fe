/*
 * Network status is worked out here from made-up machines rather than from the real network.
 * Helpers build lines in the formats of the kernel's route tables, and Machine gathers them with a
 * list of interfaces and their sysfs attributes. statusOf writes that machine into a temporary
 * folder, points a NetworkEnvironment at it and asks Reachability for the status. A table of cases
 * then pairs machines with expected answers. Two further tests cover absent system files and the
 * real machine, where the only demand is one of the three statuses, the same from both ways of
 * asking.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/net/Reachability.h"
#include "support/TestSupport.h"

using net::NetworkInterface;
using net::NetworkStatus;

namespace {

const char* kRouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Destination and mask are both zero, which is what makes this line a default route; the fields
// are separated by tabs, in the order of kRouteHeader.
std::string ipv4Default(const std::string& name) {
    return name + "\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
}
// The destination and mask are not zero here, so the line covers one local network only and must
// not count as a way out to the internet.
std::string ipv4Subnet(const std::string& name) {
    return name + "\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
}
// The IPv6 table has no header line and puts the interface name last, after a destination and
// prefix length of zero for a default route.
std::string ipv6Default(const std::string& name) {
    return "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
           "fe800000000000000000000000000001 00000400 00000001 00000000 00450003 " +
           name + "\n";
}
// The kernel's "unreachable" default route on the loopback interface.
const char* kIPv6LoopbackReject =
    "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
    "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";

// The baseline that passes every interface check, so a case that changes one part of it shows the
// effect of that part alone.
NetworkInterface usable(const std::string& name) {
    return {.name = name, .up = true, .running = true, .loopback = false, .hasNonLoopbackAddress = true};
}

using Attributes = std::map<std::string, std::string>;  // interface -> file content

// The constructor's defaults let a case leave out trailing arguments; a case that needs only type
// passes {} for uevent. An interface without an entry in either map still gets both files, with
// the plain content that statusOf writes.
struct Machine {
    Machine(std::vector<NetworkInterface> interfaces = {}, std::string route = {}, std::string ipv6Route = {},
            Attributes uevent = {}, Attributes type = {})
        : interfaces(std::move(interfaces)),
          route(std::move(route)),
          ipv6Route(std::move(ipv6Route)),
          uevent(std::move(uevent)),
          type(std::move(type)) {}

    std::vector<NetworkInterface> interfaces;
    std::string route;      // /proc/net/route body (after the header)
    std::string ipv6Route;  // /proc/net/ipv6_route
    Attributes uevent, type;
};

// Each ofstream is a temporary that is flushed and closed at the end of its statement, so the
// files are complete before they are read. The status is taken before the function returns, while
// root's folder and the machine captured by reference still exist.
NetworkStatus statusOf(const Machine& machine) {
    testsupport::TempDir root;
    std::filesystem::create_directories(root.path() / "proc" / "net");
    std::ofstream(root.path() / "proc" / "net" / "route") << kRouteHeader << machine.route;
    std::ofstream(root.path() / "proc" / "net" / "ipv6_route") << machine.ipv6Route;
    for (const auto& interface : machine.interfaces) {
        auto device = root.path() / "sys" / "class" / "net" / interface.name;
        std::filesystem::create_directories(device);
        auto uevent = machine.uevent.find(interface.name);
        std::ofstream(device / "uevent") << "INTERFACE=" << interface.name << "\n"
                                         << (uevent != machine.uevent.end() ? uevent->second : "");
        auto type = machine.type.find(interface.name);
        std::ofstream(device / "type") << (type != machine.type.end() ? type->second : "1") << "\n";
    }
    net::NetworkEnvironment environment;
    environment.interfaces = [&] { return machine.interfaces; };
    environment.procRoot = root.path() / "proc";
    environment.sysRoot = root.path() / "sys";
    return net::Reachability::reachabilityWithHostName("www.example.org", environment)
        ->currentReachabilityStatus();
}

}  // namespace

TEST(Reachability, StatusFromInterfacesAndDefaultRoutes) {
    // Each variant still gets a default route for eth0 in its case, so only the changed flags can
    // explain NotReachable.
    NetworkInterface down = usable("eth0"), notRunning = usable("eth0"), noAddress = usable("eth0");
    down.up = down.running = false;
    notRunning.running = false;
    noAddress.hasNonLoopbackAddress = false;
    NetworkInterface loopback{.name = "lo", .up = true, .running = true, .loopback = true};
    struct Case {
        const char* what;
        Machine machine;
        NetworkStatus expected;
    } cases[] = {
        {"nothing at all", Machine(), NetworkStatus::NotReachable},
        {"loopback only", Machine({loopback}, "", kIPv6LoopbackReject), NetworkStatus::NotReachable},
        {"wired with a default route", Machine({loopback, usable("eth0")}, ipv4Default("eth0")),
         NetworkStatus::ReachableViaWiFi},
        {"wireless", Machine({usable("wlp2s0")}, ipv4Default("wlp2s0"), "", {{"wlp2s0", "DEVTYPE=wlan\n"}}),
         NetworkStatus::ReachableViaWiFi},
        {"subnet route only", Machine({usable("eth0")}, ipv4Subnet("eth0")), NetworkStatus::NotReachable},
        {"default route on another interface", Machine({usable("eth0")}, ipv4Default("eth1")),
         NetworkStatus::NotReachable},
        {"interface down", Machine({down}, ipv4Default("eth0")), NetworkStatus::NotReachable},
        {"no carrier", Machine({notRunning}, ipv4Default("eth0")), NetworkStatus::NotReachable},
        {"no address", Machine({noAddress}, ipv4Default("eth0")), NetworkStatus::NotReachable},
        {"IPv6 only", Machine({usable("eth0")}, "", std::string(kIPv6LoopbackReject) + ipv6Default("eth0")),
         NetworkStatus::ReachableViaWiFi},
        {"WWAN modem", Machine({usable("wwan0")}, ipv4Default("wwan0"), "", {{"wwan0", "DEVTYPE=wwan\n"}}),
         NetworkStatus::ReachableViaWWAN},
        {"raw-IP modem", Machine({usable("mbim0")}, ipv4Default("mbim0"), "", {}, {{"mbim0", "519"}}),
         NetworkStatus::ReachableViaWWAN},
        {"PPP link", Machine({usable("ppp0")}, ipv4Default("ppp0"), "", {}, {{"ppp0", "512"}}),
         NetworkStatus::ReachableViaWWAN},
        {"local network wins over WWAN",
         Machine({usable("wwan0"), usable("eth0")}, ipv4Default("wwan0") + ipv4Default("eth0"), "",
                 {{"wwan0", "DEVTYPE=wwan\n"}}),
         NetworkStatus::ReachableViaWiFi},
        {"malformed route lines", Machine({usable("eth0")}, "garbage\n\neth0 00000000\n"),
         NetworkStatus::NotReachable},
    };
    // The case's text is printed on a mismatch, since the line number would be the same for all of
    // them.
    for (const auto& c : cases) EXPECT_EQ(statusOf(c.machine), c.expected) << c.what;
}

// A usable interface without readable route tables gives NotReachable. An empty interfaces
// function must give the same answer, so it has to be tested before it is called: calling an empty
// std::function throws.
TEST(Reachability, MissingSystemFilesMeanNotReachable) {
    net::NetworkEnvironment environment;
    environment.interfaces = [] { return std::vector<NetworkInterface>{usable("eth0")}; };
    environment.procRoot = "/nonexistent/proc";
    environment.sysRoot = "/nonexistent/sys";
    EXPECT_EQ(net::evaluateReachability(environment), NetworkStatus::NotReachable);
    environment.interfaces = nullptr;
    EXPECT_EQ(net::evaluateReachability(environment), NetworkStatus::NotReachable);
}

TEST(Reachability, ThisMachineGivesAStatus) {
    auto reachability = net::Reachability::reachabilityWithHostName("www.example.org");
    EXPECT_EQ(reachability->hostName(), "www.example.org");
    NetworkStatus status = reachability->currentReachabilityStatus();
    EXPECT_TRUE(status == NetworkStatus::NotReachable || status == NetworkStatus::ReachableViaWiFi ||
                status == NetworkStatus::ReachableViaWWAN);
    // The host name must not influence the result, so asking without one gives the same status as
    // asking with one.
    EXPECT_EQ(net::Reachability::reachabilityForInternetConnection()->currentReachabilityStatus(), status);
}
