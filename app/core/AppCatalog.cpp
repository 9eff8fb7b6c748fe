/*
 * Builds the store container once, on first request, and answers the view context from that same
 * container, also when several threads ask at the same moment.
 */
#include "app/core/AppCatalog.h"

#include "library/core/CatalogModel.h"
#include "platform/base/Log.h"

std::shared_ptr<store::PersistentContainer> AppCatalog::persistentContainer() {
    // If this block throws, the flag stays unset and the next call tries again.
    std::call_once(once_, [this] {
        auto container =
            std::make_shared<store::PersistentContainer>(kCatalogContainerName, catalogManagedObjectModel());
        container->loadPersistentStores([](const std::string&, const std::optional<base::Error>& error) {
            if (error) base::logf("%s", error->localizedDescription.c_str());
        });
        container_ = std::move(container);
    });
    return container_;
}

std::shared_ptr<store::ManagedObjectContext> AppCatalog::managedObjectContext() {
    return persistentContainer()->viewContext();
}
