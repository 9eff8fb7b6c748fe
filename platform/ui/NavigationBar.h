// Bars: ui::BarButtonItem (title, image or system item with an action), ui::NavigationItem (what a
// controller shows in the navigation bar), ui::NavigationBar and ui::Toolbar.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ui {

// Holds the data model and the views of an app's top and bottom bars. Button items go into the
// left and right lists of a navigation item or straight into a toolbar, and the bars build views
// from them. NavigationController feeds both: it hands the navigation bar one navigation item per
// stacked controller, bottom first, and the toolbar the top controller's items. Item objects each
// carry one change handler, through which whoever shows them can hear of changes. Frames, safe
// areas and push or pop fades are worked out by the controller, not here.
enum class BarStyle { Default, Black };

enum class BarButtonSystemItem {
    Done,
    Cancel,
    Edit,
    Save,
    Add,
    FlexibleSpace,
    FixedSpace,
    Compose,
    Reply,
    Action,
    Organize,
    Bookmarks,
    Search,
    Refresh,
    Stop,
    Camera,
    Trash,
    Play,
    Pause,
    Rewind,
    FastForward,
    Undo,
    Redo,
    Close
};
enum class BarButtonItemStyle { Plain, Done };

// shared_from_this() works only on an item already owned by a shared_ptr, as those from the
// factories are; on any other item it throws std::bad_weak_ptr.
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    using Action = std::function<void(BarButtonItem&)>;

    static std::shared_ptr<BarButtonItem> withTitle(const std::string& title, BarButtonItemStyle style,
                                                    Action action);
    static std::shared_ptr<BarButtonItem> withImage(const Image& image, BarButtonItemStyle style,
                                                    Action action);
    // With the default null action the stored std::function is empty. Calling an empty one throws
    // std::bad_function_call, so it has to be tested before it is run.
    static std::shared_ptr<BarButtonItem> withSystemItem(BarButtonSystemItem item, Action action = nullptr);
    static std::shared_ptr<BarButtonItem> withCustomView(const std::shared_ptr<View>& view);
    static std::shared_ptr<BarButtonItem> flexibleSpace() {
        return withSystemItem(BarButtonSystemItem::FlexibleSpace);
    }
    static std::shared_ptr<BarButtonItem> fixedSpace(double width);

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    const Image& image() const { return image_; }
    void setImage(const Image& image);
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle style);
    std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
    std::shared_ptr<View> customView() const { return customView_; }
    void setCustomView(const std::shared_ptr<View>& view);
    double width() const { return width_; }
    void setWidth(double width);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    std::optional<Color> tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    // Replaces the former action without calling notify(), so the change handler hears nothing of
    // it.
    void setAction(Action action) { action_ = std::move(action); }
    // Runs the action (what a tap on the item does).
    void trigger();

    // The view that shows the item in its bar (the custom view or the bar's button).
    std::shared_ptr<View> view() const;
    // Used by bars.
    void setRepresentingView(const std::shared_ptr<View>& view) { representing_ = view; }
    // There is one slot: a second call replaces the first handler, so an item shared by two bars
    // reports only to the one that registered last. An empty function unregisters. A handler that
    // captures a shared_ptr to an owner of this item forms a cycle, so capture a weak one.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }
    bool isSpace() const;
    // The standard picture of a system item (template image), null for text items.
    static Image systemItemImage(BarButtonSystemItem item);
    static std::string systemItemTitle(BarButtonSystemItem item);

private:
    void notify() {
        if (changed_) changed_();
    }
    std::string title_;
    Image image_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    std::optional<BarButtonSystemItem> systemItem_;
    std::shared_ptr<View> customView_;
    double width_ = 0;
    bool enabled_ = true;
    std::optional<Color> tintColor_;
    int tag_ = 0;
    Action action_;
    // Weak, so the item does not keep a discarded view alive and forms no cycle with a view that
    // holds the item. lock() gives null once the view is gone.
    std::weak_ptr<View> representing_;
    std::function<void()> changed_;
};

class NavigationItem {
public:
    // Explicit, so that a plain string is not silently turned into a navigation item; the default
    // argument also makes this the default constructor.
    explicit NavigationItem(std::string title = "") : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    std::shared_ptr<View> titleView() const { return titleView_; }
    void setTitleView(const std::shared_ptr<View>& view);
    const std::string& prompt() const { return prompt_; }
    void setPrompt(const std::string& prompt) { prompt_ = prompt; }
    // Refers to the item's own list, so copy it before building a changed list to set.
    const std::vector<std::shared_ptr<BarButtonItem>>& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    const std::vector<std::shared_ptr<BarButtonItem>>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    // Gives just the first of the left items. The test is needed because front() on an empty
    // vector is undefined.
    std::shared_ptr<BarButtonItem> leftBarButtonItem() const {
        return left_.empty() ? nullptr : left_.front();
    }
    void setLeftBarButtonItem(const std::shared_ptr<BarButtonItem>& item, bool animated = false);
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const {
        return right_.empty() ? nullptr : right_.front();
    }
    void setRightBarButtonItem(const std::shared_ptr<BarButtonItem>& item, bool animated = false);
    // What the next controller's back button shows for this item.
    std::shared_ptr<BarButtonItem> backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(const std::shared_ptr<BarButtonItem>& item);
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides, bool animated = false);
    bool leftItemsSupplementBackButton() const { return supplementBack_; }
    void setLeftItemsSupplementBackButton(bool supplement);

    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

private:
    void notify() {
        if (changed_) changed_();
    }
    std::string title_;
    std::shared_ptr<View> titleView_;
    std::string prompt_;
    std::vector<std::shared_ptr<BarButtonItem>> left_, right_;
    std::shared_ptr<BarButtonItem> back_;
    bool hidesBackButton_ = false;
    bool supplementBack_ = false;
    std::function<void()> changed_;
};

// Process-wide defaults applied to bars and sliders when they are created (the theme sets them at
// launch).
struct NavigationBarAppearance {
    BarStyle barStyle = BarStyle::Default;
    // An empty optional means that no default was given, which a color value by itself could not
    // tell.
    std::optional<Color> tintColor;
    std::optional<Color> barTintColor;
    std::optional<Color> titleColor;
    std::optional<Font> titleFont;
    bool translucent = false;
};

class NavigationBar : public View {
public:
    // Leaves out the safe area, which NavigationController adds: with a top inset of 20 the bar's
    // frame is 64 high.
    static constexpr double kHeight = 44;
    // Returns a reference to the shared defaults: write through it, since a copy taken with plain
    // auto would leave them unchanged.
    static NavigationBarAppearance& appearance();

    NavigationBar();
    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle style);
    std::optional<Color> barTintColor() const { return barTintColor_; }
    void setBarTintColor(std::optional<Color> color);
    bool isTranslucent() const { return translucent_; }
    // NavigationController::contentFrame() reads the flag at its next layout or transition. With a
    // top inset of 20, content starts at 64 below an opaque bar, but at 0, behind the bar, when it
    // is translucent.
    void setTranslucent(bool translucent) { translucent_ = translucent; }
    std::optional<Color> titleColor() const { return titleColor_; }
    void setTitleColor(std::optional<Color> color);
    const Font& titleFont() const { return titleFont_; }
    void setTitleFont(const Font& font);

    // The item stack: the top item is shown, the one below names the back button.
    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    // NavigationController leaves animated false even for an animated push, because it fades
    // pictures of the old and new bar itself. It takes the old picture before calling this, or
    // that picture would already show the new items.
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);
    std::shared_ptr<NavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
    std::shared_ptr<NavigationItem> backItem() const;
    // Called when the back button is tapped.
    void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }
    std::shared_ptr<Button> backButton() const { return backButton_; }
    std::shared_ptr<Label> titleLabel() const { return titleLabel_; }

    // Rebuilds the item views.
    void reloadItems();
    void layoutSubviews() override;
    void draw(GraphicsContext& context, const base::Rect& rect) override;
    // Keeps the offered width and ignores the offered height: 320 by 500 gives 320 by 44.
    base::Size sizeThatFits(base::Size size) const override { return {size.width, kHeight}; }
    // Makes the view for one item (a bar button, or its custom view).
    static std::shared_ptr<View> makeItemView(const std::shared_ptr<BarButtonItem>& item, bool bold);

private:
    Color backgroundFill() const;
    // Neither this nor translucent_ has an initializer, so the constructor must set both before
    // they are read.
    BarStyle barStyle_;
    std::optional<Color> barTintColor_;
    std::optional<Color> titleColor_;
    Font titleFont_ = Font::systemFont(17, FontWeight::Semibold);
    bool translucent_;
    std::vector<std::shared_ptr<NavigationItem>> items_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> backButton_;
    std::vector<std::shared_ptr<View>> leftViews_, rightViews_;
    std::shared_ptr<View> titleView_;
    std::function<void()> backAction_;
};

class Toolbar : public View {
public:
    // Excludes the bottom safe area, as above: with an inset of 34 in a view 800 high, the
    // controller places the toolbar at y 717 with a height of 83.
    static constexpr double kHeight = 49;
    Toolbar();
    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle style);
    std::optional<Color> barTintColor() const { return barTintColor_; }
    void setBarTintColor(std::optional<Color> color);
    bool isTranslucent() const { return translucent_; }
    // When false and the toolbar is shown, the controller ends the content above the toolbar; when
    // true, content runs on behind it.
    void setTranslucent(bool translucent) { translucent_ = translucent; }
    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    // NavigationController passes an empty list when its stack is empty, and forwards later item
    // changes only from the top controller.
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);
    void layoutSubviews() override;
    void draw(GraphicsContext& context, const base::Rect& rect) override;

private:
    BarStyle barStyle_ = BarStyle::Default;
    std::optional<Color> barTintColor_;
    bool translucent_ = false;
    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<std::shared_ptr<View>> itemViews_;
};

}  // namespace ui
