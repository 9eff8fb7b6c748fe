// New random identifiers in the standard 36-character UUID text form.
#pragma once

#include <string>

namespace StringUtil {

// A random (version 4) UUID such as "1B4E28BA-2FA1-41D2-883F-0016D3CCA427", upper-case hexadecimal.
std::string createUUID();

}  // namespace StringUtil
