/*
 * Exercises a key-value store that answers from memory and keeps its contents in a property list
 * file. Most tests store through one object and then open a second one on the same path, so that
 * what they read has been through the file. The process-wide object is tested under scoped homes,
 * whose lifetimes decide which file it uses. Other cases cover type conversion, leftover and
 * corrupt files, parallel writers and the order of background writes.
 */
#include "platform/base/UserDefaults.h"

#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/RunLoop.h"
#include "platform/base/PropertyList.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using base::UserDefaults;
using base::Value;

namespace {
// Only builds the path. A test that puts a file there directly needs the folder to exist first,
// either through createFolder or through an earlier write by a store.
std::string defaultsPath(const testsupport::TempDir& dir) {
    return (dir.path() / "Pixqua" / "defaults.plist").string();
}
}  // namespace

TEST(UserDefaults, StandardLivesInTheConfigFolderOfTheCurrentHome) {
    testsupport::ScopedHome home;
    EXPECT_EQ(base::Paths::configFolder(), (home.path() / "config" / "Pixqua").string());
    EXPECT_EQ(UserDefaults::standard().path(),
              (home.path() / "config" / "Pixqua" / "defaults.plist").string());
}

// Tests of one process each get a home of their own: what one stores never reaches the next.
TEST(UserDefaults, AValueStoredInOneHomeIsAbsentInTheNext) {
    // Kept beyond the first home to show that changing homes swaps the contents of the shared
    // object, not the object itself.
    const UserDefaults* first = nullptr;
    {
        testsupport::ScopedHome home;
        first = &UserDefaults::standard();
        UserDefaults::standard().setValue("LastActiveTabTag", 2);
        // A separate object on the same path sees the value although synchronize was not called:
        // pending changes are written before another object reads the file.
        UserDefaults stored((home.path() / "config" / "Pixqua" / "defaults.plist").string());
        EXPECT_EQ(stored.integerForKey("LastActiveTabTag", -1), 2);
    }
    testsupport::ScopedHome next;
    EXPECT_EQ(&UserDefaults::standard(), first);  // still the one object of the process
    EXPECT_TRUE(UserDefaults::standard().value("LastActiveTabTag").isNull());
    // The fallback of -1 tells an absent key from a stored 0 or 2.
    EXPECT_EQ(UserDefaults::standard().integerForKey("LastActiveTabTag", -1), -1);
}

TEST(UserDefaults, LeavingANestedHomeRereadsTheOuterHomesFile) {
    testsupport::ScopedHome outer;
    UserDefaults::standard().setValue("Outer", 1);
    {
        // Covers the outer home only until the closing brace; after that the shared object must
        // return to the outer path and drop what it held for the inner one.
        testsupport::ScopedHome inner;
        EXPECT_TRUE(UserDefaults::standard().value("Outer").isNull());
        UserDefaults::standard().setValue("Inner", 1);
    }
    EXPECT_EQ(UserDefaults::standard().path(),
              (outer.path() / "config" / "Pixqua" / "defaults.plist").string());
    EXPECT_EQ(UserDefaults::standard().integerForKey("Outer", 0), 1);
    EXPECT_TRUE(UserDefaults::standard().value("Inner").isNull());
}

TEST(UserDefaults, ValuesPersistAsABinaryPropertyList) {
    testsupport::TempDir dir;
    {
        UserDefaults defaults(defaultsPath(dir));
        defaults.setValue("Camera.ResetCameraSettingsOnAppRestart", true);
        // Larger than 2147483647, so it survives only if integers are kept wider than 32 signed
        // bits.
        defaults.setValue("WhatsNewViewedCRC32", 3735928559LL);
        defaults.setValue("Editor.Text.FontName", "Noto Sans");
        defaults.setValue("AdjustmentsPresets",
                          Value::array({Value::dictionary({{"localizedTitle", "Warm"}})}));
        defaults.setValue("Removed", 1);
        defaults.removeValue("Removed");
        // Forces the write, so the raw file can be opened below without waiting for the background
        // one.
        EXPECT_TRUE(defaults.synchronize());
    }
    std::ifstream file(defaultsPath(dir), std::ios::binary);
    // The first eight bytes of a binary property list are its signature and version, which tells
    // it from the XML form.
    std::string magic(8, '\0');
    file.read(magic.data(), 8);
    EXPECT_EQ(magic, "bplist00");

    UserDefaults reopened(defaultsPath(dir));
    EXPECT_TRUE(reopened.boolForKey("Camera.ResetCameraSettingsOnAppRestart", false));
    EXPECT_EQ(reopened.integerForKey("WhatsNewViewedCRC32", 0), 3735928559LL);
    EXPECT_EQ(reopened.stringForKey("Editor.Text.FontName"), "Noto Sans");
    EXPECT_EQ(reopened.arrayForKey("AdjustmentsPresets").at(0)["localizedTitle"], Value("Warm"));
    EXPECT_TRUE(reopened.value("Removed").isNull());
}

TEST(UserDefaults, TypedGettersFallBackWhenAbsentOrOfAnotherType) {
    testsupport::TempDir dir;
    UserDefaults defaults(defaultsPath(dir));
    defaults.setValue("number", 2.5);
    defaults.setValue("flag", "YES");
    defaults.setValue("text", "12");
    defaults.setValue("list", Value::array({1}));
    defaults.setValue("bytes", Value(base::Data{1, 2}));

    EXPECT_TRUE(defaults.boolForKey("absent", true));
    EXPECT_FALSE(defaults.boolForKey("absent", false));
    EXPECT_TRUE(defaults.boolForKey("flag", false));
    // A list has no boolean reading, so the fallback comes back; it is true here because false
    // could also be a failed conversion.
    EXPECT_TRUE(defaults.boolForKey("list", true));
    EXPECT_EQ(defaults.integerForKey("absent", 7), 7);
    // Conversions that work win over the fallback: 2.5 is cut to 2 and the text "12" parses to 12,
    // while bytes have no numeric reading and give 7.
    EXPECT_EQ(defaults.integerForKey("number", 7), 2);
    EXPECT_EQ(defaults.integerForKey("text", 7), 12);
    EXPECT_EQ(defaults.integerForKey("bytes", 7), 7);
    EXPECT_EQ(defaults.doubleForKey("number", 0), 2.5);
    EXPECT_EQ(defaults.floatForKey("list", 1.5f), 1.5f);
    EXPECT_EQ(defaults.stringForKey("absent", "fallback"), "fallback");
    EXPECT_EQ(defaults.stringForKey("list", "fallback"), "fallback");
    // The stored number is not wrapped into a list; the one element is the fallback's, as the next
    // check confirms.
    EXPECT_EQ(defaults.arrayForKey("number", {Value(9)}).size(), 1u);
    EXPECT_EQ(defaults.arrayForKey("number", {Value(9)})[0], Value(9));
    EXPECT_TRUE(defaults.dictionaryForKey("list").empty());
    EXPECT_EQ(defaults.dataForKey("bytes"), (base::Data{1, 2}));
    EXPECT_EQ(defaults.dataForKey("text", {3}), (base::Data{3}));

    defaults.setValue("number", Value());  // null removes
    EXPECT_EQ(defaults.doubleForKey("number", -1), -1);
}

TEST(UserDefaults, AWriteInterruptedBeforeTheRenameLeavesTheOldValues) {
    testsupport::TempDir dir;
    std::string path = defaultsPath(dir);
    {
        UserDefaults defaults(path);
        defaults.setValue("ViewMode.ShowMetadataBar", true);
    }
    // What a crash mid-write leaves behind: a half-written temporary file beside the real one.
    auto next = base::PropertyList::write(Value::dictionary({{"ViewMode.ShowMetadataBar", false}}));
    // Stops the test here on failure, since the result is dereferenced below.
    ASSERT_TRUE(next.ok());
    {
        // Holds the first half of a list with the opposite value, so a store that picked it up
        // would not read true.
        std::ofstream stale(path + ".tmp-Ab12Cd", std::ios::binary);
        stale.write(reinterpret_cast<const char*>(next->data()), std::streamsize(next->size() / 2));
    }
    UserDefaults reopened(path);
    // With false as the fallback, true can only have come from the real file.
    EXPECT_TRUE(reopened.boolForKey("ViewMode.ShowMetadataBar", false));
    // Saving must still work with the leftover in the folder, and must carry the old value along
    // with the new one.
    reopened.setValue("Other", 1);
    UserDefaults again(path);
    EXPECT_TRUE(again.boolForKey("ViewMode.ShowMetadataBar", false));
    EXPECT_EQ(again.integerForKey("Other", 0), 1);
}

TEST(UserDefaults, ACorruptFileIsLoggedAndReadAsEmpty) {
    testsupport::TempDir dir;
    std::string path = defaultsPath(dir);
    // The file is written by hand before any store has had a reason to make the folder.
    base::Paths::createFolder((dir.path() / "Pixqua").string());
    // Two kinds of bad file: a binary signature followed by junk, with the length given
    // explicitly, and a well-formed list whose root is an array instead of a dictionary.
    for (const std::string& contents :
         {std::string("bplist00\x01\x02garbage", 17), std::string("<plist><array/></plist>")}) {
        {
            // The inner scope closes the stream, so the contents are on disk before the store
            // reads them; trunc clears what the previous round saved.
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file << contents;
        }
        std::vector<std::string> lines;
        // Observes only the construction, so the single line expected below comes from loading. It
        // is removed before the vector it refers to goes away.
        base::setLogObserver([&](std::string_view line) { lines.emplace_back(line); });
        UserDefaults defaults(path);
        base::setLogObserver({});
        EXPECT_EQ(defaults.integerForKey("anything", 5), 5);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("UserDefaults"), std::string::npos);
        defaults.setValue("fresh", 1);
        EXPECT_EQ(UserDefaults(path).integerForKey("fresh", 0), 1);
    }
}

TEST(UserDefaults, ConcurrentWritersLoseNothing) {
    testsupport::TempDir dir;
    UserDefaults defaults(defaultsPath(dir));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Thread t owns keys t * 100 to t * 100 + 24, for example key300 to key324 for the
            // last one. No two threads share a key, so all 100 must survive.
            for (int i = 0; i < 25; ++i) defaults.setValue("key" + std::to_string(t * 100 + i), i);
        });
    for (auto& thread : threads) thread.join();
    UserDefaults reopened(defaultsPath(dir));
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(reopened.integerForKey("key" + std::to_string(t * 100 + i), -1), i);
}

// Changes are written behind the caller, coalesced, and the file ends with the newest values (a
// write of older values never lands after a newer one).
TEST(UserDefaults, ChangesReachTheFileWithoutASynchronizeNewestLast) {
    testsupport::TempDir dir;
    const std::string path = defaultsPath(dir);
    UserDefaults defaults(path);
    for (int i = 0; i <= 200; ++i) {
        defaults.setValue("Counter", i);
        // Seven keys are rewritten in turn. The last pass has 200 % 7 = 4, so Key4 ends at 200,
        // and Key0 is last set at 196 before its removal below.
        defaults.setValue("Key" + std::to_string(i % 7), i);
        EXPECT_EQ(defaults.integerForKey("Counter", -1), i);  // seen at once
    }
    defaults.removeValue("Key0");
    // Read straight from the file (another object would have the changes written first).
    auto fileHolds = [&] {
        auto contents = base::PropertyList::readFile(path);
        // The file may not be there yet while polling; that counts as not ready rather than as a
        // failure.
        if (!contents || !contents->dictionaryValue()) return false;
        const base::Dictionary& stored = *contents->dictionaryValue();
        auto counter = stored.find("Counter");
        return counter != stored.end() && counter->second == Value(200) &&
               stored.find("Key0") == stored.end() && stored.find("Key4") != stored.end() &&
               stored.find("Key4")->second == Value(200);
    };
    // Polls for the background write before synchronize is called, which would otherwise hide a
    // write that never happened.
    EXPECT_TRUE(base::RunLoop::runUntil(fileHolds, 60));
    EXPECT_TRUE(defaults.synchronize());
    // Checked again after synchronize, so an older write landing late would show.
    EXPECT_TRUE(fileHolds());
}
