/*
 * Turns an owner's name into compiled kernels. The name is looked up in the table of stored
 * sources, the password is read from the user defaults, the bytes are deciphered and checked to be
 * UTF-8, and the text goes to the kernel compiler. Each stage runs only if the one before it
 * succeeded, and a failure ends in a null kernel or an empty list. The caller's `error` pointer
 * travels along the whole path, so the stage that fails can fill it in.
 */
#include "engine/core/CIKernelEncryption.h"

#include <unicode/ustring.h>

#include <algorithm>

#include "engine/core/EncipheredKernelSources.h"
#include "platform/base/Log.h"
#include "platform/base/PasswordContainer.h"
#include "platform/base/UserDefaults.h"

namespace {

// With no destination buffer ICU only measures the text, so nothing is converted or allocated.
bool isValidUTF8(const base::Data& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(nullptr, 0, &length, reinterpret_cast<const char*>(bytes.data()), int32_t(bytes.size()),
                  &status);
    // Valid text that is not empty reports a buffer overflow, because the capacity is 0, and empty
    // text reports the missing terminator. Both therefore count as valid, while an ill-formed
    // sequence gives a different error and fails.
    return status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING ||
           U_SUCCESS(status);
}

// Puts the lookup failure into words for both the single-kernel and the list path; `error` may be
// null.
std::optional<EncipheredKernelSource> storedSource(std::string_view owner, std::string* error) {
    std::optional<EncipheredKernelSource> source = encipheredKernelSource(owner);
    if (!source && error) *error = "no stored kernel source for " + std::string(owner);
    return source;
}

}  // namespace

// A linear search for an exact, case-sensitive match. The first entry wins if an owner appears
// twice, and the entry is returned as a copy.
std::optional<EncipheredKernelSource> encipheredKernelSource(std::string_view owner) {
    std::span<const EncipheredKernelSource> sources = encipheredKernelSources();
    auto found = std::find_if(sources.begin(), sources.end(), [owner](const EncipheredKernelSource& source) {
        return source.owner == owner;
    });
    if (found == sources.end()) return std::nullopt;
    return *found;
}

namespace CIKernelEncryption {

std::string kernelSourcePassword() {
    return kernelSourcePassword(base::UserDefaults::standard());
}

std::string kernelSourcePassword(const base::UserDefaults& defaults) {
    // The setting is read anew on each call, so a changed value applies to the next kernel that is
    // loaded. The built-in password is the fallback.
    return defaults.stringForKey(kPasswordDefaultsKey, std::string(builtInKernelSourcePassword()));
}

std::optional<std::string> stringFromEncryptedBuffer(const std::uint8_t* bytes, std::size_t length,
                                                     const std::string& password) {
    // A null pointer or zero length is turned away before the pointer arithmetic below.
    if (!bytes || length == 0) return std::nullopt;
    std::optional<base::Data> plaintext =
        base::PasswordContainer::decrypt(base::Data(bytes, bytes + length), password);
    // The UTF-8 check keeps bytes that deciphered but are not text away from the compiler. An
    // empty plaintext passes it and comes back as an empty string, which is not the same as no
    // value.
    if (!plaintext || !isValidUTF8(*plaintext)) return std::nullopt;
    return std::string(plaintext->begin(), plaintext->end());
}

// The text, or none with `error` saying why.
std::optional<std::string> openedText(const std::uint8_t* bytes, std::size_t length,
                                      const std::string& password, std::string* error) {
    std::optional<std::string> text = stringFromEncryptedBuffer(bytes, length, password);
    // A failed decipherment and invalid UTF-8 share this one message, since
    // stringFromEncryptedBuffer reports both as no value.
    if (!text && error) *error = "the kernel source does not open";
    return text;
}

std::shared_ptr<const imaging::Kernel> kernelWithEncryptedBuffer(const std::uint8_t* bytes,
                                                                 std::size_t length,
                                                                 const std::string& password,
                                                                 std::string* error) {
    std::optional<std::string> text = openedText(bytes, length, password, error);
    // `error` is already set when there is no text; otherwise the compiler receives the same
    // pointer for its own message.
    return text ? imaging::Kernel::fromSource(*text, error) : nullptr;
}

std::vector<std::shared_ptr<const imaging::Kernel>> kernelsWithEncryptedBuffer(const std::uint8_t* bytes,
                                                                               std::size_t length,
                                                                               const std::string& password,
                                                                               std::string* error) {
    std::optional<std::string> text = openedText(bytes, length, password, error);
    return text ? imaging::Kernel::allFromSource(*text, error)
                : std::vector<std::shared_ptr<const imaging::Kernel>>{};
}

std::shared_ptr<const imaging::Kernel> kernelForOwner(std::string_view owner, std::string* error) {
    std::optional<EncipheredKernelSource> source = storedSource(owner, error);
    return source ? kernelWithEncryptedBuffer(source->bytes, source->length, kernelSourcePassword(), error)
                  : nullptr;
}

std::vector<std::shared_ptr<const imaging::Kernel>> kernelsForOwner(std::string_view owner,
                                                                    std::string* error) {
    std::optional<EncipheredKernelSource> source = storedSource(owner, error);
    if (!source) return {};
    return kernelsWithEncryptedBuffer(source->bytes, source->length, kernelSourcePassword(), error);
}

std::shared_ptr<const imaging::Kernel> loadOwnerKernel(std::string_view owner, const char* failureLine) {
    std::string error;
    std::shared_ptr<const imaging::Kernel> kernel = kernelForOwner(owner, &error);
    // Only the owner's line reaches the log; the detailed reason stays in the local `error`. A
    // null `failureLine` makes the failure silent, and the caller sees just the null kernel.
    if (!kernel && failureLine) base::log(failureLine);
    return kernel;
}

}  // namespace CIKernelEncryption
