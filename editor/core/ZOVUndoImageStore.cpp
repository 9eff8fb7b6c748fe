/*
 * Stores undo images as files, with memory as the fallback, and keeps both within their budgets.
 * The caller owns each slot while the store holds a weak reference to it, so letting go of a slot
 * frees its image. store() writes without holding the mutex and compares the generation before and
 * after, which is how a clear() in between is noticed. load() also reads its file outside the
 * lock, so slow disk work does not block the other calls.
 */
#include "editor/core/ZOVUndoImageStore.h"

#include <cstring>
#include <filesystem>

#include "platform/base/File.h"
#include "platform/base/Paths.h"

namespace {

// File layout: magic, width, height, pixel format, row bytes, colour space, then the rows.
constexpr std::uint32_t kMagic = 0x5A55494D;  // "ZUIM"
// Copied to disk byte for byte, so field order and sizes are the file format. Four 4-byte fields
// put rowBytes at offset 16, and reserved fills the end, which makes 32 bytes without padding.
struct Header {
    std::uint32_t magic;
    std::int32_t width;
    std::int32_t height;
    std::int32_t format;
    std::uint64_t rowBytes;
    std::int32_t colorSpace;
    std::int32_t reserved;
};


std::size_t bitmapBytes(const imaging::Bitmap& bitmap) { return bitmap.data.size(); }

}  // namespace

ZOVUndoImageStore::Slot::~Slot() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

ZOVUndoImageStore::ZOVUndoImageStore(std::string temporaryFolder, Limits limits)
    : folder_(temporaryFolder.empty() ? std::string()
                                      : temporaryFolder + "/UndoImages/" + base::Paths::uniqueName()),
      limits_(limits) {}

ZOVUndoImageStore::~ZOVUndoImageStore() { clear(); }

ZOVUndoImageStore::SlotPtr ZOVUndoImageStore::store(const imaging::Bitmap& bitmap) {
    return store(bitmap, generation());
}

ZOVUndoImageStore::SlotPtr ZOVUndoImageStore::store(const imaging::Bitmap& bitmap, std::uint64_t generation) {
    // Reads generation_, so call it only with mutex_ held.
    auto current = [&] { return generation == generation_; };
    {
        std::lock_guard lock(mutex_);
        // Checking before the write spares the disk work for a step that is already out of date.
        if (!current()) return nullptr;
    }
    auto slot = std::make_shared<Slot>();
    slot->bytes_ = bitmapBytes(bitmap);
    bool written = false;
    if (!bitmap.isNull() && base::Paths::createFolder(folder_)) {
        Header header{kMagic,
                      bitmap.width,
                      bitmap.height,
                      static_cast<std::int32_t>(bitmap.format),
                      static_cast<std::uint64_t>(bitmap.rowBytes),
                      static_cast<std::int32_t>(bitmap.colorSpace),
                      0};
        std::vector<std::uint8_t> bytes(sizeof header + bitmap.data.size());
        std::memcpy(bytes.data(), &header, sizeof header);
        std::memcpy(bytes.data() + sizeof header, bitmap.data.data(), bitmap.data.size());
        std::string path;
        {
            std::lock_guard lock(mutex_);
            // The number is taken under the lock, so two workers cannot get the same file name. A
            // failed write just leaves a gap in the numbering.
            path = folder_ + "/" + std::to_string(nextFile_++) + ".undoimage";
        }
        if (base::File::writeAtomically(path, bytes, 0600)) {
            slot->path_ = path;
            written = true;
        }
    }
    // Held until the return, so no clear() can come between the generation check and the new entry
    // with its byte counts.
    std::lock_guard lock(mutex_);
    if (!current()) {
        // Cleared while the file was written: the file goes, with the folders once they are empty.
        std::error_code ignored;
        if (written) std::filesystem::remove(slot->path_, ignored);
        slot->path_.clear();
        std::filesystem::remove(folder_, ignored);
        std::filesystem::remove(std::filesystem::path(folder_).parent_path(), ignored);
        return nullptr;
    }
    Entry entry{slot, 0, 0};
    if (written) {
        diskBytes_ += slot->bytes_;
        entry.diskBytes = slot->bytes_;
    } else {
        // The slot needs its own copy because the caller's bitmap may be gone by the time the step
        // is undone.
        slot->memory_ = std::make_shared<const imaging::Bitmap>(bitmap);
        memoryBytes_ += slot->bytes_;
        entry.memoryBytes = slot->bytes_;
    }
    entries_.push_back(std::move(entry));
    enforceLimits(slot.get());
    return slot;
}

std::optional<imaging::Bitmap> ZOVUndoImageStore::load(const Slot& slot) const {
    std::unique_lock lock(mutex_);
    if (slot.memory_) return *slot.memory_;
    if (slot.path_.empty()) return std::nullopt;
    // Copied under the lock because drop() may empty the slot's path once it is released. If the
    // file is removed before the read, the load gives nothing.
    const std::string path = slot.path_;
    lock.unlock();
    auto data = base::File::read(path, sizeof(Header) + slot.bytes_);
    if (!data || data->size() < sizeof(Header)) return std::nullopt;
    Header header;
    std::memcpy(&header, data->data(), sizeof header);
    if (header.magic != kMagic || header.width <= 0 || header.height <= 0) return std::nullopt;
    imaging::Bitmap bitmap;
    bitmap.width = header.width;
    bitmap.height = header.height;
    bitmap.format = static_cast<imaging::PixelFormat>(header.format);
    bitmap.rowBytes = static_cast<std::size_t>(header.rowBytes);
    bitmap.colorSpace = static_cast<imaging::ColorSpace>(header.colorSpace);
    // Sizes from the file are checked before use: at width 100 and 4 bytes per pixel a row needs
    // at least 400 bytes, and with 50 such rows the data must be exactly 20000 bytes.
    if (bitmap.rowBytes < static_cast<std::size_t>(bitmap.width) * imaging::bytesPerPixel(bitmap.format) ||
        data->size() - sizeof header != bitmap.rowBytes * static_cast<std::size_t>(bitmap.height))
        return std::nullopt;
    bitmap.data.assign(data->begin() + sizeof header, data->end());
    return bitmap;
}

// Call with mutex_ held. If the slot has already gone, its destructor has removed the file and
// only the counts remain to be corrected.
void ZOVUndoImageStore::drop(Entry& entry) {
    if (auto slot = entry.slot.lock()) {
        if (!slot->path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove(slot->path_, ignored);
            slot->path_.clear();
        }
        slot->memory_.reset();
    }
    // The clamp stops the unsigned totals from wrapping below zero.
    diskBytes_ -= std::min(diskBytes_, entry.diskBytes);
    memoryBytes_ -= std::min(memoryBytes_, entry.memoryBytes);
    entry.diskBytes = 0;
    entry.memoryBytes = 0;
}

void ZOVUndoImageStore::enforceLimits(const Slot* keep) {
    // Steps that went away (their history was cleared, they fell off the stack) have removed their files.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->slot.expired()) {
            drop(*it);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    // Goes from the oldest entry and stops once both totals fit. With a disk limit of 100 and
    // images of 60, 30 and 40, dropping the 60 leaves 70 and the rest stay. An entry that would
    // not relieve the exceeded budget is passed over, and so is the new image, even when it is
    // over the limit alone.
    for (auto it = entries_.begin(); it != entries_.end();) {
        const bool diskOver = diskBytes_ > limits_.maxDiskBytes;
        const bool memoryOver = memoryBytes_ > limits_.maxMemoryBytes;
        if (!diskOver && !memoryOver) break;
        if (it->slot.lock().get() != keep &&
            ((diskOver && it->diskBytes > 0) || (memoryOver && it->memoryBytes > 0))) {
            drop(*it);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void ZOVUndoImageStore::clear() {
    std::lock_guard lock(mutex_);
    // Makes a store() still writing with the older generation discard its result.
    ++generation_;
    for (auto& entry : entries_) drop(entry);
    entries_.clear();
    diskBytes_ = 0;
    memoryBytes_ = 0;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    // The shared "UndoImages" folder goes too once no store uses it.
    std::filesystem::remove(std::filesystem::path(folder_).parent_path(), ignored);  // only when empty
}

std::size_t ZOVUndoImageStore::imageCount() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& entry : entries_)
        if (auto slot = entry.slot.lock(); slot && !slot->dropped()) ++count;
    return count;
}
