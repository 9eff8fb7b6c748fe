// The base images of undo steps: written to this editor's own folder, read back pixel for pixel, bounded
// on disk and in memory with the oldest images dropped first, and cleared without touching another
// editor's files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "editor/core/ZOVUndoImageStore.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A w x h picture whose bytes all hold `mark`.
imaging::Bitmap picture(int w, int h, std::uint8_t mark,
                        imaging::PixelFormat format = imaging::PixelFormat::RGBA8) {
    // The one byte value fills every channel, so a test can tell which picture came back from
    // data.front() alone.
    auto bitmap = imaging::Bitmap::allocate(w, h, format);
    std::fill(bitmap.data.begin(), bitmap.data.end(), mark);
    return bitmap;
}

std::size_t filesUnder(const fs::path& folder) {
    // The directory iterator throws on a folder that does not exist, so a missing folder is
    // counted as holding no files.
    if (!fs::exists(folder)) return 0;
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) ++count;
    return count;
}

TEST(UndoImageStore, ImagesRoundTripThroughTheirFiles) {
    testsupport::TempDir tmp;
    ZOVUndoImageStore store(tmp.path().string());
    for (auto format : {imaging::PixelFormat::RGBA8, imaging::PixelFormat::RGBAh}) {
        imaging::Bitmap original = picture(5, 3, 0, format);
        // The bytes climb by 7 and wrap at 256 (byte 37 holds 259 - 256 = 3), so neighbours differ
        // and a shifted or swapped stretch of pixels fails the comparison, which a single-valued
        // picture would let pass.
        for (std::size_t i = 0; i < original.data.size(); ++i) original.data[i] = static_cast<std::uint8_t>(i * 7);
        auto slot = store.store(original);
        ASSERT_TRUE(slot->onDisk());
        EXPECT_TRUE(slot->path().starts_with(store.folder()));
        auto back = store.load(*slot);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width, 5);
        EXPECT_EQ(back->height, 3);
        EXPECT_EQ(back->format, format);
        EXPECT_EQ(back->data, original.data);
    }
    EXPECT_TRUE(store.folder().starts_with((tmp.path() / "UndoImages").string()));
}

TEST(UndoImageStore, OldestImagesAreDroppedPastTheDiskBudget) {
    testsupport::TempDir tmp;
    // One picture is 400 bytes, so the budget of 1200 holds three: the fourth store pushes out the
    // first picture and the fifth the second. With no memory budget, a dropped picture cannot be
    // served from memory instead.
    const std::size_t one = 10 * 10 * 4;
    ZOVUndoImageStore store(tmp.path().string(), {.maxDiskBytes = 3 * one, .maxMemoryBytes = 0});
    std::vector<ZOVUndoImageStore::SlotPtr> steps;
    for (std::uint8_t i = 1; i <= 5; ++i) steps.push_back(store.store(picture(10, 10, i)));
    // The three newest steps still restore their own picture; the two oldest restore nothing.
    EXPECT_FALSE(store.load(*steps[0]));
    EXPECT_FALSE(store.load(*steps[1]));
    // Marks start at 1 and indexes at 0, so steps[2] must give back mark 3.
    for (std::size_t i = 2; i < 5; ++i) {
        auto back = store.load(*steps[i]);
        ASSERT_TRUE(back) << i;
        EXPECT_EQ(back->data.front(), i + 1);
    }
    EXPECT_EQ(store.diskBytes(), 3 * one);
    EXPECT_EQ(filesUnder(store.folder()), 3u);
}

TEST(UndoImageStore, AnImageLargerThanTheBudgetStillServesItsOwnStep) {
    testsupport::TempDir tmp;
    // Each picture takes 64 bytes against budgets of 10. The newest one is kept all the same, and
    // it is the next store that drops it.
    ZOVUndoImageStore store(tmp.path().string(), {.maxDiskBytes = 10, .maxMemoryBytes = 10});
    auto first = store.store(picture(4, 4, 1));
    auto second = store.store(picture(4, 4, 2));
    EXPECT_FALSE(store.load(*first));
    ASSERT_TRUE(store.load(*second));
    // Loading again checks that a load does not use the slot up.
    EXPECT_EQ(store.load(*second)->data.front(), 2);
}

TEST(UndoImageStore, AFailedWriteKeepsTheImageInMemoryWithinItsBudget) {
    testsupport::TempDir tmp;
    // The temporary folder is a file: no undo folder can be made in it.
    const fs::path blocked = tmp.path() / "blocked";
    // The unnamed stream closes at the end of this statement, so the file is in place before the
    // store gets its path.
    std::ofstream(blocked) << "x";
    const std::size_t one = 4 * 4 * 4;
    // Memory holds two pictures of 64 bytes, so the third pushes out the first. The disk budget is
    // far larger than all three, so it cannot be what drops a picture.
    ZOVUndoImageStore store(blocked.string(), {.maxDiskBytes = 1 << 20, .maxMemoryBytes = 2 * one});
    auto a = store.store(picture(4, 4, 1));
    auto b = store.store(picture(4, 4, 2));
    auto c = store.store(picture(4, 4, 3));
    EXPECT_FALSE(c->onDisk());
    EXPECT_FALSE(store.load(*a));
    EXPECT_EQ(store.load(*b)->data.front(), 2);
    EXPECT_EQ(store.load(*c)->data.front(), 3);
    EXPECT_EQ(store.memoryBytes(), 2 * one);
}

TEST(UndoImageStore, ClearingOneEditorLeavesAnotherEditorsImages) {
    testsupport::TempDir tmp;
    // Held by pointer so that it can be destroyed while the other store, given the same parent
    // folder, is still in use.
    auto closing = std::make_unique<ZOVUndoImageStore>(tmp.path().string());
    ZOVUndoImageStore reopened(tmp.path().string());
    auto old = closing->store(picture(3, 3, 1));
    auto kept = reopened.store(picture(3, 3, 2));
    ASSERT_NE(closing->folder(), reopened.folder());
    closing->clear();
    EXPECT_FALSE(fs::exists(closing->folder()));
    EXPECT_FALSE(closing->load(*old));
    ASSERT_TRUE(reopened.load(*kept));
    EXPECT_EQ(reopened.load(*kept)->data.front(), 2);
    // Destroying a store that is already cleared must also leave its neighbour's files alone.
    closing.reset();
    EXPECT_TRUE(reopened.load(*kept));
    // The shared parent folder goes only with the last store's images; the first clear had to
    // leave it, as the other store still had a file below it.
    reopened.clear();
    EXPECT_FALSE(fs::exists(tmp.path() / "UndoImages"));
}

TEST(UndoImageStore, StepsThatGoAwayTakeTheirFilesAndSpaceWithThem) {
    testsupport::TempDir tmp;
    const std::size_t one = 6 * 6 * 4;
    ZOVUndoImageStore store(tmp.path().string(), {.maxDiskBytes = 2 * one, .maxMemoryBytes = 0});
    auto kept = store.store(picture(6, 6, 1));
    {
        // The slot lives only to the end of this block, and letting go of it is what removes its
        // file.
        auto discarded = store.store(picture(6, 6, 2));
        EXPECT_EQ(filesUnder(store.folder()), 2u);
    }
    EXPECT_EQ(filesUnder(store.folder()), 1u);
    // The space of the step that went away is free again: the older step is not dropped.
    auto next = store.store(picture(6, 6, 3));
    // Had the discarded 144 bytes still counted, the third picture would have made 432 against a
    // budget of 288, and this one, the oldest, would have been dropped.
    EXPECT_TRUE(store.load(*kept));
    EXPECT_TRUE(store.load(*next));
}

TEST(UndoImageStore, AMissingOrDamagedFileRestoresNothing) {
    testsupport::TempDir tmp;
    ZOVUndoImageStore store(tmp.path().string());
    auto gone = store.store(picture(2, 2, 1));
    auto damaged = store.store(picture(2, 2, 2));
    fs::remove(gone->path());
    // This file still exists and opens, so the load has to notice that its length is wrong.
    fs::resize_file(damaged->path(), 20);
    EXPECT_FALSE(store.load(*gone));
    EXPECT_FALSE(store.load(*damaged));
}

}  // namespace
