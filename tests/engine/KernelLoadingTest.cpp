// Kernel sources stored in the password container: the build's buffers open with the setting's
// password, and a wrong password, a damaged buffer or text that is not UTF-8 gives no kernel.
#include <gtest/gtest.h>

#include "engine/core/CIKernelEncryption.h"
#include "engine/core/EncipheredKernelSources.h"
#include "platform/base/PasswordContainer.h"
#include "platform/base/UserDefaults.h"
#include "tests/support/TestSupport.h"

namespace {

// Copies the characters alone, with no terminating null, so what gets encrypted ends exactly where
// the text does.
base::Data bytesOf(const std::string& text) {
    return base::Data(text.begin(), text.end());
}

// A kernel that compiles, so the tests below can tell a fault in the buffer from a fault in the
// source.
const char* kInvert =
    "kernel vec4 invert(Sampler image) { vec4 c = sampleHere(image); return vec4(c.a - c.rgb, c.a); }";

}  // namespace

TEST(KernelLoading, EveryStoredSourceOpensAndCompilesWithTheBuiltInPassword) {
    // With an empty list the loop would check nothing and still pass.
    ASSERT_FALSE(encipheredKernelSources().empty());
    for (const EncipheredKernelSource& source : encipheredKernelSources()) {
        SCOPED_TRACE(std::string(source.owner));
        std::string error;
        auto kernels = CIKernelEncryption::kernelsForOwner(source.owner, &error);
        EXPECT_FALSE(kernels.empty()) << error;
    }
}

TEST(KernelLoading, TheStoredBufferIsEncipheredNotPlainText) {
    auto source = encipheredKernelSource("ZOVEdgePreserveUpsampleFilter");
    ASSERT_TRUE(source);
    // The length is given explicitly because enciphered bytes can include zeros, which would end a
    // C string early and leave the rest unsearched.
    const std::string stored(reinterpret_cast<const char*>(source->bytes), source->length);
    EXPECT_EQ(stored.find("kernel"), std::string::npos);
    EXPECT_FALSE(encipheredKernelSource("NoSuchFilter"));
}

TEST(KernelLoading, BadBuffersGiveNoKernel) {
    const std::string password = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    auto good = base::PasswordContainer::encrypt(bytesOf(kInvert), password);
    ASSERT_TRUE(good);
    // The intact buffer has to open first; otherwise the failures below could come from the text
    // or the password instead of the fault each case adds.
    EXPECT_TRUE(CIKernelEncryption::kernelWithEncryptedBuffer(good->data(), good->size(), password));

    base::Data damaged = *good;
    // Flips a single bit and keeps the size, so this case differs from the truncated one.
    damaged[damaged.size() / 2] ^= 0x40;
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte (0x80 to 0xBF).
    // The password is right, so it is the text that must be refused.
    auto notUtf8 = base::PasswordContainer::encrypt(base::Data{'k', 0xC3, 0x28, 'x'}, password);
    auto notAKernel =
        base::PasswordContainer::encrypt(bytesOf("vec4 nothing() { return vec4(0.0); }"), password);
    auto doesNotCompile = base::PasswordContainer::encrypt(
        bytesOf("kernel vec4 broken(Sampler image) { return nope; }"), password);
    // Each case owns its bytes. The truncated one takes the first 40, so the encrypted kernel must
    // be at least that long.
    struct Case {
        const char* what;
        base::Data bytes;
        std::string password;
    } cases[] = {
        {"wrong password", *good, "00000000-0000-0000-0000-000000000000"},
        {"damaged buffer", damaged, password},
        {"truncated buffer", base::Data(good->begin(), good->begin() + 40), password},
        {"empty buffer", {}, password},
        {"not UTF-8", *notUtf8, password},
        {"no kernel in the text", *notAKernel, password},
        {"does not compile", *doesNotCompile, password},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(
            CIKernelEncryption::kernelWithEncryptedBuffer(c.bytes.data(), c.bytes.size(), c.password));
        // The call for several kernels reports the same failures as an empty list rather than a
        // null result.
        EXPECT_TRUE(CIKernelEncryption::kernelsWithEncryptedBuffer(c.bytes.data(), c.bytes.size(), c.password)
                        .empty());
    }
    EXPECT_FALSE(CIKernelEncryption::stringFromEncryptedBuffer(notUtf8->data(), notUtf8->size(), password));
}

TEST(KernelLoading, ThePasswordIsASettingWithTheBuildsPasswordAsDefault) {
    testsupport::TempDir folder;
    // A defaults file in a fresh temporary folder holds no password yet, so the first read has to
    // fall back to the built-in one.
    base::UserDefaults defaults((folder.path() / "defaults.plist").string());
    EXPECT_EQ(CIKernelEncryption::kernelSourcePassword(defaults), std::string(builtInKernelSourcePassword()));
    defaults.setValue(CIKernelEncryption::kPasswordDefaultsKey,
                      base::Value("11111111-2222-3333-4444-555555555555"));
    EXPECT_EQ(CIKernelEncryption::kernelSourcePassword(defaults), "11111111-2222-3333-4444-555555555555");
}
