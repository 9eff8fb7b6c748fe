// ZOVAlbumTableViewCell: one album row: key thumbnail, name, date line and item count, and the
// identifiers of the count and thumbnail requests made for it. Late results are applied only while
// the row still shows the collection they were asked for (its persistent identifier).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class ZOVAlbumTableViewCell : public ui::TableViewCell {
public:
    static constexpr const char* kIdentifier = "ZOVAlbum";
    static constexpr double kThumbnailSide = 60;

    explicit ZOVAlbumTableViewCell(std::string reuseIdentifier = kIdentifier, double thumbnailSide = kThumbnailSide);

    const std::shared_ptr<ui::ImageView>& thumbnailImageView() const { return thumbnailImageView_; }
    const std::shared_ptr<ui::Label>& albumNameLabel() const { return albumNameLabel_; }
    const std::shared_ptr<ui::Label>& subtitleLabel() const { return subtitleLabel_; }
    const std::shared_ptr<ui::Label>& albumAssetCountLabel() const { return albumAssetCountLabel_; }

    const std::string& persistentIdentifier() const { return persistentIdentifier_; }
    void setPersistentIdentifier(std::string identifier) { persistentIdentifier_ = std::move(identifier); }
    std::string name() const { return albumNameLabel_->text(); }
    void setName(const std::string& name);
    std::string subtitle() const { return subtitleLabel_->text(); }
    void setSubtitle(const std::string& subtitle) { subtitleLabel_->setText(subtitle); }
    ui::Image image() const { return thumbnailImageView_->image(); }
    void setImage(const ui::Image& image) { thumbnailImageView_->setImage(image); }
    std::uint64_t count() const { return count_; }
    void setCount(std::uint64_t count);
    std::uint64_t countRequestIdentifier() const { return countRequestIdentifier_; }
    void setCountRequestIdentifier(std::uint64_t id) { countRequestIdentifier_ = id; }
    std::uint64_t thumbnailRequestIdentifier() const { return thumbnailRequestIdentifier_; }
    void setThumbnailRequestIdentifier(std::uint64_t id) { thumbnailRequestIdentifier_ = id; }

    // The count label: empty for 0, else the count with the locale's grouping separators.
    void updateCountLabel();
    void prepareForReuse() override;
    void layoutSubviews() override;
    void setSelected(bool selected, bool animated = false) override;
    void setHighlighted(bool highlighted, bool animated = false) override;

protected:
    // Whether reuse removes the image (the picker's rows keep theirs until configured again).
    bool clearsImageOnReuse_ = true;

private:
    void updateLabelBackgrounds();

    std::shared_ptr<ui::ImageView> thumbnailImageView_;
    std::shared_ptr<ui::Label> albumNameLabel_, subtitleLabel_, albumAssetCountLabel_;
    std::string persistentIdentifier_;
    std::uint64_t count_ = 0;
    std::uint64_t countRequestIdentifier_ = 0, thumbnailRequestIdentifier_ = 0;
    double thumbnailSide_;
};
