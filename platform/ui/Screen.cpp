#include "platform/ui/Screen.h"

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
    scale_ = scale > 0 ? scale : 1;
    idiom_ = idiom;
}

}  // namespace ui
