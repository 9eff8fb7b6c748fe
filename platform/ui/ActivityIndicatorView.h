// ui::ActivityIndicatorView: the spinning indeterminate progress indicator.
#pragma once

#include <memory>
#include <optional>

#include "platform/base/Timer.h"
#include "platform/ui/View.h"

namespace ui {

// Large and WhiteLarge measure 37 by 37, the others 20 by 20; Gray alone changes the default
// color.
enum class ActivityIndicatorStyle { Medium, Large, WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::Medium);
    ~ActivityIndicatorView() override;

    ActivityIndicatorStyle style() const { return style_; }
    void setStyle(ActivityIndicatorStyle style);
    std::optional<Color> color() const { return color_; }
    void setColor(std::optional<Color> color);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return animating_; }

    base::Size sizeThatFits(base::Size) const override;
    void draw(GraphicsContext& context, const base::Rect& rect) override;

private:
    ActivityIndicatorStyle style_;
    // When none, draw() picks gray for the Gray style and a near-white for the others.
    std::optional<Color> color_;
    bool hidesWhenStopped_ = true;
    bool animating_ = false;
    // Clock reading at the last start; the leading spoke is counted from it.
    double start_ = 0;
    // Set while animating; stopping or destroying the view invalidates it.
    std::shared_ptr<base::Timer> timer_;
};

}  // namespace ui
