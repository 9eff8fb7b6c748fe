/*
 * Turns bar items into views and places them, for a navigation bar and a toolbar. A bar item
 * describes a button or carries a custom view; a navigation item groups one screen's title, left,
 * right and back items. When an item in the navigation bar changes, its handler leads to
 * reloadItems, which rebuilds the views, and layoutSubviews then positions them by the widths they
 * already have. Handlers hold the bar weakly, so it must be owned by a shared_ptr for changes to
 * arrive. The toolbar keeps its views in a list parallel to its items.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/ImageRenderer.h"

namespace ui {

namespace {

constexpr double kItemSpacing = 8;
constexpr double kEdgeMargin = 8;
// A title that does not fit between the bar's items is drawn smaller, down to this size, before it loses
// letters to an ellipsis.
constexpr double kSmallestTitlePointSize = 12;

// Builds an open path through the points with round caps and joins. Callers that fill the shape
// close it themselves; the line width matters only when the path is stroked.
BezierPath polyline(std::initializer_list<base::Point> points, double width = 2) {
    BezierPath path;
    bool first = true;
    for (auto point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    path.lineWidth = width;
    path.lineCap = LineCap::Round;
    path.lineJoin = LineJoin::Round;
    return path;
}

Image backChevron() {
    // Drawn once, on first use, and then shared by the back buttons of all bars.
    static Image image = templateIconImage({13, 21}, [](GraphicsContext& c) {
        c.strokePath(polyline({{10.5, 1.5}, {2, 10.5}, {10.5, 19.5}}, 3));
    });
    return image;
}

// What the user presses follows its item: a control (the bar's button or a custom one) is enabled or
// disabled; any other custom view takes touches only while the item is enabled, so that a tap on a
// disabled one reaches the bar, which does nothing with it.
void applyItemEnabled(View& view, bool enabled) {
    if (auto* control = dynamic_cast<Control*>(&view))
        control->setEnabled(enabled);
    else
        view.setUserInteractionEnabled(enabled);
}

}  // namespace

// ---- BarButtonItem ----

std::shared_ptr<BarButtonItem> BarButtonItem::withTitle(const std::string& title, BarButtonItemStyle style,
                                                        Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->title_ = title;
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(const Image& image, BarButtonItemStyle style,
                                                        Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->image_ = image;
    item->style_ = style;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(BarButtonSystemItem system, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->systemItem_ = system;
    // A system item gets a title or an icon from the two tables below, and the other stays empty.
    // The spaces get neither. Done also takes the Done style, which makeItemView draws semibold.
    item->title_ = systemItemTitle(system);
    item->image_ = systemItemImage(system);
    if (system == BarButtonSystemItem::Done) item->style_ = BarButtonItemStyle::Done;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(const std::shared_ptr<View>& view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView_ = view;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::fixedSpace(double width) {
    auto item = withSystemItem(BarButtonSystemItem::FixedSpace);
    item->width_ = width;
    return item;
}

void BarButtonItem::setTitle(const std::string& title) {
    title_ = title;
    notify();
}
void BarButtonItem::setImage(const Image& image) {
    image_ = image;
    notify();
}
void BarButtonItem::setStyle(BarButtonItemStyle style) {
    style_ = style;
    notify();
}
void BarButtonItem::setCustomView(const std::shared_ptr<View>& view) {
    customView_ = view;
    // A new custom view must take over a disabled state set earlier. While the item is enabled,
    // the view's own state is left as it came.
    if (customView_ && !enabled_) applyItemEnabled(*customView_, false);
    notify();
}
void BarButtonItem::setWidth(double width) {
    width_ = width;
    notify();
}
void BarButtonItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Applied straight to the view on display, with no notify, so enabling or disabling does not
    // rebuild the bar. An item not yet shown has no view; makeItemView passes the state on when it
    // creates the button.
    if (auto shown = view()) applyItemEnabled(*shown, enabled_);
}
void BarButtonItem::setTintColor(std::optional<Color> color) {
    tintColor_ = color;
    notify();
}

void BarButtonItem::trigger() {
    // A disabled item or one without an action does nothing.
    if (!enabled_ || !action_) return;
    // The action may drop the last outside reference to this item or replace its stored action.
    // The local pointer and the copied function keep both alive until the call returns.
    // shared_from_this needs an item owned by a shared_ptr, as the factory methods make it.
    auto keep = shared_from_this();
    auto action = action_;
    action(*this);
}

std::shared_ptr<View> BarButtonItem::view() const {
    // The custom view wins over a generated button. The button is held weakly because the bar owns
    // it, so the result is null before the item is shown and after its button has been destroyed.
    if (customView_) return customView_;
    return representing_.lock();
}

bool BarButtonItem::isSpace() const {
    // The toolbar uses this to decide which items get no view; the two kinds differ only in how
    // its layout sizes them.
    return systemItem_ == BarButtonSystemItem::FlexibleSpace ||
           systemItem_ == BarButtonSystemItem::FixedSpace;
}

std::string BarButtonItem::systemItemTitle(BarButtonSystemItem item) {
    switch (item) {
        case BarButtonSystemItem::Done:
            return "Done";
        case BarButtonSystemItem::Cancel:
            return "Cancel";
        case BarButtonSystemItem::Edit:
            return "Edit";
        case BarButtonSystemItem::Save:
            return "Save";
        case BarButtonSystemItem::Undo:
            return "Undo";
        case BarButtonSystemItem::Redo:
            return "Redo";
        default:
            // An empty title means the item has either an icon or nothing to show.
            return "";
    }
}

Image BarButtonItem::systemItemImage(BarButtonSystemItem item) {
    // Each icon is drawn in the coordinates of the size passed with it, with y growing downwards.
    // An item without a case here yields a null image, which makes makeItemView fall back to the
    // title.
    switch (item) {
        case BarButtonSystemItem::Add:
            return templateIconImage({22, 22}, [](GraphicsContext& c) {
                c.strokePath(polyline({{11, 2}, {11, 20}}));
                c.strokePath(polyline({{2, 11}, {20, 11}}));
            });
        case BarButtonSystemItem::Close:
        case BarButtonSystemItem::Stop:
            return templateIconImage({20, 20}, [](GraphicsContext& c) {
                c.strokePath(polyline({{3, 3}, {17, 17}}));
                c.strokePath(polyline({{17, 3}, {3, 17}}));
            });
        case BarButtonSystemItem::Action:
            return templateIconImage({22, 26}, [](GraphicsContext& c) {
                c.strokePath(polyline({{7, 9}, {3, 9}, {3, 25}, {19, 25}, {19, 9}, {15, 9}}, 1.8));
                c.strokePath(polyline({{11, 1}, {11, 16}}, 1.8));
                c.strokePath(polyline({{6.5, 5.5}, {11, 1}, {15.5, 5.5}}, 1.8));
            });
        case BarButtonSystemItem::Trash:
            return templateIconImage({20, 24}, [](GraphicsContext& c) {
                c.strokePath(polyline({{1, 5}, {19, 5}}, 1.8));
                c.strokePath(polyline({{7, 5}, {7, 1.5}, {13, 1.5}, {13, 5}}, 1.8));
                c.strokePath(polyline({{3.5, 5}, {4.5, 22.5}, {15.5, 22.5}, {16.5, 5}}, 1.8));
            });
        case BarButtonSystemItem::Play:
            return templateIconImage({20, 22}, [](GraphicsContext& c) {
                // The three points form an open path, so it is closed before being filled.
                BezierPath p = polyline({{3, 1}, {19, 11}, {3, 21}});
                p.close();
                c.fillPath(p);
            });
        case BarButtonSystemItem::Pause:
            return templateIconImage({18, 22}, [](GraphicsContext& c) {
                c.fillRect({2, 1, 5, 20});
                c.fillRect({11, 1, 5, 20});
            });
        case BarButtonSystemItem::Refresh:
            return templateIconImage({22, 22}, [](GraphicsContext& c) {
                BezierPath arc = BezierPath::arc({11, 12}, 8, -M_PI / 2, 1.6 * M_PI, true);
                arc.lineWidth = 2;
                c.strokePath(arc);
                c.strokePath(polyline({{8, 1}, {11, 4}, {8, 7}}));
            });
        case BarButtonSystemItem::Search:
            return templateIconImage({22, 22}, [](GraphicsContext& c) {
                c.setLineWidth(2);
                c.strokeEllipse({2, 2, 13, 13});
                c.strokePath(polyline({{13.5, 13.5}, {20, 20}}, 2.4));
            });
        case BarButtonSystemItem::Camera:
            return templateIconImage({26, 20}, [](GraphicsContext& c) {
                BezierPath body = BezierPath::roundedRect({1, 4, 24, 15}, 3);
                body.lineWidth = 1.8;
                c.strokePath(body);
                c.strokePath(polyline({{8, 4}, {10, 1}, {16, 1}, {18, 4}}, 1.8));
                c.setLineWidth(1.8);
                c.strokeEllipse({8.5, 7, 9, 9});
            });
        case BarButtonSystemItem::Compose:
            return templateIconImage({24, 24}, [](GraphicsContext& c) {
                c.strokePath(polyline({{13, 3}, {3, 3}, {3, 21}, {21, 21}, {21, 11}}, 1.8));
                c.strokePath(polyline({{10, 14}, {21, 3}}, 1.8));
            });
        case BarButtonSystemItem::Reply:
            return templateIconImage({24, 20}, [](GraphicsContext& c) {
                c.strokePath(polyline({{9, 2}, {2, 9}, {9, 16}}));
                BezierPath p = polyline({{2, 9}, {14, 9}});
                p.quadCurveTo({22, 18}, {22, 9});
                c.strokePath(p);
            });
        case BarButtonSystemItem::Rewind:
        case BarButtonSystemItem::FastForward: {
            bool back = item == BarButtonSystemItem::Rewind;
            return templateIconImage({26, 18}, [back](GraphicsContext& c) {
                // Two triangles, each 12 wide, stand side by side from 1 to 13 and from 13 to 25
                // in the 26 wide icon. For Rewind the tip is at x and the base at x + 12;
                // FastForward mirrors that.
                for (double x : {1.0, 13.0}) {
                    BezierPath p = back ? polyline({{x + 12, 1}, {x, 9}, {x + 12, 17}})
                                        : polyline({{x, 1}, {x + 12, 9}, {x, 17}});
                    p.close();
                    c.fillPath(p);
                }
            });
        }
        case BarButtonSystemItem::Bookmarks:
        case BarButtonSystemItem::Organize:
            return templateIconImage({20, 24}, [](GraphicsContext& c) {
                c.strokePath(polyline({{2, 1}, {18, 1}, {18, 23}, {10, 17}, {2, 23}, {2, 1}}, 1.8));
            });
        default:
            return Image();
    }
}

// ---- NavigationItem ----

void NavigationItem::setTitle(const std::string& title) {
    title_ = title;
    notify();
}
void NavigationItem::setTitleView(const std::shared_ptr<View>& view) {
    titleView_ = view;
    notify();
}
void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    // The unnamed flag is ignored, so the new items replace the old ones without animation. The
    // right-hand setter and setHidesBackButton do the same.
    left_ = std::move(items);
    notify();
}
void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    right_ = std::move(items);
    notify();
}
void NavigationItem::setLeftBarButtonItem(const std::shared_ptr<BarButtonItem>& item, bool animated) {
    // A null item means an empty list, not a list holding null, which reloadItems would
    // dereference.
    setLeftBarButtonItems(item ? std::vector<std::shared_ptr<BarButtonItem>>{item}
                               : std::vector<std::shared_ptr<BarButtonItem>>{},
                          animated);
}
void NavigationItem::setRightBarButtonItem(const std::shared_ptr<BarButtonItem>& item, bool animated) {
    setRightBarButtonItems(item ? std::vector<std::shared_ptr<BarButtonItem>>{item}
                                : std::vector<std::shared_ptr<BarButtonItem>>{},
                           animated);
}
void NavigationItem::setBackBarButtonItem(const std::shared_ptr<BarButtonItem>& item) {
    back_ = item;
    notify();
}
void NavigationItem::setHidesBackButton(bool hides, bool) {
    hidesBackButton_ = hides;
    notify();
}
void NavigationItem::setLeftItemsSupplementBackButton(bool supplement) {
    supplementBack_ = supplement;
    notify();
}

// ---- NavigationBar ----

NavigationBarAppearance& NavigationBar::appearance() {
    // One mutable set of defaults for the whole process. Bars copy it in their constructors, so a
    // change affects bars created later and not those that already exist.
    static NavigationBarAppearance defaults;
    return defaults;
}

NavigationBar::NavigationBar() : View(base::Rect(0, 0, 390, kHeight)) {
    const auto& defaults = appearance();
    barStyle_ = defaults.barStyle;
    barTintColor_ = defaults.barTintColor;
    titleColor_ = defaults.titleColor;
    if (defaults.titleFont) titleFont_ = *defaults.titleFont;
    translucent_ = defaults.translucent;
    if (defaults.tintColor) setTintColor(defaults.tintColor);
    setAutoresizingMask(Autoresizing::FlexibleWidth);
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setTextAlignment(TextAlignment::Center);
    // This alone does not shrink the title: the label also needs a minimum scale factor, which
    // reloadItems derives from the title font.
    titleLabel_->setAdjustsFontSizeToFitWidth(true);
}

void NavigationBar::setBarStyle(BarStyle style) {
    barStyle_ = style;
    // The style also decides the default title colour, which reloadItems sets, so a repaint would
    // not be enough. The bar tint affects only the background and needs just that.
    reloadItems();
}
void NavigationBar::setBarTintColor(std::optional<Color> color) {
    barTintColor_ = color;
    setNeedsDisplay();
}
void NavigationBar::setTitleColor(std::optional<Color> color) {
    titleColor_ = color;
    reloadItems();
}
void NavigationBar::setTitleFont(const Font& font) {
    titleFont_ = font;
    reloadItems();
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool) {
    // The old items let go of the bar before the new handlers are set. In the opposite order, an
    // item present in both lists would lose its new handler.
    for (auto& item : items_) item->setChangeHandler(nullptr);
    items_ = std::move(items);
    // The bar owns the items and the items own their handlers, so a strong pointer here would form
    // a cycle and neither would be freed.
    std::weak_ptr<View> weak = weak_from_this();
    for (auto& item : items_)
        item->setChangeHandler([weak] {
            if (auto bar = std::static_pointer_cast<NavigationBar>(weak.lock())) bar->reloadItems();
        });
    reloadItems();
}

std::shared_ptr<NavigationItem> NavigationBar::backItem() const {
    // The item before the last one. With fewer than two items there is nothing to go back to, and
    // checking first keeps the unsigned subtraction from wrapping.
    return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
}

Color NavigationBar::backgroundFill() const {
    if (barTintColor_) return *barTintColor_;
    return barStyle_ == BarStyle::Black ? Color(0.07, 0.07, 0.07) : Color(0.97, 0.97, 0.97);
}

std::shared_ptr<View> NavigationBar::makeItemView(const std::shared_ptr<BarButtonItem>& item, bool bold) {
    // A custom view is used as it is: its own frame gives its size, and the item's width, title,
    // image and tint are not applied to it.
    if (item->customView()) return item->customView();
    auto button = Button::create(ButtonType::System);
    // An image takes precedence, and the title is then not shown at all.
    if (!item->image().isNull()) {
        button->setImage(item->image());
    } else {
        button->setTitle(item->title());
        bool strong = bold || item->style() == BarButtonItemStyle::Done;
        button->titleLabel()->setFont(
            Font::systemFont(17, strong ? FontWeight::Semibold : FontWeight::Regular));
    }
    if (item->tintColor()) button->setTintColor(item->tintColor());
    button->setEnabled(item->isEnabled());
    // The button may outlive its item, and the item does not own the button. A tap after the item
    // has gone does nothing.
    std::weak_ptr<BarButtonItem> weak = item;
    button->addTarget(
        [weak] {
            if (auto strong = weak.lock()) strong->trigger();
        },
        ControlEvent::TouchUpInside);
    button->setContentEdgeInsets({0, 4, 0, 4});
    base::Size size = button->sizeThatFits({0, 0});
    // An explicit width above 0 is taken as given. Otherwise the fitted width is used with a floor
    // of 30, so a button measuring 24 becomes 30 wide and one measuring 52 stays 52.
    double width = item->width() > 0 ? item->width() : std::max(size.width, 30.0);
    button->setFrame(base::Rect(0, 0, width, 44));
    // From here on, the item's setEnabled reaches this button through view().
    item->setRepresentingView(button);
    // The item is passed as the identity because it survives a reload, while the button is
    // replaced by a new one.
    button->setPressIdentity(item);
    return button;
}

void NavigationBar::reloadItems() {
    // Everything shown for the previous state is detached first. Generated buttons are then
    // created anew, while custom views and title views belong to their items and may be added
    // again below.
    for (auto& view : leftViews_) view->removeFromSuperview();
    for (auto& view : rightViews_) view->removeFromSuperview();
    if (titleView_) titleView_->removeFromSuperview();
    if (backButton_) backButton_->removeFromSuperview();
    leftViews_.clear();
    rightViews_.clear();
    titleView_.reset();
    backButton_.reset();
    std::weak_ptr<View> weakSelf = weak_from_this();
    auto top = topItem();
    if (top) {
        for (auto& item : top->leftBarButtonItems()) {
            // Bar button items get their handlers here and not in setItems, since the top item's
            // lists can change between reloads. An item added later is therefore connected by the
            // reload that its arrival causes.
            item->setChangeHandler([weakSelf] {
                if (auto bar = std::static_pointer_cast<NavigationBar>(weakSelf.lock())) bar->reloadItems();
            });
            leftViews_.push_back(makeItemView(item, false));
        }
        for (auto& item : top->rightBarButtonItems()) {
            item->setChangeHandler([weakSelf] {
                if (auto bar = std::static_pointer_cast<NavigationBar>(weakSelf.lock())) bar->reloadItems();
            });
            rightViews_.push_back(makeItemView(item, false));
        }
        // The back button needs a previous item and a top item that does not hide it. Left items
        // take its place unless the top item says they supplement it, in which case it stands
        // before them.
        bool showBack = backItem() && !top->hidesBackButton() &&
                        (top->leftBarButtonItems().empty() || top->leftItemsSupplementBackButton());
        if (showBack) {
            auto back = backItem();
            // The label comes from the previous screen: its own back item if it has one, else its
            // title. An empty text, or one wider than 110 points at system size 17, becomes the
            // generic "Back", so a long title cannot crowd out the current one.
            std::string title =
                back->backBarButtonItem() ? back->backBarButtonItem()->title() : back->title();
            if (title.empty() || Font::systemFont(17).sizeOfString(title).width > 110) title = "Back";
            backButton_ = Button::create(ButtonType::System);
            backButton_->setImage(backChevron());
            backButton_->setTitle(title);
            backButton_->setTitleEdgeInsets({0, 6, 0, -6});
            backButton_->setContentEdgeInsets({0, 0, 0, 6});
            backButton_->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
            backButton_->setPressIdentity(back);
            base::Size size = backButton_->sizeThatFits({0, 0});
            // Only the width set here lasts; layoutSubviews gives the button its position and
            // height.
            backButton_->setFrame(base::Rect(0, 0, size.width + 6, 44));
            backButton_->addTarget(
                [weakSelf] {
                    // The locked pointer also keeps the bar alive while the action runs, which may
                    // take the screen off display.
                    auto bar = std::static_pointer_cast<NavigationBar>(weakSelf.lock());
                    if (bar && bar->backAction_) bar->backAction_();
                },
                ControlEvent::TouchUpInside);
            addSubview(backButton_);
        }
        titleView_ = top->titleView();
    }
    for (auto& view : leftViews_) addSubview(view);
    for (auto& view : rightViews_) addSubview(view);
    if (titleView_) addSubview(titleView_);
    // The label is created once and joins the bar at the first reload; later reloads find it in
    // place and reuse it.
    if (titleLabel_->superview().get() != this) addSubview(titleLabel_);
    // With a title view, or no top item, the label is emptied instead of removed. Its measured
    // width is then 0, so it takes no room.
    titleLabel_->setText(top && !top->titleView() ? top->title() : "");
    titleLabel_->setFont(titleFont_);
    // Turns the smallest point size into the factor the label expects: a 24 point font gives 12 /
    // 24 = 0.5. Fonts of 12 points or less give 1, with which the label does not shrink.
    titleLabel_->setMinimumScaleFactor(std::min(1.0, kSmallestTitlePointSize / titleFont_.pointSize()));
    titleLabel_->setTextColor(
        titleColor_.value_or(barStyle_ == BarStyle::Black ? Color::white() : Color::black()));
    setNeedsLayout();
    setNeedsDisplay();
}

void NavigationBar::layoutSubviews() {
    base::Rect b = bounds();
    // The row of items sits at the bottom of the bounds, so a bar taller than kHeight has its
    // extra space above the row.
    double top = b.maxY() - kHeight;
    // left and right are the edges of the free space. They move inwards past each view plus its
    // spacing, and what remains between them is for the title.
    double left = b.minX() + kEdgeMargin;
    if (backButton_) {
        base::Rect f = backButton_->frame();
        backButton_->setFrame(base::Rect(left, top, f.width(), kHeight));
        left += f.width() + kItemSpacing;
    }
    for (auto& view : leftViews_) {
        base::Rect f = view->frame();
        view->setFrame(base::Rect(left, top + (kHeight - f.height()) / 2, f.width(), f.height()));
        left += f.width() + kItemSpacing;
    }
    double right = b.maxX() - kEdgeMargin;
    // Placed from the right edge inwards, so the first item in the list ends up rightmost.
    for (auto& view : rightViews_) {
        base::Rect f = view->frame();
        right -= f.width();
        view->setFrame(base::Rect(right, top + (kHeight - f.height()) / 2, f.width(), f.height()));
        right -= kItemSpacing;
    }
    // The title is centred on the bar when it fits between the items, else between them; one wider than
    // the room there is drawn smaller (the label shrinks its font to its floor, then cuts).
    double available = std::max(0.0, right - left);
    if (titleView_) {
        base::Rect f = titleView_->frame();
        double width = std::min(f.width(), available);
        // The inner max keeps the upper limit from falling below the lower one, which std::clamp
        // requires. When the items leave no room, the view gets width 0 at left.
        double x = std::clamp(b.midX() - width / 2, left, std::max(left, right - width));
        titleView_->setFrame(base::Rect(x, top + (kHeight - f.height()) / 2, width, f.height()));
    }
    // The title's text may come half the spacing nearer an item than another item does.
    const double titleLeft = backButton_ || !leftViews_.empty() ? left - kItemSpacing / 2 : left;
    const double titleRight = rightViews_.empty() ? right : right + kItemSpacing / 2;
    // The label is measured at full font size and cut to the room available; the narrower frame is
    // what makes its drawing shrink the font.
    double titleWidth =
        std::min(titleLabel_->sizeThatFits({0, 0}).width, std::max(0.0, titleRight - titleLeft));
    // On a 390 wide bar with only an 80 wide back button, left is 96, titleLeft is 92 and
    // titleRight is 382. A 100 wide title is centred at x = 145. A 260 wide one would start at 65,
    // under the button, so it is moved to 92.
    double x = std::clamp(b.midX() - titleWidth / 2, titleLeft, std::max(titleLeft, titleRight - titleWidth));
    titleLabel_->setFrame(base::Rect(x, top, titleWidth, kHeight));
}

void NavigationBar::draw(GraphicsContext& context, const base::Rect& rect) {
    context.setFillColor(backgroundFill());
    context.fillRect(rect);
    // Hairline under the bar.
    context.setFillColor(barStyle_ == BarStyle::Black ? Color::white(1, 0.15)
                                                      : Color::black().withAlpha(0.2));
    // One device pixel, whatever the scale: at scale 2 it is half a point high. It lies inside the
    // bottom edge of the rectangle.
    context.fillRect(
        base::Rect(rect.minX(), rect.maxY() - 1.0 / context.scale(), rect.width(), 1.0 / context.scale()));
}

// ---- Toolbar ----

Toolbar::Toolbar() : View(base::Rect(0, 0, 390, kHeight)) {
    // The toolbar shares the navigation bar's defaults, but takes only the style and the tint from
    // them.
    const auto& defaults = NavigationBar::appearance();
    barStyle_ = defaults.barStyle;
    if (defaults.tintColor) setTintColor(defaults.tintColor);
    setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
}

void Toolbar::setBarStyle(BarStyle style) {
    barStyle_ = style;
    setNeedsDisplay();
}
void Toolbar::setBarTintColor(std::optional<Color> color) {
    barTintColor_ = color;
    setNeedsDisplay();
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    for (auto& view : itemViews_)
        if (view) view->removeFromSuperview();  // spaces have no view
    itemViews_.clear();
    items_ = std::move(items);
    std::weak_ptr<View> weak = weak_from_this();
    for (auto& item : items_) {
        if (item->isSpace()) {
            // A null keeps itemViews_ at the same indexes as items_, which layoutSubviews relies
            // on when it looks up a view by its item's index.
            itemViews_.push_back(nullptr);
            continue;
        }
        auto view = NavigationBar::makeItemView(item, false);
        itemViews_.push_back(view);
        addSubview(view);
    }
    setNeedsLayout();
}

void Toolbar::layoutSubviews() {
    base::Rect b = bounds();
    // In a toolbar taller than kHeight, the items are centred in the top kHeight points and the
    // rest stays empty below them.
    double content = std::min(kHeight, b.height());
    double fixed = 0;
    int flexible = 0;
    // The first pass adds up the widths that are fixed and counts the flexible spaces. Spaces are
    // recognised before itemViews_ is read, because their entries are null.
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i]->systemItem() == BarButtonSystemItem::FlexibleSpace)
            ++flexible;
        else if (items_[i]->systemItem() == BarButtonSystemItem::FixedSpace)
            fixed += items_[i]->width();
        else
            fixed += itemViews_[i]->frame().width();
    }
    int gaps = std::max(0, static_cast<int>(items_.size()) - 1 - flexible);
    // What is left after margins of 16 on both sides, the fixed widths and the gaps. For two 50
    // wide buttons around one flexible space in 390 points, that is 390 - 32 - 100 - 8 = 250.
    double spare = b.width() - 2 * 16 - fixed - gaps * kItemSpacing;
    // Flexible spaces share the spare width equally. If the items are too wide, the spaces
    // collapse to 0 instead of turning negative and pulling the items over one another.
    double flexWidth = flexible > 0 ? std::max(0.0, spare / flexible) : 0;
    // Without a flexible space, the items are centred as a group: two 50 wide buttons in 390
    // points start at 16 + 250 / 2 = 141 and end at 249. With one, they start at the left margin.
    double x = flexible == 0 ? b.minX() + 16 + std::max(0.0, spare) / 2 : b.minX() + 16;
    for (size_t i = 0; i < items_.size(); ++i) {
        auto& item = items_[i];
        if (item->systemItem() == BarButtonSystemItem::FlexibleSpace) {
            // No spacing is added after a space, since the view before it has already added its
            // own. In the 390 point example, the second button starts at 16 + 50 + 8 + 250 = 324
            // and ends at 374, the right margin.
            x += flexWidth;
            continue;
        }
        if (item->systemItem() == BarButtonSystemItem::FixedSpace) {
            x += item->width();
            continue;
        }
        base::Rect f = itemViews_[i]->frame();
        itemViews_[i]->setFrame(base::Rect(x, b.minY() + (content - f.height()) / 2, f.width(), f.height()));
        x += f.width() + kItemSpacing;
    }
}

void Toolbar::draw(GraphicsContext& context, const base::Rect& rect) {
    context.setFillColor(barTintColor_.value_or(barStyle_ == BarStyle::Black ? Color(0.07, 0.07, 0.07)
                                                                             : Color(0.97, 0.97, 0.97)));
    context.fillRect(rect);
    context.setFillColor(barStyle_ == BarStyle::Black ? Color::white(1, 0.15)
                                                      : Color::black().withAlpha(0.2));
    // The hairline is along the top edge here, where the toolbar meets the content above it.
    context.fillRect(base::Rect(rect.minX(), rect.minY(), rect.width(), 1.0 / context.scale()));
}

}  // namespace ui
