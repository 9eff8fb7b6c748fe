/*
 * Builds a column of buttons from one table and turns a tap into a call of the matching callback.
 * loadView creates the buttons, gives them to the root view and stores weak references in the
 * outlets, so viewDidLoad can round the corners only once loadView has run. A tap goes through the
 * button's target to one of the Tapped methods, which calls its block.
 */
#include "tools/ui/overlays/ZOVSelectiveFilterViewController.h"

#include "platform/base/Localized.h"

namespace {

constexpr double kWidth = 300, kButtonHeight = 54, kGap = 12;

}  // namespace

void ZOVSelectiveFilterViewController::loadView() {
    // The height is three buttons plus a gap above, between and below them: 3 * 54 + 4 * 12 = 210.
    auto root = std::make_shared<ui::View>(base::Rect(0, 0, kWidth, 3 * kButtonHeight + 4 * kGap));
    root->setBackgroundColor(ui::Color::clear());
    root->setOpaque(false);
    // The button targets hold the controller weakly, since a strong capture would let its own view
    // tree keep it alive.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    struct Choice {
        const char* title;
        std::weak_ptr<ui::Button>* outlet;
        void (ZOVSelectiveFilterViewController::*action)();
    } choices[] = {{"Brush", &brushButton_, &ZOVSelectiveFilterViewController::brushButtonTapped},
                   {"Gradient", &gradientButton_, &ZOVSelectiveFilterViewController::gradientButtonTapped},
                   {"Whole Photo", &flatButton_, &ZOVSelectiveFilterViewController::flatButtonTapped}};
    double y = kGap;
    for (const Choice& choice : choices) {
        auto button = std::make_shared<ui::Button>(ui::ButtonType::System, base::Rect(kGap, y, kWidth - 2 * kGap, kButtonHeight));
        button->setTitle(base::localized(choice.title), ui::ControlState::Normal);
        button->setTitleColor(ui::Color::white(), ui::ControlState::Normal);
        button->setBackgroundColor(ui::Color::white(0.25));
        // Copied out of the table because choices is local to loadView, while the target runs long
        // after it returns.
        auto action = choice.action;
        button->addTarget(
            [weak, action] {
                // The static cast is valid because weak was made from this same controller; once
                // that is gone, a tap does nothing.
                if (auto self = std::static_pointer_cast<ZOVSelectiveFilterViewController>(weak.lock()))
                    ((*self).*action)();
            },
            ui::ControlEvent::TouchUpInside);
        *choice.outlet = button;
        // The outlet is only weak, so it is the root view that keeps the button alive after this
        // pass of the loop.
        root->addSubview(button);
        y += kButtonHeight + kGap;
    }
    setView(root);
}

void ZOVSelectiveFilterViewController::viewDidLoad() {
    // An outlet locks to null when its button no longer exists, hence the test.
    for (const auto& button : {brushButton(), gradientButton(), flatButton()})
        if (button) button->layer().setCornerRadius(kButtonCornerRadius);
}

void ZOVSelectiveFilterViewController::brushButtonTapped() {
    // Calling an empty std::function throws, so an unset block is skipped here and in the two
    // methods below.
    if (brushSelectedBlock) brushSelectedBlock();
}

void ZOVSelectiveFilterViewController::gradientButtonTapped() {
    if (gradientSelectedBlock) gradientSelectedBlock();
}

void ZOVSelectiveFilterViewController::flatButtonTapped() {
    if (flatSelectedBlock) flatSelectedBlock();
}
