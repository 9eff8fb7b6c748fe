/*
 * Answers small stateless questions for other code: whether the network can be reached, whether a
 * text has the form of an e-mail address, and which code belongs to a country name.
 */
#include "app/core/CommonFunctions.h"

#include "app/core/CountryTable.h"
#include "platform/net/Reachability.h"

namespace {

// Plain ASCII ranges keep the answer independent of the locale, and accented letters are refused.
bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLocalPartCharacter(char c) {
    return isLetter(c) || isDigit(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}
bool isDomainCharacter(char c) {
    return isLetter(c) || isDigit(c) || c == '.' || c == '-';
}

}  // namespace

int CommonFunctions::checkNetWork() {
    auto reachability = net::Reachability::reachabilityWithHostName(kReachabilityHostName);
    return static_cast<int>(reachability->currentReachabilityStatus());
}

// Any status other than 1 or 2 counts as not connected.
bool CommonFunctions::networkEnabled() {
    int status = checkNetWork();
    return status == 1 || status == 2;
}

// A linear scan equivalent to matching the whole string against
// [A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}: the domain's own characters include ".", so the
// top-level domain is whatever follows the last dot.
bool CommonFunctions::isValidateEmail(std::optional<std::string_view> email) {
    if (!email) return false;
    std::string_view text = *email;
    // Splitting at the first "@" is enough: a second one falls into the domain, where it is not an
    // allowed character.
    std::size_t at = text.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    std::string_view local = text.substr(0, at), domain = text.substr(at + 1);
    for (char c : local)
        if (!isLocalPartCharacter(c)) return false;
    for (char c : domain)
        if (!isDomainCharacter(c)) return false;
    std::size_t lastDot = domain.rfind('.');
    if (lastDot == std::string_view::npos || lastDot == 0) return false;
    std::string_view topLevel = domain.substr(lastDot + 1);
    if (topLevel.size() < 2) return false;
    for (char c : topLevel)
        if (!isLetter(c)) return false;
    return true;
}

// Unused name places are null and must be skipped before the comparison.
std::string CommonFunctions::getCountryCode(std::string_view countryName) {
    for (const CountryEntry& entry : countryTable())
        for (const char* name : entry.names)
            if (name && countryName == name) return entry.code;
    return "US";
}
