#include "library/core/AssetMap.h"

#include "platform/base/Log.h"

namespace {

std::mutex& providerLock() {
    static std::mutex lock;
    return lock;
}

AssetMap::ContainerProvider& installedProvider() {
    static AssetMap::ContainerProvider provider;
    return provider;
}

}  // namespace

void AssetMap::setContainerProvider(ContainerProvider provider) {
    std::lock_guard guard(providerLock());
    installedProvider() = std::move(provider);
}

AssetMap& AssetMap::shared() {
    static AssetMap* map = [] {
        ContainerProvider provider;
        {
            std::lock_guard guard(providerLock());
            provider = installedProvider();
        }
        std::shared_ptr<store::PersistentContainer> container = provider ? provider() : nullptr;
        if (!container) base::log("AssetMap: no catalog container; the catalog stays empty");
        return new AssetMap(std::move(container));
    }();
    return *map;
}

AssetMap::AssetMap(std::shared_ptr<store::PersistentContainer> container) : container_(std::move(container)) {
    load();
}

void AssetMap::load() {
    if (!container_) return;
    auto context = container_->viewContext();
    context->performBlockAndWait([&] {
        auto results = context->executeFetchRequest(AssetMO::fetchRequest());
        if (!results) {
            base::logf("NSFetchRequest failed: %s", results.error().localizedDescription.c_str());
            return;
        }
        std::lock_guard guard(mutex_);
        for (const auto& object : *results) {
            auto record = std::dynamic_pointer_cast<AssetMO>(object);
            // A record without an identifier cannot be looked up; it is left in the store untouched.
            if (!record || record->persistentID().empty()) continue;
            records_[record->persistentID()] = record;
        }
    });
}

std::shared_ptr<AssetMO> AssetMap::assetMOForIdentifier(const std::string& localIdentifier) const {
    std::lock_guard guard(mutex_);
    auto found = records_.find(localIdentifier);
    return found == records_.end() ? nullptr : found->second;
}

std::shared_ptr<AssetMO> AssetMap::assetMOForIdentifier(const std::string& localIdentifier,
                                                        bool createIfNecessary) {
    if (auto record = assetMOForIdentifier(localIdentifier)) return record;
    if (!createIfNecessary || !container_) return nullptr;
    // Looking again and inserting under one lock: two threads asking for the same missing record
    // get the one record, never two rows for one item.
    std::lock_guard creating(creationMutex_);
    if (auto record = assetMOForIdentifier(localIdentifier)) return record;
    auto context = container_->viewContext();
    std::shared_ptr<AssetMO> record;
    context->performBlockAndWait([&] {
        record = std::dynamic_pointer_cast<AssetMO>(context->insertNewObjectForEntityForName("Asset"));
        if (record) record->setPersistentID(localIdentifier);
    });
    if (record) setAssetMO(record, localIdentifier);
    return record;
}

void AssetMap::setAssetMO(const std::shared_ptr<AssetMO>& asset, const std::string& localIdentifier) {
    std::lock_guard guard(mutex_);
    if (asset)
        records_[localIdentifier] = asset;
    else
        records_.erase(localIdentifier);
}

void AssetMap::removeAsset(const std::string& localIdentifier) {
    std::lock_guard guard(mutex_);
    records_.erase(localIdentifier);
    infoCache_.erase(localIdentifier);
}

base::Dictionary AssetMap::infoForIdentifier(const std::string& localIdentifier) const {
    std::lock_guard guard(mutex_);
    auto found = infoCache_.find(localIdentifier);
    return found == infoCache_.end() ? base::Dictionary() : found->second;
}

void AssetMap::setInfo(const base::Dictionary& info, const std::string& localIdentifier) {
    std::lock_guard guard(mutex_);
    infoCache_[localIdentifier] = info;
}

std::size_t AssetMap::count() const {
    std::lock_guard guard(mutex_);
    return records_.size();
}
