// ZOVEditUndoHistory: the editor's undo steps that restore a base image. A step records the document's
// settings, the RAW filter, the base image, the base-image-changed flag and the recorded adjustments
// before a change that renders into the base image; the base image goes into the editor's own bounded
// image store (ZOVUndoImageStore), rendered and written on a worker while the step holds the picture, so
// the history does not keep full-size pictures in memory and clearing it removes this editor's files
// only. Main thread only, but for the worker's render and write.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editmodel/core/FilterSettings.h"
#include "editmodel/core/ZOVImageAdjustments.h"
#include "editor/core/ZOVUndoImageStore.h"
#include "platform/base/Geometry.h"
#include "platform/imaging/Image.h"

class ZOVEditViewController;
namespace ui {
class ProgressWork;
}
namespace imageio {
class RawFilter;
}

// What a base-image step restores.
struct ZOVEditUndoRecord {
    FilterSettings settings;                           // the document's full settings
    std::shared_ptr<imageio::RawFilter> inputRawFilter;  // none when the photo was not edited as RAW
    imaging::Image image;                              // the base image until it is in the store
    ZOVUndoImageStore::SlotPtr imageSlot;              // the stored base image
    base::Point imageOrigin;                           // where the base image's extent starts
    bool baseImageChanged = false;
    std::optional<ZOVImageAdjustments> imageAdjustments;
};

class ZOVEditUndoHistory {
public:
    // The history of one editor, made on first use; it goes (with its files) when the editor goes.
    static ZOVEditUndoHistory& forEditor(ZOVEditViewController& editor);

    ZOVEditUndoHistory(ZOVEditViewController& editor, std::string temporaryFolder,
                       ZOVUndoImageLimits limits = {});

    // Registers one step named `name`. The caller passes the settings from before its change and calls
    // this before it changes the base image, the flag or the recorded adjustments.
    void addUndoStep(const std::string& name, const FilterSettings& settings, bool baseImageChange);
    // Moves the record's base image into the store: rendered and written on a worker, the record takes
    // the stored image on the main queue (it keeps its picture when rendering fails or until then).
    void swapUndoImageOutToDisk(const std::shared_ptr<ZOVEditUndoRecord>& record);
    // The restore of a base-image step: registers the opposite step, then puts the record's state back.
    // A record whose image is gone restores nothing and registers nothing. A stored image is read back on
    // a worker under the progress HUD (the picture in hand stays meanwhile); the state is put back, all at
    // once, on the main queue.
    void applySettingsAndImage(const std::shared_ptr<const ZOVEditUndoRecord>& record);
    // Whether a step's stored image is being read back; the history walks no further until it is put back.
    bool restoring() const;
    // Runs `then` once no read-back is under way: at once when none is, else after its state is put back
    // (or after it came to nothing). Main thread.
    void whenRestored(std::function<void()> then);
    // Empties both stacks and deletes this editor's undo images (no other editor's).
    void clean();

    ZOVUndoImageStore& store() { return *store_; }
    // Holds a step's store before its render starts (tests): `proceed` lets it go, from any thread.
    // Process-wide, main thread; none by default.
    using StoreGate = std::function<void(std::function<void()> proceed)>;
    static void setStoreGate(StoreGate gate);

private:
    std::shared_ptr<const ZOVEditUndoRecord> recordFromEditor(const FilterSettings& settings,
                                                            const imaging::Image& image);
    void registerRestore(std::shared_ptr<const ZOVEditUndoRecord> record);
    void restore(const std::shared_ptr<const ZOVEditUndoRecord>& record, const imaging::Image& image);
    void restoreEnded();

    ZOVEditViewController& editor_;
    // Shared with the workers that write into it.
    std::shared_ptr<ZOVUndoImageStore> store_;
    // The read-back under way; it comes to nothing when its progress ends without it (the editor left).
    std::weak_ptr<ui::ProgressWork> restoring_;
    std::vector<std::function<void()>> afterRestore_;
};
