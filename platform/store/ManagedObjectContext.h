// store::ManagedObjectContext: the objects of one store in memory, their changes, fetches and saves.
#pragma once

#include "platform/base/Error.h"
#include "platform/store/Database.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/Model.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace store {

class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
public:
    // A context over a database (none: a context whose fetches and saves fail, as after a failed load).
    ManagedObjectContext(std::shared_ptr<const ManagedObjectModel> model, std::shared_ptr<Database> database);

    const ManagedObjectModel& model() const { return *model_; }

    // Runs the block with the context to itself (blocks of other threads wait); re-entrant.
    void performBlockAndWait(const std::function<void()>& block);

    // A new object of the entity, with the attributes' defaults; none for an unknown entity.
    std::shared_ptr<ManagedObject> insertNewObjectForEntityForName(std::string_view entityName);
    // Marks an object for deletion at the next save; its relationships are cleared on both sides.
    void deleteObject(const std::shared_ptr<ManagedObject>& object);

    // Records matching the request: stored rows merged with the unsaved changes of this context
    // (inserted objects that match are included, deleted ones left out). One object per row.
    base::Result<std::vector<std::shared_ptr<ManagedObject>>> executeFetchRequest(
        const FetchRequest& request);
    // The stored object of an entity with the given identifier (a relationship's target), or none.
    std::shared_ptr<ManagedObject> existingObject(std::string_view entityName, std::int64_t objectID);

    bool hasChanges() const;
    // Writes every change in one transaction: all of them are stored, or (on an error) none, and the
    // objects keep their changes.
    base::Result<void> save();

private:
    friend class ManagedObject;
    friend class PersistentContainer;

    using Key = std::pair<std::string, std::int64_t>;

    std::shared_ptr<ManagedObject> makeObject(const EntityDescription& entity);
    std::shared_ptr<ManagedObject> objectForRow(const EntityDescription& entity, Statement& row);
    base::Result<void> writeChanges(std::map<const ManagedObject*, std::int64_t>& newIDs);
    bool matches(const ManagedObject& object, const FetchRequest& request) const;

    std::shared_ptr<const ManagedObjectModel> model_;
    std::shared_ptr<Database> database_;
    mutable std::recursive_mutex mutex_;  // held for each performBlockAndWait block and each save or fetch
    std::map<Key, std::shared_ptr<ManagedObject>> registered_;  // stored objects by entity and row
    std::vector<std::shared_ptr<ManagedObject>> inserted_;
    std::vector<std::shared_ptr<ManagedObject>> deleted_;
};

}  // namespace store
