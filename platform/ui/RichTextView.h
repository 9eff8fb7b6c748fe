// ui::RichTextView: read-only rich text (the bundled HTML pages: what's new, legal notices) laid out
// by Qt's rich-text layout, scrolled by dragging; a tapped link goes to the link handler, by default
// the desktop's handler for web and mail links.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/Error.h"
#include "platform/ui/View.h"

class QTextDocument;

namespace ui {

class GestureRecognizer;
class PanGestureRecognizer;

class RichTextView : public View {
public:
    RichTextView();
    explicit RichTextView(const base::Rect& frame);
    ~RichTextView() override;

    // HTML; relative image references resolve against `baseFolder` (local files only).
    void setHTML(const std::string& html, const std::string& baseFolder = "");
    // Loads an HTML file of the bundle (or any local file); an error leaves the view as it was.
    base::Result<void> loadHTMLFile(const std::string& path);
    std::string plainText() const;

    const Font& font() const { return font_; }
    void setFont(const Font& font);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    base::EdgeInsets textContainerInset() const { return inset_; }
    void setTextContainerInset(const base::EdgeInsets& inset);

    // The height of the laid-out text with the insets, at the view's width.
    double contentHeight() const;
    // The link under a point in bounds coordinates, or empty.
    std::string linkAtPoint(base::Point point) const;
    // Called with a tapped link; the default opens web and mail links with the desktop's handler.
    std::function<void(const std::string& url)> linkHandler;

    void layoutSubviews() override;
    void didMoveToSuperview() override;
    void tintColorDidChange() override;
    void draw(GraphicsContext& context, const base::Rect& rect) override;

private:
    void relayout() const;
    void applyHTML();
    void scrollBy(double dy);

    std::unique_ptr<QTextDocument> document_;
    std::string html_;
    Font font_ = Font::systemFont(15);
    Color textColor_ = Color::label();
    base::EdgeInsets inset_{16, 16, 16, 16};
    mutable double laidOutWidth_ = -1;
    std::shared_ptr<PanGestureRecognizer> pan_;
    std::shared_ptr<GestureRecognizer> tap_;
};

}  // namespace ui
