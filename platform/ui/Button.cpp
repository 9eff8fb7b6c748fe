/*
 * Keeps titles, colours, images and backgrounds in maps keyed by control state and shows the
 * values that fit the current state through a label and an image view. The setters for these
 * values and changes of state or tint lead to updateContent(), which looks the values up, pushes
 * them into the two subviews and asks for layout and drawing. layoutSubviews() then places image
 * and title side by side from what the subviews hold, so it relies on updateContent() having run.
 * The background image and the touch glow are drawn by the button itself.
 */
#include "platform/ui/Button.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/ImageRenderer.h"

namespace ui {

Button::Button(ButtonType type) : Button(type, base::Rect()) {}

// The label and image view are made here but not added: adding a subview needs the button's shared
// pointer, which does not exist during construction. create() adds them straight away, and
// layoutSubviews() does so for a button made directly.
Button::Button(ButtonType type, const base::Rect& frame) : Control(frame), type_(type) {
    setOpaque(false);
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(type == ButtonType::System ? Font::systemFont(17) : Font::systemFont(15));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
    imageView_ = std::make_shared<ImageView>();
    imageView_->setContentMode(ContentMode::Center);
}

Image Button::infoImage() {
    // Drawn on the first call and shared from then on. Ring, dot and stem are centred on x = 11:
    // the ring runs from 1.75 to 20.25, the dot from 9.75 to 12.25.
    static const Image image = templateIconImage({22, 22}, [](GraphicsContext& c) {
        c.setLineWidth(1.5);
        c.strokeEllipse({1.75, 1.75, 18.5, 18.5});
        c.fillEllipse({9.75, 5.5, 2.5, 2.5});
        BezierPath stem;
        stem.moveTo({11, 10});
        stem.lineTo({11, 16});
        stem.lineWidth = 2;
        c.strokePath(stem);
    });
    return image;
}

std::shared_ptr<Button> Button::create(ButtonType type) {
    auto button = std::make_shared<Button>(type);
    button->addSubview(button->imageView_);
    button->addSubview(button->titleLabel_);
    // The information and detail buttons are the ringed "i", made at its size (the detail button in the
    // tint colour).
    if (type == ButtonType::InfoLight || type == ButtonType::InfoDark || type == ButtonType::DetailDisclosure) {
        // Written to the map directly, as updateContent() runs once at the end anyway.
        button->images_[ControlState::Normal] = infoImage();
        button->setFrame(base::Rect({0, 0}, infoImage().size()));
    }
    button->updateContent();
    return button;
}

template <typename T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& values, unsigned state) {
    // The exact combination wins, then single states in a fixed order, then the normal state. With
    // values for normal and highlighted, selected + highlighted finds no exact or selected entry
    // and gets the highlighted one. A stored empty title or null image counts as a value, so it
    // blanks that state instead of falling back. The result is empty only when no step finds an
    // entry.
    if (auto it = values.find(state); it != values.end()) return it->second;
    // Selected and highlighted together fall back to selected, then highlighted.
    if (state & ControlState::Disabled)
        if (auto it = values.find(ControlState::Disabled); it != values.end()) return it->second;
    if (state & ControlState::Selected)
        if (auto it = values.find(ControlState::Selected); it != values.end()) return it->second;
    if (state & ControlState::Highlighted)
        if (auto it = values.find(ControlState::Highlighted); it != values.end()) return it->second;
    if (auto it = values.find(ControlState::Normal); it != values.end()) return it->second;
    return std::nullopt;
}

void Button::setTitle(const std::string& title, unsigned state) {
    titles_[state] = title;
    updateContent();
}
std::string Button::titleForState(unsigned state) const {
    return lookup(titles_, state).value_or("");
}

void Button::setTitleColor(const Color& color, unsigned state) {
    titleColors_[state] = color;
    updateContent();
}

Color Button::titleColorForState(unsigned state) const {
    if (auto color = lookup(titleColors_, state)) {
        // A disabled system button turns grey even if a normal colour was set, unless this very
        // state has its own entry: with red set for normal alone, normal gives red and disabled
        // gives grey.
        if (auto own = titleColors_.find(state);
            own == titleColors_.end() && type_ == ButtonType::System && (state & ControlState::Disabled))
            return Color(0.5, 0.5, 0.5, 0.8);
        return *color;
    }
    if (type_ == ButtonType::System) {
        if (state & ControlState::Disabled) return Color(0.5, 0.5, 0.5, 0.8);
        return tintColor();
    }
    return Color::white();
}

void Button::setImage(const Image& image, unsigned state) {
    images_[state] = image;
    updateContent();
}
Image Button::imageForState(unsigned state) const {
    return lookup(images_, state).value_or(Image());
}

void Button::setBackgroundImage(const Image& image, unsigned state) {
    backgroundImages_[state] = image;
    updateContent();
}
Image Button::backgroundImageForState(unsigned state) const {
    return lookup(backgroundImages_, state).value_or(Image());
}

void Button::setContentEdgeInsets(const base::EdgeInsets& insets) {
    contentInsets_ = insets;
    // Insets move the subviews without changing what they show, so a layout pass is enough here
    // and in the other two inset setters.
    setNeedsLayout();
}
void Button::setTitleEdgeInsets(const base::EdgeInsets& insets) {
    titleInsets_ = insets;
    setNeedsLayout();
}
void Button::setImageEdgeInsets(const base::EdgeInsets& insets) {
    imageInsets_ = insets;
    setNeedsLayout();
}

void Button::tintColorDidChange() {
    // A system button without a title colour takes its colour from tintColor(), for title and
    // template image alike, so both must be looked up again.
    updateContent();
}

void Button::stateDidChange() {
    updateContent();
    if (type_ == ButtonType::System) {
        // System buttons dim while pressed.
        double alpha = isHighlighted() ? 0.2 : 1.0;
        // updateContent() sets the image's alpha for custom buttons alone, so it does not undo the
        // dimming set here.
        titleLabel_->setAlpha(alpha);
        imageView_->setAlpha(alpha);
    }
}

void Button::updateContent() {
    unsigned s = state();
    titleLabel_->setText(titleForState(s));
    titleLabel_->setTextColor(titleColorForState(s));
    Image image = imageForState(s);
    // An image whose mode was chosen explicitly keeps it; an automatic one becomes a template, so
    // that the tint below colours it.
    if (type_ == ButtonType::System && !image.isNull() &&
        image.renderingMode() == ImageRenderingMode::Automatic)
        image = image.withRenderingMode(ImageRenderingMode::AlwaysTemplate);
    imageView_->setImage(image);
    // System buttons tint their images with their titles' colour; the information buttons are white
    // on dark bars (light) or dark grey on light ones.
    std::optional<Color> tint;
    if (type_ == ButtonType::System) tint = titleColorForState(s);
    if (type_ == ButtonType::InfoLight) tint = Color::white();
    if (type_ == ButtonType::InfoDark) tint = Color(0.33, 0.33, 0.33, 1);
    imageView_->setTintColor(tint);
    if (type_ == ButtonType::Custom) {
        // A custom button's image dims while pressed and, fainter, while the button is disabled, unless
        // the state has an image of its own.
        double alpha = 1.0;
        if (adjustsImageWhenHighlighted_ && isHighlighted() &&
            imageForState(ControlState::Highlighted).isNull())
            alpha = 0.55;
        // Checked after the highlight, so a button both pressed and disabled ends at
        // kDisabledImageAlpha.
        if (adjustsImageWhenDisabled_ && !isEnabled() && !images_.contains(ControlState::Disabled))
            alpha = kDisabledImageAlpha;
        imageView_->setAlpha(alpha);
    }
    setNeedsLayout();
    setNeedsDisplay();
}

base::Rect Button::imageRectForContentRect(const base::Rect& content) const {
    Image image = imageView_->image();
    if (image.isNull()) return base::Rect(content.midX(), content.midY(), 0, 0);
    base::Size imageSize = image.size();
    base::Size titleSize = titleLabel_->text().empty() ? base::Size{0, 0} : titleLabel_->sizeThatFits({0, 0});
    // Image and title are aligned as one block. In a content 200 wide, a 20 wide image and a 60
    // wide title make 80: centred, the image starts at 60 and the title at 80; aligned right, they
    // start at 120 and 140. titleRectForContentRect() must keep to the same sums or the two will
    // overlap.
    double total = imageSize.width + titleSize.width;
    double x;
    switch (contentHorizontalAlignment()) {
        case ContentHorizontalAlignment::Left:
        case ContentHorizontalAlignment::Leading:
            x = content.minX();
            break;
        case ContentHorizontalAlignment::Right:
        case ContentHorizontalAlignment::Trailing:
            x = content.maxX() - total;
            break;
        default:
            x = content.midX() - total / 2;
            break;
    }
    double y = contentVerticalAlignment() == ContentVerticalAlignment::Top ? content.minY()
               : contentVerticalAlignment() == ContentVerticalAlignment::Bottom
                   ? content.maxY() - imageSize.height
                   : content.midY() - imageSize.height / 2;
    base::Rect r(x, y, imageSize.width, imageSize.height);
    return r.inset(imageInsets_);
}

base::Rect Button::titleRectForContentRect(const base::Rect& content) const {
    if (titleLabel_->text().empty()) return base::Rect(content.midX(), content.midY(), 0, 0);
    Image image = imageView_->image();
    double imageWidth = image.isNull() ? 0 : image.size().width;
    const double available = std::max(0.0, content.width() - imageWidth);
    // A title that wraps is measured at the width it has, so that its frame holds all its lines.
    base::Size titleSize = titleLabel_->sizeThatFits({titleLabel_->numberOfLines() == 1 ? 0 : available, 0});
    // The image keeps its width and the title gives way: in a content 100 wide with a 30 wide
    // image, a title of 90 is cut to 70, and the label's line break mode shortens the text.
    titleSize.width = std::min(titleSize.width, available);
    double total = imageWidth + titleSize.width;
    double x;
    switch (contentHorizontalAlignment()) {
        case ContentHorizontalAlignment::Left:
        case ContentHorizontalAlignment::Leading:
            x = content.minX() + imageWidth;
            break;
        case ContentHorizontalAlignment::Right:
        case ContentHorizontalAlignment::Trailing:
            x = content.maxX() - titleSize.width;
            break;
        default:
            x = content.midX() - total / 2 + imageWidth;
            break;
    }
    double y = contentVerticalAlignment() == ContentVerticalAlignment::Top ? content.minY()
               : contentVerticalAlignment() == ContentVerticalAlignment::Bottom
                   ? content.maxY() - titleSize.height
                   : content.midY() - titleSize.height / 2;
    base::Rect r(x, y, titleSize.width, titleSize.height);
    return r.inset(titleInsets_);
}

base::Size Button::sizeThatFits(base::Size) const {
    base::Size titleSize = titleLabel_->text().empty() ? base::Size{0, 0} : titleLabel_->sizeThatFits({0, 0});
    // Measures the normal state's image, so a different image for another state does not change
    // the size; the title is the one now shown. The proposed size is ignored.
    Image image = imageForState(ControlState::Normal);
    base::Size imageSize = image.isNull() ? base::Size{0, 0} : image.size();
    double width = titleSize.width + imageSize.width + contentInsets_.left + contentInsets_.right;
    double height = std::max(titleSize.height, imageSize.height) + contentInsets_.top + contentInsets_.bottom;
    // System buttons are at least 30 high. A title 41.2 by 20.3 with 10 points of inset on either
    // side gives 61.2 by 30, rounded up to 62 by 30 so that nothing is cut by a fraction.
    if (type_ == ButtonType::System) height = std::max(height, 30.0);
    return {std::ceil(width), std::ceil(height)};
}

void Button::layoutSubviews() {
    if (imageView_->superview().get() != this) addSubview(imageView_);
    if (titleLabel_->superview().get() != this) addSubview(titleLabel_);
    base::Rect content = bounds().inset(contentInsets_);
    imageView_->setFrame(imageRectForContentRect(content));
    titleLabel_->setFrame(titleRectForContentRect(content));
    // An empty part has a zero rectangle at the content's centre and is hidden as well.
    imageView_->setHidden(imageView_->image().isNull());
    titleLabel_->setHidden(titleLabel_->text().empty());
}

void Button::draw(GraphicsContext& context, const base::Rect& rect) {
    Image background = backgroundImageForState(state());
    if (!background.isNull()) context.drawImage(background, rect);
    if (showsTouchWhenHighlighted_ && isHighlighted()) {
        context.saveGState();
        context.setFillColor(Color::white().withAlpha(0.35));
        // The glow is the largest circle that fits: radius 20 in a 100 by 40 rectangle. Saving and
        // restoring the state keeps its fill colour from later drawing.
        double r = std::min(rect.width(), rect.height()) / 2;
        context.fillEllipse(base::Rect(rect.midX() - r, rect.midY() - r, 2 * r, 2 * r));
        context.restoreGState();
    }
}

}  // namespace ui
