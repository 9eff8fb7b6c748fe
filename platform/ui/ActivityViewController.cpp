/*
 * Builds the share sheet and carries one chosen activity from the tap to the completion handler.
 * Activities are first judged on the items' placeholders; once a row is tapped the sheet is
 * dismissed, providers make the real items on a background queue, and the activity runs on the
 * main queue. A finished activity, cancel() and a dismissal from outside all end in finish(),
 * which lets just the first of them through. While an activity runs, the controller holds itself
 * through keepAlive_, since the sheet is already gone.
 */
#include "platform/ui/ActivityViewController.h"

#include <algorithm>

#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopActivities.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/VisualEffectView.h"

namespace ui {

namespace {

constexpr double kHeaderHeight = 76;
constexpr double kRowHeight = 52;
constexpr double kMargin = 8;
constexpr double kCardWidth = 375;

using Kind = ActivityItem::Kind;

// One activity of the list: its title and its icon, a separator above all but the first.
class ActivityRow : public Control {
public:
    // Rows are made here and not by the constructor alone: layoutSubviews() uses title_ and icon_
    // unchecked, and build() is what creates them.
    static std::shared_ptr<ActivityRow> make(const Activity& activity, bool first) {
        auto row = std::make_shared<ActivityRow>(first);
        row->build(activity);
        return row;
    }
    explicit ActivityRow(bool first) : Control(base::Rect(0, 0, 100, kRowHeight)), first_(first) {
        setOpaque(false);
    }
    void build(const Activity& activity) {
        title_ = std::make_shared<Label>();
        title_->setText(activity.activityTitle());
        title_->setFont(Font::systemFont(17));
        title_->setTextColor(Color::label());
        addSubview(title_);
        icon_ = std::make_shared<ImageView>(activity.activityImage());
        icon_->setContentMode(ContentMode::ScaleAspectFit);
        icon_->setTintColor(Color::label());
        addSubview(icon_);
    }
    void layoutSubviews() override {
        base::Rect b = bounds();
        // The title stops 8 short of the icon. In a row 359 wide it spans 16 to 311, and the icon
        // 319 to 343.
        title_->setFrame(base::Rect(16, 0, b.width() - 64, b.height()));
        icon_->setFrame(base::Rect(b.width() - 40, (b.height() - 24) / 2, 24, 24));
    }
    void draw(GraphicsContext& context, const base::Rect& rect) override {
        if (isHighlighted()) {
            context.setFillColor(Color::white(1, 0.12));
            context.fillRect(rect);
        }
        if (!first_) {
            context.setFillColor(Color::separator());
            context.fillRect(base::Rect(16, 0, rect.width() - 16, 0.5));
        }
    }

private:
    bool first_;
    std::shared_ptr<Label> title_;
    std::shared_ptr<ImageView> icon_;
};

// The image a preview shows: the first image among the items (or their placeholders).
Image placeholderImage(const std::vector<ActivityItem>& items) {
    for (const auto& item : items) {
        // A provider counts by its placeholder, so nothing is made just to show the sheet. Null
        // images are passed over, so a later item can still supply the picture.
        ActivityItem shown = item.placeholder();
        if (shown.kind == Kind::Image && !shown.image.isNull()) return shown.image;
    }
    return {};
}

}  // namespace

ActivityViewController::ActivityViewController(std::vector<ActivityItem> items,
                                               std::vector<std::shared_ptr<Activity>> applicationActivities)
    : items_(std::move(items)),
      applicationActivities_(std::move(applicationActivities)),
      desktopActivities_(makeDesktopActivities()) {
    setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
}

// Works the list out afresh at each call, the application's own activities before the desktop's.
// loadView() builds its rows from it, and chooseActivity() checks the choice against it again.
std::vector<std::shared_ptr<Activity>> ActivityViewController::availableActivities() const {
    std::vector<ActivityItem> placeholders;
    for (const auto& item : items_) placeholders.push_back(item.placeholder());
    std::vector<std::shared_ptr<Activity>> offered;
    for (const auto* list : {&applicationActivities_, &desktopActivities_})
        for (const auto& activity : *list) {
            if (!activity) continue;
            auto type = activity->activityType();
            if (std::find(excludedActivityTypes.begin(), excludedActivityTypes.end(), type) !=
                excludedActivityTypes.end())
                continue;
            if (activity->canPerformWithActivityItems(placeholders)) offered.push_back(activity);
        }
    return offered;
}

// Answers false, with nothing started, when the sheet has ended, an activity is already running or
// the type is not offered now. The type is the key: where two offered activities share one, the
// first is run.
bool ActivityViewController::chooseActivity(const ActivityType& type) {
    if (finished_ || running_) return false;
    auto offered = availableActivities();
    auto it =
        std::find_if(offered.begin(), offered.end(), [&](auto& a) { return a->activityType() == type; });
    if (it == offered.end()) return false;
    auto activity = *it;
    // Set before the dismissal below, so that viewDidDisappear() does not report the closing sheet
    // as a cancel and a second tap is refused.
    running_ = activity;
    // Once dismissed, the sheet may have no other owner while the activity works. finish()
    // releases this reference, so an activity has to end with activityDidFinish(), even when it
    // fails.
    keepAlive_ = std::static_pointer_cast<ActivityViewController>(shared_from_this());
    std::weak_ptr<ActivityViewController> weak = keepAlive_;
    // Weak, because running_ holds the activity and the activity holds this handler. The error is
    // read and shown before finish() hands it to the completion handler.
    activity->finish_ = [weak, type](bool completed) {
        auto self = weak.lock();
        if (!self) return;
        auto error = completed ? std::nullopt : self->running_->activityError();
        if (error) self->showFailure(self->running_->activityTitle(), *error);
        self->finish(type, completed, error);
    };
    // Remembered for showFailure(), which runs after the sheet has been dismissed.
    presenter_ = presentingViewController();
    // With a presenter, the activity starts once the dismissal is done. Without one and without
    // providers it runs right here and may finish before this method returns; self keeps the
    // controller alive through that, as finish() gives up keepAlive_.
    auto self = keepAlive_;
    if (presentingViewController())
        dismissViewController(true, [self, activity] { self->run(activity); });
    else
        run(activity);
    return true;
}

void ActivityViewController::run(const std::shared_ptr<Activity>& activity) {
    // Providers make their items on a background queue; the activity runs on the main queue.
    bool providers =
        std::any_of(items_.begin(), items_.end(), [](auto& item) { return item.kind == Kind::Provider; });
    // Drops what has no content to share: a provider that answered a None item, or a Provider item
    // with no provider set. The activity can therefore be given an empty list.
    auto perform = [activity](std::vector<ActivityItem> items) {
        std::erase_if(items,
                      [](auto& item) { return item.kind == Kind::None || item.kind == Kind::Provider; });
        activity->prepareWithActivityItems(items);
        activity->performActivity();
    };
    if (!providers) {
        perform(items_);
        return;
    }
    // Written before the background task is queued, so item() can read the chosen type there
    // without a race.
    for (auto& item : items_)
        if (item.kind == Kind::Provider && item.provider)
            item.provider->activityType_ = activity->activityType();
    // Works on a copy: the items are made one after another in their order, while items_ keeps its
    // providers and their placeholders.
    base::Queue::global().async([items = items_, perform]() mutable {
        for (auto& item : items)
            if (item.kind == Kind::Provider && item.provider) item = item.provider->item();
        base::Queue::main().async(
            [items = std::move(items), perform]() mutable { perform(std::move(items)); });
    });
}

// Climbs to the topmost presented controller, since the presenter may be showing something else by
// now. If the presenter is gone there is no alert, and the error reaches the completion handler
// alone.
void ActivityViewController::showFailure(const std::string& activityTitle, const base::Error& error) {
    auto host = presenter_.lock();
    if (!host) return;
    while (auto above = host->presentedViewController()) host = above;
    auto alert = AlertController::create(activityTitle, error.localizedDescription, AlertControllerStyle::Alert);
    alert->addAction(AlertAction::create(base::localized("OK"), AlertActionStyle::Cancel));
    host->presentViewController(alert, true);
}

// Has no effect once an activity was chosen: from then on the activity decides how the sheet ends.
void ActivityViewController::cancel() {
    if (finished_ || running_) return;
    // The completion handler may drop the last outside reference; this one keeps the object valid
    // for the dismissal after it.
    auto self = std::static_pointer_cast<ActivityViewController>(shared_from_this());
    // Finished before dismissing, so viewDidDisappear() finds finished_ set and does not report a
    // second time.
    finish({}, false, std::nullopt);
    if (presentingViewController()) dismissViewController(true);
}

void ActivityViewController::viewDidDisappear(bool animated) {
    ViewController::viewDidDisappear(animated);
    // Dismissed some other way: the sheet closed without a choice.
    if (!finished_ && !running_) finish({}, false, std::nullopt);
}

// The single way out. An empty type with completed false means that the sheet closed without a
// choice.
void ActivityViewController::finish(const ActivityType& type, bool completed,
                                    const std::optional<base::Error>& error) {
    if (finished_) return;
    // Set before the handler is called, so a handler that cancels or dismisses the sheet cannot
    // come back in here.
    finished_ = true;
    // Moved to a local, not reset: this may be the last reference, and the members are still used
    // below.
    auto keep = std::move(keepAlive_);
    if (running_) running_->finish_ = nullptr;
    // Taken out of the member, so whatever the handler captured is released when this returns.
    if (auto handler = std::move(completionWithItemsHandler)) handler(type, completed, error);
}

// Counts placeholders by kind; one of kind None adds nothing. In English, three images read "3
// Photos", two images and a text "3 Items", and a single file or link its own name.
std::string ActivityViewController::summary() const {
    int images = 0, files = 0, texts = 0, links = 0;
    std::string name;
    for (const auto& item : items_) {
        ActivityItem shown = item.placeholder();
        if (shown.kind == Kind::Image) ++images;
        // Each file or link overwrites the name, which is harmless because it is used just when
        // the total is 1.
        if (shown.kind == Kind::File) ++files, name = suggestedFileName(shown);
        if (shown.kind == Kind::Text) ++texts;
        if (shown.kind == Kind::URL) ++links, name = shown.text;
    }
    int total = images + files + texts + links;
    if (total == 1 && images == 1) return base::localized("1 Photo");
    // The images > 1 test also keeps a total of 0 from reading as "0 Photos".
    if (total == images && images > 1) return std::to_string(images) + " " + base::localized("Photos");
    if (total == 1 && texts == 1) return base::localized("Text");
    if (total == 1) return name;
    return std::to_string(total) + " " + base::localized("Items");
}

void ActivityViewController::loadView() {
    // The handlers made in this method hold the controller weakly: it owns the views and commands
    // that store them, and strong references would keep both alive for good.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    addKeyCommand({KeyInput::Escape, KeyModifier::None, base::localized("Cancel"), [weakSelf] {
                       if (auto self = std::static_pointer_cast<ActivityViewController>(weakSelf.lock())) self->cancel();
                   }});
    // A starting size only; viewDidLayoutSubviews() places the dimming view and the card by the
    // real bounds.
    auto root = std::make_shared<View>(base::Rect(0, 0, 390, 844));
    root->setBackgroundColor(Color::clear());
    root->setOpaque(false);
    dimming_ = std::make_shared<View>(root->bounds());
    dimming_->setBackgroundColor(Color::black().withAlpha(0.4));
    std::weak_ptr<ViewController> weak = weak_from_this();
    dimming_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& tap) {
        if (tap.state() != GestureRecognizerState::Ended) return;
        if (auto self = std::static_pointer_cast<ActivityViewController>(weak.lock())) self->cancel();
    }));
    root->addSubview(dimming_);

    auto card = std::make_shared<VisualEffectView>(
        VisualEffect::blur(BlurEffectStyle::SystemChromeMaterialDark), base::Rect(0, 0, kCardWidth, 300));
    card->layer().setCornerRadius(13);
    card->setClipsToBounds(true);
    card_ = card;
    root->addSubview(card_);
    auto content = card->contentView();

    Image preview = placeholderImage(items_);
    auto thumbnail = std::make_shared<ImageView>(preview);
    preview_ = thumbnail;
    thumbnail->setFrame(base::Rect(16, 12, 52, 52));
    thumbnail->setContentMode(ContentMode::ScaleAspectFill);
    thumbnail->setClipsToBounds(true);
    thumbnail->layer().setCornerRadius(8);
    thumbnail->setBackgroundColor(Color::tertiarySystemBackground());
    thumbnail->setTag(1);
    content->addSubview(thumbnail);
    // Reached when no placeholder has an image; the thumbnail shows its plain background until a
    // picture comes, if one does.
    if (preview.isNull()) loadProviderPreview();
    auto title = std::make_shared<Label>(base::Rect(80, 12, kCardWidth - 130, 52));
    title->setText(summary());
    title->setFont(Font::systemFont(17, FontWeight::Semibold));
    title->setTextColor(Color::label());
    // viewDidLayoutSubviews() finds the title, the close button and the group by the tags 2, 3 and
    // 4, so the numbers must match there.
    title->setTag(2);
    content->addSubview(title);
    auto close = Button::create(ButtonType::System);
    close->setTitle("\u2715");
    close->setTitleColor(Color::secondaryLabel());
    close->setBackgroundColor(Color::white(1, 0.12));
    close->layer().setCornerRadius(15);
    close->setTag(3);
    close->addTarget(
        [weak] {
            if (auto self = std::static_pointer_cast<ActivityViewController>(weak.lock())) self->cancel();
        },
        ControlEvent::TouchUpInside);
    content->addSubview(close);

    // Added before the rows, so that it lies behind them as their shared background.
    auto group = std::make_shared<View>();
    group->setBackgroundColor(Color::white(1, 0.08));
    group->layer().setCornerRadius(10);
    group->setTag(4);
    content->addSubview(group);
    // If the view is loaded again, old rows would otherwise be counted in the height and laid out
    // too.
    rows_.clear();
    auto offered = availableActivities();
    for (size_t i = 0; i < offered.size(); ++i) {
        auto row = ActivityRow::make(*offered[i], i == 0);
        // The row keeps the type, not the activity or its index: chooseActivity() looks it up
        // again, and a row whose activity is no longer offered does nothing.
        ActivityType type = offered[i]->activityType();
        row->addTarget(
            [weak, type] {
                if (auto self = std::static_pointer_cast<ActivityViewController>(weak.lock()))
                    self->chooseActivity(type);
            },
            ControlEvent::TouchUpInside);
        content->addSubview(row);
        rows_.push_back(row);
    }
    // Needs the finished rows_. Three rows give 76 + 3 * 52 + 2 * 8 = 248, which leaves 16 free
    // under the last row.
    setPreferredContentSize({kCardWidth, kHeaderHeight + rows_.size() * kRowHeight + 2 * kMargin});
    setView(root);
}

// Once the view is loaded this is what the thumbnail shows, a provider's picture included; before
// that, the first placeholder image.
Image ActivityViewController::previewImage() const {
    return preview_ ? preview_->image() : placeholderImage(items_);
}

// Asks the first provider alone; if it has no picture, the others are not tried.
void ActivityViewController::loadProviderPreview() {
    std::shared_ptr<ActivityItemProvider> provider;
    for (const auto& item : items_)
        if (item.kind == ActivityItem::Kind::Provider && item.provider) {
            provider = item.provider;
            break;
        }
    if (!provider) return;
    std::weak_ptr<ActivityViewController> weak =
        std::static_pointer_cast<ActivityViewController>(shared_from_this());
    // The provider is moved on into the main queue's task, not copied: a copy left in this one
    // could be the last and destroy the provider on the background thread.
    base::Queue::global().async(
        [weak, provider]() mutable {
            Image picture = provider->previewImage();
            // The provider is let go on the main queue, where the sheet made it.
            base::Queue::main().async(
                [weak, picture, provider = std::move(provider)]() mutable {
                    provider.reset();
                    auto self = weak.lock();
                    // The sheet may have gone while the picture was being made, and an empty
                    // picture leaves the thumbnail as it was.
                    if (self && self->preview_ && !picture.isNull()) self->preview_->setImage(picture);
                },
                "share sheet: preview");
        },
        "share sheet: make the preview");
}

// In a popover the card fills the view and nothing is dimmed; otherwise it is centered at the
// bottom, above the safe area.
void ActivityViewController::viewDidLayoutSubviews() {
    base::Rect b = view()->bounds();
    const bool popover =
        presentationStyleInUse() == ModalPresentationStyle::Popover && presentingViewController();
    dimming_->setHidden(popover);
    dimming_->setFrame(b);
    base::Size size = preferredContentSize();
    base::Rect card;
    if (popover) {
        card = b;
    } else {
        // In a view of 390 by 844 with a bottom inset of 34 and three rows, the width is min(374,
        // 375) = 374, the bottom edge 844 - 34 - 8 = 802 and the top 802 - 248 = 554.
        double width = std::min(b.width() - 2 * kMargin, size.width);
        double bottom = b.maxY() - view()->safeAreaInsets().bottom - kMargin;
        card = base::Rect(b.midX() - width / 2, bottom - size.height, width, size.height);
    }
    card_->setFrame(card);
    // The cast is unchecked and relies on loadView() having put a VisualEffectView in card_.
    auto content = std::static_pointer_cast<VisualEffectView>(card_)->contentView();
    content->setFrame(base::Rect(0, 0, card.width(), card.height()));
    // On a card 374 wide the title spans 80 to 324 and the close button 328 to 358, so the two do
    // not overlap.
    if (auto title = content->viewWithTag(2)) title->setFrame(base::Rect(80, 12, card.width() - 130, 52));
    if (auto close = content->viewWithTag(3)) close->setFrame(base::Rect(card.width() - 46, 16, 30, 30));
    // The rows in one rounded group under the header.
    double y = kHeaderHeight;
    if (auto group = content->viewWithTag(4))
        group->setFrame(base::Rect(kMargin, y, card.width() - 2 * kMargin, rows_.size() * kRowHeight));
    // The rows are the group's siblings, not its children, so both are placed in the content's
    // coordinates. Three rows start at 76, 128 and 180, and the group behind them is 156 high.
    for (auto& row : rows_) {
        row->setFrame(base::Rect(kMargin, y, card.width() - 2 * kMargin, kRowHeight));
        y += kRowHeight;
    }
}

}  // namespace ui
