/*
 * Finds, creates and fills the library's "Asset" records. Lookup by URL takes the identifier from
 * the query and continues as a lookup by persistent ID. Edit settings are not kept on the asset
 * itself but on a related info record, which is created on the first write. The typed accessors at
 * the end turn optional values into stored ones, with null standing for none.
 */
#include "library/core/AssetMO.h"

#include "library/core/AssetInfoMO.h"
#include "platform/base/Log.h"

namespace {

// Gives 0 to 15, or -1 for any other character, which the decoder takes as a malformed escape.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding of a query key or value ("+" is a blank); none for a malformed escape.
std::optional<std::string> decodeQueryText(std::string_view text) {
    std::string decoded;
    for (std::size_t index = 0; index < text.size(); ++index) {
        char c = text[index];
        if (c == '+') {
            decoded += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the text: "%41" passes with 2 < 3, while "%4" is refused
            // with 2 >= 2.
            if (index + 2 >= text.size()) return std::nullopt;
            int high = hexDigit(text[index + 1]), low = hexDigit(text[index + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // "%2F" gives 2 * 16 + 15 = 47, a slash. The index then skips the two digits, and the
            // loop steps past the last one.
            decoded += char(high * 16 + low);
            index += 2;
        } else {
            decoded += c;
        }
    }
    return decoded;
}

// The first value of the query item `name` of a URL.
std::optional<std::string> firstQueryValue(const std::string& url, std::string_view name) {
    std::size_t question = url.find('?');
    if (question == std::string::npos) return std::nullopt;
    std::string_view query(url);
    // Cuts the query off before a fragment. In "a?id=1#x" the marks are at 1 and 6, so the length
    // is 6 - 1 - 1 = 4 and "id=1" is left.
    query = query.substr(question + 1, url.find('#', question) == std::string::npos
                                           ? std::string_view::npos
                                           : url.find('#', question) - question - 1);
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        std::size_t equals = piece.find('=');
        // Items without "=" and items whose key does not decode are passed over; they do not end
        // the search.
        if (equals == std::string_view::npos) continue;
        auto key = decodeQueryText(piece.substr(0, equals));
        if (!key || *key != name) continue;
        std::string_view rest = piece.substr(equals + 1);
        // The value stops at a second "=", so "id=a=b" gives "a" and an equals sign in an
        // identifier must be written as %3D. If the value does not decode, a later item of the
        // same name can still answer.
        if (auto value = decodeQueryText(rest.substr(0, rest.find('=')))) return value;
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<AssetMO> AssetMO::newAssetWithLocalIdentifier(
    const std::string& localIdentifier, const std::shared_ptr<store::ManagedObjectContext>& context) {
    if (!context) return nullptr;
    std::shared_ptr<AssetMO> asset;
    // The block is waited for, so it can fill the local variable by reference. The result stays
    // null if the inserted object is not an AssetMO.
    context->performBlockAndWait([&] {
        asset = std::dynamic_pointer_cast<AssetMO>(context->insertNewObjectForEntityForName("Asset"));
        if (!asset) return;
        asset->setStoreType(0);
        asset->setPersistentID(localIdentifier);
    });
    return asset;
}

std::shared_ptr<AssetMO> AssetMO::assetWithPersistentID(
    const std::string& persistentID, const std::shared_ptr<store::ManagedObjectContext>& context) {
    if (!context) return nullptr;
    store::FetchRequest request = fetchRequest();
    // The identifier is passed as an argument and not pasted into the format, so quotes in it
    // cannot change the predicate.
    auto predicate = store::Predicate::predicateWithFormat("persistentID=%@", {base::Value(persistentID)});
    if (!predicate) return nullptr;
    request.predicate = *predicate;
    auto results = context->executeFetchRequest(request);
    if (!results) {
        base::logf("%s", results.error().localizedDescription.c_str());
        return nullptr;
    }
    // Duplicates are logged but tolerated: the first result is used.
    if (results->size() > 1)
        base::logf("Database internal consistency error: multiple assets with persistent ID=%s",
                   persistentID.c_str());
    return results->empty() ? nullptr : std::dynamic_pointer_cast<AssetMO>(results->front());
}

std::shared_ptr<AssetMO> AssetMO::assetWithURL(const std::string& url,
                                               const std::shared_ptr<store::ManagedObjectContext>& context) {
    auto identifier = firstQueryValue(url, "id");
    return identifier ? assetWithPersistentID(*identifier, context) : nullptr;
}

std::shared_ptr<AssetInfoMO> AssetMO::info() const {
    return std::dynamic_pointer_cast<AssetInfoMO>(relationship("info"));
}

void AssetMO::setInfo(const std::shared_ptr<AssetInfoMO>& info) {
    setRelationship("info", info);
}

// None can mean either that there is no info record or that its settings are empty; callers cannot
// tell which.
std::optional<base::Dictionary> AssetMO::adjustmentData() const {
    auto info = this->info();
    return info ? info->adjustmentData() : std::nullopt;
}

void AssetMO::setAdjustmentData(const std::optional<base::Dictionary>& settings) {
    std::shared_ptr<AssetInfoMO> info = this->info();
    // The first write creates the info record, even when the settings are none, and links it
    // before filling it. Without a context nothing is stored.
    if (!info) {
        auto context = managedObjectContext();
        if (!context) return;
        info = std::dynamic_pointer_cast<AssetInfoMO>(context->insertNewObjectForEntityForName("AssetInfo"));
        if (!info) return;
        setInfo(info);
    }
    info->setAdjustmentData(settings);
}

std::optional<std::uint64_t> AssetMO::unsignedValue(std::string_view key) const {
    base::Value stored = value(key);
    if (!stored.isNumber()) return std::nullopt;
    return std::uint64_t(stored.toInt());
}

// The store takes signed integers, so numbers from 2^63 up are kept as negative ones; the largest
// becomes -1, and unsignedValue casts it back.
void AssetMO::setUnsigned(std::string_view key, std::optional<std::uint64_t> number) {
    setValue(key, number ? base::Value(std::int64_t(*number)) : base::Value());
}

// A value of another type counts as none, just as a missing one does.
std::optional<std::string> AssetMO::stringValue(std::string_view key) const {
    base::Value stored = value(key);
    if (const std::string* text = stored.string()) return *text;
    return std::nullopt;
}

void AssetMO::setString(std::string_view key, const std::optional<std::string>& text) {
    setValue(key, text ? base::Value(*text) : base::Value());
}
