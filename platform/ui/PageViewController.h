// ui::PageViewController: shows one child controller at a time and pages between them with a
// scroll gesture (horizontal or vertical), asking its data source for the controller before and after
// the current one and telling its delegate when a transition begins and how it ended.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

namespace ui {

class PageViewController;

enum class PageViewControllerTransitionStyle { Scroll };
enum class PageViewControllerNavigationOrientation { Horizontal, Vertical };
enum class PageViewControllerNavigationDirection { Forward, Reverse };

class PageViewControllerDataSource {
public:
    virtual ~PageViewControllerDataSource() = default;
    // None where the pages end.
    virtual std::shared_ptr<ViewController> viewControllerBeforeViewController(
        PageViewController&, const std::shared_ptr<ViewController>& viewController) = 0;
    virtual std::shared_ptr<ViewController> viewControllerAfterViewController(
        PageViewController&, const std::shared_ptr<ViewController>& viewController) = 0;
};

class PageViewControllerDelegate {
public:
    virtual ~PageViewControllerDelegate() = default;
    // A drag started towards `pending`.
    virtual void willTransitionToViewControllers(
        PageViewController&, const std::vector<std::shared_ptr<ViewController>>& /*pending*/) {}
    // The user's turn (a drag let go, a wheel's notch) is decided for `page`, another page than the one
    // shown, which now scrolls in; a turn that stays on its page says nothing. Before didFinishAnimating.
    virtual void willSettleOnViewController(PageViewController&,
                                            const std::shared_ptr<ViewController>& /*page*/) {}
    // The drag's page settled: `completed` when it is a new page, `previous` the page before it.
    virtual void didFinishAnimating(PageViewController&, bool /*finished*/,
                                    const std::vector<std::shared_ptr<ViewController>>& /*previous*/,
                                    bool /*completed*/) {}
};

class PageViewController : public ViewController, public ScrollViewDelegate {
public:
    explicit PageViewController(
        PageViewControllerTransitionStyle style = PageViewControllerTransitionStyle::Scroll,
        PageViewControllerNavigationOrientation orientation =
            PageViewControllerNavigationOrientation::Horizontal,
        double interPageSpacing = 0);

    PageViewControllerTransitionStyle transitionStyle() const { return style_; }
    PageViewControllerNavigationOrientation navigationOrientation() const { return orientation_; }
    double interPageSpacing() const { return spacing_; }
    std::shared_ptr<PageViewControllerDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<PageViewControllerDataSource>& dataSource);
    std::shared_ptr<PageViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<PageViewControllerDelegate>& delegate) { delegate_ = delegate; }

    // The page shown (one controller in the scroll style).
    std::vector<std::shared_ptr<ViewController>> viewControllers() const;
    // Shows `controllers.front()`; animated, it scrolls in from the direction's side. The delegate
    // hears nothing of programmatic changes; the completion runs once.
    void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers,
                            PageViewControllerNavigationDirection direction, bool animated,
                            std::function<void(bool finished)> completion = nullptr);
    // The page the data source gave beside the one shown on the direction's side (made ready for a
    // drag), if there is one; a page set in code may be it.
    std::shared_ptr<ViewController> pageBeside(PageViewControllerNavigationDirection direction) const {
        return direction == PageViewControllerNavigationDirection::Forward ? after_ : before_;
    }
    // A page set in code that is still scrolling in is put in place at once (its completion runs): what
    // acts on the page the user asked for acts on it, not on the one being left.
    void finishPageChange();
    // The paging scroll view (gestures, tests).
    std::shared_ptr<ScrollView> scrollView();
    bool isDataSourceEnabled() const { return !dataSource_.expired(); }
    // Room kept below the pages (for a page indicator): each page is that much shorter than the view.
    void setPageBottomInset(double inset);
    double pageBottomInset() const { return pageBottomInset_; }

    void loadView() override;
    void viewDidLayoutSubviews() override;
    std::vector<std::shared_ptr<ViewController>> visibleChildViewControllers() const override;

    void scrollViewDidScroll(ScrollView&) override;
    void scrollViewWillEndDragging(ScrollView&, base::Point velocity,
                                   base::Point& targetContentOffset) override;
    void scrollViewDidEndDragging(ScrollView&, bool willDecelerate) override;
    void scrollViewDidEndDecelerating(ScrollView&) override;
    void scrollViewDidEndScrollingAnimation(ScrollView&) override;

private:
    void rebuildPages();
    void layoutPages();
    double pageLength();
    base::Point offsetForSlot(int slot);
    int currentSlot() const { return before_ ? 1 : 0; }
    void settle();
    // The page at `offset` of the paging scroll view.
    std::shared_ptr<ViewController> pageAt(base::Point offset);
    void decide(const std::shared_ptr<ViewController>& page);
    void showPage(const std::shared_ptr<ViewController>& controller);
    void attach(const std::shared_ptr<ViewController>& controller);
    void detach(const std::shared_ptr<ViewController>& controller);

    PageViewControllerTransitionStyle style_;
    PageViewControllerNavigationOrientation orientation_;
    double spacing_;
    double pageBottomInset_ = 0;
    std::weak_ptr<PageViewControllerDataSource> dataSource_;
    std::weak_ptr<PageViewControllerDelegate> delegate_;
    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<ViewController> current_, before_, after_;
    std::shared_ptr<ViewController> pending_;  // announced to the delegate during a drag
    std::shared_ptr<ViewController> decided_;  // where the user's turn settles, once told
    bool adjusting_ = false;                   // offset changes of our own
    std::function<void(bool)> pendingCompletion_;
    std::optional<base::Point> scrollTarget_;  // where a page set in code scrolls to
    bool changingInCode_ = false;              // an animated page change set in code is under way
};

}  // namespace ui
