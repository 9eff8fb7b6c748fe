// Content editing: the input an editor starts from and the output it commits (rendered file and
// adjustment data). The original file of an item is never rewritten or removed by an edit.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Value.h"
#include "platform/photos/Types.h"
#include "platform/ui/Image.h"

namespace photos {

struct ContentEditingInputRequestOptions {
    // Asked with the item's stored adjustment data: true when the editor can rebuild its edit from
    // it (the input then holds the unedited original and that data); otherwise the input holds the
    // current rendered image and no adjustment data.
    std::function<bool(const AdjustmentData&)> canHandleAdjustmentData;
    bool networkAccessAllowed = false;
    std::function<void(double progress, bool& stop)> progressHandler;
};

class ContentEditingInput {
public:
    std::string assetLocalIdentifier;
    MediaType mediaType = MediaType::Image;
    std::uint64_t mediaSubtypes = 0;
    std::optional<base::Date> creationDate;
    std::optional<Location> location;
    std::string uniformTypeIdentifier;
    std::optional<AdjustmentData> adjustmentData;
    ui::Image displaySizeImage;        // upright, longer side at most kDisplayImageMaximumSide (a RAW's:
                                       // its half-size develop)
    std::string fullSizeImageURL;      // a file path; read only
    int fullSizeImageOrientation = 1;  // EXIF orientation of that file
    std::int64_t baseRevision = 0;     // the edit generation the input was made from

    static constexpr int kDisplayImageMaximumSide = 2048;
};

class ContentEditingOutput {
public:
    // An output for an edit of the input's item: renderedContentURL is a new JPEG path in the private
    // temporary folder that the editor writes before committing.
    explicit ContentEditingOutput(const ContentEditingInput& input);
    // An output for an item being created in the same change (its placeholder's identifier).
    explicit ContentEditingOutput(std::string placeholderLocalIdentifier);

    const std::string& assetLocalIdentifier() const { return assetLocalIdentifier_; }
    const std::string& renderedContentURL() const { return renderedContentURL_; }
    const std::optional<AdjustmentData>& adjustmentData() const { return adjustmentData_; }
    void setAdjustmentData(AdjustmentData data) { adjustmentData_ = std::move(data); }

private:
    std::string assetLocalIdentifier_;
    std::string renderedContentURL_;
    std::optional<AdjustmentData> adjustmentData_;
};

using ContentEditingInputPtr = std::shared_ptr<const ContentEditingInput>;

}  // namespace photos
