// ZOVUISkin: the application's one dark colour theme and the appearance defaults it gives the bars
// and sliders at launch.
#pragma once

#include <mutex>

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"

class ZOVUISkin {
public:
    // The shared theme, made once (thread-safe) and kept for the life of the process.
    static ZOVUISkin& sharedSkin();

    // Sets the five stored colours to their initial values.
    ZOVUISkin();

    // Fixed colours: computed on every call. Their setters exist for the interface's sake and
    // change nothing: the theme does not change while the application runs.
    ui::Color homeBarBackgroundColor() const;
    ui::Color backgroundColor() const;
    ui::Color selectionColor() const;
    ui::Color tintColor() const;
    ui::Color tintColorSpecial() const;
    ui::Color imageTintColor() const;
    ui::Color themeColor() const;
    ui::Color themeColorHilight() const;
    ui::Color themeColorShadow() const;
    ui::Color tableSeparatorColor() const;
    void setHomeBarBackgroundColor(const ui::Color&) {}
    void setBackgroundColor(const ui::Color&) {}
    void setSelectionColor(const ui::Color&) {}
    void setTintColor(const ui::Color&) {}
    void setTintColorSpecial(const ui::Color&) {}
    void setImageTintColor(const ui::Color&) {}
    void setThemeColor(const ui::Color&) {}
    void setThemeColorHilight(const ui::Color&) {}
    void setThemeColorShadow(const ui::Color&) {}
    void setTableSeparatorColor(const ui::Color&) {}

    // Stored colours.
    ui::Color subBarBackgroundColor() const;
    void setSubBarBackgroundColor(const ui::Color& color);
    ui::Color foregroundColorWeak() const;
    void setForegroundColorWeak(const ui::Color& color);
    ui::Color foregroundColorMedium() const;
    void setForegroundColorMedium(const ui::Color& color);
    ui::Color foregroundColorStrong() const;
    void setForegroundColorStrong(const ui::Color& color);
    ui::Color contentBackgroundColor() const;
    void setContentBackgroundColor(const ui::Color& color);

    // The image redrawn in imageTintColor (its alpha kept, its colours replaced).
    ui::Image tintedImage(const ui::Image& image) const;

    // Appearance defaults for controls made afterwards: the "ZOVSlider" active track in the
    // selection colour, every navigation bar black with the tint colour. Called once at launch.
    void applyAppearanceCustomizations() const;

private:
    mutable std::mutex mutex_;  // guards the stored colours (screens on any queue may read them)
    ui::Color subBarBackgroundColor_;
    ui::Color foregroundColorWeak_;
    ui::Color foregroundColorMedium_;
    ui::Color foregroundColorStrong_;
    ui::Color contentBackgroundColor_;
};
