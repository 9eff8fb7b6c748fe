// ZOVLibraryObservation: one change-observer registration of a photo library, held by a data source and
// removed when the source goes away. Each change is handed to the main queue without waiting there (the
// main thread may itself be waiting for the library's queue, as when the library closes), in the order
// the library reports them; a source gone meanwhile is not called.
#pragma once

#include <memory>

#include "platform/base/Queue.h"
#include "platform/photos/PhotoLibrary.h"

class ZOVLibraryObservation {
public:
    ZOVLibraryObservation() = default;
    ~ZOVLibraryObservation() { stop(); }
    ZOVLibraryObservation(const ZOVLibraryObservation&) = delete;
    ZOVLibraryObservation& operator=(const ZOVLibraryObservation&) = delete;

    // Observes `library` for `owner` (its photoLibraryDidChange), once: observing the same library again
    // changes nothing; another library replaces the registration.
    template <typename Owner>
    void observe(const std::shared_ptr<photos::PhotoLibrary>& library, std::weak_ptr<Owner> owner) {
        if (!library || library_.lock() == library) return;
        stop();
        token_ = library->registerChangeObserver([owner](const photos::Change& change) {
            auto copy = std::make_shared<const photos::Change>(change);
            base::Queue::main().async([owner, copy] {
                if (auto self = owner.lock()) self->photoLibraryDidChange(*copy);
            });
        });
        library_ = library;
    }
    void stop() {
        if (auto library = library_.lock()) library->unregisterChangeObserver(token_);
        library_.reset();
    }
    std::shared_ptr<photos::PhotoLibrary> library() const { return library_.lock(); }

private:
    std::weak_ptr<photos::PhotoLibrary> library_;
    photos::PhotoLibrary::ObserverToken token_ = 0;
};
