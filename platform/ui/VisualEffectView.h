// ui::VisualEffectView: blur and vibrancy over what lies behind the view. A blur view blurs the
// pixels already drawn under it, raises their saturation and lays its tint over them; a vibrancy
// view (inside a blur view's content view) blends its content into that blur.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/View.h"

namespace ui {

enum class BlurEffectStyle {
    ExtraLight,
    Light,
    Dark,
    Regular,
    Prominent,
    SystemUltraThinMaterialDark,
    SystemThinMaterialDark,
    SystemMaterialDark,
    SystemThickMaterialDark,
    SystemChromeMaterialDark
};

struct VisualEffect {
    enum class Kind { Blur, Vibrancy };
    Kind kind = Kind::Blur;
    BlurEffectStyle style = BlurEffectStyle::Dark;

    static VisualEffect blur(BlurEffectStyle style) { return {Kind::Blur, style}; }
    // Vibrancy for content over a blur of `style`.
    static VisualEffect vibrancy(BlurEffectStyle style) { return {Kind::Vibrancy, style}; }
    // The blur's spread in points, the tint laid over it and the saturation of what shows through.
    double blurRadius() const;
    Color tintColor() const;
    double saturation() const;
    bool isDark() const;
    bool operator==(const VisualEffect&) const = default;
};

class VisualEffectView : public View {
public:
    explicit VisualEffectView(std::optional<VisualEffect> effect = std::nullopt);
    VisualEffectView(std::optional<VisualEffect> effect, const base::Rect& frame);

    std::optional<VisualEffect> effect() const { return effect_; }
    void setEffect(std::optional<VisualEffect> effect);
    // A tint laid over the blur in place of the style's own.
    std::optional<Color> tintColorOverride() const { return tintOverride_; }
    void setTintColorOverride(std::optional<Color> color);
    // Where subviews go; it fills the effect view.
    const std::shared_ptr<View>& contentView();

    void layoutSubviews() override;
    void didMoveToSuperview() override { contentView(); }
    void draw(GraphicsContext& context, const base::Rect& rect) override;

protected:
    void renderSubviews(GraphicsContext& context) override;
    bool paintsSubviewsOver() const override;
    bool drawsWithBackdrop() const override { return effect_.has_value(); }

private:
    std::optional<VisualEffect> effect_;
    std::optional<Color> tintOverride_;
    std::shared_ptr<View> contentView_;
};

// Raises (factor > 1) or lowers the saturation of premultiplied ARGB32 pixels in place.
void saturateImage(QImage& image, double factor);

}  // namespace ui
