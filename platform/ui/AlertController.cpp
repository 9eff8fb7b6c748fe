/*
 * Turns a title, a message, a list of actions and text fields into a centred panel, a bottom sheet
 * or a popover, and runs the action that is picked. The lists of actions and fields last for the
 * controller's life, while rebuild() throws the views made from them away and makes them again
 * when the content changes after loading. Frames are set later, in the layout pass, where
 * layoutPanel() stacks the content and viewWillLayoutSubviews() fits the result into the window.
 * Button taps and key commands both end in performAction(), so they share its checks. The
 * controller must be owned by a shared_ptr, because its callbacks lock pointers to it.
 */
#include "platform/ui/AlertController.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Log.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"

namespace ui {

namespace {

const Color kPanelColor(0.16, 0.16, 0.17);
const Color kSeparatorColor(0.33, 0.33, 0.35, 0.75);
constexpr double kCornerRadius = 14;
constexpr double kSheetMargin = 8;

// An action button: full-width text, a light wash while pressed.
class AlertButton : public Button {
public:
    AlertButton() : Button(ButtonType::Custom) {}
    void draw(GraphicsContext& context, const base::Rect& rect) override {
        // The wash is filled before the base class draws, so what Button draws lies on top of it.
        if (isHighlighted()) {
            context.setFillColor(Color::white(1, 0.1));
            context.fillRect(rect);
        }
        Button::draw(context, rect);
    }
};

}  // namespace

// The handler may be null; run() tests for that.
std::shared_ptr<AlertAction> AlertAction::create(const std::string& title, AlertActionStyle style,
                                                 Handler handler) {
    auto action = std::make_shared<AlertAction>();
    action->title_ = title;
    action->style_ = style;
    action->handler_ = std::move(handler);
    return action;
}

// The flag is stored before the call because the handler set by makeButton() reads isEnabled()
// back. With no button made yet there is nothing to call, and makeButton() picks the flag up
// later.
void AlertAction::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (changed_) changed_();
}

// Does not look at the enabled flag: performAction() tests it before coming here, and a direct
// caller has to do so itself.
void AlertAction::run() {
    if (handler_) handler_(*this);
}

// Only an action sheet on a Pad becomes a popover. The presentation style set here is read back by
// loadView(), rebuild() and viewWillLayoutSubviews() to choose colours, corners and frames.
AlertController::AlertController(std::string title, std::string message, AlertControllerStyle style)
    : title_(std::move(title)), message_(std::move(message)), style_(style) {
    bool padSheet =
        style == AlertControllerStyle::ActionSheet && Screen::main().idiom() == UserInterfaceIdiom::Pad;
    setModalPresentationStyle(padSheet ? ModalPresentationStyle::Popover
                                       : ModalPresentationStyle::OverFullScreen);
    setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
}

std::shared_ptr<AlertController> AlertController::create(const std::string& title, const std::string& message,
                                                         AlertControllerStyle style) {
    return std::make_shared<AlertController>(title, message, style);
}

// Before the view is loaded only the text is stored; loadView() ends in rebuild(), which reads it.
void AlertController::setTitle(const std::string& title) {
    title_ = title;
    if (isViewLoaded()) rebuild();
}

void AlertController::setMessage(const std::string& message) {
    message_ = message;
    if (isViewLoaded()) rebuild();
}

void AlertController::addAction(const std::shared_ptr<AlertAction>& action) {
    if (!action) return;
    // Later code counts on a single cancel-style action: rebuild() has one separate panel for it,
    // and cancellingAction() takes the first it finds.
    if (action->style() == AlertActionStyle::Cancel &&
        std::any_of(actions_.begin(), actions_.end(),
                    [](auto& a) { return a->style() == AlertActionStyle::Cancel; })) {
        base::log("AlertController: an alert can have only one cancel action; the second one is ignored");
        return;
    }
    actions_.push_back(action);
    if (isViewLoaded()) rebuild();
}

// The action must have been added first, otherwise the call changes nothing. Null clears the
// choice. Only a weak pointer is kept, as actions_ owns the action.
void AlertController::setPreferredAction(const std::shared_ptr<AlertAction>& action) {
    if (action && std::find(actions_.begin(), actions_.end(), action) == actions_.end()) return;
    preferred_ = action;
    if (isViewLoaded()) rebuild();
}

void AlertController::addTextField(std::function<void(TextField&)> configuration) {
    if (style_ != AlertControllerStyle::Alert) {
        base::log("AlertController: text fields can only be added to an alert");
        return;
    }
    auto field = std::make_shared<TextField>(base::Rect(0, 0, kAlertWidth - 32, 30));
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setFont(Font::systemFont(14));
    // Runs after the defaults are set, so the caller can override the border and font. The frame
    // does not last: layoutPanel() sets it on each pass.
    if (configuration) configuration(*field);
    textFields_.push_back(field);
    if (isViewLoaded()) rebuild();
}

// Looks in buttons_, which rebuild() fills. The cancel action of a popover sheet gets no button
// there, so the result for it is null.
std::shared_ptr<Button> AlertController::buttonForAction(const std::shared_ptr<AlertAction>& action) {
    view();
    for (auto& [a, button] : buttons_)
        if (a == action) return button;
    return nullptr;
}

void AlertController::performAction(const std::shared_ptr<AlertAction>& action) {
    // acting_ stays set while the dismissal is under way, so a second tap or a Return key in that
    // time cannot run another action.
    if (!action || !action->isEnabled() || acting_) return;
    acting_ = true;
    // The completion block holds this strong reference, so the controller lives until the handler
    // has run, even if the presenter lets go of it on dismissal.
    auto self = std::static_pointer_cast<AlertController>(shared_from_this());
    // With nothing to dismiss, the handler runs at once. In both branches acting_ is cleared
    // before the handler, so a handler that shows this alert again finds it ready to act.
    if (!presentingViewController()) {
        acting_ = false;
        action->run();
        return;
    }
    dismissViewController(true, [self, action] {
        self->acting_ = false;
        action->run();
    });
}

void AlertController::loadView() {
    auto root = std::make_shared<View>(Screen::main().bounds());
    root->setAutoresizingMask(Autoresizing::FlexibleSize);
    bool popover = modalPresentationStyle() == ModalPresentationStyle::Popover;
    // In a popover the root itself carries the panel colour and the panel is clear; otherwise the
    // root is the dimming layer behind the panel.
    root->setBackgroundColor(popover ? std::optional<Color>(kPanelColor) : Color::black().withAlpha(0.45));
    // Must come before rebuild(), which asks for view() and adds the panels to it.
    setView(root);
    rebuild();
}

// Makes a button that follows its action's enabled state and sends taps to performAction(). It is
// called again on each rebuild, so the action's change handler is replaced and points to the
// newest button.
std::shared_ptr<Button> AlertController::makeButton(const std::shared_ptr<AlertAction>& action, bool sheet) {
    auto button = std::make_shared<AlertButton>();
    button->setTitle(action->title());
    // A preferred action takes the bold face away from the cancel-style one; without a preferred
    // action the cancel-style one has it.
    bool bold = preferredAction() ? preferredAction() == action : action->style() == AlertActionStyle::Cancel;
    double size = sheet ? 20 : 17;
    button->titleLabel()->setFont(Font::systemFont(size, bold ? FontWeight::Semibold : FontWeight::Regular));
    Color color = action->style() == AlertActionStyle::Destructive ? Color::systemRed() : Color::systemBlue();
    button->setTitleColor(color);
    button->setTitleColor(Color::white(0.5, 0.6), ControlState::Disabled);
    button->setEnabled(action->isEnabled());
    // The controller owns the button and the button owns this closure, so a strong pointer here
    // would form a cycle and neither would be freed.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    std::weak_ptr<AlertAction> weakAction = action;
    button->addTarget(
        [weakSelf, weakAction] {
            auto self = std::static_pointer_cast<AlertController>(weakSelf.lock());
            auto action = weakAction.lock();
            if (self && action) self->performAction(action);
        },
        ControlEvent::TouchUpInside);
    std::weak_ptr<View> weakButton = button;
    action->setChangeHandler([weakButton, weakAction] {
        auto b = std::static_pointer_cast<Button>(weakButton.lock());
        auto a = weakAction.lock();
        if (b && a) b->setEnabled(a->isEnabled());
    });
    return button;
}

// Drops the old panels and makes new ones from the stored texts, actions and fields. Sizes given
// here are placeholders until the layout pass that the last line asks for.
void AlertController::rebuild() {
    auto root = view();
    if (panel_) panel_->removeFromSuperview();
    if (cancelPanel_) cancelPanel_->removeFromSuperview();
    buttons_.clear();
    separators_.clear();
    const bool sheet = style_ == AlertControllerStyle::ActionSheet;
    const bool popover = modalPresentationStyle() == ModalPresentationStyle::Popover;
    panel_ = std::make_shared<ScrollView>(base::Rect(0, 0, kAlertWidth, 100));
    panel_->setBounces(false);
    panel_->setDelaysContentTouches(false);
    // viewWillLayoutSubviews() already keeps the panel clear of the safe-area insets, so the
    // scroll view must not add them a second time.
    panel_->setContentInsetAdjustmentBehavior(ScrollViewContentInsetAdjustmentBehavior::Never);
    panel_->setBackgroundColor(popover ? Color::clear() : kPanelColor);
    panel_->layer().setCornerRadius(popover ? 0 : kCornerRadius);
    panel_->setClipsToBounds(true);
    root->addSubview(panel_);

    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setText(title_);
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setFont(Font::systemFont(sheet ? 13 : 17, FontWeight::Semibold));
    titleLabel_->setTextColor(sheet ? Color::systemGray() : Color::white());
    messageLabel_ = std::make_shared<Label>();
    messageLabel_->setText(message_);
    messageLabel_->setNumberOfLines(0);
    messageLabel_->setTextAlignment(TextAlignment::Center);
    messageLabel_->setFont(Font::systemFont(13));
    messageLabel_->setTextColor(sheet ? Color::systemGray() : Color::white(0.92));
    panel_->addSubview(titleLabel_);
    panel_->addSubview(messageLabel_);
    // The field objects are the same ones as before the rebuild, so text already typed stays.
    for (auto& field : textFields_) panel_->addSubview(field);

    std::shared_ptr<AlertAction> cancel;
    for (auto& action : actions_) {
        if (action->style() == AlertActionStyle::Cancel && sheet) {
            cancel = action;
            continue;
        }
        auto button = makeButton(action, sheet);
        buttons_.emplace_back(action, button);
    }
    // In alerts the cancel action comes last when stacked, first (left) when side by side.
    if (!sheet) {
        // OK, Cancel becomes Cancel, OK: one button is left after the erase, so Cancel goes in
        // front. A, Cancel, B becomes A, B, Cancel. The entry is copied first because erase()
        // invalidates the iterator.
        auto it = std::find_if(buttons_.begin(), buttons_.end(),
                               [](auto& p) { return p.first->style() == AlertActionStyle::Cancel; });
        if (it != buttons_.end()) {
            auto entry = *it;
            buttons_.erase(it);
            if (buttons_.size() == 1)
                buttons_.insert(buttons_.begin(), entry);
            else
                buttons_.push_back(entry);
        }
    }
    for (auto& [action, button] : buttons_) panel_->addSubview(button);
    // A popover sheet shows no cancel button, but the action stays in actions_, so Escape still
    // finds it through cancellingAction().
    if (cancel && !popover) {
        cancelPanel_ = std::make_shared<View>(base::Rect(0, 0, kAlertWidth, kSheetButtonHeight));
        cancelPanel_->setBackgroundColor(Color(0.17, 0.17, 0.18));
        cancelPanel_->layer().setCornerRadius(kCornerRadius);
        cancelPanel_->setClipsToBounds(true);
        auto button = makeButton(cancel, true);
        // Added after the loop that fills panel_, so this button has cancelPanel_ as its
        // superview; layoutPanel() tells the two kinds apart by that.
        buttons_.emplace_back(cancel, button);
        cancelPanel_->addSubview(button);
        root->addSubview(cancelPanel_);
    }
    root->setNeedsLayout();
}

// Places the content from top to bottom, with y as the running edge, and returns the full size,
// which may be taller than the window. For an alert with a title 20 high, a message 16 high and
// two short buttons, y goes 19, 42, 58, then 78 after the bottom padding; the buttons take 44, so
// the height is 122.
base::Size AlertController::layoutPanel(double width) {
    const bool sheet = style_ == AlertControllerStyle::ActionSheet;
    const double side = 16;
    double y = 0;
    bool hasHeader = !title_.empty() || !message_.empty() || !textFields_.empty();
    if (hasHeader) {
        y = sheet ? 14 : 19;
        if (!title_.empty()) {
            base::Size size = titleLabel_->sizeThatFits({width - 2 * side, 0});
            titleLabel_->setFrame(base::Rect(side, y, width - 2 * side, size.height));
            y += size.height + (message_.empty() ? 0 : 3);
        }
        if (!message_.empty()) {
            base::Size size = messageLabel_->sizeThatFits({width - 2 * side, 0});
            messageLabel_->setFrame(base::Rect(side, y, width - 2 * side, size.height));
            y += size.height;
        }
        for (auto& field : textFields_) {
            y += 12;
            field->setFrame(base::Rect(side, y, width - 2 * side, 30));
            // Each field moves y by 38 in all, so fields 30 high stand 8 apart: from y = 58 the
            // first covers 70 to 100 and the second starts at 108.
            y += 30 - 4;
        }
        y += sheet ? 14 : 20;
    }
    // rebuild() makes both labels even for empty text, and an empty one gets no frame above, so it
    // is hidden.
    titleLabel_->setHidden(title_.empty());
    messageLabel_->setHidden(message_.empty());

    // Lines depend on the width and on the button arrangement, so they are made anew on each pass;
    // without the removal they would pile up in the panel.
    for (auto& separator : separators_) separator->removeFromSuperview();
    separators_.clear();
    auto separator = [&](base::Rect rect) {
        auto line = std::make_shared<View>(rect);
        line->setBackgroundColor(kSeparatorColor);
        line->setUserInteractionEnabled(false);
        panel_->addSubview(line);
        separators_.push_back(line);
    };
    // One device pixel: 0.5 at scale 2. The inner max keeps a scale below 1, zero included, from
    // giving a thicker line or a division by zero.
    const double hairline = 1.0 / std::max(1.0, Screen::main().scale());
    std::vector<std::shared_ptr<Button>> panelButtons;
    for (auto& [action, button] : buttons_)
        if (button->superview() == panel_) panelButtons.push_back(button);
    bool sideBySide = !sheet && panelButtons.size() == 2;
    if (sideBySide) {
        // Both titles must fit in half the width less 16, which is 119 in an alert 270 wide; one
        // longer title stacks the two buttons.
        for (auto& b : panelButtons)
            if (b->titleLabel()->sizeThatFits({0, 0}).width > width / 2 - 16) sideBySide = false;
    }
    double buttonHeight = sheet ? kSheetButtonHeight : kButtonHeight;
    if (sideBySide) {
        // Without a header y is still 0, and the top row needs no line above it.
        if (y > 0) separator(base::Rect(0, y, width, hairline));
        panelButtons[0]->setFrame(base::Rect(0, y, width / 2, buttonHeight));
        panelButtons[1]->setFrame(base::Rect(width / 2, y, width / 2, buttonHeight));
        separator(base::Rect(width / 2, y, hairline, buttonHeight));
        y += buttonHeight;
    } else {
        for (auto& button : panelButtons) {
            if (y > 0) separator(base::Rect(0, y, width, hairline));
            button->setFrame(base::Rect(0, y, width, buttonHeight));
            y += buttonHeight;
        }
    }
    return {width, y};
}

void AlertController::viewWillLayoutSubviews() {
    auto root = view();
    base::Rect b = root->bounds();
    const bool sheet = style_ == AlertControllerStyle::ActionSheet;
    const bool popover = modalPresentationStyle() == ModalPresentationStyle::Popover;
    if (popover) {
        base::Size size = layoutPanel(b.width());
        panel_->setContentSize(size);
        panel_->setFrame(base::Rect(0, 0, b.width(), size.height));
        // Tells the popover the height its content needs. The comparison stops a layout pass from
        // setting the same height again and again.
        if (preferredContentSize().height != size.height) setPreferredContentSize({304, size.height});
        return;
    }
    // The panel keeps inside the window: what does not fit scrolls in it.
    base::EdgeInsets safe = root->safeAreaInsets();
    const double top = b.minY() + std::max(safe.top, kSheetMargin);
    if (!sheet) {
        base::Size size = layoutPanel(kAlertWidth);
        panel_->setContentSize(size);
        const double bottom = b.maxY() - std::max(safe.bottom, kSheetMargin);
        // The outer limit makes a long alert scroll, and the inner one keeps the height from going
        // negative in a very short window.
        const double height = std::min(size.height, std::max(0.0, bottom - top));
        // Centred, moved up when text fields are present (room for a keyboard).
        double centerY = textFields_.empty() ? b.midY() : b.minY() + b.height() * 0.38;
        // std::clamp needs its lower bound not to exceed the upper one, hence the max. In a window
        // 800 high without insets, a panel 200 high starts at 300, or at 204 when it has text
        // fields.
        const double y = std::clamp(centerY - height / 2, top, std::max(top, bottom - height));
        panel_->setFrame(base::Rect(b.midX() - size.width / 2, y, size.width, height));
        return;
    }
    // A window 390 wide gives a sheet of 374; wide windows stop at 400.
    double width = std::min(b.width() - 2 * kSheetMargin, 400.0);
    base::Size size = layoutPanel(width);
    panel_->setContentSize(size);
    double bottom = b.maxY() - std::max(safe.bottom, kSheetMargin);
    if (cancelPanel_) {
        cancelPanel_->setFrame(
            base::Rect(b.midX() - width / 2, bottom - kSheetButtonHeight, width, kSheetButtonHeight));
        for (auto& view : cancelPanel_->subviews()) view->setFrame(cancelPanel_->bounds());
        // Lifts the lower edge for the main panel. With a window 800 high and no insets, the
        // cancel panel covers 735 to 792 and the main panel ends at 727, leaving a gap of 8.
        bottom -= kSheetButtonHeight + kSheetMargin;
    }
    const double height = std::min(size.height, std::max(0.0, bottom - top));
    panel_->setFrame(base::Rect(b.midX() - width / 2, bottom - height, width, height));
}

std::shared_ptr<View> AlertController::panel() const {
    return panel_;
}

void AlertController::viewDidAppear(bool) {
    if (!textFields_.empty()) textFields_.front()->becomeFirstResponder();
}

std::shared_ptr<AlertAction> AlertController::cancellingAction() const {
    // An action set explicitly wins over the cancel-style one. When none was set, lock() gives
    // null and the search goes on.
    if (auto set = cancelling_.lock()) return set;
    for (auto& action : actions_)
        if (action->style() == AlertActionStyle::Cancel) return action;
    return nullptr;
}

// As with the preferred action, it must already be in actions_. Null brings back the cancel-style
// action.
void AlertController::setCancellingAction(const std::shared_ptr<AlertAction>& action) {
    if (action && std::find(actions_.begin(), actions_.end(), action) == actions_.end()) return;
    cancelling_ = action;
}

// Goes from the preferred action to narrower guesses and gives null when none is clear. Cancel
// beside a destructive Delete yields null, so Return does nothing there; in an action sheet,
// Cancel beside one default action yields the default one.
std::shared_ptr<AlertAction> AlertController::returnAction() const {
    std::shared_ptr<AlertAction> chosen = preferredAction();
    // An alert's two buttons, a cancel-style one beside a default-style one: the cancel-style one is drawn
    // bold (the safe answer, as OK beside Close Camera), and Return takes the button drawn bold.
    if (!chosen && style_ == AlertControllerStyle::Alert && actions_.size() == 2) {
        auto cancel = std::find_if(actions_.begin(), actions_.end(),
                                   [](auto& action) { return action->style() == AlertActionStyle::Cancel; });
        auto other = std::find_if(actions_.begin(), actions_.end(),
                                  [](auto& action) { return action->style() == AlertActionStyle::Default; });
        if (cancel != actions_.end() && other != actions_.end()) chosen = *cancel;
    }
    if (!chosen) {
        std::vector<std::shared_ptr<AlertAction>> defaults;
        for (auto& action : actions_)
            if (action->style() == AlertActionStyle::Default) defaults.push_back(action);
        // Two or more default-style actions are ambiguous, so none of them is taken.
        if (defaults.size() == 1)
            chosen = defaults.front();
        else if (actions_.size() == 1 && actions_.front() == cancellingAction())
            chosen = actions_.front();  // an alert to acknowledge: its one button
    }
    // Tested last so that it also covers a destructive action set as preferred or as cancelling.
    if (!chosen || chosen->style() == AlertActionStyle::Destructive) return nullptr;
    return chosen;
}

std::vector<KeyCommand> AlertController::keyCommands() const {
    std::weak_ptr<const ViewController> weak = weak_from_this();
    // Builds the closure for a key. It holds the controller weakly, so a stored key command does
    // not keep a closed alert alive, and a null action makes it do nothing.
    auto perform = [weak](std::shared_ptr<AlertAction> action) {
        return [weak, action] {
            // This method is const, so the weak pointer is too; the cast is needed because
            // performAction() changes acting_.
            auto self = std::const_pointer_cast<AlertController>(
                std::static_pointer_cast<const AlertController>(weak.lock()));
            if (self && action) self->performAction(action);
        };
    };
    // Both keys are the alert's even when it has nothing for them: neither reaches the screen beneath.
    auto cancel = cancellingAction();
    auto primary = returnAction();
    return {{KeyInput::Escape, 0, cancel ? cancel->title() : std::string(), perform(cancel)},
            {KeyInput::Return, 0, primary ? primary->title() : std::string(), perform(primary)}};
}

}  // namespace ui
