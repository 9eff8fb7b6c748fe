// ui::BadgeView: a small pill with a count or short text (new items, unread counts).
#pragma once

#include <string>

#include "platform/ui/View.h"

namespace ui {

// The frame follows the content: setText, setCount and setFont resize the badge about its centre,
// so an owner that wants a fixed edge has to place it again afterwards.
class BadgeView : public View {
public:
    BadgeView();
    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    void setCount(long count);  // empty (hidden) for 0
    Color badgeColor() const { return badgeColor_; }
    void setBadgeColor(const Color& color);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    bool hidesWhenEmpty() const { return hidesWhenEmpty_; }
    void setHidesWhenEmpty(bool hides);

    base::Size sizeThatFits(base::Size size) const override;
    void draw(GraphicsContext& context, const base::Rect& rect) override;

private:
    std::string text_;
    Color badgeColor_ = Color::systemRed();
    Color textColor_ = Color::white();
    Font font_ = Font::systemFont(13, FontWeight::Semibold);
    // While true, setText sets the hidden flag from whether the text is empty, replacing what an
    // owner set with setHidden.
    bool hidesWhenEmpty_ = true;
};

}  // namespace ui
