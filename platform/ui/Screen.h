// ui::Screen: the main screen's size in points, its scale and idiom (settings on the desktop).
#pragma once

#include "platform/base/Geometry.h"
#include "platform/ui/TraitCollection.h"

namespace ui {

class Screen {
public:
    static constexpr base::Size kPhoneSize{390, 844};
    static constexpr base::Size kPadSize{820, 1180};

    // The one screen. Main thread only.
    static Screen& main();

    base::Rect bounds() const { return {0, 0, size_.width, size_.height}; }
    double scale() const { return scale_; }
    double nativeScale() const { return scale_; }
    UserInterfaceIdiom idiom() const { return idiom_; }

    // Posted on the default notification center after every configure (size, scale or idiom).
    static constexpr const char* kDidChangeNotification = "ui.Screen.didChange";

    // Phone: 390x844 points; pad: 820x1180; the scale is device pixels per point.
    void configure(UserInterfaceIdiom idiom, double scale);
    void configure(base::Size size, double scale, UserInterfaceIdiom idiom);
    // The desktop settings: "UI.Idiom" ("Phone", the default, or "Pad") and "UI.DisplayScale"
    // (device pixels per point for snapshots; default 2) in the user defaults.
    static constexpr const char* kIdiomKey = "UI.Idiom";
    static constexpr const char* kDisplayScaleKey = "UI.DisplayScale";
    void configureFromUserDefaults();

private:
    base::Size size_ = kPhoneSize;
    double scale_ = 2;
    UserInterfaceIdiom idiom_ = UserInterfaceIdiom::Phone;
};

}  // namespace ui
