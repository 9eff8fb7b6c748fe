/*
 * Shows an HTML page laid out by a Qt text document, scrolls it and opens the links tapped in it.
 * Scrolling moves the origin of the view's bounds, so drawing and link lookup need to allow only
 * for the inset. Layout is lazy: changes that affect it set laidOutWidth_ to -1, and relayout does
 * the work when a height, a link or a drawing next needs it.
 */
#include "platform/ui/RichTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>

#include "platform/base/File.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/GestureRecognizers.h"

namespace ui {

namespace {

// Large enough for any page of ours; a bigger file is not one of our texts.
constexpr std::size_t kMaximumHTMLBytes = 8 << 20;

}  // namespace

RichTextView::RichTextView() : RichTextView(base::Rect(0, 0, 320, 480)) {}

RichTextView::RichTextView(const base::Rect& frame)
    : View(frame), document_(std::make_unique<QTextDocument>()) {
    setClipsToBounds(true);
    setOpaque(false);
    document_->setDocumentMargin(0);
    // The owner may replace this handler, or clear it, in which case a tapped link does nothing.
    linkHandler = [](const std::string& url) { DesktopLauncher::shared().openURL(url); };
    tap_ = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& recognizer) {
        if (recognizer.state() != GestureRecognizerState::Ended) return;
        std::string link = linkAtPoint(recognizer.locationInView(this));
        if (!link.empty() && linkHandler) linkHandler(link);
    });
    pan_ = std::make_shared<PanGestureRecognizer>([this](GestureRecognizer& recognizer) {
        auto& pan = static_cast<PanGestureRecognizer&>(recognizer);
        if (pan.state() != GestureRecognizerState::Began && pan.state() != GestureRecognizerState::Changed)
            return;
        // A finger moving up gives a negative y, which scrolls forward. The translation is then
        // reset to zero, so the next call gets just the movement since this one.
        scrollBy(-pan.translationInView(this).y);
        pan.setTranslation({0, 0}, this);
    });
}

void RichTextView::didMoveToSuperview() {
    // Attached once this view is owned, so that the recognisers know their view.
    if (gestureRecognizers().empty()) {
        addGestureRecognizer(tap_);
        addGestureRecognizer(pan_);
    }
}

// Defined here, where QTextDocument is a complete type, as unique_ptr needs to delete it.
RichTextView::~RichTextView() = default;

// The closing slash makes the folder itself the base: from /a/b/ the link c.html gives
// /a/b/c.html, without it /a/c.html. An empty folder leaves the earlier base in place. A new page
// starts at the top.
void RichTextView::setHTML(const std::string& html, const std::string& baseFolder) {
    if (!baseFolder.empty())
        document_->setBaseUrl(QUrl::fromLocalFile(QString::fromStdString(baseFolder) + "/"));
    html_ = html;
    applyHTML();
    base::Rect b = bounds();
    setBounds(base::Rect(b.origin.x, 0, b.width(), b.height()));
    setNeedsDisplay();
}

void RichTextView::applyHTML() {
    // Links in the tint: the style sheet applies when the page is parsed.
    document_->setDefaultStyleSheet("a { color: " + tintColor().qcolor().name() + "; }");
    document_->setHtml(QString::fromStdString(html_));
    laidOutWidth_ = -1;
    setNeedsDisplay();
}

// The page is parsed again from html_ to take the new link colour; the scroll offset is kept,
// unlike in setHTML.
void RichTextView::tintColorDidChange() {
    if (!html_.empty()) applyHTML();
}

// When the read fails, the error is returned and the page shown stays as it was.
base::Result<void> RichTextView::loadHTMLFile(const std::string& path) {
    auto bytes = base::File::read(path, kMaximumHTMLBytes);
    if (!bytes.ok()) return bytes.error();
    std::string html(bytes.value().begin(), bytes.value().end());
    setHTML(html, QFileInfo(QString::fromStdString(path)).absolutePath().toStdString());
    return {};
}

std::string RichTextView::plainText() const {
    return document_->toPlainText().toStdString();
}

void RichTextView::setFont(const Font& font) {
    font_ = font;
    laidOutWidth_ = -1;
    setNeedsDisplay();
}

// Colour is applied while drawing, so the layout stays valid.
void RichTextView::setTextColor(const Color& color) {
    textColor_ = color;
    setNeedsDisplay();
}

void RichTextView::setTextContainerInset(const base::EdgeInsets& inset) {
    inset_ = inset;
    laidOutWidth_ = -1;
    setNeedsDisplay();
}

void RichTextView::relayout() const {
    // At least 1, as Qt takes a negative text width to mean no wrapping; it also means -1 never
    // matches and always forces a layout.
    double width = std::max(1.0, bounds().width() - inset_.left - inset_.right);
    if (width == laidOutWidth_) return;
    document_->setDefaultFont(font_.qfont());
    // Measured in points, like every other text of the view tree.
    document_->documentLayout()->setPaintDevice(&pointDevice());
    document_->setTextWidth(width);
    laidOutWidth_ = width;
}

double RichTextView::contentHeight() const {
    relayout();
    return document_->size().height() + inset_.top + inset_.bottom;
}

std::string RichTextView::linkAtPoint(base::Point point) const {
    relayout();
    QString anchor =
        document_->documentLayout()->anchorAt(QPointF(point.x - inset_.left, point.y - inset_.top));
    if (anchor.isEmpty()) return {};
    // Relative links resolve against the page's own folder.
    return document_->baseUrl().resolved(QUrl(anchor)).toString().toStdString();
}

void RichTextView::scrollBy(double dy) {
    base::Rect b = bounds();
    // With content 900 high in a view of 480 the offset ends at 420: from 400, a dy of 50 stops
    // there. Shorter content gives 0 and does not scroll.
    double maxOffset = std::max(0.0, contentHeight() - b.height());
    double y = std::clamp(b.origin.y + dy, 0.0, maxOffset);
    if (y != b.origin.y) setBounds(base::Rect(b.origin.x, y, b.width(), b.height()));
}

// Scrolling by 0 lays the text out for the new width and pulls the offset back into range: if that
// view grows to 600 at the same content height, 420 becomes 300.
void RichTextView::layoutSubviews() {
    laidOutWidth_ = -1;
    scrollBy(0);
}

void RichTextView::draw(GraphicsContext& context, const base::Rect& rect) {
    relayout();
    QPainter& painter = context.painter();
    painter.save();
    painter.translate(inset_.left, inset_.top);
    QAbstractTextDocumentLayout::PaintContext paint;
    paint.palette.setColor(QPalette::Text, textColor_.qcolor());
    paint.palette.setColor(QPalette::Link, tintColor().qcolor());
    // The painter has been moved by the inset, so the rect to draw is shifted back by it to match
    // the document's coordinates.
    paint.clip = QRectF(rect.minX() - inset_.left, rect.minY() - inset_.top, rect.width(), rect.height());
    painter.setClipRect(paint.clip, Qt::IntersectClip);
    document_->documentLayout()->draw(&painter, paint);
    painter.restore();
}

}  // namespace ui
