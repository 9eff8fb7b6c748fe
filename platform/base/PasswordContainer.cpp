/*
 * Seals data under a password by encrypting it and then authenticating the result. Each container
 * gets fresh random salts and IV, and the password yields two separate keys, one for the cipher
 * and one for the tag. The tag covers the header and the ciphertext, and reading verifies it
 * before anything is deciphered. Both directions wipe their keys before they return the result.
 */
#include "platform/base/PasswordContainer.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

namespace {

constexpr std::uint8_t kVersion = 3;
constexpr std::uint8_t kOptionsPasswordKeys = 1;
// The header is 2 + 8 + 8 + 16 = 34 bytes, which must stay equal to kHeaderSize.
constexpr std::size_t kSaltSize = 8;
constexpr std::size_t kIVSize = 16;
constexpr std::size_t kBlockSize = 16;
constexpr std::size_t kKeySize = 32;
// Not stored in the container: with another count the derived keys differ, and existing containers
// fail their tag check.
constexpr int kRounds = 10000;

using Key = std::array<std::uint8_t, kKeySize>;

// The same password and salt give the same key, which is how decrypt regains the keys of encrypt.
// Each call runs all the rounds.
bool deriveKey(const std::string& password, const std::uint8_t* salt, Key& key) {
    return PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt, int(kSaltSize), kRounds, EVP_sha1(),
                             int(key.size()), key.data()) == 1;
}

// The caller's buffer must hold kTagSize bytes.
bool tag(const Key& key, const std::uint8_t* bytes, std::size_t size, std::uint8_t* out) {
    unsigned int length = 0;
    return HMAC(EVP_sha256(), key.data(), int(key.size()), bytes, size, out, &length) != nullptr &&
           length == base::PasswordContainer::kTagSize;
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

std::optional<base::Data> aes(bool encrypt, const Key& key, const std::uint8_t* iv, const std::uint8_t* input,
                              std::size_t size) {
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Padding adds 1 to 16 bytes when encrypting: 5 bytes become 16, and 16 become 32.
    base::Data output(size + kBlockSize);
    int written = 0, finished = 0;
    if (EVP_CipherUpdate(context.get(), output.data(), &written, input, int(size)) != 1) return std::nullopt;
    // When decrypting, this step fails if the padding is malformed.
    if (EVP_CipherFinal_ex(context.get(), output.data() + written, &finished) != 1) return std::nullopt;
    output.resize(std::size_t(written + finished));
    return output;
}

// A plain fill of a buffer about to die could be optimized away; OPENSSL_cleanse is not.
void wipe(Key& key) {
    OPENSSL_cleanse(key.data(), key.size());
}

}  // namespace

namespace base::PasswordContainer {

std::optional<Data> encrypt(const Data& plaintext, const std::string& password) {
    Data container(kHeaderSize);
    container[0] = kVersion;
    container[1] = kOptionsPasswordKeys;
    // One draw of 32 bytes fills both salts and the IV, up to the end of the header.
    if (RAND_bytes(container.data() + 2, int(2 * kSaltSize + kIVSize)) != 1) return std::nullopt;
    // These pointers lead into the container, so they are used only before the insert below, which
    // may move its storage.
    const std::uint8_t* encryptionSalt = container.data() + 2;
    const std::uint8_t* hmacSalt = encryptionSalt + kSaltSize;
    const std::uint8_t* iv = hmacSalt + kSaltSize;

    Key encryptionKey{}, hmacKey{};
    std::optional<Data> ciphertext;
    bool derived =
        deriveKey(password, encryptionSalt, encryptionKey) && deriveKey(password, hmacSalt, hmacKey);
    if (derived) ciphertext = aes(true, encryptionKey, iv, plaintext.data(), plaintext.size());
    bool ok = ciphertext.has_value();
    if (ok) {
        container.insert(container.end(), ciphertext->begin(), ciphertext->end());
        // Taken before the container grows, so the tag covers all that precedes it and not itself.
        // A 5-byte plaintext gives 34 + 16 = 50 signed bytes and 82 in all.
        std::size_t signedSize = container.size();
        container.resize(signedSize + kTagSize);
        ok = tag(hmacKey, container.data(), signedSize, container.data() + signedSize);
    }
    wipe(encryptionKey);
    wipe(hmacKey);
    if (!ok) return std::nullopt;
    return container;
}

std::optional<Data> decrypt(const Data& container, const std::string& password) {
    // Even an empty plaintext pads to one block, so 82 bytes is the minimum. This also keeps the
    // subtraction below from wrapping.
    if (container.size() < kHeaderSize + kBlockSize + kTagSize) return std::nullopt;
    const std::size_t ciphertextSize = container.size() - kHeaderSize - kTagSize;
    if (ciphertextSize % kBlockSize != 0) return std::nullopt;
    if (container[0] != kVersion || container[1] != kOptionsPasswordKeys) return std::nullopt;
    const std::uint8_t* encryptionSalt = container.data() + 2;
    const std::uint8_t* hmacSalt = encryptionSalt + kSaltSize;
    const std::uint8_t* iv = hmacSalt + kSaltSize;

    Key encryptionKey{}, hmacKey{};
    std::optional<Data> plaintext;
    // The tag's key comes first: a wrong password stops at the comparison, before the second
    // derivation. CRYPTO_memcmp takes the same time wherever the tags differ.
    if (deriveKey(password, hmacSalt, hmacKey)) {
        std::array<std::uint8_t, kTagSize> expected{};
        const std::size_t signedSize = kHeaderSize + ciphertextSize;
        if (tag(hmacKey, container.data(), signedSize, expected.data()) &&
            CRYPTO_memcmp(expected.data(), container.data() + signedSize, kTagSize) == 0 &&
            deriveKey(password, encryptionSalt, encryptionKey))
            plaintext = aes(false, encryptionKey, iv, container.data() + kHeaderSize, ciphertextSize);
    }
    wipe(encryptionKey);
    wipe(hmacKey);
    return plaintext;
}

}  // namespace base::PasswordContainer
