// Applies one recorded change to the library in four steps:
//   plan     checks every request and decides the names of new files (nothing on disk yet);
//   stage    puts new files beside their final names under staging names (base::File's temporary
//            names), reads what the index records of them, and marks files that the change makes
//            obsolete with a staging name too (a hard link);
//   commit   runs one transaction for every request, then gives staged files their final names;
//   clean up removes what the committed change made obsolete, or everything staged when it failed.
// A process that stops anywhere leaves only staged names behind the index's back; opening the
// library settles them (PhotoLibrary::settleStagedFiles): a staged file whose final name the index
// names and lacks takes that name, every other staged file goes, and so does a final file that the
// index no longer names and that a staging link marks as obsolete. Nothing else is ever removed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/base/Error.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/store/Database.h"

namespace photos::detail {

class ChangeApplier {
public:
    ChangeApplier(std::string folder, store::Database& database, std::mutex& databaseMutex, Changes& changes)
        : folder_(std::move(folder)), database_(database), databaseMutex_(databaseMutex), changes_(changes) {}
    ~ChangeApplier();
    ChangeApplier(const ChangeApplier&) = delete;
    ChangeApplier& operator=(const ChangeApplier&) = delete;

    // Runs every step; the change that observers hear of, or why nothing changed.
    base::Result<std::shared_ptr<Change>> apply();

private:
    // A file of the change: where it is staged and the name (relative to the library) it takes.
    struct StagedFile {
        std::string staged;    // absolute
        std::string relative;  // "Originals/<uuid>/0.JPG"
    };
    struct PlannedResource {
        ResourceType type;
        std::string uti, originalFilename, relative;
        const AssetCreationRequest::Resource* source = nullptr;
        // Set when the item was described from this resource's own file before it was staged: the
        // size and modification time it had then, which the staged copy must still show.
        std::optional<std::pair<std::uint64_t, std::int64_t>> describedFile;
    };
    struct PlannedAsset {
        const AssetCreationRequest* request = nullptr;
        AssetRecord record;
        std::vector<PlannedResource> resources;
        std::string renderRelative;  // empty: created without an edit
        bool described = false;      // kind, size and capture facts read from the files given
    };

    base::Result<void> plan();
    base::Result<void> planCreation(const AssetCreationRequest& request);
    base::Result<void> stage();
    base::Result<void> describeCreation(PlannedAsset& asset, bool fromStagedFiles);
    base::Result<void> stageCreation(PlannedAsset& asset);
    base::Result<std::string> stageRender(const ContentEditingOutput& output, const std::string& uuid);
    base::Result<void> stageFile(const std::string& source, const std::optional<base::Data>& data, bool move,
                                 const std::string& relative);
    base::Result<void> commit();
    base::Result<void> commitCreation(const PlannedAsset& asset);
    base::Result<void> commitAssetChange(const AssetChangeRequest& request);
    base::Result<void> commitAssetDeletion(const std::string& identifier);
    base::Result<void> commitCollectionChange(const AssetCollectionChangeRequest& request);
    base::Result<void> commitCollectionDeletion(const std::string& identifier);
    base::Result<void> insertResource(std::int64_t assetId, ResourceType type, const std::string& uti,
                                      const std::string& name, const std::string& relative,
                                      const AdjustmentData* adjustment);
    base::Result<void> insertEdit(std::int64_t assetId, const std::string& renderRelative,
                                  const std::optional<AdjustmentData>& adjustment);
    // Removes an item's edit rows; their files become obsolete.
    base::Result<void> dropEdit(std::int64_t assetId);
    base::Result<void> collectObsoleteFiles(const std::string& sql, std::int64_t assetId,
                                            const std::vector<base::Value>& more = {});
    base::Result<std::optional<std::int64_t>> assetRowId(const std::string& identifier);
    base::Result<std::optional<std::int64_t>> albumRowId(const std::string& identifier);
    base::Result<void> markObsoleteFiles();
    void publishStagedFiles();
    void cleanUp(bool committed);
    std::string absolute(const std::string& relative) const;
    // Where a file of the change is now: its staging name, else its place in the library.
    std::string stagedPath(const std::string& relative) const;
    base::Result<void> updateSizeForEdit(std::int64_t assetId, const std::string& renderRelative);
    base::Result<void> updateLivenessForEdit(std::int64_t assetId);

    std::string folder_;
    store::Database& database_;
    std::mutex& databaseMutex_;
    Changes& changes_;
    std::shared_ptr<Change> change_ = std::make_shared<Change>();
    double now_ = 0;
    std::vector<PlannedAsset> planned_;
    std::unordered_map<std::string, std::string> editRenders_;    // local identifier -> render (relative)
    std::unordered_map<std::string, std::int64_t> placeholders_;  // local identifier -> new row
    std::vector<StagedFile> staged_;                              // new files under staging names
    std::vector<std::string> obsolete_;                           // relative names the change stops naming
    std::vector<StagedFile> marks_;                               // staging links to obsolete files
    bool finished_ = false;
};

}  // namespace photos::detail
