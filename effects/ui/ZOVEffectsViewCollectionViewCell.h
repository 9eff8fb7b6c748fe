// ZOVEffectsViewCollectionViewCell: one cell of the effects tool's strip: a pack's or an effect's picture
// and its name, with a rounded square in the selection colour behind the selected one.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/CollectionView.h"
#include "platform/ui/Image.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui

class ZOVEffectsViewCollectionViewCell : public ui::CollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "PresetItem";
    static constexpr double kWidth = 80;
    static constexpr double kHeight = 96;

    ZOVEffectsViewCollectionViewCell();
    void awakeFromNib();

    const std::shared_ptr<ui::ImageView>& thumbnailView() const { return thumbnailView_; }
    const std::shared_ptr<ui::Label>& label() const { return label_; }

    // The name of the pack or effect shown: written on the main thread, read by the thumbnail jobs
    // through `shownName()`, which they may hold without holding the cell (a view is only ever
    // released on the main thread).
    class ShownName {
    public:
        std::string get() const {
            std::lock_guard lock(mutex_);
            return name_;
        }
        void set(const std::string& name) {
            std::lock_guard lock(mutex_);
            name_ = name;
        }

    private:
        mutable std::mutex mutex_;
        std::string name_;
    };
    std::string effectName() const { return shownName_->get(); }
    void setEffectName(const std::string& name) { shownName_->set(name); }
    std::shared_ptr<const ShownName> shownName() const { return shownName_; }
    std::string effectDisplayName() const;
    void setEffectDisplayName(const std::string& name);
    const ui::Image& thumbnail() const { return thumbnail_; }
    // Replaces the picture only when it is another image.
    void setThumbnail(const ui::Image& image);
    // The thumbnail view's size in pixels.
    base::Size thumbnailSize() const;

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::ImageView> thumbnailView_;
    std::shared_ptr<ui::Label> label_;
    const std::shared_ptr<ShownName> shownName_ = std::make_shared<ShownName>();
    ui::Image thumbnail_;
};
