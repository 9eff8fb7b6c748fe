// ui::TraitCollection: the idiom, size classes, scale and appearance a view is shown with.
#pragma once

namespace ui {

enum class UserInterfaceIdiom { Phone, Pad };
enum class UserInterfaceSizeClass { Unspecified, Compact, Regular };
enum class UserInterfaceStyle { Unspecified, Light, Dark };
enum class InterfaceOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };

struct TraitCollection {
    UserInterfaceIdiom userInterfaceIdiom = UserInterfaceIdiom::Phone;
    UserInterfaceSizeClass horizontalSizeClass = UserInterfaceSizeClass::Compact;
    UserInterfaceSizeClass verticalSizeClass = UserInterfaceSizeClass::Regular;
    double displayScale = 2;
    UserInterfaceStyle userInterfaceStyle = UserInterfaceStyle::Dark;

    bool operator==(const TraitCollection&) const = default;
};

}  // namespace ui
