#include "library/core/AssetMap.h"

#include "platform/base/Log.h"

#include <cstdint>
#include <vector>

namespace {

struct SharedMaps {
    std::mutex mutex;  // guards every member
    AssetMap::ContainerProvider provider;
    std::uint64_t providerGeneration = 0;  // counts the providers installed
    std::uint64_t mapGeneration = 0;       // the provider the newest map was made from
    // Every shared map made, kept for the life of the process: a reference shared() handed out stays
    // valid after another provider is installed.
    std::vector<std::unique_ptr<AssetMap>> maps;
};

SharedMaps& sharedMaps() {
    static SharedMaps& maps = *new SharedMaps;
    return maps;
}

}  // namespace

void AssetMap::setContainerProvider(ContainerProvider provider) {
    auto& shared = sharedMaps();
    std::lock_guard guard(shared.mutex);
    shared.provider = std::move(provider);
    ++shared.providerGeneration;
}

AssetMap& AssetMap::shared() {
    auto& shared = sharedMaps();
    std::lock_guard guard(shared.mutex);
    if (shared.maps.empty() || shared.mapGeneration != shared.providerGeneration) {
        std::shared_ptr<store::PersistentContainer> container = shared.provider ? shared.provider() : nullptr;
        if (!container) base::log("AssetMap: no catalog container; the catalog stays empty");
        shared.maps.push_back(std::make_unique<AssetMap>(std::move(container)));
        shared.mapGeneration = shared.providerGeneration;
    }
    return *shared.maps.back();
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
