/*
 * Keeps settings in an in-memory dictionary and mirrors it to a property list file. Setters change
 * the dictionary under the state's mutex, count the change and queue a background write; getters
 * copy a value out under the same mutex and convert the copy. A write takes a snapshot under the
 * lock and stores it after unlocking, comparing two counters to know whether the file is behind. A
 * process-wide table of open states lets an object that opens or rebinds to a file first flush
 * what others hold for it. Where both locks of a state are needed, fileMutex is taken before
 * mutex.
 */
#include "platform/base/UserDefaults.h"

#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/PropertyList.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/base/Queue.h"

namespace base {

struct UserDefaults::State {
    mutable std::mutex mutex;  // guards the fields below; never held across a write of the file
    std::string path;
    Dictionary values;
    // The file is behind whenever this differs from `written`; both restart at zero when the
    // values are reloaded.
    std::uint64_t changes = 0;  // changes made since the values were read from `path`
    std::uint64_t written = 0;  // how many of them the file holds
    bool writeScheduled = false;
    std::mutex fileMutex;  // one write of the file at a time, each of the values as they are then

    // The newest values written if the file lacks any change; true when the file holds every change.
    // The caller holds fileMutex.
    bool writeHoldingFile() {
        Dictionary snapshot;
        std::string target;
        std::uint64_t upTo = 0;
        {
            std::lock_guard guard(mutex);
            // Nothing is missing from the file, so redundant calls cost no disk access.
            if (written == changes) return true;
            snapshot = values;
            target = path;
            // Remembers which changes the snapshot contains. If it is taken at 5 and a sixth
            // change arrives during the write, `written` becomes 5, still differs from 6, and the
            // next write stores it.
            upTo = changes;
        }
        auto folder = std::filesystem::path(target).parent_path();
        // A bare file name has an empty parent path and needs no folder.
        if (!folder.empty()) Paths::createFolder(folder.string());
        auto stored = PropertyList::writeFile(target, Value(std::move(snapshot)));
        if (!stored) {
            log("UserDefaults: could not write " + target + ": " + stored.error().localizedDescription);
            // `written` stays behind, so the next write tries these changes again.
            return false;
        }
        std::lock_guard guard(mutex);
        if (target == path) written = std::max(written, upTo);
        return true;
    }
    // Must not be called with fileMutex held, as it is not recursive; rebinding holds it and calls
    // writeHoldingFile() directly.
    bool write() {
        std::lock_guard file(fileMutex);
        return writeHoldingFile();
    }
};

namespace {

std::string userDefaultsStandardPath() {
    return Paths::configFolder() + "/defaults.plist";
}

// Writes run here, in the order they were asked for.
Queue& userDefaultsWriteQueue() {
    static auto* queue = new Queue("base.user-defaults");
    return *queue;
}

// The objects of the process by file, so that one opened on a file another has changes for reads
// them from the file.
struct UserDefaultsOpenFiles {
    std::mutex mutex;
    // Weak, so the table does not prolong a state's life; a multimap, because several objects may
    // have the same path open.
    std::multimap<std::string, std::weak_ptr<UserDefaults::State>> states;

    static UserDefaultsOpenFiles& shared() {
        // Never deleted, so it is still there when the static standard defaults are destroyed at
        // exit and remove themselves.
        static auto* files = new UserDefaultsOpenFiles();
        return *files;
    }
    // Has every other object's changes to `path` written.
    void flush(const std::string& path, const UserDefaults::State* except = nullptr) {
        // Strong references are gathered under the lock and written after it is released: the
        // states cannot vanish meanwhile, and the table is not blocked by the disk.
        std::vector<std::shared_ptr<UserDefaults::State>> open;
        {
            std::lock_guard guard(mutex);
            auto [first, last] = states.equal_range(path);
            for (auto it = first; it != last; ++it)
                if (auto state = it->second.lock(); state && state.get() != except)
                    open.push_back(std::move(state));
        }
        for (auto& state : open) state->write();
    }
    void add(const std::string& path, const std::shared_ptr<UserDefaults::State>& state) {
        std::lock_guard guard(mutex);
        states.emplace(path, state);
    }
    void remove(const std::string& path, const UserDefaults::State* state) {
        std::lock_guard guard(mutex);
        auto [first, last] = states.equal_range(path);
        for (auto it = first; it != last;) {
            auto held = it->second.lock();
            // Also sweeps out entries for this path whose state is gone. erase() returns the
            // following iterator, so the loop does not advance by itself.
            it = !held || held.get() == state ? states.erase(it) : std::next(it);
        }
    }
};

// The dictionary stored at `path`: empty when there is no file, or (logged) when it cannot be read.
Dictionary userDefaultsLoadFile(const std::string& path) {
    struct stat status {};
    // A missing file is the normal first run and is not logged; other stat failures go on to
    // readFile(), whose error is.
    if (::stat(path.c_str(), &status) != 0 && errno == ENOENT) return {};
    auto contents = PropertyList::readFile(path);
    if (!contents) {
        log("UserDefaults: ignoring unreadable " + path + ": " + contents.error().localizedDescription);
        return {};
    }
    if (auto* dictionary = contents->dictionaryValue()) return std::move(*dictionary);
    log("UserDefaults: ignoring " + path + ": not a dictionary");
    return {};
}

// Has the file written soon, once for any number of changes made meanwhile.
void userDefaultsScheduleWrite(const std::shared_ptr<UserDefaults::State>& state) {
    {
        std::lock_guard guard(state->mutex);
        if (state->writeScheduled) return;
        state->writeScheduled = true;
    }
    // The job shares ownership of the state, so it can run after the UserDefaults object has
    // ended.
    userDefaultsWriteQueue().async([state] {
        {
            std::lock_guard guard(state->mutex);
            // Cleared before the snapshot is taken. If it were cleared after the write, a change
            // made during the write would find the flag set, queue nothing and stay unwritten.
            state->writeScheduled = false;
        }
        state->write();
    });
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(userDefaultsStandardPath());
    return defaults;
}

UserDefaults& UserDefaults::rebindStandardToConfigFolder() {
    UserDefaults& defaults = standard();
    State& state = *defaults.state_;
    std::string path = userDefaultsStandardPath();
    auto& files = UserDefaultsOpenFiles::shared();
    // What the old file lacks is written first; nothing of it stays.
    files.flush(path, &state);
    // Held until the end, so a queued write cannot run between the last write to the old file and
    // the switch. Taken after flush(), so this never waits for another state's write while holding
    // its own fileMutex.
    std::lock_guard file(state.fileMutex);
    state.writeHoldingFile();
    Dictionary values = userDefaultsLoadFile(path);
    std::string previous;
    {
        std::lock_guard guard(state.mutex);
        previous = std::exchange(state.path, path);
        state.values = std::move(values);
        // The values now match the file, so a write still queued from before finds equal counters
        // and does nothing.
        state.changes = state.written = 0;
    }
    // Removed before adding: if the path has not changed, the opposite order would erase the new
    // entry as well.
    files.remove(previous, &state);
    files.add(path, defaults.state_);
    return defaults;
}

UserDefaults::UserDefaults(std::string path) : state_(std::make_shared<State>()) {
    auto& files = UserDefaultsOpenFiles::shared();
    // Must precede the load, or changes that other objects have not written yet would be missed.
    // This state is not in the table yet, so none is excepted.
    files.flush(path);
    state_->values = userDefaultsLoadFile(path);
    state_->path = std::move(path);
    files.add(state_->path, state_);
}

UserDefaults::~UserDefaults() {
    // Written while still in the table, so an object opening the same file meanwhile finds this
    // state and waits for its changes.
    state_->write();
    UserDefaultsOpenFiles::shared().remove(path(), state_.get());
}

std::string UserDefaults::path() const {
    std::lock_guard guard(state_->mutex);
    return state_->path;
}

Value UserDefaults::value(std::string_view key) const {
    std::lock_guard guard(state_->mutex);
    // The result is a copy made under the lock, so later changes do not affect it.
    auto found = state_->values.find(key);
    return found == state_->values.end() ? Value() : found->second;
}

bool UserDefaults::boolForKey(std::string_view key, bool fallback) const {
    Value stored = value(key);
    // Null, arrays, dictionaries and data go straight to the fallback; toBool() gets it too, for
    // text that does not convert.
    return stored.isNumber() || stored.isString() ? stored.toBool(fallback) : fallback;
}

std::int64_t UserDefaults::integerForKey(std::string_view key, std::int64_t fallback) const {
    Value stored = value(key);
    return stored.isNumber() || stored.isString() ? stored.toInt(fallback) : fallback;
}

float UserDefaults::floatForKey(std::string_view key, float fallback) const {
    Value stored = value(key);
    return stored.isNumber() || stored.isString() ? stored.toFloat(fallback) : fallback;
}

double UserDefaults::doubleForKey(std::string_view key, double fallback) const {
    Value stored = value(key);
    return stored.isNumber() || stored.isString() ? stored.toDouble(fallback) : fallback;
}

std::string UserDefaults::stringForKey(std::string_view key, std::string fallback) const {
    return value(key).toString(std::move(fallback));
}

Array UserDefaults::arrayForKey(std::string_view key, Array fallback) const {
    Value stored = value(key);
    // Moves out of the local copy; the stored array is untouched.
    return stored.isArray() ? std::move(*stored.arrayValue()) : std::move(fallback);
}

Dictionary UserDefaults::dictionaryForKey(std::string_view key, Dictionary fallback) const {
    Value stored = value(key);
    return stored.isDictionary() ? std::move(*stored.dictionaryValue()) : std::move(fallback);
}

Data UserDefaults::dataForKey(std::string_view key, Data fallback) const {
    Value stored = value(key);
    return stored.isData() ? *stored.data() : std::move(fallback);
}

void UserDefaults::setValue(std::string_view key, Value value) {
    if (value.isNull()) {
        removeValue(key);
        return;
    }
    {
        std::lock_guard guard(state_->mutex);
        state_->values.insert_or_assign(std::string(key), std::move(value));
        // Counted under the same lock as the change, so a snapshot and its count agree. Setting an
        // equal value counts too.
        ++state_->changes;
    }
    // Called after unlocking, since it takes the same mutex.
    userDefaultsScheduleWrite(state_);
}

void UserDefaults::removeValue(std::string_view key) {
    {
        std::lock_guard guard(state_->mutex);
        auto found = state_->values.find(key);
        // Removing an absent key counts as no change and causes no write.
        if (found == state_->values.end()) return;
        state_->values.erase(found);
        ++state_->changes;
    }
    userDefaultsScheduleWrite(state_);
}

bool UserDefaults::synchronize() {
    // Waits for a write in progress, then stores whatever it did not include; a job still queued
    // will find nothing left to do unless more changes come.
    return state_->write();
}

}  // namespace base
