/*
 * Prepares a model's SQLite file and connects it to the view context. The context exists from
 * construction but without a database; loading creates the folder, opens the file, brings the
 * tables up to the model, and then gives the same database to container and context. A failure at
 * any of these steps leaves both without one, so a later load tries again from the start.
 */
#include "platform/store/PersistentContainer.h"

#include "platform/base/Paths.h"

#include <filesystem>
#include <set>

namespace store {

namespace {

const char* columnType(AttributeType type) {
    switch (type) {
        case AttributeType::String:
            return "TEXT";
        case AttributeType::Integer:
        case AttributeType::Bool:
            return "INTEGER";
        case AttributeType::Double:
        case AttributeType::Date:
            return "REAL";
        case AttributeType::Binary:
        case AttributeType::Transformable:
            return "BLOB";
    }
    return "BLOB";
}

// Creates each entity's table and adds the columns that a newer model declares.
base::Result<void> prepareSchema(Database& database, const ManagedObjectModel& model) {
    for (const auto& entity : model.entities()) {
        // The table starts with its key alone, and the columns go through the same add-if-missing
        // path whether the table is new or old. Columns that the model no longer declares are left
        // in place.
        auto created = database.execute("CREATE TABLE IF NOT EXISTS " + quoted(entity.name) +
                                        " (Z_PK INTEGER PRIMARY KEY AUTOINCREMENT)");
        if (!created) return created;
        auto addColumn = [&](const std::string& name, const char* type) {
            return database.addColumnIfMissing(entity.name, name, type);
        };
        for (const auto& attribute : entity.attributes)
            if (auto added = addColumn(attribute.name, columnType(attribute.type)); !added) return added;
        for (const auto& relationship : entity.relationships)
            if (auto added = addColumn(relationship.name, "INTEGER"); !added) return added;
    }
    return {};
}

}  // namespace

// The initializers use the members, not the parameters, which have been moved from by then. This
// relies on name_ and model_ being declared before storePath_ and viewContext_.
PersistentContainer::PersistentContainer(std::string name, std::shared_ptr<const ManagedObjectModel> model)
    : name_(std::move(name)),
      model_(std::move(model)),
      storePath_(defaultStorePath(name_)),
      viewContext_(std::make_shared<ManagedObjectContext>(model_, nullptr)) {}

std::string PersistentContainer::defaultStorePath(const std::string& name) {
    return (std::filesystem::path(base::Paths::catalogFolder()) / (name + ".sqlite")).string();
}

void PersistentContainer::loadPersistentStores(
    const std::function<void(const std::string&, const std::optional<base::Error>&)>& completion) {
    std::optional<base::Error> failure;
    if (!database_) {
        std::filesystem::path folder = std::filesystem::path(storePath_).parent_path();
        if (!folder.empty() && !base::Paths::createFolder(folder.string()))
            failure = base::Error{"Store", 5, "Cannot create the folder " + folder.string()};
        if (!failure) {
            auto database = Database::open(storePath_);
            if (!database) {
                failure = database.error();
            } else if (auto schema = prepareSchema(**database, *model_); !schema) {
                failure = schema.error();
            } else {
                // Set after the schema is ready, so isLoaded() does not report a store whose
                // tables are incomplete.
                database_ = *database;
                // Another thread may be inside a fetch or save on this context, so the pointer is
                // changed under its mutex. The lock ends with this block, before the completion
                // runs.
                std::lock_guard guard(viewContext_->mutex_);
                viewContext_->database_ = database_;
            }
        }
    }
    if (completion) completion(storePath_, failure);
}

}  // namespace store
