// store::PersistentContainer: a named SQLite store of a model, loaded once, with its main view context.
#pragma once

#include "platform/base/Error.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/Model.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace store {

class PersistentContainer {
public:
    PersistentContainer(std::string name, std::shared_ptr<const ManagedObjectModel> model);

    const std::string& name() const { return name_; }
    const ManagedObjectModel& managedObjectModel() const { return *model_; }

    // <catalog folder>/<name>.sqlite.
    static std::string defaultStorePath(const std::string& name);
    // Where the database goes; set before loading (the default path otherwise).
    void setStorePath(std::string path) { storePath_ = std::move(path); }
    const std::string& storePath() const { return storePath_; }

    // Opens the database (creating its folder and tables) and calls the completion at once with the
    // store's path and the error, if any. Loading again does nothing but call the completion.
    void loadPersistentStores(const std::function<void(const std::string& storePath,
                                                       const std::optional<base::Error>& error)>& completion);
    bool isLoaded() const { return database_ != nullptr; }

    // The context of the main thread (its fetches and saves fail until a store is loaded).
    std::shared_ptr<ManagedObjectContext> viewContext() const { return viewContext_; }

private:
    std::string name_;
    std::shared_ptr<const ManagedObjectModel> model_;
    std::string storePath_;
    std::shared_ptr<Database> database_;
    std::shared_ptr<ManagedObjectContext> viewContext_;
};

}  // namespace store
