// ZOVUndoImageStore: the base images that undo steps hold, kept on disk so that the history never holds
// full-size pictures in memory. Each editor has its own store and its own folder
// (<temporary folder>/UndoImages/<store id>), so clearing one editor's history never touches the files of
// another (a reopened editor, a second window). The store is bounded: when the images on disk pass the
// disk budget, or the images that could not be written pass the memory budget, the oldest images are
// dropped and the steps that held them restore nothing (the history goes on below them). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/imaging/Bitmap.h"

// How much the undo images of one editor may take.
struct ZOVUndoImageLimits {
    std::size_t maxDiskBytes = std::size_t(2) << 30;     // 2 GiB of undo images on disk
    std::size_t maxMemoryBytes = std::size_t(256) << 20;  // images kept in memory when writing fails
};

class ZOVUndoImageStore {
public:
    using Limits = ZOVUndoImageLimits;

    // One stored image: a file, or the picture itself when it could not be written; empty once dropped.
    class Slot {
    public:
        ~Slot();  // a step that goes away takes its file with it
        bool dropped() const { return path_.empty() && !memory_; }
        bool onDisk() const { return !path_.empty(); }
        const std::string& path() const { return path_; }
        std::size_t bytes() const { return bytes_; }

    private:
        friend class ZOVUndoImageStore;
        std::string path_;
        std::shared_ptr<const imaging::Bitmap> memory_;
        std::size_t bytes_ = 0;
    };
    using SlotPtr = std::shared_ptr<Slot>;

    // temporaryFolder: where the "UndoImages" folder lives (the application's private temporary folder);
    // empty keeps every image in memory.
    explicit ZOVUndoImageStore(std::string temporaryFolder, Limits limits = {});
    ~ZOVUndoImageStore();  // clear()
    ZOVUndoImageStore(const ZOVUndoImageStore&) = delete;
    ZOVUndoImageStore& operator=(const ZOVUndoImageStore&) = delete;

    // This store's own folder.
    const std::string& folder() const { return folder_; }
    const Limits& limits() const { return limits_; }

    // Writes the picture to a new file of this store (kept in memory when that fails), then drops the
    // oldest images while a budget is passed; the new image itself is never dropped by its own store.
    SlotPtr store(const imaging::Bitmap& bitmap);
    // The same from a worker that took `generation()` when its step was made: nothing (null) once the
    // store was cleared since, so that a write under way never brings a cleared folder back.
    SlotPtr store(const imaging::Bitmap& bitmap, std::uint64_t generation);
    std::uint64_t generation() const {
        std::lock_guard lock(mutex_);
        return generation_;
    }
    // The stored picture; none when it was dropped or its file is gone or unreadable.
    std::optional<imaging::Bitmap> load(const Slot& slot) const;
    // Whether the slot still holds its picture (not dropped); its file may still prove unreadable.
    bool holds(const Slot& slot) const {
        std::lock_guard lock(mutex_);
        return !slot.dropped();
    }

    // Drops every image of this store and deletes its folder; other stores' files stay.
    void clear();

    std::size_t diskBytes() const {
        std::lock_guard lock(mutex_);
        return diskBytes_;
    }
    std::size_t memoryBytes() const {
        std::lock_guard lock(mutex_);
        return memoryBytes_;
    }
    std::size_t imageCount() const;

private:
    struct Entry {
        std::weak_ptr<Slot> slot;
        std::size_t diskBytes = 0;
        std::size_t memoryBytes = 0;
    };
    void drop(Entry& entry);
    void enforceLimits(const Slot* keep);

    // Guards the entries, the counts and the slots' files: a step's image is stored from a worker while the
    // editor loads others.
    mutable std::mutex mutex_;
    std::string folder_;
    Limits limits_;
    std::deque<Entry> entries_;  // oldest first
    std::size_t diskBytes_ = 0;
    std::size_t memoryBytes_ = 0;
    std::uint64_t nextFile_ = 0;
    std::uint64_t generation_ = 0;  // counts the clears
};
