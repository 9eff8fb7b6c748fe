// The library as a killed process left it: every item's files exist and decode, an item has a render
// exactly when it has adjustment data, and the file folders hold exactly the files the index names.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <set>
#include <string>

#include "platform/photos/PhotoLibrary.h"
#include "platform/photos/detail/Files.h"
#include "platform/photos/detail/ImageFiles.h"
#include "platform/photos/detail/Index.h"

namespace photostest {

// Waits until the work a library does once after opening (the names files it writes, the capture
// facts it fills) has ended.
inline void waitForOpeningWork(photos::PhotoLibrary& library) {
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    library.notifyWhenCaptureFactsFilled([done] { done->set_value(); });
    ended.wait();
}

// `sourceSize`: the size every original photo file must have (0: not checked). `namesKept`: every item
// has the file that keeps its originals' names (else only some may: a library stored before they were
// kept); no other item's names file is left.
inline void expectConsistent(const std::string& folder, std::uintmax_t sourceSize, int killAt,
                             bool namesKept = true) {
    namespace fs = std::filesystem;
    using namespace photos;
    auto opened = PhotoLibrary::open(folder);
    ASSERT_TRUE(opened) << killAt;
    auto library = *opened;
    waitForOpeningWork(*library);
    std::set<std::string> named, namesFiles;
    FetchOptions all;
    all.includeHiddenAssets = true;
    all.includeAllBurstAssets = true;
    auto items = library->fetchAssets(all);
    for (auto& item : items.objects()) {
        bool hasRender = false, hasAdjustment = false;
        for (auto& resource : AssetResource::assetResourcesForAsset(*item)) {
            if (resource.type() == ResourceType::AdjustmentData) hasAdjustment = true;
            if (resource.filePath().empty()) continue;
            named.insert(fs::path(resource.filePath()).lexically_relative(folder).string());
            ASSERT_TRUE(fs::exists(resource.filePath())) << killAt;
            if (resource.type() != ResourceType::AdjustmentData) {
                ASSERT_TRUE(photos::detail::imageFileInfo(resource.filePath()))
                    << killAt << " " << resource.filePath();
            }
            if (resource.type() == ResourceType::Photo && sourceSize) {
                EXPECT_EQ(fs::file_size(resource.filePath()), sourceSize) << killAt;
            }
            if (resource.type() == ResourceType::FullSizePhoto) hasRender = true;
        }
        namesFiles.insert(detail::namesFileFor(detail::uuidOf(item->localIdentifier())));
        EXPECT_EQ(hasRender, item->hasAdjustments()) << killAt;
        EXPECT_EQ(hasRender, hasAdjustment) << killAt;
    }
    std::set<std::string> present, presentNames;
    for (auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        auto relative = entry.path().lexically_relative(folder).string();
        if (relative.starts_with("Originals/") || relative.starts_with("Renders/")) present.insert(relative);
        if (relative.starts_with("Names/")) presentNames.insert(relative);
    }
    EXPECT_EQ(present, named) << "kill at step " << killAt;
    if (namesKept) {
        EXPECT_EQ(presentNames, namesFiles) << "kill at step " << killAt;
    } else {
        for (auto& file : presentNames)
            EXPECT_TRUE(namesFiles.count(file)) << file << " kill at step " << killAt;
    }
}

}  // namespace photostest
