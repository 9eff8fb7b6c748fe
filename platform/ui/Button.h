// ui::Button: a control with a title, title colour, image and background image per state, content,
// title and image insets, in the system style (tinted, fading when pressed) or custom.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace ui {

enum class ButtonType { Custom, System, DetailDisclosure, InfoLight, InfoDark, ContactAdd, Close };

class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::System);
    Button(ButtonType type, const base::Rect& frame);
    static std::shared_ptr<Button> create(ButtonType type = ButtonType::System);
    // The information buttons' image (a template): a small "i" in a ring, 22 points square.
    static Image infoImage();

    ButtonType buttonType() const { return type_; }

    // Per-state values; a state without its own value uses the normal state's.
    void setTitle(const std::string& title, unsigned state = ControlState::Normal);
    std::string titleForState(unsigned state) const;
    void setTitleColor(const Color& color, unsigned state = ControlState::Normal);
    Color titleColorForState(unsigned state) const;
    void setImage(const Image& image, unsigned state = ControlState::Normal);
    Image imageForState(unsigned state) const;
    void setBackgroundImage(const Image& image, unsigned state = ControlState::Normal);
    Image backgroundImageForState(unsigned state) const;

    std::string currentTitle() const { return titleForState(state()); }
    Image currentImage() const { return imageForState(state()); }

    std::shared_ptr<Label> titleLabel() const { return titleLabel_; }
    std::shared_ptr<ImageView> imageView() const { return imageView_; }

    base::EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setContentEdgeInsets(const base::EdgeInsets& insets);
    base::EdgeInsets titleEdgeInsets() const { return titleInsets_; }
    void setTitleEdgeInsets(const base::EdgeInsets& insets);
    base::EdgeInsets imageEdgeInsets() const { return imageInsets_; }
    void setImageEdgeInsets(const base::EdgeInsets& insets);
    bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
    void setAdjustsImageWhenHighlighted(bool adjusts) { adjustsImageWhenHighlighted_ = adjusts; }
    // A custom button without an image of its own for the disabled state draws its image faint while
    // disabled (on by default).
    static constexpr double kDisabledImageAlpha = 0.35;
    bool adjustsImageWhenDisabled() const { return adjustsImageWhenDisabled_; }
    void setAdjustsImageWhenDisabled(bool adjusts) {
        adjustsImageWhenDisabled_ = adjusts;
        updateContent();
    }
    bool showsTouchWhenHighlighted() const { return showsTouchWhenHighlighted_; }
    void setShowsTouchWhenHighlighted(bool shows) { showsTouchWhenHighlighted_ = shows; }

    base::Rect titleRectForContentRect(const base::Rect& contentRect) const;
    base::Rect imageRectForContentRect(const base::Rect& contentRect) const;
    base::Size sizeThatFits(base::Size size) const override;
    base::Size intrinsicContentSize() const override { return sizeThatFits({0, 0}); }
    void layoutSubviews() override;
    void draw(GraphicsContext& context, const base::Rect& rect) override;
    void tintColorDidChange() override;

protected:
    void stateDidChange() override;

private:
    template <typename T>
    static std::optional<T> lookup(const std::map<unsigned, T>& values, unsigned state);
    void updateContent();

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, Image> images_;
    std::map<unsigned, Image> backgroundImages_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    base::EdgeInsets contentInsets_, titleInsets_, imageInsets_;
    bool adjustsImageWhenHighlighted_ = true;
    bool adjustsImageWhenDisabled_ = true;
    bool showsTouchWhenHighlighted_ = false;
};

}  // namespace ui
