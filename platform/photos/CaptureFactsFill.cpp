// The one-time fill of capture dates and places for items indexed before they were read from files.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/Log.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/photos/detail/ImageFiles.h"
#include "platform/photos/detail/Index.h"
#include "platform/store/Database.h"

namespace photos {

namespace {

// Key of this pass's row in the fills table; under another name the stored progress would not be
// found and the fill would start over.
constexpr const char* kFillName = "capture-facts";
// Items per transaction, and so the most work done before the change queue is free for other
// blocks.
constexpr int kBatchSize = 32;

std::mutex gItemHookMutex;
std::function<void()> gItemHook;

// The hook is copied under the lock and called after its release, so a hook may call
// setCaptureFactsItemHook without deadlocking.
void itemHook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(gItemHookMutex);
        hook = gItemHook;
    }
    if (hook) hook();
}

struct FillCandidate {
    std::int64_t id = 0;
    bool needsDate = false, needsLocation = false;
    std::string path;  // the original still, relative to the library
};

}  // namespace

void PhotoLibrary::setCaptureFactsItemHook(std::function<void()> hook) {
    std::lock_guard lock(gItemHookMutex);
    gItemHook = std::move(hook);
}

void PhotoLibrary::notifyWhenCaptureFactsFilled(std::function<void()> completion) {
    if (!completion) return;
    bool readOnly = isReadOnly();
    {
        std::lock_guard lock(fillMutex_);
        // The flag is tested and the waiter stored under the same lock that finishCaptureFactsFill
        // holds to set the flag and take the waiters, so no completion slips in between the two.
        if (!captureFactsFilled_ && !readOnly) {
            fillWaiters_.push_back(std::move(completion));
            return;
        }
    }
    changeQueue_.async(std::move(completion));
}

void PhotoLibrary::queueCaptureFactsBatch() {
    // The block holds a bare pointer to the library, which must outlive it; closing_ is read when
    // the block runs, not when it is queued.
    changeQueue_.async([this] {
        if (!closing_) fillCaptureFactsBatch();
    });
}

void PhotoLibrary::stopBackgroundPasses() {
    closing_ = true;
}

void PhotoLibrary::stopCaptureFactsFill() {
    // The flag goes up before the wait: the other way round, a running batch could still queue a
    // successor that would do its work.
    stopBackgroundPasses();
    changeQueue_.sync([] {});  // the running batch ends; those still queued do nothing
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard lock(fillMutex_);
        // Swapping empties the list, so a waiter already told by finishCaptureFactsFill is not
        // told twice.
        waiters.swap(fillWaiters_);
    }
    for (auto& waiter : waiters) waiter();
}

// Also called when the index is read-only or a batch fails, so the flag means that nobody need
// wait any longer, not that every item was filled. The lasting record is the finished column.
void PhotoLibrary::finishCaptureFactsFill() {
    std::vector<std::function<void()>> waiters;
    {
        std::lock_guard lock(fillMutex_);
        captureFactsFilled_ = true;
        waiters.swap(fillWaiters_);
    }
    for (auto& waiter : waiters) waiter();
}

// Runs on the change queue, so that no change is applied meanwhile; the index is read and written
// under its lock, the files are read without it. The waiters are told with no lock held.
void PhotoLibrary::fillCaptureFactsBatch() {
    // Without a stored row this stays 0 and the listing starts at the lowest id above it.
    std::int64_t doneThrough = 0;
    std::vector<FillCandidate> candidates;
    bool more = false;
    // Returns false when there is nothing to do or the index cannot be used. The lock ends with
    // the lambda, before any file is opened.
    auto list = [&] {
        std::lock_guard lock(databaseMutex_);
        if (readOnlyReason_) return false;
        bool finished = false;
        auto state = database_->forEachRow("SELECT done_through, finished FROM fills WHERE name = ?",
                                           {kFillName}, [&](const store::Statement& row) {
                                               doneThrough = row.columnInteger(0);
                                               finished = row.columnInteger(1) != 0;
                                           });
        if (!state) {
            base::logf("photos: cannot read the capture facts fill: %s",
                       state.error().localizedDescription.c_str());
            return false;
        }
        if (finished) return false;
        // Only items that may lack what their file records: dated when they were added, or unplaced.
        auto listed = database_->forEachRow(
            "SELECT a.id, a.creation_date IS NULL OR a.creation_date = a.added_date, a.latitude IS NULL, "
            "(SELECT r.path FROM resources r WHERE r.asset_id = a.id AND r.type = ? AND r.path IS NOT NULL "
            "ORDER BY r.id LIMIT 1) FROM assets a WHERE a.id > ? AND a.media_type = ? ORDER BY a.id LIMIT ?",
            {int(ResourceType::Photo), doneThrough, int(MediaType::Image), kBatchSize + 1},
            [&](const store::Statement& row) {
                candidates.push_back({row.columnInteger(0), row.columnInteger(1) != 0,
                                      row.columnInteger(2) != 0, row.columnText(3)});
            });
        if (!listed) {
            base::logf("photos: cannot list items to fill: %s", listed.error().localizedDescription.c_str());
            return false;
        }
        // One row beyond the batch is asked for: 33 rows mean more remain, and the last is dropped
        // for the next batch; 32 or fewer make this the final one.
        more = candidates.size() > std::size_t(kBatchSize);
        if (more) candidates.pop_back();
        return true;
    };
    if (!list()) return finishCaptureFactsFill();

    struct Update {
        std::int64_t id;
        detail::CaptureFacts facts;
    };
    std::vector<Update> updates;
    // The items read so far; the exit stops the fill between two items, and what was read is kept.
    std::size_t read = 0;
    for (; read < candidates.size() && !closing_; ++read) {
        const FillCandidate& candidate = candidates[read];
        itemHook();
        // Items skipped here or because their file cannot be read still count as read, so the
        // progress mark moves past them and they are not tried again.
        if ((!candidate.needsDate && !candidate.needsLocation) || candidate.path.empty()) continue;
        auto info = detail::imageFileInfo(folder_ + "/" + candidate.path);
        if (!info) continue;
        detail::CaptureFacts facts;
        if (candidate.needsDate) {
            facts.date = info->capture.date;
            facts.timeZoneOffset = info->capture.timeZoneOffset;
        }
        if (candidate.needsLocation) facts.location = info->capture.location;
        // A time zone offset alone makes no update, since it has meaning only with the date it
        // came with.
        if (facts.date || facts.location) updates.push_back({candidate.id, facts});
    }
    if (read < candidates.size()) {
        more = true;  // the next opening goes on after the last item read
        // Nothing was read, so there is no progress to store; the waiters stay listed for
        // stopCaptureFactsFill.
        if (read == 0) return;
    }
    // If closing stops a full batch after 10 items, this is the tenth item's id. A read of 0 here
    // means an empty listing: the mark stays and the row is set to finished.
    const std::int64_t last = read == 0 ? doneThrough : candidates[read - 1].id;

    auto change = std::make_shared<Change>();
    auto write = [&]() -> base::Result<void> {
        // changeMutex_ is taken before databaseMutex_; code that needs both must keep this order
        // or risk a deadlock.
        std::lock_guard changeLock(changeMutex_);
        std::lock_guard lock(databaseMutex_);
        // Tested again because the lock was released while the files were read.
        if (readOnlyReason_) return *readOnlyReason_;
        auto transaction = store::Transaction::begin(*database_);
        if (!transaction) return transaction.error();
        for (auto& update : updates) {
            auto& facts = update.facts;
            bool located = facts.location.has_value();
            // The default location is just a filler for the bindings: with located false the CASE
            // expressions keep the stored columns.
            Location location = facts.location.value_or(Location{});
            // A null date keeps the stored one through COALESCE. The offset needs CASE instead,
            // because a new date without a known offset must clear the old offset.
            auto written = database_->run(
                "UPDATE assets SET creation_date = COALESCE(?, creation_date), "
                "creation_offset = CASE WHEN ? THEN ? ELSE creation_offset END, "
                "latitude = CASE WHEN ? THEN ? ELSE latitude END, longitude = CASE WHEN ? THEN ? ELSE "
                "longitude END, "
                "altitude = CASE WHEN ? THEN ? ELSE altitude END WHERE id = ?",
                {facts.date ? base::Value(facts.date->secondsSinceReferenceDate) : base::Value(),
                 facts.date.has_value(),
                 facts.timeZoneOffset ? base::Value(*facts.timeZoneOffset) : base::Value(), located,
                 location.latitude, located, location.longitude, located, location.altitude, update.id});
            if (!written) return written;
            change->updatedAssets.insert(update.id);
        }
        // Stored in the same transaction as the items, so the mark cannot pass an item whose
        // update was lost.
        auto marked = database_->run(
            "INSERT INTO fills(name, done_through, finished) VALUES(?, ?, ?) ON CONFLICT(name) DO UPDATE SET "
            "done_through = excluded.done_through, finished = excluded.finished",
            {kFillName, last, !more});
        if (!marked) return marked;
        return (*transaction)->commit();
    };
    if (auto written = write(); !written) {
        // Nothing of this batch was kept: the next opening takes it again.
        base::logf("photos: cannot fill capture facts: %s", written.error().localizedDescription.c_str());
        return finishCaptureFactsFill();
    }
    // Sent after the commit and with both locks released, since write has returned.
    notify(change);
    if (!more) return finishCaptureFactsFill();
    // Queued anew instead of looping, so that changes already waiting on the queue get their turn
    // between batches.
    queueCaptureFactsBatch();  // does nothing once the library is closing
}

}  // namespace photos
