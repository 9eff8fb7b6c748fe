// Network reachability probes, the e-mail address rule and the country-name look-up shared by the
// account client and the social-network link.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class CommonFunctions {
public:
    // The host the reachability probes ask about.
    static constexpr const char* kReachabilityHostName = "www.korvella.com";

    // 0 not reachable, 1 through a local network (Wi-Fi or wired), 2 through mobile broadband; a fresh
    // probe on each call.
    static int checkNetWork();
    // Whether checkNetWork reports 1 or 2.
    static bool networkEnabled();

    // The whole string is: one or more of A-Z a-z 0-9 . _ % + -, one "@", one or more of A-Z a-z 0-9 . -,
    // then "." and a top-level domain of two or more letters. No trimming; none gives false.
    static bool isValidateEmail(std::optional<std::string_view> email);

    // The two-letter code of the first country (in the standard's order of English names) that has
    // this exact name in English, German or French; "US" when none has.
    static std::string getCountryCode(std::string_view countryName);
};
