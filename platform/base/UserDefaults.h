// base::UserDefaults: the user's settings, one binary property list written atomically.
#pragma once

#include "platform/base/Value.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace base {

// Every reader supplies its own fallback: no defaults are registered. A change is seen at once by every
// reader and written to the file soon after on a background queue (the newest values, temporary
// file, fsync, rename: an interrupted write leaves the previous file), so the thread that makes it
// never waits for the disk; `synchronize()` writes on the spot, and so does the object's end. An
// object opened on a file that another object of the process has changes for first has them written.
// Thread-safe: one lock guards the path and the values, never held across a write; one more keeps
// the writes of the file in order.
class UserDefaults {
public:
    // The user's defaults: <config folder>/defaults.plist (see Paths::configFolder), opened on first use.
    // One object for the whole process.
    static UserDefaults& standard();
    // Binds the standard defaults to the configuration folder as it is now and reloads them from its
    // file: nothing read or set through the previous file stays. The object stays the same, so
    // references held to it remain valid. The application binds once, at first use; a test that
    // gives itself a home of its own calls this when it enters and leaves that home
    // (testsupport::ScopedHome).
    static UserDefaults& rebindStandardToConfigFolder();
    // Defaults kept in the given file (created on the first change).
    explicit UserDefaults(std::string path);

    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    std::string path() const;

    // The stored value, or null when absent.
    Value value(std::string_view key) const;
    Value objectForKey(std::string_view key) const { return value(key); }

    // Typed reads: the stored value when it converts (numbers, and strings such as "YES" or "12"),
    // else the fallback.
    bool boolForKey(std::string_view key, bool fallback) const;
    std::int64_t integerForKey(std::string_view key, std::int64_t fallback) const;
    float floatForKey(std::string_view key, float fallback) const;
    double doubleForKey(std::string_view key, double fallback) const;
    // A string, or a number's text; else the fallback.
    std::string stringForKey(std::string_view key, std::string fallback = {}) const;
    Array arrayForKey(std::string_view key, Array fallback = {}) const;
    Dictionary dictionaryForKey(std::string_view key, Dictionary fallback = {}) const;
    Data dataForKey(std::string_view key, Data fallback = {}) const;

    // Stores (and has the file written soon); a null value removes the key.
    void setValue(std::string_view key, Value value);
    void removeValue(std::string_view key);
    // Writes now whatever change the file lacks (one not written yet, or left by a failed write); true
    // when the file holds every value.
    bool synchronize();

    // What an object holds (the file's path, the values, what is written); shared with the writes
    // it has asked for, which may end after it.
    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace base
