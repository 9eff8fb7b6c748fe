/*
 * Runs the caption editing screen: loadView builds the views, viewDidLoad connects gestures and
 * typing events and turns the stored definitions into caption views. From then on the captions on
 * screen are the state: their order as subviews is the stacking, and their own flags hold the
 * selection. Selection changes mostly pass through selectTextOverlayView, which also brings the
 * font and colour buttons and any open picker into line. Typed words travel from the text field to
 * one weakly held caption, and losing focus is what finishes that edit. Apply and Cancel just tell
 * the delegate, which can read the captions back as definitions.
 */
#include "decorations/ui/ZOVTextOverlaysViewController.h"

#include <algorithm>
#include <cmath>

#include "common/GeometryHelpers.h"
#include "decorations/core/ZOVTextOverlayDefinition.h"
#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"

namespace {

// A new caption's pop uses this delay once and kPopDuration twice, to grow and to settle: 0.01 +
// 0.25 + 0.25 = 0.51 in all.
constexpr double kPopDelay = 0.01;
constexpr double kPopDuration = 0.25;
// Used once up and once back, so a bounce takes 2 * 0.125 = 0.25, as long as the button fade that
// starts with it.
constexpr double kSelectBounce = 0.125;
constexpr double kButtonsFade = 0.25;

std::shared_ptr<ui::Button> barButton(const std::string& title, const char* image = nullptr) {
    auto button = ui::Button::create(ui::ButtonType::System);
    if (image) button->setImage(ui::Image::named(image));
    button->setTitle(title);
    return button;
}

}  // namespace

// Relies on shared_from_this, so the controller must already be owned by a shared_ptr; it cannot
// be called from a constructor.
std::shared_ptr<ZOVTextOverlaysViewController> ZOVTextOverlaysViewController::selfPtr() {
    return std::static_pointer_cast<ZOVTextOverlaysViewController>(shared_from_this());
}

// ---- The screen ----

void ZOVTextOverlaysViewController::loadView() {
    // The size is just a starting value: viewDidLayoutSubviews derives the frames below from the
    // bounds the root has at that moment.
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 375, 667});
    root->setBackgroundColor(ui::Color::black());
    setView(root);

    navigationBar_ = std::make_shared<ui::NavigationBar>();
    navigationBar_->setBarStyle(ui::BarStyle::Black);
    navigationBar_->setBarTintColor(ui::Color::black());
    navigationBar_->setTitleColor(ui::Color::white());
    // The callbacks are stored in views that this controller owns, so a strong capture would form
    // a cycle and keep the screen alive for good.
    std::weak_ptr<ZOVTextOverlaysViewController> weak = selfPtr();
    auto item = std::make_shared<ui::NavigationItem>(base::localized("Text"));
    item->setLeftBarButtonItem(ui::BarButtonItem::withTitle(
        base::localized("Cancel"), ui::BarButtonItemStyle::Plain, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock()) self->cancelAction();
        }));
    item->setRightBarButtonItem(ui::BarButtonItem::withTitle(
        base::localized("Apply"), ui::BarButtonItemStyle::Done, [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock()) self->applyAction();
        }));
    navigationBar_->setItems({item});
    root->addSubview(navigationBar_);

    imageViewContainer_ = std::make_shared<ui::View>();
    root->addSubview(imageViewContainer_);
    imageView_ = std::make_shared<ui::ImageView>();
    imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
    // The tap and long press recognisers sit on this view and the captions live inside it, so it
    // has to accept touches.
    imageView_->setUserInteractionEnabled(true);
    imageView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    imageViewContainer_->addSubview(imageView_);

    textBarView_ = std::make_shared<ui::View>();
    textBarView_->setBackgroundColor(ui::Color::white(0.1));
    textView_ = std::make_shared<ui::TextView>(base::Rect{0, 0, 300, kTextBarHeight});
    textView_->setTextColor(ui::Color::white());
    textView_->setBackgroundColor(ui::Color::white(0.2));
    textBarView_->addSubview(textView_);
    textDoneButton_ = barButton(base::localized("Done"));
    textDoneButton_->addTarget(
        [weak] {
            if (auto self = weak.lock()) self->textEditDoneAction();
        },
        ui::ControlEvent::TouchUpInside);
    textBarView_->addSubview(textDoneButton_);
    root->addSubview(textBarView_);

    // The buttons get a view of their own inside the bar, so that a picker can be flipped into
    // their place as one piece while the bar stays.
    bottomBar_ = std::make_shared<ui::View>();
    buttonsStackView_ = std::make_shared<ui::View>();
    buttonsStackView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    addButton_ = barButton(base::localized("Add"), "TextAddButton");
    fontButton_ = barButton(base::localized("Font"), "TextFontButton");
    colorButton_ = barButton(base::localized("Color"), "TextColorButton");
    for (const auto& button : {addButton_, fontButton_, colorButton_}) buttonsStackView_->addSubview(button);
    addButton_->addTarget(
        [weak] {
            if (auto self = weak.lock()) self->addAction();
        },
        ui::ControlEvent::TouchUpInside);
    fontButton_->addTarget(
        [weak] {
            if (auto self = weak.lock()) self->fontAction();
        },
        ui::ControlEvent::TouchUpInside);
    colorButton_->addTarget(
        [weak] {
            if (auto self = weak.lock()) self->colorAction();
        },
        ui::ControlEvent::TouchUpInside);
    bottomBar_->addSubview(buttonsStackView_);
    root->addSubview(bottomBar_);
}

// Before the views exist the image is just stored, and viewDidLoad hands it to the image view.
void ZOVTextOverlaysViewController::setImage(const ui::Image& image) {
    image_ = image;
    if (!imageView_) return;
    imageView_->setImage(image_);
    // A new image may have other proportions, which moves imageRect; the layout pass tells the
    // captions about it.
    view()->setNeedsLayout();
}

void ZOVTextOverlaysViewController::viewDidLoad() {
    view()->setTintColor(themeTint_);
    imageView_->setBackgroundColor(themeBackground_);
    imageViewContainer_->setBackgroundColor(themeBackground_);
    imageView_->setImage(image_);

    std::weak_ptr<ZOVTextOverlaysViewController> weak = selfPtr();
    // Escape closes the innermost thing open: the typing first, then a picker, then the tool (Cancel).
    addKeyCommand({ui::KeyInput::Escape, ui::KeyModifier::None, base::localized("Cancel"), [weak] {
                       auto self = weak.lock();
                       if (!self) return;
                       if (self->textView_->isFirstResponder())
                           self->textEditDoneAction();
                       else if (self->fontPickerView_.lock())
                           self->fontPickerDoneAction();
                       else if (self->textColorPickerView_.lock())
                           self->textColorPickerDoneAction();
                       else
                           self->cancelAction();
                   }});
    tapGestureRecognizer_ =
        std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
            if (auto self = weak.lock()) self->tapGesture(recognizer);
        });
    // Makes shouldRequireFailureOf apply to the tap. The long press below gets no delegate.
    tapGestureRecognizer_->setDelegate(selfPtr());
    imageView_->addGestureRecognizer(tapGestureRecognizer_);
    longPressGestureRecognizer_ =
        std::make_shared<ui::LongPressGestureRecognizer>([weak](ui::GestureRecognizer& recognizer) {
            if (auto self = weak.lock()) self->longPressGesture(recognizer);
        });
    imageView_->addGestureRecognizer(longPressGestureRecognizer_);

    // These two events carry the whole typing flow: each edit goes to the caption, and any loss of
    // focus, whether by Done, a tap elsewhere, Escape or Apply, ends in the same clean-up.
    textView_->addTarget(
        [weak] {
            if (auto self = weak.lock()) self->textViewDidChange();
        },
        ui::ControlEvent::EditingChanged);
    textView_->addTarget(
        [weak] {
            if (auto self = weak.lock()) self->textViewDidEndEditing();
        },
        ui::ControlEvent::EditingDidEnd);
    // Nothing is selected or being typed at the start, so the text bar and the buttons that act on
    // a selected caption are hidden.
    textBarView_->setHidden(true);
    fontButton_->setHidden(true);
    fontButton_->setAlpha(0);
    colorButton_->setHidden(true);

    // Must be created before the first layout pass, because viewDidLayoutSubviews sets its frame
    // without checking for null.
    textOverlaysView_ = std::make_shared<ui::View>(imageView_->bounds());
    textOverlaysView_->setBackgroundColor(ui::Color::clear());
    textOverlaysView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    imageView_->addSubview(textOverlaysView_);

    // Captions ask for the photo's rectangle through the data source, so the image view needs its
    // real frame before they are built.
    view()->layoutIfNeeded();
    applyTextOverlaysConfiguration();
    // Set last: from here textOverlayDefinitions reads the captions on screen, and until they are
    // all built it must go on returning the stored array.
    loaded_ = true;
}

void ZOVTextOverlaysViewController::viewDidLayoutSubviews() {
    const base::Rect bounds = view()->bounds();
    const base::EdgeInsets safe = view()->safeAreaInsets();
    const double top = safe.top;
    const double bottom = bounds.size.height - safe.bottom;
    navigationBar_->setFrame({0, top, bounds.size.width, kNavigationBarHeight});
    // The font wheels need a taller bar than the buttons and the colour strip.
    const double barHeight = isFontPickerShown() ? kFontPickerBarHeight : kBottomBarHeight;
    bottomBar_->setFrame({0, bottom - barHeight, bounds.size.width, barHeight});
    // With bounds of 375 x 667 and no insets, the navigation bar ends at 44 and the bottom bar
    // starts at 667 - 64 = 603, leaving the photo 559. With the font picker open the bar starts at
    // 505 and the photo gets 461.
    const double imageTop = top + kNavigationBarHeight;
    imageViewContainer_->setFrame({0, imageTop, bounds.size.width, bottom - barHeight - imageTop});
    imageView_->setFrame(imageViewContainer_->bounds());
    // The overlay view matches the image view's bounds, so caption positions, touch points and
    // imageRect share one coordinate system.
    textOverlaysView_->setFrame(imageView_->bounds());
    // The bar grows with the typed lines (up to a few, then the field scrolls to the caret).
    textView_->setFrame({8, 4, bounds.size.width - 88, textView_->bounds().height()});
    // The field has already been given its width, since the height of its content depends on where
    // the lines wrap.
    const double maximumFieldHeight = kMaximumTextBarLines * textView_->font().lineHeight() +
                                      textView_->textContainerInset().top +
                                      textView_->textContainerInset().bottom;
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp does
    // not allow. With a line height of 20 and insets of 8 + 8 the limit is 4 * 20 + 16 = 96:
    // content of 50 gives a bar of 58, content of 120 gives 96 + 8 = 104.
    const double fieldHeight =
        std::clamp(textView_->contentHeight(), kTextBarHeight - 8, std::max(kTextBarHeight - 8, maximumFieldHeight));
    const double textBarHeight = fieldHeight + 8;
    // The bottom edge stays kBottomBarHeight above the bottom, so added lines make the bar grow
    // upwards over the photo.
    textBarView_->setFrame({0, bottom - kBottomBarHeight - textBarHeight, bounds.size.width, textBarHeight});
    textView_->setFrame({8, 4, bounds.size.width - 88, fieldHeight});
    textView_->scrollRangeToVisible(textView_->selectedRange());
    // The button keeps to the bottom of the bar as it grows; with one line the bar is 44 high and
    // the offset is 0. At a width of 375 the field spans 8 to 295 and the button 299 to 367.
    textDoneButton_->setFrame({bounds.size.width - 76, textBarHeight - kTextBarHeight, 68, kTextBarHeight});
    buttonsStackView_->setFrame({0, 0, bounds.size.width, kBottomBarHeight});
    const double third = bounds.size.width / 3;
    addButton_->setFrame({0, 0, third, kBottomBarHeight});
    fontButton_->setFrame({third, 0, third, kBottomBarHeight});
    colorButton_->setFrame({2 * third, 0, third, kBottomBarHeight});
    // Comes last because the captions may ask for imageRect in reply, and that is computed from
    // the frames set above.
    for (const auto& text : textOverlayViews()) text->imageRectDidChange();
}

// Gives an empty rectangle before the views exist and the full bounds when there is no image. A
// 4000 x 3000 photo in a 375 x 559 view is scaled by 0.09375 to 375 x 281.25.
base::Rect ZOVTextOverlaysViewController::imageRect() const {
    if (!imageView_ || image_.isNull()) return imageView_ ? imageView_->bounds() : base::Rect{};
    return aspectFitSizeInRect(imageView_->bounds(), image_.size());
}

base::Rect ZOVTextOverlaysViewController::imageRectForOverlayView(ZOVTextOverlayView&) {
    return imageRect();
}

// ---- Captions and their definitions ----

std::vector<std::shared_ptr<ZOVTextOverlayView>> ZOVTextOverlaysViewController::textOverlayViews() const {
    // The result is a fresh list of strong references, so callers may remove or restack captions
    // while they loop over it. Its last element is the frontmost caption.
    std::vector<std::shared_ptr<ZOVTextOverlayView>> views;
    if (!textOverlaysView_) return views;
    for (const auto& subview : textOverlaysView_->subviews())
        if (auto text = std::dynamic_pointer_cast<ZOVTextOverlayView>(subview)) views.push_back(text);
    return views;
}

std::shared_ptr<ZOVTextOverlayView> ZOVTextOverlaysViewController::selectedTextOverlayView() const {
    for (const auto& text : textOverlayViews())
        if (text->isSelected()) return text;
    return nullptr;
}

base::Array ZOVTextOverlaysViewController::textOverlayDefinitions() const {
    // Definitions set after loading do not reach the screen or this result; from then on the
    // captions themselves are the source.
    if (!loaded_) return definitions_;
    base::Array definitions;
    for (const auto& text : textOverlayViews()) {
        ZOVTextOverlayDefinition definition;
        definition.text = text->text();
        definition.textColor = text->textColor();
        definition.scale = text->fontScale();
        definition.fontName = text->fontName();
        definition.angle = text->rotationAngle();
        definition.position = text->position();
        definition.horizontalPositioning = text->horizontalPositioning();
        definition.verticalPositioning = text->verticalPositioning();
        definitions.push_back(base::Value(definition.toDictionary()));
    }
    return definitions;
}

void ZOVTextOverlaysViewController::applyTextOverlaysConfiguration() {
    // Loops over a copy, because removing a view changes the list of subviews being walked.
    for (const auto& subview : std::vector<std::shared_ptr<ui::View>>(textOverlaysView_->subviews()))
        subview->removeFromSuperview();
    // Captions are added in array order, so the first definition ends up at the back. This matches
    // the order textOverlayDefinitions writes, and a round trip keeps the stacking.
    for (const ZOVTextOverlayDefinition& definition : ZOVTextOverlayDefinition::fromArray(definitions_))
        addTextOverlayWithText(definition.text, definition.fontName, definition.textColor,
                               definition.position, definition.horizontalPositioning,
                               definition.verticalPositioning, definition.scale, definition.angle, false);
}

void ZOVTextOverlaysViewController::addTextOverlayWithText(const std::string& text,
                                                           const std::optional<std::string>& fontName,
                                                           const ui::Color& textColor, base::Point position,
                                                           std::int64_t horizontalPositioning,
                                                           std::int64_t verticalPositioning, double scale,
                                                           double angle, bool animated) {
    // Without a font name the caption takes the one last stored by pickedFont, or kDefaultFontName
    // if none was stored.
    const std::string font =
        fontName ? *fontName
                 : base::UserDefaults::standard().stringForKey(kFontNameDefaultsKey, kDefaultFontName);
    auto self = selfPtr();
    auto view = ZOVTextOverlayView::initWithDataSource(self, self, text, font, scale, textColor, position,
                                                       horizontalPositioning, verticalPositioning, angle);
    textOverlaysView_->addSubview(view);
    view->setPosition(position);
    if (!animated) return;
    // The pop replaces the whole transform and ends at identity, so it suits a caption without a
    // turn of its own; addNewTextOverlay passes an angle of 0.
    view->setTransform(base::AffineTransform::scale(0, 0));
    ui::View::animate(
        kPopDuration, kPopDelay, {}, [view] { view->setTransform(base::AffineTransform::scale(1.1, 1.1)); },
        [view](bool) {
            ui::View::animate(kPopDuration,
                              [view] { view->setTransform(base::AffineTransform::identity()); });
        });
}

std::shared_ptr<ZOVTextOverlayView> ZOVTextOverlaysViewController::textOverlayViewClosestToPoint(
    base::Point point) const {
    // Among the captions under the point, the one with the nearest centre wins, whatever the
    // stacking: centres 10 and 25 away give the first. On a tie the one further back stays, as the
    // comparison is strict. Returns null when the point hits none.
    std::shared_ptr<ZOVTextOverlayView> closest;
    float best = 0;
    for (const auto& text : textOverlayViews()) {
        // The test follows the caption's turn and covers its whole frame, margins included.
        const base::Point local = text->convertPointFromView(point, textOverlaysView_.get());
        if (!text->bounds().contains(local)) continue;
        const float distance = static_cast<float>(distanceBetweenPoints(point, text->center()));
        if (!closest || distance < best) {
            closest = text;
            best = distance;
        }
    }
    return closest;
}

// ---- Selection ----

void ZOVTextOverlaysViewController::selectTextOverlayView(const std::shared_ptr<ZOVTextOverlayView>& selected,
                                                          bool animated) {
    // Passing null clears the selection. Each caption's flag is rewritten, so at most one stays
    // selected.
    for (const auto& text : textOverlayViews()) {
        if (text == selected && animated) {
            // The bounce scales on top of the present transform and then returns to it, so a
            // turned caption does not lose its turn.
            const base::AffineTransform kept = text->transform();
            ui::AnimationOptions options;
            // Lets the caption go on receiving touches while it bounces.
            options.allowUserInteraction = true;
            ui::View::animate(
                kSelectBounce, 0, options, [text, kept] { text->setTransform(kept.scaledBy(1.1, 1.1)); },
                [text, kept, options](bool) {
                    ui::View::animate(kSelectBounce, 0, options, [text, kept] { text->setTransform(kept); });
                });
        }
        text->setSelected(text == selected);
    }
    // Both calls follow the loop because updatePickersForSelection finds the selected caption
    // through the flags just set.
    showFontAttributesButtons(selected != nullptr, animated);
    updatePickersForSelection();
}

void ZOVTextOverlaysViewController::showFontAttributesButtons(bool show, bool animated) {
    // The animation block captures the two buttons instead of the controller, so it does not
    // depend on the controller's lifetime.
    auto font = fontButton_, color = colorButton_;
    ui::View::animate(animated ? kButtonsFade : 0, [font, color, show] {
        for (const auto& button : {font, color}) {
            button->setAlpha(show ? 1 : 0);
            button->setHidden(!show);
        }
    });
}

// ---- Adding, tapping and stacking ----

void ZOVTextOverlaysViewController::addAction() {
    addNewTextOverlay();
}

void ZOVTextOverlaysViewController::addNewTextOverlay() {
    textBarView_->setHidden(false);
    textView_->setText("");
    // Clearing the old selection first also closes an open picker and hides the font and colour
    // buttons until the new caption is ready.
    selectTextOverlayView(nullptr, false);
    addTextOverlayWithText("", std::nullopt, ui::Color::white(), {0, 0}, 0, 0,
                           ZOVTextOverlayDefinition::kDefaultScale, 0, true);
    auto views = textOverlayViews();
    if (!views.empty()) {
        // A view just added is the frontmost, so back() is the new caption. Its flag is set
        // directly, since selectTextOverlayView would show the buttons at once instead of after
        // kNewTextButtonsDelay.
        views.back()->setSelected(true);
        typingTextOverlayView_ = views.back();
    }
    textView_->becomeFirstResponder();
    std::weak_ptr<ZOVTextOverlaysViewController> weak = selfPtr();
    base::Queue::main().after(kNewTextButtonsDelay, [weak] {
        if (auto self = weak.lock()) self->showFontAttributesButtons(true, false);
    });
}

// Loads the field with the caption's words and records the caption before taking focus, so that
// the first keystroke edits the existing text and reaches the right caption.
void ZOVTextOverlaysViewController::beginTyping(const std::shared_ptr<ZOVTextOverlayView>& text) {
    textBarView_->setHidden(false);
    textView_->setText(text->text());
    typingTextOverlayView_ = text;
    textView_->becomeFirstResponder();
}

// Just gives up focus; hiding the bar and dropping an empty caption happen in
// textViewDidEndEditing, through the EditingDidEnd event. Does nothing when the field has no
// focus, so callers need not check.
void ZOVTextOverlaysViewController::endTyping() {
    if (textView_->isFirstResponder()) textView_->resignFirstResponder();
}

void ZOVTextOverlaysViewController::tapGesture(ui::GestureRecognizer& recognizer) {
    if (recognizer.state() != ui::GestureRecognizerState::Ended) return;
    auto text = textOverlayViewClosestToPoint(recognizer.locationInView(textOverlaysView_.get()));
    // A first tap selects a caption and a second one starts typing in it. While the font picker is
    // open, the second tap selects it again instead.
    if (text && text == selectedTextOverlayView() && !isFontPickerShown()) {
        beginTyping(text);
        return;
    }
    // A tap beside all captions gives null here and so clears the selection.
    selectTextOverlayView(text, true);
    endTyping();
}

void ZOVTextOverlaysViewController::longPressGesture(ui::GestureRecognizer& recognizer) {
    // A long press reports several states; acting on Began alone restacks once per press.
    if (recognizer.state() != ui::GestureRecognizerState::Began) return;
    auto pressed = textOverlayViewClosestToPoint(recognizer.locationInView(textOverlaysView_.get()));
    auto views = textOverlayViews();
    if (pressed && !views.empty() && pressed == views.back()) {
        // The frontmost caption goes behind the frontmost of those it overlaps, which is selected.
        for (const auto& other : views) {
            if (other == pressed || !other->frame().intersects(pressed->frame())) continue;
            // The loop runs from back to front, so the last overlap decides. With A, B, C and C
            // pressed over both others, the order becomes C, A, B and then A, C, B, with B
            // selected. If nothing overlaps, neither order nor selection changes.
            textOverlaysView_->insertSubviewBelow(pressed, other);
            selectTextOverlayView(other, true);
        }
        return;
    }
    // A caption that is not in front comes to the front and is selected: pressing A in A, C, B
    // gives C, B, A. A press on no caption clears the selection.
    if (pressed) textOverlaysView_->bringSubviewToFront(pressed);
    selectTextOverlayView(pressed, true);
}

bool ZOVTextOverlaysViewController::shouldRequireFailureOf(ui::GestureRecognizer& recognizer,
                                                           ui::GestureRecognizer&) {
    // The tap is thus recognised once the others have given up, so holding a caption to restack it
    // does not also count as a tap.
    return &recognizer == tapGestureRecognizer_.get();
}

// ---- Typing ----

void ZOVTextOverlaysViewController::textViewDidChange() {
    // The caption is held weakly and may be gone. It is fitted after the new words are set, since
    // the fit has to be measured on them.
    if (auto text = typingTextOverlayView_.lock()) {
        text->setText(textView_->text());
        text->shrinkToFitImage();
    }
    // Laid out at once, so the bar's height and the scroll to the caret follow each keystroke.
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
}

void ZOVTextOverlaysViewController::textEditDoneAction() {
    endTyping();
}

// Ending the typing acts on the caption that was typed, whichever is selected by now.
void ZOVTextOverlaysViewController::textViewDidEndEditing() {
    textBarView_->setHidden(true);
    auto typed = typingTextOverlayView_.lock();
    typingTextOverlayView_.reset();
    // Empty means no characters at all: a single space keeps the caption.
    if (!typed || !textView_->text().empty()) return;
    const bool wasSelected = typed->isSelected();
    typed->removeFromSuperview();
    // If empty caption A was being typed and a tap selected B, A goes but B still needs the
    // buttons, so they stay. They are hidden when A itself was selected or nothing is selected
    // now.
    if (wasSelected || !selectedTextOverlayView()) showFontAttributesButtons(false, false);
}

void ZOVTextOverlaysViewController::willCloseTextOverlayView(ZOVTextOverlayView&) {
    // The text bar may still be editing the caption that is closing, so typing ends first. If no
    // words were typed, this already takes that caption off the screen.
    endTyping();
    showFontAttributesButtons(false, true);
}

// ---- The pickers ----

void ZOVTextOverlaysViewController::fontAction() {
    auto text = selectedTextOverlayView();
    if (!text || isFontPickerShown()) return;
    buttonsStackView_->setHidden(true);
    fontPickerView_.reset();
    const base::Rect bar = bottomBar_->frame();
    // The picker is sized from the bar's bounds just below, so the bar grows now instead of at the
    // next layout. Its bottom edge stays put: a bar from 603 to 667 becomes 505 to 667.
    bottomBar_->setFrame(
        {bar.origin.x, bar.maxY() - kFontPickerBarHeight, bar.size.width, kFontPickerBarHeight});
    auto picker = FontPickerView::initWithFrame(bottomBar_->bounds());
    picker->setDelegate(selfPtr());
    picker->setSelectedFontName(text->fontName());
    picker->setBackgroundColor(themeBackground_);
    // Set before the layout runs, because isFontPickerShown reads it to choose the tall bar. The
    // reference is weak: once showPicker has added the picker, the bottom bar keeps it alive.
    fontPickerView_ = picker;
    view()->setNeedsLayout();
    showPicker(picker, base::localized("Font"), &ZOVTextOverlaysViewController::fontPickerDoneAction);
}

void ZOVTextOverlaysViewController::colorAction() {
    auto text = selectedTextOverlayView();
    if (!text || textColorPickerView_.lock()) return;
    const base::Rect bar = bottomBar_->bounds();
    // The strip leaves 1 free above and below, 62 of the bar's 64. The bar keeps its height, so
    // unlike fontAction no new layout is asked for.
    auto picker = TextColorPickerView::initWithFrame(
        {bar.origin.x, bar.origin.y + 1, bar.size.width, bar.size.height - 2});
    picker->setDelegate(selfPtr());
    picker->setSelectedColor(text->textColor());
    textColorPickerView_ = picker;
    showPicker(picker, base::localized("Text Color"),
               &ZOVTextOverlaysViewController::textColorPickerDoneAction);
}

// The done member function is what the Done button calls; it has to end in closePicker, which
// undoes both the flip and the added navigation item.
void ZOVTextOverlaysViewController::showPicker(const std::shared_ptr<ui::View>& picker,
                                               const std::string& title,
                                               void (ZOVTextOverlaysViewController::*done)()) {
    std::weak_ptr<ZOVTextOverlaysViewController> weak = selfPtr();
    auto item = std::make_shared<ui::NavigationItem>(title);
    item->setRightBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done, [weak, done](ui::BarButtonItem&) {
            if (auto self = weak.lock()) ((*self).*done)();
        }));
    item->setHidesBackButton(true);
    auto items = navigationBar_->items();
    items.push_back(item);
    navigationBar_->setItems(std::move(items), true);
    picker->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    // The transition below shows and hides views instead of adding and removing them, so the
    // picker must already be in the bar and start out hidden.
    picker->setHidden(true);
    bottomBar_->addSubview(picker);
    ui::AnimationOptions options =
        ui::AnimationOptions::withTransition(ui::AnimationTransition::FlipFromBottom);
    options.showHideTransitionViews = true;
    ui::View::transitionFromView(buttonsStackView_, picker, kPickerFlipDuration, options);
}

void ZOVTextOverlaysViewController::closePicker(const std::shared_ptr<ui::View>& picker) {
    // A picker already closed arrives here as null, so a repeated Done does not take away a second
    // navigation item.
    if (!picker) return;
    ui::AnimationOptions options =
        ui::AnimationOptions::withTransition(ui::AnimationTransition::FlipFromBottom);
    options.showHideTransitionViews = true;
    // The picker is removed once the flip has ended, and the callback's own reference keeps it
    // alive until then, since the controller holds it weakly.
    ui::View::transitionFromView(picker, buttonsStackView_, kPickerFlipDuration, options,
                                 [picker](bool) { picker->removeFromSuperview(); });
    auto items = navigationBar_->items();
    // The first item, with Cancel and Apply, must stay in the bar.
    if (items.size() > 1) items.pop_back();
    navigationBar_->setItems(std::move(items), true);
}

void ZOVTextOverlaysViewController::fontPickerDoneAction() {
    auto picker = fontPickerView_.lock();
    // Cleared before the flip ends, so the layout requested below already gives the bar its 64
    // height and the photo its space back.
    fontPickerView_.reset();
    closePicker(picker);
    view()->setNeedsLayout();
}

void ZOVTextOverlaysViewController::textColorPickerDoneAction() {
    auto picker = textColorPickerView_.lock();
    textColorPickerView_.reset();
    closePicker(picker);
}

// A change of selection shows the new caption's font and colour, or closes the pickers.
void ZOVTextOverlaysViewController::updatePickersForSelection() {
    auto text = selectedTextOverlayView();
    if (auto picker = fontPickerView_.lock()) {
        if (text)
            picker->setSelectedFontName(text->fontName());
        else
            fontPickerDoneAction();
    }
    if (auto picker = textColorPickerView_.lock()) {
        if (text)
            picker->setSelectedColor(text->textColor());
        else
            textColorPickerDoneAction();
    }
}

// ---- Picks ----

void ZOVTextOverlaysViewController::pickedFont(const std::string& fontName) {
    auto text = selectedTextOverlayView();
    if (!text) return;
    text->setFontName(fontName);
    // Remembered for the next new caption, which is created without a font name. A picked colour
    // is not stored; new captions start white.
    base::UserDefaults::standard().setValue(kFontNameDefaultsKey, base::Value(fontName));
}

void ZOVTextOverlaysViewController::pickedColor(const ui::Color& color) {
    if (auto text = selectedTextOverlayView()) text->setTextColor(color);
}

// ---- Apply and Cancel ----

void ZOVTextOverlaysViewController::cancelAction() {
    // The captions stay as they are, so the definitions would still show the edits; discarding
    // them and leaving the screen is up to the delegate.
    if (auto delegate = delegate_.lock()) delegate->textOverlaysControllerDidCancel(*this);
}

void ZOVTextOverlaysViewController::applyAction() {
    // Typing ends first so that a caption left empty is removed before the delegate reads
    // textOverlayDefinitions.
    endTyping();
    if (auto delegate = delegate_.lock()) delegate->textOverlaysControllerDidApply(*this);
}
