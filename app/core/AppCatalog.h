// AppCatalog: the application's catalog container "Pixqua", created and loaded once, and its view context.
#pragma once

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentContainer.h"

#include <memory>
#include <mutex>

// The application delegate holds one AppCatalog and answers persistentContainer and
// managedObjectContext through it.
class AppCatalog {
public:
    AppCatalog() = default;
    AppCatalog(const AppCatalog&) = delete;
    AppCatalog& operator=(const AppCatalog&) = delete;

    // The container, created and loaded on first access and kept for the life of the object. A store
    // that fails to load is logged; the container stays in use.
    std::shared_ptr<store::PersistentContainer> persistentContainer();
    // The container's view context (creating the container when needed).
    std::shared_ptr<store::ManagedObjectContext> managedObjectContext();

private:
    std::once_flag once_;
    std::shared_ptr<store::PersistentContainer> container_;
};
