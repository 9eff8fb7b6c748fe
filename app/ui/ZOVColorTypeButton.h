// ZOVColorTypeButton: a rounded button with two looks, chosen by its colour type: 0 the default look
// (an outline in the theme's tint) and 1 the primary look (filled with the theme's selection colour).
#pragma once

#include "platform/ui/Button.h"

class ZOVColorTypeButton : public ui::Button {
public:
    static constexpr int kColorTypeDefault = 0;
    static constexpr int kColorTypePrimary = 1;

    ZOVColorTypeButton();
    int colorType() const { return colorType_; }
    void setColorType(int type);

private:
    void applyLook();
    int colorType_ = kColorTypeDefault;
};
