// CollageCollectionViewCell: one photo filling a shaped collage cell. The photo pans and zooms inside
// the cell, the cell shows only what lies inside its outline, casts a shadow of that shape, and a
// touch goes to the first cell whose outline holds it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"

class CollageCollectionViewCell : public ui::CollectionViewCell, public ui::ScrollViewDelegate {
public:
    static std::shared_ptr<CollageCollectionViewCell> make(const std::string& reuseIdentifier);

    const ui::Image& image() const { return image_; }
    void setImage(const ui::Image& image);
    const std::optional<ui::BezierPath>& bezierPath() const { return bezierPath_; }
    void setBezierPath(const std::optional<ui::BezierPath>& path);
    double shadow() const { return shadow_; }
    void setShadow(double shadow);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    bool scrollEnabled() const { return scrollView_->isScrollEnabled(); }
    void setScrollEnabled(bool enabled);
    bool userAdjustedContentOffset() const { return userAdjustedContentOffset_; }
    // A line shown in the cell instead of the spinner (a photo that could not be loaded); empty removes it.
    void setMessage(const std::string& message);
    const std::string& message() const { return message_; }

    // The photo scaled to cover the cell.
    base::Size uncroppedLayoutImageSize() const;
    // The scroll offset as fractions of the content size.
    base::Point contentOffset() const;
    double zoomScale() const { return scrollView_->zoomScale(); }
    // The photo resized to its covering size, in pixels of the main screen's scale.
    ui::Image dragImage() const;
    bool isImageHidden() const { return scrollView_->isHidden(); }
    bool hasSpinner() const { return activityIndicator_ != nullptr; }
    const std::shared_ptr<ui::ScrollView>& scrollView() const { return scrollView_; }

    void setupContentDefault();
    void updateMaskLayer();
    void didTransitionFromLayout();

    void applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes) override;
    void layoutSubviews() override;
    void prepareForReuse() override;
    std::shared_ptr<ui::View> hitTest(base::Point point, const ui::Event* event) override;

    // ScrollViewDelegate.
    std::shared_ptr<ui::View> viewForZoomingInScrollView(ui::ScrollView&) override { return imageView_; }
    void scrollViewWillBeginDragging(ui::ScrollView&) override { userAdjustedContentOffset_ = true; }
    void scrollViewWillBeginZooming(ui::ScrollView&, ui::View*) override {
        userAdjustedContentOffset_ = true;
    }
    void scrollViewDidScroll(ui::ScrollView&) override;
    void scrollViewDidZoom(ui::ScrollView&) override;

    explicit CollageCollectionViewCell(std::string reuseIdentifier);

private:
    class MaskedContentView;
    void init();
    void showSpinner(bool show);

    ui::Image image_;
    std::optional<ui::BezierPath> bezierPath_;
    double shadow_ = 0;
    double cornerRadius_ = 0;
    bool userAdjustedContentOffset_ = false;
    std::string message_;
    std::shared_ptr<MaskedContentView> maskedView_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator_;
    std::shared_ptr<ui::Label> messageLabel_;
};
