/*
 * Keeps the editor's undo steps, both those that only bring settings back and those that also
 * bring back a base image. A step with an image starts with the image in memory; a worker writes
 * it to the store, and the main queue then exchanges the image for its slot. Undoing such a step
 * first registers the way back, then restores from memory at once or reads the file on a worker
 * under the progress HUD. The store's generation, read before each piece of worker work, tells
 * whether the history was emptied in between.
 */
#include "editor/ui/ZOVEditUndoHistory.h"

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/ui/ZOVEditViewController.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/gl/RenderWork.h"
#include "platform/imaging/Context.h"
#include "platform/ui/ProgressWork.h"

namespace {

// The weak pointer tells when the editor has gone, the address is what lookups compare. The
// history sits behind a unique_ptr so that references to it survive the vector growing or moving
// its entries.
struct Registration {
    std::weak_ptr<ui::ViewController> editor;
    const ZOVEditViewController* address = nullptr;
    std::unique_ptr<ZOVEditUndoHistory> history;
};

// One list for all editors, with no lock around it, so the calls that reach it have to stay on one
// thread.
std::vector<Registration>& registrations() {
    static std::vector<Registration> all;
    return all;
}

// Empty when there is no private folder: the undo images then stay in memory.
std::string undoTemporaryFolder() {
    auto folder = base::Paths::makePrivateTemporaryFolder();
    if (folder) return *folder;
    base::log("Undo: " + folder.error().localizedDescription + "; undo images stay in memory");
    return {};
}

// Shared by every history in the process; while it is empty, storing starts at once.
ZOVEditUndoHistory::StoreGate& storeGate() {
    static ZOVEditUndoHistory::StoreGate gate;
    return gate;
}

}  // namespace

ZOVEditUndoHistory& ZOVEditUndoHistory::forEditor(ZOVEditViewController& editor) {
    // The sweep has to come before the search: a new editor can be allocated at the address of one
    // that has gone, and would then be given the old editor's history.
    auto& all = registrations();
    // Histories of editors that have gone take their undo images with them.
    std::erase_if(all, [](const Registration& entry) { return entry.editor.expired(); });
    for (auto& entry : all)
        if (entry.address == &editor) return *entry.history;
    Registration entry;
    // The editor must already be owned by a shared_ptr here. Otherwise this weak pointer is
    // expired from the start and the next call throws the history away.
    entry.editor = editor.weak_from_this();
    entry.address = &editor;
    entry.history = std::make_unique<ZOVEditUndoHistory>(editor, undoTemporaryFolder());
    all.push_back(std::move(entry));
    return *all.back().history;
}

// The store is shared, not owned outright, because worker blocks hold it too and may outlive the
// history.
ZOVEditUndoHistory::ZOVEditUndoHistory(ZOVEditViewController& editor, std::string temporaryFolder,
                                       ZOVUndoImageLimits limits)
    : editor_(editor), store_(std::make_shared<ZOVUndoImageStore>(std::move(temporaryFolder), limits)) {}

// Settings and image come from the caller; the raw filter, the changed flag and the adjustments
// are read from the editor as it stands, so call this before altering them. With nothing loaded
// the adjustments stay empty, and restore() then leaves the editor's own alone.
std::shared_ptr<const ZOVEditUndoRecord> ZOVEditUndoHistory::recordFromEditor(const FilterSettings& settings,
                                                                             const imaging::Image& image) {
    auto record = std::make_shared<ZOVEditUndoRecord>();
    record->settings = settings;
    record->inputRawFilter = editor_.inputRawFilter();
    record->image = image;
    record->baseImageChanged = editor_.baseImageChanged();
    if (editor_.loadingState() != ZOVEditViewController::kNothingLoaded)
        record->imageAdjustments = editor_.imageAdjustments();
    // The record goes out as const but is still altered later through the weak pointer taken here,
    // when its image gives way to a slot.
    swapUndoImageOutToDisk(record);
    return record;
}

// The registered action owns the record. When the undo manager drops the step the record goes with
// it, which is how a storing worker finds that its work is no longer wanted.
void ZOVEditUndoHistory::registerRestore(std::shared_ptr<const ZOVEditUndoRecord> record) {
    editor_.undoManager().registerUndo(&editor_, [weak = editor_.weak_from_this(), record] {
        auto owner = weak.lock();
        if (!owner) return;
        auto& editor = static_cast<ZOVEditViewController&>(*owner);
        ZOVEditUndoHistory::forEditor(editor).applySettingsAndImage(record);
    });
}

void ZOVEditUndoHistory::addUndoStep(const std::string& name, const FilterSettings& settings,
                                     bool baseImageChange) {
    auto& undoManager = editor_.undoManager();
    if (!baseImageChange) {
        undoManager.registerUndo(&editor_, [weak = editor_.weak_from_this(), settings] {
            if (auto owner = weak.lock()) static_cast<ZOVEditViewController&>(*owner).applySettings(settings);
        });
    } else {
        // Takes the photo the editor has now, so a step for a base image change has to be added
        // before the new photo is put in.
        registerRestore(recordFromEditor(settings, editor_.currentPhoto()));
    }
    undoManager.setActionName(name);
    editor_.updateButtonStates();
}

// A gate receives the start of each storing job and decides when to run it; an empty one brings
// back the direct start.
void ZOVEditUndoHistory::setStoreGate(StoreGate gate) {
    storeGate() = std::move(gate);
}

void ZOVEditUndoHistory::swapUndoImageOutToDisk(const std::shared_ptr<ZOVEditUndoRecord>& record) {
    const imaging::Image image = record->image;
    const base::Rect extent = image.extent();
    // Such an image has no finite pixels to write, so it stays in the record as it is.
    if (extent.isEmpty() || extent.isInfinite()) return;
    // Space and format together decide below whether a kept bitmap can be stored directly. For a
    // wide-gamut space a kept RGBA8 bitmap does not match RGBAh and is rendered anew.
    const imaging::ColorSpace space = editor_.filterManager()->intermediateColorSpace();
    const auto format =
        imaging::isWideGamut(space) ? imaging::PixelFormat::RGBAh : imaging::PixelFormat::RGBA8;
    std::weak_ptr<ZOVEditUndoRecord> weak = record;
    // Read before the work is queued, so that a clean() before the worker runs still shows.
    const std::uint64_t generation = store_->generation();
    // A full-size read back and a file of that size: seconds on a large photo, never on the main thread.
    auto work = [weak, image, extent, space, format, generation, store = store_,
                 render = editor_.workerRender()] {
        if (weak.expired()) return;  // the step went meanwhile
        // A photo the editor keeps as a bitmap in its own form (as it flattens every base image) is
        // stored as it is, without a render of it.
        const imaging::Bitmap* kept = image.bitmap();
        // Declared outside the block below because kept may point into it until the store call.
        std::optional<imaging::Bitmap> rendered;
        if (!kept || kept->format != format || kept->colorSpace != space) {
            render([&](imaging::Context& context) {
                if (auto made = context.render(image, extent, format, space)) rendered = std::move(*made);
            });
            if (!rendered) return;  // the step keeps its image
            kept = &*rendered;
        }
        auto slot = store->store(*kept, generation);
        if (!slot) return;  // the history was emptied meanwhile
        // The record changes on the main queue only, slot and image in one block, so an undo there
        // sees either the image or the slot. The origin is kept because the bitmap carries no
        // position: an image starting at (40, 0) is moved by (40, 0) after reading.
        base::Queue::main().async(
            [weak, slot, origin = extent.origin] {
                auto record = weak.lock();
                if (!record) return;
                record->imageSlot = slot;
                record->imageOrigin = origin;
                record->image = imaging::Image();
            },
            "undo: the stored image");
    };
    auto start = [work = std::move(work)] { gl::renderWork().async(base::Queue::global(), work); };
    // Until the gate lets the work start, the record keeps its image in memory and can be undone
    // from it.
    if (const StoreGate& gate = storeGate())
        gate(std::move(start));
    else
        start();
}

void ZOVEditUndoHistory::applySettingsAndImage(const std::shared_ptr<const ZOVEditUndoRecord>& record) {
    // An image still in memory wins. Both ways of having nothing to restore return before the step
    // back is registered, so a dead step leaves no entry behind.
    const bool stored = record->image.extent().isEmpty() && record->imageSlot;
    if (!stored) {
        if (record->image.extent().isEmpty()) return;  // the image is gone: this step restores nothing
    } else if (!store_->holds(*record->imageSlot)) {
        return;
    }

    auto manager = editor_.filterManager();
    manager->stopLightingPreprocessing();
    // The way back, taken before anything is replaced. It is registered within the undo call and
    // not in the worker's later main part, since undo managers of this kind file it as redo only
    // while undoing.
    registerRestore(recordFromEditor(editor_.config()->filterSettings(), manager->inputImage()));
    if (!stored) {
        restore(record, record->image);
        return;
    }

    // A full-size file read back: seconds on a large photo, on a worker under the progress HUD while the
    // picture in hand stays. A history emptied meanwhile (another photo prepared) takes nothing of it.
    auto progress = ui::ProgressWork::begin(editor_.view());
    // Held weakly: the blocks below keep the progress alive, and restoring() turns false by itself
    // once they are gone.
    restoring_ = progress;
    progress->run([weak = editor_.weak_from_this(), record, progress, store = store_,
                   generation = store_->generation()] {
        imaging::Image image;
        if (auto bitmap = store->load(*record->imageSlot)) {
            image = imaging::Image::fromBitmap(std::move(*bitmap));
            if (record->imageOrigin.x != 0 || record->imageOrigin.y != 0)
                image = image.transformed(
                    base::AffineTransform::translation(record->imageOrigin.x, record->imageOrigin.y));
        }
        return ui::ProgressWork::MainPart([weak, record, progress, store, generation, image] {
            auto owner = weak.lock();
            if (!owner) return progress->end();
            auto& history = ZOVEditUndoHistory::forEditor(static_cast<ZOVEditViewController&>(*owner));
            // A failed read leaves the image empty, and the photo in hand then stays. The HUD is
            // ended and the waiting calls run in either case.
            if (!image.extent().isEmpty() && generation == store->generation())
                history.restore(record, image);
            progress->end();
            history.restoreEnded();
        });
    });
}

bool ZOVEditUndoHistory::restoring() const {
    auto progress = restoring_.lock();
    return progress && !progress->ended();
}

void ZOVEditUndoHistory::whenRestored(std::function<void()> then) {
    if (!then) return;
    if (!restoring()) {
        afterRestore_.clear();  // those of a read-back that came to nothing
        then();
        return;
    }
    afterRestore_.push_back(std::move(then));
}

void ZOVEditUndoHistory::restoreEnded() {
    restoring_.reset();
    // The list is emptied before the calls run, so one that calls whenRestored() again does not
    // alter the list being walked.
    for (auto waiting = std::exchange(afterRestore_, {}); auto& then : waiting) then();
}

void ZOVEditUndoHistory::restore(const std::shared_ptr<const ZOVEditUndoRecord>& record,
                                 const imaging::Image& image) {
    auto view = editor_.glkFilteredImageView();
    // Holds the record and image by value and the editor weakly, so it needs neither this history
    // nor the caller's references when the view runs it.
    auto change = [weak = editor_.weak_from_this(), record, image] {
        auto owner = weak.lock();
        if (!owner) return;
        auto& editor = static_cast<ZOVEditViewController&>(*owner);
        auto filterManager = editor.filterManager();
        // The photo goes in before the settings, and the controls are updated after both because
        // they show the result. The lighting work comes last and reads the photo set here; its
        // caches, made from the old photo, are cleared first.
        editor.setCurrentPhoto(image);
        filterManager->setInputImage(image);
        editor.setInputRawFilter(record->inputRawFilter);
        if (auto imageView = editor.glkFilteredImageView()) imageView->inputImageDidChange();
        filterManager->clearLightingPreprocessingCaches();
        editor.config()->applySettings(record->settings);
        editor.setBaseImageChanged(record->baseImageChanged);
        if (record->imageAdjustments) editor.setImageAdjustments(*record->imageAdjustments);
        editor.modePickerViewController()->updateActiveStates();
        editor.updateActivityButtonState();
        editor.updateButtonStates();
        editor.updateControlsFromCurrentSettingsAnimated(true);
        filterManager->startLightingPreprocessingUsingSourceImage(editor.currentPhoto(), nullptr);
    };
    if (view) {
        view->performFadeAnimationWithDuration(ZOVEditViewController::kAnimationDuration, change, nullptr);
    } else {
        change();
    }
}

void ZOVEditUndoHistory::clean() {
    // Removing the actions releases their records, so storing work not yet begun finds them
    // expired; work already past that test is turned away by the store's generation.
    editor_.undoManager().removeAllActions();
    store_->clear();
}
