/*
 * Keeps the button's fill, outline and title colours in step with its colour type: the constructor
 * and the setter both end in applyLook, which sets every colour again from the shared skin.
 */
#include "app/ui/ZOVColorTypeButton.h"

#include "app/ui/ZOVUISkin.h"

ZOVColorTypeButton::ZOVColorTypeButton() : ui::Button(ui::ButtonType::Custom) {
    layer().setCornerRadius(6);
    applyLook();
}

void ZOVColorTypeButton::setColorType(int type) {
    // Any value but 1 falls back to the default look: 7 is stored as 0.
    colorType_ = type == kColorTypePrimary ? kColorTypePrimary : kColorTypeDefault;
    applyLook();
}

void ZOVColorTypeButton::applyLook() {
    const auto& skin = ZOVUISkin::sharedSkin();
    bool primary = colorType_ == kColorTypePrimary;
    setBackgroundColor(primary ? skin.selectionColor() : ui::Color::clear());
    layer().setBorderWidth(primary ? 0 : 1);
    layer().setBorderColor(skin.tintColor());
    setTitleColor(primary ? ui::Color::white() : skin.tintColor());
    setTitleColor(ui::Color::white(1, 0.35), ui::ControlState::Disabled);
    setNeedsDisplay();
}
