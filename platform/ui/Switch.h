// ui::Switch: an on/off control that toggles on a tap and animates its knob.
#pragma once

#include <optional>

#include "platform/ui/Control.h"

namespace ui {

class Switch : public Control {
public:
    // The one size a switch has: the constructor and sizeThatFits() both ignore any other.
    static constexpr base::Size kSize{51, 31};
    Switch();
    explicit Switch(const base::Rect& frame);

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    std::optional<Color> onTintColor() const { return onTint_; }
    void setOnTintColor(std::optional<Color> color);
    std::optional<Color> thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(std::optional<Color> color);

    void touchesEnded(const TouchSet& touches, const Event& event) override;
    base::Size sizeThatFits(base::Size) const override { return kSize; }
    void draw(GraphicsContext& context, const base::Rect& rect) override;

private:
    double knobPosition() const;  // 0 off ... 1 on, animated
    bool on_ = false;
    // Clock reading at the start of the last animated change, negative if that change was not
    // animated. It is not reset afterwards, as knobPosition() treats a longer elapsed time as
    // finished.
    double transitionStart_ = -1;
    // Empty means system green for the track and white for the knob.
    std::optional<Color> onTint_, thumbTint_;
};

}  // namespace ui
