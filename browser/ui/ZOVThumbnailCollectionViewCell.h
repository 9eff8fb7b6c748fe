// ZOVThumbnailCollectionViewCell: a thumbnail with marks drawn over it: bracket label, media badge,
// video bar with duration, file-type label, edited bar and selection mark. The cell draws only what
// its owner sets; it fetches nothing itself. Every subview is made on first use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class ZOVThumbnailCollectionViewCell : public ui::CollectionViewCell {
public:
    static constexpr std::uint64_t kMediaSubtypePanorama = 1;
    static constexpr std::uint64_t kMediaSubtypeLivePhoto = 8;
    static constexpr std::uint64_t kMediaSubtypeDepthEffect = 16;

    ZOVThumbnailCollectionViewCell();

    ui::Image image() const;
    void setImage(const ui::Image& image);
    ui::ContentMode imageContentMode() const { return imageContentMode_; }
    void setImageContentMode(ui::ContentMode mode);
    // The position the cell was last configured for; owners match late results against it.
    const std::shared_ptr<const ui::IndexPath>& indexPath() const { return indexPath_; }
    void setIndexPath(std::shared_ptr<const ui::IndexPath> indexPath) { indexPath_ = std::move(indexPath); }
    const std::string& assetPersistentIdentifier() const { return assetPersistentIdentifier_; }
    void setAssetPersistentIdentifier(std::string identifier) {
        assetPersistentIdentifier_ = std::move(identifier);
    }
    bool enableSelectionOverlayImage() const { return enableSelectionOverlayImage_; }
    void setEnableSelectionOverlayImage(bool enable) { enableSelectionOverlayImage_ = enable; }
    bool edited() const { return edited_; }
    void setEdited(bool edited);
    bool isVideo() const { return isVideo_; }
    void setIsVideo(bool isVideo);
    double videoDuration() const { return videoDuration_; }
    void setVideoDuration(double seconds);
    std::uint64_t mediaSubtypes() const { return mediaSubtypes_; }
    void setMediaSubtypes(std::uint64_t subtypes);
    const std::optional<std::string>& bracketInfo() const { return bracketInfo_; }
    void setBracketInfo(std::optional<std::string> text);
    const std::optional<std::string>& fileExtension() const { return fileExtension_; }
    void setFileExtension(std::optional<std::string> text);
    std::int32_t imageRequestID() const { return imageRequestID_; }
    void setImageRequestID(std::int32_t identifier) { imageRequestID_ = identifier; }
    // The pixel size the owner asked the picture at, and how it asks again at another size. Laid out
    // larger than that (its grid grown with the window), the cell asks once for its new size; the picture
    // it shows stays until the sharper one comes.
    using PictureRequest = std::function<void(base::Size pixels)>;
    void setPictureRequest(base::Size pixels, PictureRequest askAgain);
    base::Size requestedPictureSize() const { return requestedPictureSize_; }

    void setSelected(bool selected) override;
    void prepareForReuse() override;
    void applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes) override;

    // The duration text: "m:ss" under an hour, else "hh:mm:ss"; whole seconds.
    static std::string durationText(double seconds);

    // Views (null until first used).
    std::shared_ptr<ui::ImageView> thumbnailImageView();
    const std::shared_ptr<ui::View>& editedOverlayView() const { return editedOverlayView_; }
    const std::shared_ptr<ui::View>& videoOverlayView() const { return videoOverlayView_; }
    std::shared_ptr<ui::Label> videoDurationLabel() const { return videoDurationLabel_.lock(); }
    const std::shared_ptr<ui::ImageView>& mediaSubtypeOverlayImageView() const {
        return mediaSubtypeOverlayImageView_;
    }
    const std::shared_ptr<ui::Label>& bracketingOverlayView() const { return bracketingOverlayView_; }
    const std::shared_ptr<ui::Label>& fileExtensionOverlayView() const { return fileExtensionOverlayView_; }
    const std::shared_ptr<ui::ImageView>& selectedOverlayImageView() const {
        return selectedOverlayImageView_;
    }

private:
    void updateVideoDurationLabel();
    std::shared_ptr<ui::Label> makeMarkLabel() const;
    void updateMarkLabel(std::shared_ptr<ui::Label>& label, const std::optional<std::string>& text,
                         bool atBottom);

    std::shared_ptr<ui::ImageView> thumbnailImageView_;
    std::shared_ptr<ui::ImageView> selectedOverlayImageView_;
    std::shared_ptr<ui::ImageView> mediaSubtypeOverlayImageView_;
    std::shared_ptr<ui::View> editedOverlayView_;
    std::shared_ptr<ui::View> videoOverlayView_;
    std::weak_ptr<ui::Label> videoDurationLabel_;
    std::shared_ptr<ui::Label> bracketingOverlayView_;
    std::shared_ptr<ui::Label> fileExtensionOverlayView_;

    ui::ContentMode imageContentMode_ = ui::ContentMode::ScaleAspectFill;
    std::shared_ptr<const ui::IndexPath> indexPath_;
    std::string assetPersistentIdentifier_;
    bool enableSelectionOverlayImage_ = false;
    bool edited_ = false;
    bool isVideo_ = false;
    double videoDuration_ = 0;
    std::uint64_t mediaSubtypes_ = 0;
    std::optional<std::string> bracketInfo_;
    std::optional<std::string> fileExtension_;
    std::int32_t imageRequestID_ = 0;
    base::Size requestedPictureSize_;
    PictureRequest askForPicture_;
    bool disableSelectionAnimation_ = false;
};
