// store::ManagedObject: one record of an entity, with typed attributes, to-one relationships and change
// tracking. Used inside its context's performBlockAndWait (one thread at a time).
#pragma once

#include "platform/base/Value.h"
#include "platform/store/Model.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace store {

class ManagedObjectContext;

class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    ManagedObject() = default;
    virtual ~ManagedObject() = default;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const EntityDescription& entity() const { return *entity_; }
    // The row identifier once stored; 0 before the first save.
    std::int64_t objectID() const { return objectID_; }
    std::shared_ptr<ManagedObjectContext> managedObjectContext() const { return context_.lock(); }

    // An attribute's value (null when unset); an unknown key logs and gives null.
    base::Value value(std::string_view key) const;
    // Sets an attribute. A value of the wrong kind for the attribute (or an unknown key) is logged and
    // ignored; numbers convert between integer, real and boolean attributes.
    void setValue(std::string_view key, base::Value value);

    // The object at the end of a to-one relationship, or none.
    std::shared_ptr<ManagedObject> relationship(std::string_view key) const;
    // Sets a to-one relationship and its inverse on the other side (the previous partners are let go).
    void setRelationship(std::string_view key, const std::shared_ptr<ManagedObject>& object);

    bool isInserted() const { return inserted_; }
    bool isUpdated() const { return !changedKeys_.empty() && !inserted_; }
    bool isDeleted() const { return deleted_; }
    bool hasChanges() const { return inserted_ || deleted_ || !changedKeys_.empty(); }

private:
    friend class ManagedObjectContext;

    struct Link {
        std::weak_ptr<ManagedObject> object;
        std::int64_t objectID = 0;  // for linking rows that are not loaded yet
        bool isSet = false;
    };

    void setLinkWithoutInverse(const std::string& key, const std::shared_ptr<ManagedObject>& object);
    void markChanged(const std::string& key);

    std::shared_ptr<const ManagedObjectModel> model_;  // keeps entity_ alive
    const EntityDescription* entity_ = nullptr;
    std::weak_ptr<ManagedObjectContext> context_;
    std::int64_t objectID_ = 0;
    std::map<std::string, base::Value, std::less<>> values_;
    std::map<std::string, Link, std::less<>> links_;
    std::set<std::string, std::less<>> changedKeys_;
    bool inserted_ = false;
    bool deleted_ = false;
};

}  // namespace store
