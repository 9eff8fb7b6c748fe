/*
 * Keeps the records of one store in memory, loads them on demand and writes their changes back. A
 * loaded or saved row has one object in registered_, keyed by entity name and row identifier; new
 * objects wait in inserted_ and removed ones in deleted_ until a save. A fetch builds SQL from the
 * request, maps rows to those objects and merges unsaved changes in memory. Saving writes
 * everything in one transaction and updates the objects only after the commit. Calls nest while
 * mutex_ is held, so it has to be a recursive mutex.
 */
#include "platform/store/ManagedObjectContext.h"

#include "platform/base/Log.h"

#include <algorithm>

namespace store {

namespace {

base::Error storeError(ErrorCode code, const std::string& text) {
    return base::Error{kErrorDomain, code, text};
}

// The column list of an entity's table: Z_PK, the attributes, then one column per relationship.
std::string columnList(const EntityDescription& entity) {
    // objectForRow reads by position, so this order must match its loops. With two attributes and
    // one relationship, the identifier is column 0, the attributes are 1 and 2, and the
    // relationship is 3.
    std::string columns = "Z_PK";
    for (const auto& attribute : entity.attributes) columns += ", " + quoted(attribute.name);
    for (const auto& relationship : entity.relationships) columns += ", " + quoted(relationship.name);
    return columns;
}

base::Value columnValue(const AttributeDescription& attribute, const Statement& row, int column) {
    // Tested before the kind, so that a missing number stays apart from a stored 0.
    if (row.columnIsNull(column)) return base::Value();
    switch (attribute.type) {
        case AttributeType::String:
            return base::Value(row.columnText(column));
        case AttributeType::Integer:
            return base::Value(row.columnInteger(column));
        case AttributeType::Double:
            return base::Value(row.columnDouble(column));
        case AttributeType::Bool:
            return base::Value(row.columnInteger(column) != 0);
        case AttributeType::Date:
            return base::Value(base::Date{row.columnDouble(column)});
        case AttributeType::Binary:
            return base::Value(row.columnBlob(column));
        case AttributeType::Transformable: {
            if (!attribute.transformer) return base::Value(row.columnBlob(column));
            auto value = attribute.transformer->reverseTransformedValue(row.columnBlob(column));
            // Data the transformer cannot turn back reads as null, like an unset attribute.
            return value ? *value : base::Value();
        }
    }
    return base::Value();
}

// Null first; numbers by value; strings and dates in their order; other kinds compare equal.
int compareValues(const base::Value& a, const base::Value& b) {
    // Null against 5 gives 0 - 1 = -1, 5 against null gives 1, and two nulls give 0. This agrees
    // with SQLite, which also sorts NULL first in ascending order.
    if (a.isNull() || b.isNull()) return int(!a.isNull()) - int(!b.isNull());
    if (a.isNumber() && b.isNumber())
        return a.toDouble() < b.toDouble() ? -1 : (b.toDouble() < a.toDouble() ? 1 : 0);
    if (a.isString() && b.isString())
        return a.string()->compare(*b.string()) < 0 ? -1 : (*a.string() == *b.string() ? 0 : 1);
    if (a.isDate() && b.isDate()) return *a.date() < *b.date() ? -1 : (*a.date() == *b.date() ? 0 : 1);
    return 0;
}

}  // namespace

ManagedObjectContext::ManagedObjectContext(std::shared_ptr<const ManagedObjectModel> model,
                                           std::shared_ptr<Database> database)
    : model_(std::move(model)), database_(std::move(database)) {}

void ManagedObjectContext::performBlockAndWait(const std::function<void()>& block) {
    // Held for the whole block, so other threads using the context see the calls made inside it as
    // one step.
    std::lock_guard guard(mutex_);
    block();
}

std::shared_ptr<ManagedObject> ManagedObjectContext::makeObject(const EntityDescription& entity) {
    // An entity may supply its own subclass; when it gives none, a plain ManagedObject is used.
    std::shared_ptr<ManagedObject> object = entity.instantiate ? entity.instantiate() : nullptr;
    if (!object) object = std::make_shared<ManagedObject>();
    object->model_ = model_;
    object->entity_ = &entity;
    // Weak, because registered_ holds the objects strongly and a strong pointer back would keep
    // both sides alive. The context itself must be owned by a shared_ptr, or this pointer is
    // empty.
    object->context_ = weak_from_this();
    return object;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObjectForEntityForName(
    std::string_view entityName) {
    std::lock_guard guard(mutex_);
    const EntityDescription* entity = model_->entity(entityName);
    if (!entity) {
        base::logf("ManagedObjectContext: no entity '%s'", std::string(entityName).c_str());
        return nullptr;
    }
    std::shared_ptr<ManagedObject> object = makeObject(*entity);
    // Defaults are put in without setValue and leave no changed keys; the inserted mark is enough
    // to have the whole row saved.
    for (const auto& attribute : entity->attributes)
        if (!attribute.defaultValue.isNull())
            object->values_.insert_or_assign(attribute.name, attribute.defaultValue);
    object->inserted_ = true;
    inserted_.push_back(object);
    return object;
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject>& object) {
    std::lock_guard guard(mutex_);
    // Deleting twice does nothing, and an object of another context is left alone.
    if (!object || object->deleted_ || object->context_.lock().get() != this) return;
    // Links go first, so that a partner with an inverse drops its side and is marked changed; the
    // save then writes NULL where its row held this identifier.
    for (const auto& relationship : object->entity().relationships)
        object->setRelationship(relationship.name, nullptr);
    // An object with a row stays in registered_ until the save, which lets existingObject
    // recognise it as deleted.
    object->deleted_ = true;
    auto inserted = std::find(inserted_.begin(), inserted_.end(), object);
    // Never saved, so there is no row to delete: an object inserted and deleted between two saves
    // causes no SQL.
    if (inserted != inserted_.end())
        inserted_.erase(inserted);
    else
        deleted_.push_back(object);
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectForRow(const EntityDescription& entity,
                                                                  Statement& row) {
    std::int64_t objectID = row.columnInteger(0);
    auto found = registered_.find({entity.name, objectID});
    // A row that is already loaded gives its existing object, unsaved edits included; the columns
    // just read are not copied over it.
    if (found != registered_.end()) return found->second;
    std::shared_ptr<ManagedObject> object = makeObject(entity);
    object->objectID_ = objectID;
    int column = 1;
    for (const auto& attribute : entity.attributes) {
        base::Value value = columnValue(attribute, row, column++);
        if (!value.isNull()) object->values_.insert_or_assign(attribute.name, std::move(value));
    }
    for (const auto& relationship : entity.relationships) {
        // Only the target's identifier is known here; the target is looked up when relationship()
        // is called.
        if (!row.columnIsNull(column)) {
            ManagedObject::Link link;
            link.objectID = row.columnInteger(column);
            link.isSet = true;
            object->links_.insert_or_assign(relationship.name, link);
        }
        // Moves on for a NULL link too, or the next relationship would read the wrong column.
        ++column;
    }
    registered_[{entity.name, objectID}] = object;
    return object;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::existingObject(std::string_view entityName,
                                                                    std::int64_t objectID) {
    std::lock_guard guard(mutex_);
    const EntityDescription* entity = model_->entity(entityName);
    if (!entity || !database_) return nullptr;
    auto found = registered_.find({entity->name, objectID});
    if (found != registered_.end()) return found->second->deleted_ ? nullptr : found->second;
    auto statement = database_->prepare("SELECT " + columnList(*entity) + " FROM " + quoted(entity->name) +
                                        " WHERE Z_PK = ?");
    // No object is the answer for a failed read as well as for a missing row.
    if (!statement || !statement->bind(1, base::Value(objectID))) return nullptr;
    auto row = statement->step();
    if (!row || !*row) return nullptr;
    return objectForRow(*entity, *statement);
}

// Tests the object as it stands in memory, edits included, whereas the SQL sees only the stored
// row.
bool ManagedObjectContext::matches(const ManagedObject& object, const FetchRequest& request) const {
    if (object.deleted_ || object.entity().name != request.entityName) return false;
    if (!request.predicate) return true;
    for (const auto& comparison : request.predicate->comparisons())
        if (!(object.value(comparison.key) == comparison.value)) return false;
    return true;
}

base::Result<std::vector<std::shared_ptr<ManagedObject>>> ManagedObjectContext::executeFetchRequest(
    const FetchRequest& request) {
    std::lock_guard guard(mutex_);
    const EntityDescription* entity = model_->entity(request.entityName);
    if (!entity) return storeError(kErrorUnknownEntity, "No entity named " + request.entityName);
    if (!database_) return storeError(kErrorNotLoaded, "The persistent store is not loaded");

    std::string sql = "SELECT " + columnList(*entity) + " FROM " + quoted(entity->name);
    std::vector<const base::Value*> arguments;
    if (request.predicate) {
        std::string separator = " WHERE ";
        for (const auto& comparison : request.predicate->comparisons()) {
            // The key becomes part of the SQL text, so it has to name an attribute of the entity
            // first.
            if (!entity->attribute(comparison.key))
                return storeError(kErrorUnknownAttribute,
                                  "No attribute " + comparison.key + " in " + entity->name);
            // IS instead of =, because NULL = NULL is not true in SQL; a null argument thus finds
            // the rows without a value.
            sql += separator + quoted(comparison.key) + " IS ?";
            arguments.push_back(&comparison.value);
            separator = " AND ";
        }
    }
    // Checked whether or not SQL does the sorting: in memory an unknown key would read as null for
    // each object and sort nothing.
    for (const auto& sort : request.sortDescriptors)
        if (!entity->attribute(sort.key))
            return storeError(kErrorUnknownAttribute, "No attribute " + sort.key + " in " + entity->name);
    // With unsaved changes the order and limit apply after merging them, in memory.
    const bool pending = hasChanges();
    if (!pending) {
        std::string separator = " ORDER BY ";
        for (const auto& sort : request.sortDescriptors) {
            sql += separator + quoted(sort.key) + (sort.ascending ? " ASC" : " DESC");
            separator = ", ";
        }
        // The identifier settles ties, so a limit cuts at a fixed place. Without sort descriptors
        // the separator is still " ORDER BY ", which makes this the only sort column.
        sql += separator + "Z_PK";
        if (request.fetchLimit) sql += " LIMIT " + std::to_string(request.fetchLimit);
    }

    auto statement = database_->prepare(sql);
    if (!statement) return statement.error();
    for (std::size_t index = 0; index < arguments.size(); ++index)
        if (auto bound = statement->bind(int(index + 1), *arguments[index]); !bound) return bound.error();
    std::vector<std::shared_ptr<ManagedObject>> results;
    while (true) {
        auto row = statement->step();
        // The rows read so far are dropped, since they are not the whole answer.
        if (!row) return row.error();
        if (!*row) break;
        results.push_back(objectForRow(*entity, *statement));
    }
    if (!pending) return results;

    std::vector<std::shared_ptr<ManagedObject>> merged;
    // The stored row matched, but the object may not any more: with 1 stored and 2 set in memory,
    // a fetch for 1 finds the row and this test leaves it out.
    for (const auto& object : results)
        if (matches(*object, request)) merged.push_back(object);
    // The reverse case: the edited object matches although its stored row did not. Objects the
    // query did find are in the list already, hence the search.
    for (const auto& [key, object] : registered_)
        if (object->hasChanges() && matches(*object, request) &&
            std::find(merged.begin(), merged.end(), object) == merged.end())
            merged.push_back(object);
    // New objects have no row and are not in registered_, so neither step above can have added
    // them.
    for (const auto& object : inserted_)
        if (matches(*object, request)) merged.push_back(object);
    // Stable, so objects with equal keys keep the merged order: found rows, then edited objects,
    // then new ones.
    std::stable_sort(merged.begin(), merged.end(), [&](const auto& a, const auto& b) {
        for (const auto& sort : request.sortDescriptors) {
            int order = compareValues(a->value(sort.key), b->value(sort.key));
            if (order != 0) return sort.ascending ? order < 0 : order > 0;
        }
        return false;
    });
    // Cutting in SQL would come too early: of 10 rows fetched under a limit of 10, two deleted in
    // memory would leave 8 even if an eleventh row matched.
    if (request.fetchLimit && merged.size() > request.fetchLimit) merged.resize(request.fetchLimit);
    return merged;
}

bool ManagedObjectContext::hasChanges() const {
    std::lock_guard guard(mutex_);
    if (!inserted_.empty() || !deleted_.empty()) return true;
    // Edited objects are in no list of their own, so finding one means going through the loaded
    // objects.
    return std::any_of(registered_.begin(), registered_.end(),
                       [](const auto& entry) { return entry.second->hasChanges(); });
}

// Runs inside the transaction of save(): empty rows for new objects, then the column values, then
// the deletions. It changes no object and hands new identifiers back in newIDs, so a rollback
// leaves memory matching the store.
base::Result<void> ManagedObjectContext::writeChanges(std::map<const ManagedObject*, std::int64_t>& newIDs) {
    // New rows get their identifiers before any values are written, because new objects may point
    // at each other: with A and B both new, A's column needs B's identifier. The table's columns
    // must therefore accept NULL or have a default.
    for (const auto& object : inserted_) {
        auto statement =
            database_->prepare("INSERT INTO " + quoted(object->entity().name) + " DEFAULT VALUES");
        if (!statement) return statement.error();
        if (auto done = statement->step(); !done) return done.error();
        // Read at once, because the next insert on this connection replaces it.
        newIDs[object.get()] = database_->lastInsertRowID();
    }
    auto identifierOf = [&](const ManagedObject::Link& link) -> base::Value {
        if (!link.isSet) return base::Value();
        if (auto target = link.object.lock()) {
            // A link to a deleted object is stored as NULL, not as the identifier of a row about
            // to go.
            if (target->deleted_) return base::Value();
            if (target->objectID_) return base::Value(target->objectID_);
            auto found = newIDs.find(target.get());
            return found == newIDs.end() ? base::Value() : base::Value(found->second);
        }
        // The target is not in memory, so the identifier read from the row is written back; an
        // edit elsewhere in the object does not lose the link.
        return link.objectID ? base::Value(link.objectID) : base::Value();
    };
    // Sets every attribute and relationship column, changed or not, so the object must hold its
    // whole row, as objectForRow loads it.
    auto write = [&](const ManagedObject& object, std::int64_t objectID) -> base::Result<void> {
        const EntityDescription& entity = object.entity();
        std::string sql = "UPDATE " + quoted(entity.name) + " SET ";
        std::vector<base::Value> values;
        for (const auto& attribute : entity.attributes) {
            // No comma before the first column, while values is still empty; the relationships
            // below carry on the same list.
            sql += (values.empty() ? "" : ", ") + quoted(attribute.name) + " = ?";
            base::Value value = object.value(attribute.name);
            if (attribute.type == AttributeType::Transformable && attribute.transformer && !value.isNull()) {
                auto data = attribute.transformer->transformedValue(value);
                if (!data)
                    base::logf("%s.%s: the value cannot be transformed; stored as none", entity.name.c_str(),
                               attribute.name.c_str());
                value = data ? base::Value(std::move(*data)) : base::Value();
            }
            values.push_back(std::move(value));
        }
        for (const auto& relationship : entity.relationships) {
            sql += (values.empty() ? "" : ", ") + quoted(relationship.name) + " = ?";
            auto found = object.links_.find(relationship.name);
            values.push_back(found == object.links_.end() ? base::Value() : identifierOf(found->second));
        }
        // With Z_PK as the only column there is nothing to set, and an empty SET is not valid SQL.
        if (values.empty()) return {};
        sql += " WHERE Z_PK = ?";
        // Last in the list, because its parameter comes after those of the columns.
        values.push_back(base::Value(objectID));
        auto statement = database_->prepare(sql);
        if (!statement) return statement.error();
        for (std::size_t index = 0; index < values.size(); ++index)
            if (auto bound = statement->bind(int(index + 1), values[index]); !bound) return bound;
        if (auto done = statement->step(); !done) return done.error();
        return {};
    };
    for (const auto& object : inserted_)
        if (auto written = write(*object, newIDs[object.get()]); !written) return written;
    // New objects join registered_ only after the commit, so none is written twice here.
    for (const auto& [key, object] : registered_)
        if (!object->deleted_ && object->hasChanges())
            if (auto written = write(*object, object->objectID_); !written) return written;
    // Deletions follow the updates, in which partners released by deleteObject have already given
    // up these identifiers.
    for (const auto& object : deleted_) {
        if (!object->objectID_) continue;
        auto statement =
            database_->prepare("DELETE FROM " + quoted(object->entity().name) + " WHERE Z_PK = ?");
        if (!statement) return statement.error();
        if (auto bound = statement->bind(1, base::Value(object->objectID_)); !bound) return bound;
        if (auto done = statement->step(); !done) return done.error();
    }
    return {};
}

base::Result<void> ManagedObjectContext::save() {
    std::lock_guard guard(mutex_);
    // Comes before the check for a store, so a context without one still succeeds when there is
    // nothing to write.
    if (!hasChanges()) return {};
    if (!database_) return storeError(kErrorNotLoaded, "The persistent store is not loaded");
    auto transaction = Transaction::begin(*database_);
    if (!transaction) return transaction.error();
    std::map<const ManagedObject*, std::int64_t> newIDs;
    base::Result<void> written = writeChanges(newIDs);
    if (written) written = (*transaction)->commit();
    // Returning destroys the uncommitted transaction, which rolls it back. The lists and change
    // marks are untouched, so a later save writes the same changes again.
    if (!written) return written;
    // Stored: the objects take their identifiers and lose their change marks.
    for (const auto& object : inserted_) {
        object->objectID_ = newIDs[object.get()];
        object->inserted_ = false;
        // From here on a fetch that meets this row returns this object instead of making a second
        // one.
        registered_[{object->entity().name, object->objectID_}] = object;
    }
    inserted_.clear();
    for (const auto& object : deleted_) registered_.erase({object->entity().name, object->objectID_});
    deleted_.clear();
    // Runs after the new objects have their identifiers: a link set to an object without a row has
    // held 0 until now and takes the real number here.
    for (const auto& [key, object] : registered_) {
        object->changedKeys_.clear();
        for (auto& [name, link] : object->links_)
            if (auto target = link.object.lock()) link.objectID = target->objectID_;
    }
    return {};
}

}  // namespace store
