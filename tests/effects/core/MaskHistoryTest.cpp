// Mask snapshots and the mask history: coding round trips, broken snapshots, undo and redo, the budget.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "effects/core/MaskInfo.h"
#include "effects/core/MaskUndoManager.h"

namespace {

using Bytes = MaskInfo::Bytes;

// A W x H snapshot in the padded layout: values from the generator, padding bytes 0.
Bytes snapshotBytes(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 random(seed);
    const std::size_t rowBytes = MaskInfo::rowBytesForWidth(width);
    Bytes bytes(rowBytes * height, 0);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Runs, escapes (0xFF) and single values alike.
            const auto r = random() % 4;
            bytes[rowBytes * y + x] = r == 0 ? 0xFF : r == 1 ? std::uint8_t(random()) : std::uint8_t(y * 7);
        }
    return bytes;
}

std::shared_ptr<const MaskInfo> snapshot(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    return MaskInfo::initWithPixelData(snapshotBytes(width, height, seed), base::Rect(0, 0, width, height));
}

}  // namespace

TEST(MaskInfo, RoundTripsEveryLayout) {
    for (std::uint32_t width : {1u, 4u, 5u, 7u, 64u, 301u}) {
        SCOPED_TRACE(width);
        const Bytes pixels = snapshotBytes(width, 9, width);
        auto info = MaskInfo::initWithPixelData(pixels, base::Rect(0, 0, width, 9));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->width(), width);
        EXPECT_EQ(info->height(), 9u);
        EXPECT_EQ(info->dataSize(), info->data().size());
        EXPECT_EQ(info->pixelData(), pixels);
    }
}

TEST(MaskInfo, UniformMaskCodesSmall) {
    // A uniform 2048 x 1536 mask: runs of 254 bytes, three bytes each.
    const Bytes pixels(std::size_t(2048) * 1536, 0);
    auto info = MaskInfo::initWithPixelData(pixels, base::Rect(0, 0, 2048, 1536));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->dataSize(), 37155u);
}

TEST(MaskInfo, PixelsThatDoNotFitTheRectangleAreRefused) {
    EXPECT_FALSE(MaskInfo::initWithPixelData(Bytes(10, 0), base::Rect(0, 0, 5, 2)));  // rows of 8 needed
    EXPECT_FALSE(MaskInfo::initWithPixelData(Bytes{}, base::Rect(0, 0, 0, 0)));
    EXPECT_TRUE(MaskInfo::initWithPixelData(Bytes(16, 0), base::Rect(0, 0, 5, 2)));
}

TEST(MaskInfo, EveryTruncationIsAnErrorNotAnOverRead) {
    const Bytes pixels = snapshotBytes(13, 11, 3);
    auto whole = MaskInfo::initWithPixelData(pixels, base::Rect(0, 0, 13, 11));
    ASSERT_TRUE(whole);
    const Bytes& coded = whole->data();
    for (std::size_t length = 0; length < coded.size(); ++length) {
        SCOPED_TRACE(length);
        // An exact-length copy, so the sanitizers see any read past its end.
        auto truncated = MaskInfo::initWithData(Bytes(coded.begin(), coded.begin() + std::ptrdiff_t(length)),
                                                whole->rect());
        base::Error error;
        EXPECT_FALSE(truncated->pixelData(&error));
        EXPECT_FALSE(error.domain.empty());
        EXPECT_FALSE(error.localizedDescription.empty());
    }
}

TEST(MaskInfo, StreamOfTheWrongSizeIsAnError) {
    auto info = snapshot(8, 4, 1);
    auto relabelled = MaskInfo::initWithData(info->data(), base::Rect(0, 0, 8, 5));
    base::Error error;
    EXPECT_FALSE(relabelled->pixelData(&error));
    EXPECT_EQ(error.domain, "MaskInfo");
}

TEST(MaskUndoManager, UndoAndRedoExchangeTheCurrentMask) {
    MaskUndoManager history;
    auto a = snapshot(4, 4, 1), b = snapshot(4, 4, 2), c = snapshot(4, 4, 3);

    // Nothing to undo: nothing comes back and the stacks stay as they were.
    history.pushMaskForUndo(a);
    ASSERT_TRUE(history.undoMaskFromCurrentMask(b));
    EXPECT_FALSE(history.undoMaskFromCurrentMask(c));
    EXPECT_EQ(history.redoStack().size(), 1u);
    EXPECT_EQ(history.redoStack().back(), b);
    EXPECT_FALSE(history.canUndo());
    history.resetUndoStack(true, true);

    // With A pushed and the mask now B: undo gives A and keeps B for redo; redo gives B back.
    history.pushMaskForUndo(a);
    EXPECT_EQ(history.undoMaskFromCurrentMask(b), a);
    EXPECT_TRUE(history.canRedo());
    EXPECT_FALSE(history.canUndo());
    EXPECT_EQ(history.redoMaskFromCurrentMask(a), b);
    EXPECT_EQ(history.undoStack().size(), 1u);
    EXPECT_EQ(history.redoStack().size(), 0u);
    EXPECT_FALSE(history.redoMaskFromCurrentMask(c));

    // A push after an undo empties the redo stack.
    EXPECT_EQ(history.undoMaskFromCurrentMask(b), a);
    history.pushMaskForUndo(c);
    EXPECT_FALSE(history.canRedo());
    EXPECT_EQ(history.undoStack(), (std::vector<std::shared_ptr<const MaskInfo>>{c}));

    history.resetUndoStack(true, false);
    EXPECT_FALSE(history.canUndo());
    EXPECT_EQ(history.currentMemoryUse(), 0u);
}

TEST(MaskUndoManager, HistoryHoldsToItsBudgetDroppingTheOldestSteps) {
    MaskUndoManager history;
    EXPECT_EQ(history.maxMemoryUse(), 10485760u);
    std::vector<std::shared_ptr<const MaskInfo>> pushed;
    for (std::uint32_t i = 0; i < 40; ++i) pushed.push_back(snapshot(32, 32, i));
    const std::uint64_t each = pushed.front()->dataSize();
    history.setMaxMemoryUse(each * 5 + each / 2);

    for (const auto& info : pushed) {
        history.pushMaskForUndo(info);
        EXPECT_LE(history.currentMemoryUse(), history.maxMemoryUse());
    }
    // The newest steps survive, in order, and undo still walks them back.
    ASSERT_GE(history.undoStack().size(), 4u);
    EXPECT_EQ(history.undoStack().back(), pushed.back());
    const std::size_t kept = history.undoStack().size();
    for (std::size_t i = 0; i < kept; ++i)
        EXPECT_EQ(history.undoStack()[i], pushed[pushed.size() - kept + i]);

    // Undo moves snapshots to the redo side; the total stays within the budget throughout.
    std::size_t undone = 0;
    while (history.undoMaskFromCurrentMask(snapshot(32, 32, 100 + std::uint32_t(undone)))) {
        ++undone;
        EXPECT_LE(history.currentMemoryUse(), history.maxMemoryUse());
    }
    EXPECT_GE(undone, 1u);

    // A smaller budget trims at once.
    history.setMaxMemoryUse(each * 2);
    EXPECT_LE(history.currentMemoryUse(), each * 2);
}

TEST(MaskUndoManager, SnapshotLargerThanTheBudgetIsKeptAlone) {
    MaskUndoManager history;
    history.pushMaskForUndo(snapshot(16, 16, 1));
    auto large = snapshot(256, 256, 2);
    history.setMaxMemoryUse(large->dataSize() - 1);
    history.pushMaskForUndo(large);
    EXPECT_EQ(history.undoStack(), (std::vector<std::shared_ptr<const MaskInfo>>{large}));
}
