// ui::TextView: multi-line editable (or read-only, selectable) text that wraps at its width and
// scrolls vertically to keep the caret in view.
#pragma once

#include "platform/ui/TextEditingView.h"

namespace ui {

class TextView : public TextEditingView {
public:
    TextView();
    explicit TextView(const base::Rect& frame);

    base::EdgeInsets textContainerInset() const { return inset_; }
    void setTextContainerInset(const base::EdgeInsets& inset);
    // The height the text needs at the current width, insets included.
    double contentHeight() const;
    // Scrolls (by the bounds origin) so that the range's start is visible.
    void scrollRangeToVisible(TextRange range);

    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    base::Size sizeThatFits(base::Size size) const override;
    void draw(GraphicsContext& context, const base::Rect& rect) override;

protected:
    base::Rect textContainerRect() const override;
    bool wrapsLines() const override { return true; }
    bool acceptsNewlines() const override { return true; }
    void caretDidMove() override;

private:
    base::EdgeInsets inset_{8, 5, 8, 5};
};

}  // namespace ui
