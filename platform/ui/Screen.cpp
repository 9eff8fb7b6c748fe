/*
 * Holds the screen's size, scale and idiom; the presets and the stored settings both end in the
 * one overload that writes the fields and then posts the change.
 */
#include "platform/ui/Screen.h"

#include "platform/base/NotificationCenter.h"
#include "platform/base/UserDefaults.h"

namespace ui {

Screen& Screen::main() {
    static Screen screen;
    return screen;
}

void Screen::configure(UserInterfaceIdiom idiom, double scale) {
    configure(idiom == UserInterfaceIdiom::Pad ? kPadSize : kPhoneSize, scale, idiom);
}

void Screen::configure(base::Size size, double scale, UserInterfaceIdiom idiom) {
    size_ = size;
    // Zero, negative and NaN scales become 1.
    scale_ = scale > 0 ? scale : 1;
    idiom_ = idiom;
    base::NotificationCenter::defaultCenter().post(kDidChangeNotification, this);
}

void Screen::configureFromUserDefaults() {
    auto& defaults = base::UserDefaults::standard();
    std::string idiom = defaults.stringForKey(kIdiomKey, "Phone");
    double scale = defaults.doubleForKey(kDisplayScaleKey, 2);
    // The negated range also catches NaN, which fails both comparisons.
    if (!(scale >= 1 && scale <= 4)) scale = 2;  // ignore nonsense values
    configure(idiom == "Pad" ? UserInterfaceIdiom::Pad : UserInterfaceIdiom::Phone, scale);
}

}  // namespace ui
