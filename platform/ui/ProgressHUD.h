// ui::ProgressHUD: a rounded panel over a view showing activity (spinner, pie, ring, bar, custom
// view or text only) with a label and details, shown after a grace time and kept for a minimum
// time, fading in and out on base::Clock.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/base/Queue.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace ui {

enum class ProgressHUDMode {
    Indeterminate,
    Determinate,
    AnnularDeterminate,
    DeterminateHorizontalBar,
    CustomView,
    Text
};

class ProgressHUD : public View {
public:
    static constexpr double kFadeDuration = 0.3;

    explicit ProgressHUD(const base::Rect& frame);
    // Adds a HUD covering `view` and shows it.
    static std::shared_ptr<ProgressHUD> showHUDAddedTo(const std::shared_ptr<View>& view, bool animated);
    // Hides the topmost HUD of `view`; false when there is none.
    static bool hideHUDForView(const std::shared_ptr<View>& view, bool animated);
    static std::shared_ptr<ProgressHUD> HUDForView(const std::shared_ptr<View>& view);

    ProgressHUDMode mode() const { return mode_; }
    void setMode(ProgressHUDMode mode);
    std::shared_ptr<Label> label() const { return label_; }
    std::shared_ptr<Label> detailsLabel() const { return detailsLabel_; }
    void setLabelText(const std::string& text) {
        label_->setText(text);
        setNeedsLayout();
    }
    void setDetailsLabelText(const std::string& text) {
        detailsLabel_->setText(text);
        setNeedsLayout();
    }
    double progress() const { return progress_; }
    void setProgress(double progress);
    std::shared_ptr<View> customView() const { return customView_; }
    void setCustomView(const std::shared_ptr<View>& view);
    // Seconds to wait before showing (work that ends sooner shows nothing).
    double graceTime() const { return graceTime_; }
    void setGraceTime(double seconds) { graceTime_ = seconds; }
    // Once shown, the HUD stays at least this long.
    double minShowTime() const { return minShowTime_; }
    void setMinShowTime(double seconds) { minShowTime_ = seconds; }
    bool removeFromSuperViewOnHide() const { return removeOnHide_; }
    void setRemoveFromSuperViewOnHide(bool remove) { removeOnHide_ = remove; }
    Color bezelColor() const { return bezelColor_; }
    void setBezelColor(const Color& color);
    Color contentColor() const { return contentColor_; }
    void setContentColor(const Color& color);
    base::Point offset() const { return offset_; }
    void setOffset(base::Point offset);
    double margin() const { return margin_; }
    void setMargin(double margin);
    // When set, touches go to the views under the HUD.
    bool passesTouchesThrough() const { return passThrough_; }
    void setPassesTouchesThrough(bool passes) { passThrough_ = passes; }
    std::function<void()> completionBlock;

    void show(bool animated);
    void hide(bool animated);
    void hide(bool animated, double delay);
    // Shown now (after the grace time, before the fade-out completes).
    bool isShowing() const { return showing_; }
    // Shown or about to be, and not yet asked to hide (a hide after a delay is not asked until then).
    bool standsUp() const { return wantsShow_ && !finished_; }
    base::Rect bezelRect() const { return bezel_->frame(); }

    void layoutSubviews() override;
    std::shared_ptr<View> hitTest(base::Point point, const Event* event) override;

private:
    class ProgressView;
    void showNow(bool animated);
    void hideNow(bool animated);
    void done();

    ProgressHUDMode mode_ = ProgressHUDMode::Indeterminate;
    std::shared_ptr<View> bezel_;
    std::shared_ptr<ActivityIndicatorView> spinner_;
    std::shared_ptr<View> progressView_;
    std::shared_ptr<View> customView_;
    std::shared_ptr<Label> label_, detailsLabel_;
    double progress_ = 0;
    double graceTime_ = 0, minShowTime_ = 0;
    bool removeOnHide_ = false;
    Color bezelColor_ = Color(0.22, 0.22, 0.23, 0.96);
    Color contentColor_ = Color::white(0.95);
    base::Point offset_;
    double margin_ = 20;
    bool passThrough_ = false;
    bool wantsShow_ = false, showing_ = false, finished_ = false;
    double shownAt_ = 0;
    base::AfterHandle graceTimer_, minShowTimer_, delayTimer_;
};

}  // namespace ui
