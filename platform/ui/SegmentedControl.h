// ui::SegmentedControl: a row of segments (titles or images) of which one is selected.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace ui {

class SegmentedControl : public Control {
public:
    static constexpr int kNoSegment = -1;
    SegmentedControl();
    explicit SegmentedControl(const std::vector<std::string>& titles);

    int numberOfSegments() const { return static_cast<int>(segments_.size()); }
    void insertSegmentWithTitle(const std::string& title, int index, bool animated = false);
    void insertSegmentWithImage(const Image& image, int index, bool animated = false);
    void removeSegment(int index, bool animated = false);
    void removeAllSegments();
    void setTitle(const std::string& title, int segment);
    std::string titleForSegment(int segment) const;
    void setImage(const Image& image, int segment);
    Image imageForSegment(int segment) const;
    void setEnabledForSegment(bool enabled, int segment);
    bool isEnabledForSegment(int segment) const;
    void setWidth(double width, int segment);

    int selectedSegmentIndex() const { return selected_; }
    void setSelectedSegmentIndex(int index);
    bool isMomentary() const { return momentary_; }
    void setMomentary(bool momentary) { momentary_ = momentary; }
    std::optional<Color> selectedSegmentTintColor() const { return selectedTint_; }
    void setSelectedSegmentTintColor(std::optional<Color> color);

    int segmentAtPoint(base::Point point) const;
    base::Rect rectForSegment(int segment) const;
    // The type a segment's title is drawn in: heavier when selected, and smaller (down to
    // kMinimumTitleScale of its size) when the title is wider than the segment.
    static constexpr double kMinimumTitleScale = 0.6;
    Font titleFontForSegment(int segment) const;
    // The room a segment's title is drawn in.
    base::Rect titleRectForSegment(int segment) const;
    // The narrowest the control draws every title whole at `pointSize` or larger, selected or not.
    double widthForTitlesAtPointSize(double pointSize) const;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    base::Size sizeThatFits(base::Size size) const override;
    void draw(GraphicsContext& context, const base::Rect& rect) override;

private:
    struct Segment {
        std::string title;
        Image image;
        bool enabled = true;
        double width = 0;
    };
    std::vector<Segment> segments_;
    int selected_ = kNoSegment;
    int pressed_ = kNoSegment;
    bool momentary_ = false;
    std::optional<Color> selectedTint_;
    Font font_ = Font::systemFont(13, FontWeight::Medium);
};

}  // namespace ui
