// The password-based data container (AES-256-CBC, HMAC-SHA256, PBKDF2 keys): version 3, options 1,
// encryption salt, HMAC salt, IV, ciphertext, tag. The photo library's adjustment data and the
// engine's stored kernel sources use it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/base/Value.h"

namespace base::PasswordContainer {

inline constexpr std::size_t kHeaderSize = 34;
inline constexpr std::size_t kTagSize = 32;

// None when the random source or the cipher fails.
std::optional<Data> encrypt(const Data& plaintext, const std::string& password);
// None when the header, the tag or the padding does not check out.
std::optional<Data> decrypt(const Data& container, const std::string& password);

}  // namespace base::PasswordContainer
