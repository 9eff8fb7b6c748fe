// CIKernel(Encryption): kernels compiled from sources stored in the password container, and the
// setting that holds the password.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imaging/Kernel.h"

namespace base {
class UserDefaults;
}

namespace CIKernelEncryption {

// The user default that holds the kernel-source password; its default is the password the build
// enciphered the sources with.
inline constexpr const char* kPasswordDefaultsKey = "Kernels.SourcePassword";
// The one place the password is read (from the standard user defaults unless others are given).
std::string kernelSourcePassword();
std::string kernelSourcePassword(const base::UserDefaults& defaults);

// The deciphered text, or none when the container does not verify or decipher or the text is not
// UTF-8.
std::optional<std::string> stringFromEncryptedBuffer(const std::uint8_t* bytes, std::size_t length,
                                                     const std::string& password);
// The first kernel of the deciphered text, or null. `error` (when given) says why there is none; the
// loader itself logs nothing: each owner logs its own line.
std::shared_ptr<const imaging::Kernel> kernelWithEncryptedBuffer(const std::uint8_t* bytes,
                                                                 std::size_t length,
                                                                 const std::string& password,
                                                                 std::string* error = nullptr);
// Every kernel of the deciphered text in source order; empty when there is no text or one fails.
std::vector<std::shared_ptr<const imaging::Kernel>> kernelsWithEncryptedBuffer(const std::uint8_t* bytes,
                                                                               std::size_t length,
                                                                               const std::string& password,
                                                                               std::string* error = nullptr);

// The owners' road: the stored source of `owner` (its class name) opened with the setting's password.
std::shared_ptr<const imaging::Kernel> kernelForOwner(std::string_view owner, std::string* error = nullptr);
std::vector<std::shared_ptr<const imaging::Kernel>> kernelsForOwner(std::string_view owner,
                                                                    std::string* error = nullptr);

// What an owner's class initialisation does: its kernel, or null after logging `failureLine` (when
// the owner has one).
std::shared_ptr<const imaging::Kernel> loadOwnerKernel(std::string_view owner, const char* failureLine);

}  // namespace CIKernelEncryption
