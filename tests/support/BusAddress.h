// The D-Bus address of a Unix socket at a path: the path is escaped as bus addresses require (a comma,
// a semicolon, an equals sign or a byte outside the plain set would end or change the address).
#pragma once

#include <cstdio>
#include <string>

namespace testsupport {

inline std::string busAddress(const std::string& socketPath) {
    std::string address = "unix:path=";
    for (unsigned char c : socketPath) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*';
        if (plain) {
            address += char(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02x", unsigned(c));
            address += escaped;
        }
    }
    return address;
}

}  // namespace testsupport
