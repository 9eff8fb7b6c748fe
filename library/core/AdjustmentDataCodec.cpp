#include "library/core/AdjustmentDataCodec.h"

#include "platform/base/Log.h"
#include "platform/base/PasswordContainer.h"
#include "platform/base/PropertyList.h"
#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"

#include <openssl/crypto.h>

namespace {

constexpr const char* kFormatIdentifier = "com.vund.pixqua";
constexpr const char* kFormatVersion = "1.0.0";
// The built-in password (32 printable characters with blanks). It is the default of a setting, not a
// secret: the data is protected against damage and casual reading, not against this program.
constexpr const char* kDefaultPassword = "Pixqua Pro adjustments v3 #2026!";

// The one place the password is read.
std::string password() {
    std::string value = base::UserDefaults::standard().stringForKey(PixquaAdjustments::kPasswordDefaultsKey);
    return value.empty() ? kDefaultPassword : value;
}

// Settings from outside must be filter -> parameter dictionaries.
bool isDictionaryOfDictionaries(const base::Dictionary& dictionary) {
    for (const auto& [name, value] : dictionary)
        if (!value.isDictionary()) return false;
    return true;
}

// The cipher keeps state per thread; the library's and the queues' worker threads live until the
// process ends, so the state is let go after each use there (the main thread's goes at exit).
void releaseCipherThreadState() {
    if (!base::Queue::isMain()) OPENSSL_thread_stop();
}

}  // namespace

namespace PixquaAdjustments {

std::string pixquaAdjustmentsFormatIdentifier() {
    return kFormatIdentifier;
}
std::string pixquaAdjustmentsFormatVersion() {
    return kFormatVersion;
}

bool isPixquaAdjustmentData(const AdjustmentData& record) {
    return record.formatIdentifier == kFormatIdentifier && record.formatVersion == kFormatVersion;
}

AdjustmentData adjustmentDataFromPixquaAdjustmentsDictionary(
    const std::optional<base::Dictionary>& settings) {
    AdjustmentData record{kFormatIdentifier, kFormatVersion, base::Data{}};
    if (!settings) return record;
    base::Result<base::Data> plist =
        base::PropertyList::write(base::Value(*settings), base::PropertyList::Format::Binary);
    if (!plist) {
        base::logf("Adjustment data not written: %s", plist.error().localizedDescription.c_str());
        return record;
    }
    std::optional<base::Data> container = base::PasswordContainer::encrypt(*plist, password());
    releaseCipherThreadState();
    if (!container) {
        base::log("Adjustment data not written: the cipher failed");
        return record;
    }
    record.data = std::move(*container);
    return record;
}

std::optional<base::Dictionary> pixquaAdjustmentsDictionary(const AdjustmentData& record) {
    if (!isPixquaAdjustmentData(record)) return std::nullopt;
    base::Data plist = record.data;
    if (!plist.empty()) {
        std::optional<base::Data> plaintext = base::PasswordContainer::decrypt(plist, password());
        releaseCipherThreadState();
        if (!plaintext) return std::nullopt;
        plist = std::move(*plaintext);
    }
    if (plist.empty()) return std::nullopt;
    base::Result<base::Value> value = base::PropertyList::read(plist);
    if (!value || !value->isDictionary() || !isDictionaryOfDictionaries(*value->dictionaryValue()))
        return std::nullopt;
    return *value->dictionaryValue();
}

}  // namespace PixquaAdjustments
