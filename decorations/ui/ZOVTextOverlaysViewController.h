// ZOVTextOverlaysViewController: the editor's text tool, a screen of its own over the photo without
// its captions: add captions, select one, type its words, pick its font and colour, move, turn, resize
// and stack them, delete them; Apply hands the captions back as definitions, Cancel changes nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decorations/ui/FontPickerView.h"
#include "decorations/ui/TextColorPickerView.h"
#include "decorations/ui/ZOVTextOverlayView.h"
#include "platform/base/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ImageViewTransitioning.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

class ZOVTextOverlaysViewController;

class ZOVTextOverlaysControllerDelegate {
public:
    virtual ~ZOVTextOverlaysControllerDelegate() = default;
    virtual void textOverlaysControllerDidApply(ZOVTextOverlaysViewController& controller) = 0;
    virtual void textOverlaysControllerDidCancel(ZOVTextOverlaysViewController& controller) = 0;
};

class ZOVTextOverlaysViewController : public ui::ViewController,
                                      public ZOVTextOverlayViewDataSource,
                                      public ZOVTextOverlayViewDelegate,
                                      public ui::GestureRecognizerDelegate,
                                      public FontPickerDelegate,
                                      public TextColorPickerDelegate,
                                      public ui::ImageViewTransitioning {
public:
    static constexpr const char* kFontNameDefaultsKey = "Editor.Text.FontName";
    static constexpr const char* kDefaultFontName = "AvenirNext-Regular";
    static constexpr double kNavigationBarHeight = 44;
    static constexpr double kTextBarHeight = 44;
    static constexpr double kMaximumTextBarLines = 4;
    static constexpr double kBottomBarHeight = 64;
    static constexpr double kFontPickerBarHeight = 162;
    static constexpr double kNewTextButtonsDelay = 0.3;
    static constexpr double kPickerFlipDuration = 0.25;

    ZOVTextOverlaysViewController() = default;

    std::shared_ptr<ZOVTextOverlaysControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ZOVTextOverlaysControllerDelegate>& delegate) {
        delegate_ = delegate;
    }
    // The theme's tint and background colours; the presenter passes the application's theme (the
    // shell sits above this subsystem), which also reports the screen to analytics.
    void setThemeColors(const ui::Color& tint, const ui::Color& background) {
        themeTint_ = tint;
        themeBackground_ = background;
    }
    const ui::Image& image() const { return image_; }
    // Also once shown: a still rendered for the tool takes the place of the one it opened with.
    void setImage(const ui::Image& image);
    // Before the screen loads: the definitions its captions are built from. After: one definition per
    // caption on screen, back to front.
    void setTextOverlayDefinitions(base::Array definitions) { definitions_ = std::move(definitions); }
    base::Array textOverlayDefinitions() const;

    // Captions back to front, and the selected one.
    std::vector<std::shared_ptr<ZOVTextOverlayView>> textOverlayViews() const;
    std::shared_ptr<ZOVTextOverlayView> selectedTextOverlayView() const;
    // The rectangle of the photo inside the image view (aspect fit), in the image view's coordinates.
    base::Rect imageRect() const;

    void addTextOverlayWithText(const std::string& text, const std::optional<std::string>& fontName,
                                const ui::Color& textColor, base::Point position,
                                std::int64_t horizontalPositioning, std::int64_t verticalPositioning,
                                double scale, double angle, bool animated);
    void selectTextOverlayView(const std::shared_ptr<ZOVTextOverlayView>& view, bool animated);
    std::shared_ptr<ZOVTextOverlayView> textOverlayViewClosestToPoint(base::Point point) const;

    // Actions.
    void cancelAction();
    void applyAction();
    void addAction();
    void textEditDoneAction();
    void fontAction();
    void colorAction();
    void fontPickerDoneAction();
    void textColorPickerDoneAction();
    void tapGesture(ui::GestureRecognizer& recognizer);
    void longPressGesture(ui::GestureRecognizer& recognizer);
    // The picks of the font and colour pickers.
    void pickedFont(const std::string& fontName);
    void pickedColor(const ui::Color& color);
    void fontPickerPickedFont(FontPickerView&, const std::string& fontName) override { pickedFont(fontName); }
    void textColorPickerDidSelectColor(TextColorPickerView&, const ui::Color& color) override {
        pickedColor(color);
    }
    // The pickers while they are shown in the bottom bar.
    std::shared_ptr<FontPickerView> fontPickerView() const { return fontPickerView_.lock(); }
    std::shared_ptr<TextColorPickerView> textColorPickerView() const { return textColorPickerView_.lock(); }

    // Typing.
    void textViewDidChange();
    void textViewDidEndEditing();

    // ui::ImageViewTransitioning: the photo's view, a snapshot of it with the texts on it, aspect fit.
    std::shared_ptr<ui::View> viewForAnimatedTransition() override;
    ui::Image imageForAnimatedTransition() override;
    ui::ContentMode contentModeForAnimatedTransition() override { return ui::ContentMode::ScaleAspectFit; }

    // The parts of the screen.
    const std::shared_ptr<ui::NavigationBar>& navigationBar() const { return navigationBar_; }
    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ui::View>& textOverlaysView() const { return textOverlaysView_; }
    const std::shared_ptr<ui::View>& textBarView() const { return textBarView_; }
    const std::shared_ptr<ui::TextView>& textView() const { return textView_; }
    const std::shared_ptr<ui::Button>& textDoneButton() const { return textDoneButton_; }
    const std::shared_ptr<ui::View>& bottomBar() const { return bottomBar_; }
    const std::shared_ptr<ui::View>& buttonsStackView() const { return buttonsStackView_; }
    const std::shared_ptr<ui::Button>& addButton() const { return addButton_; }
    const std::shared_ptr<ui::Button>& fontButton() const { return fontButton_; }
    const std::shared_ptr<ui::Button>& colorButton() const { return colorButton_; }

    // ui::ViewController
    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    // ZOVTextOverlayViewDataSource / ZOVTextOverlayViewDelegate
    base::Rect imageRectForOverlayView(ZOVTextOverlayView& view) override;
    void textOverlayViewDidUpdateLayout(ZOVTextOverlayView&) override {}
    void willCloseTextOverlayView(ZOVTextOverlayView& view) override;
    void didCloseTextOverlayView(ZOVTextOverlayView&) override {}

    // ui::GestureRecognizerDelegate: the tap waits for every other recogniser to fail.
    bool shouldRequireFailureOf(ui::GestureRecognizer& recognizer, ui::GestureRecognizer& other) override;

private:
    bool isFontPickerShown() const { return fontPickerView_.lock() != nullptr; }
    void updatePickersForSelection();
    // Shows a picker in the bottom bar in place of the buttons, under a navigation item with Done.
    void showPicker(const std::shared_ptr<ui::View>& picker, const std::string& title,
                    void (ZOVTextOverlaysViewController::*done)());
    void closePicker(const std::shared_ptr<ui::View>& picker);
    void applyTextOverlaysConfiguration();
    void addNewTextOverlay();
    void showFontAttributesButtons(bool show, bool animated);
    void beginTyping(const std::shared_ptr<ZOVTextOverlayView>& view);
    void endTyping();
    std::shared_ptr<ZOVTextOverlaysViewController> selfPtr();

    std::weak_ptr<ZOVTextOverlaysControllerDelegate> delegate_;
    ui::Image image_;
    ui::Color themeTint_ = ui::Color::white();
    ui::Color themeBackground_ = ui::Color::white(0.1);
    base::Array definitions_;
    bool loaded_ = false;

    std::shared_ptr<ui::NavigationBar> navigationBar_;
    std::shared_ptr<ui::View> imageViewContainer_;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::View> textOverlaysView_;
    std::shared_ptr<ui::View> textBarView_;
    std::shared_ptr<ui::TextView> textView_;
    std::shared_ptr<ui::Button> textDoneButton_;
    std::shared_ptr<ui::View> bottomBar_;
    std::shared_ptr<ui::View> buttonsStackView_;
    std::shared_ptr<ui::Button> addButton_, fontButton_, colorButton_;
    std::shared_ptr<ui::TapGestureRecognizer> tapGestureRecognizer_;
    std::shared_ptr<ui::LongPressGestureRecognizer> longPressGestureRecognizer_;
    // The caption whose words the text bar edits while typing.
    std::weak_ptr<ZOVTextOverlayView> typingTextOverlayView_;
    std::weak_ptr<FontPickerView> fontPickerView_;
    std::weak_ptr<TextColorPickerView> textColorPickerView_;
};
