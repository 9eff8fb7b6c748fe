// Set-up shared by the tool panel tests: a Qt application on the offscreen platform, a fake clock, a
// phone-sized window hosting a panel over a recording filtered image view, and a recording editor.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVFilteredImageViewProtocol.h"
#include "tools/ui/ZOVEditModalViewController.h"
#include "platform/base/Clock.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/TestSupport.h"

namespace paneltest {

// Qt allows one application object per process and keeps referring to argc and argv, so these are
// static and the object is never deleted. Later fixtures find the instance and return at once.
inline void ensureApplication() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_tools_panels";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// A filtered image view that records what the panels ask of it; fades run their change at once.
class RecordingImageView : public ui::View, public ZOVFilteredImageViewProtocol {
public:
    explicit RecordingImageView(const base::Rect& frame) : ui::View(frame) {}
    // Takes on the target values immediately, so a test can read them without moving the clock.
    // The counter tells an animated zoom from a plain setZoomScale().
    void animateToZoomScale(double zoomScale, base::Point panOffset) override {
        zoomScale_ = zoomScale;
        panOffset_ = panOffset;
        ++zoomAnimations;
    }
    void performFadeAnimationWithDuration(double duration, const std::function<void()>& changeBlock,
                                          std::function<void()> completionBlock) override {
        // The change runs before the completion, and both run before this call returns, so a
        // panel's follow-up work happens inside its own request. Either callback may be empty.
        fadeDurations.push_back(duration);
        if (changeBlock) changeBlock();
        ++renders;
        if (completionBlock) completionBlock();
    }
    void stopFadeAnimation() override {}
    // Shares its counter with the fades, so `renders` alone doesn't tell a parameter change from a
    // cross-fade.
    void filterParametersDidChange() override { ++renders; }
    void inputImageDidChange() override { ++inputChanges; }
    // View and image points are the same here, whatever the stored zoom and pan. This agrees with
    // a display rect that fills the bounds.
    base::Point convertPointFromViewToFilteredImage(base::Point point) const override { return point; }
    const std::shared_ptr<ZOVFilterManager>& filterManager() const override { return manager_; }
    void setFilterManager(std::shared_ptr<ZOVFilterManager> manager) override { manager_ = std::move(manager); }
    double zoomScale() const override { return zoomScale_; }
    void setZoomScale(double zoomScale) override { zoomScale_ = zoomScale; }
    double fitToViewScale() const override { return 1; }
    bool inModalParameterChange() const override { return modal_; }
    void setInModalParameterChange(bool inChange) override {
        // The flag holds only the latest state, while the list keeps the history: a drag that
        // begins and ends one change leaves the flag false and adds true, false to the list.
        modal_ = inChange;
        modalChanges.push_back(inChange);
    }
    bool enableSubsampling() const override { return false; }
    void setEnableSubsampling(bool) override {}
    bool enableAsynchronousRendering() const override { return false; }
    void setEnableAsynchronousRendering(bool) override {}
    bool enablePanAndZoom() const override { return panAndZoom_; }
    void setEnablePanAndZoom(bool enable) override { panAndZoom_ = enable; }
    bool zoomPanInProgress() const override { return false; }
    base::Point panOffset() const override { return panOffset_; }
    void setPanOffset(base::Point offset) override { panOffset_ = offset; }
    base::Rect imageDisplayRect() const override { return bounds(); }
    // One drawable pixel per point, whatever the screen's scale; fractions are cut off.
    std::int64_t drawableWidth() const override { return std::int64_t(bounds().size.width); }
    std::int64_t drawableHeight() const override { return std::int64_t(bounds().size.height); }
    std::shared_ptr<ui::GestureRecognizer> doubletapRecognizer() const override { return nullptr; }

    std::vector<double> fadeDurations;
    std::vector<bool> modalChanges;
    int renders = 0, inputChanges = 0, zoomAnimations = 0;

private:
    std::shared_ptr<ZOVFilterManager> manager_;
    double zoomScale_ = 1;
    base::Point panOffset_;
    bool modal_ = false, panAndZoom_ = true;
};

// The editor's side as the panels see it: every delegate call is recorded.
class RecordingEditor : public ZOVEditModalViewControllerDelegate {
public:
    void modeViewControllerInsertFilteredImageOverlayView(ZOVEditModalViewController&,
                                                          const std::shared_ptr<ui::View>& overlay) override {
        // The overlay is recorded even without a host. With one it also joins the view tree, so
        // that it can be laid out and touched.
        overlays.push_back(overlay);
        if (host) host->addSubview(overlay);
    }
    void shouldDismissModeViewController(ZOVEditModalViewController&, bool applyChanges) override {
        // Nothing is dismissed: the panel stays where it is and can go on reporting.
        dismissals.push_back(applyChanges);
    }
    void modeViewControllerDidChangeFilterParameter(ZOVEditModalViewController&,
                                                    const ParameterConfigurationPtr& parameter) override {
        // A report may come without a parameter. It still adds an entry, so the size of the list
        // is the number of reports.
        changed.push_back(parameter ? parameter->name() : std::string("(none)"));
    }
    void modeViewControllerDidSelectBrushMode(ZOVEditModalViewController&) override { ++brushRequests; }
    void modeViewControllerShowHUDMessage(ZOVEditModalViewController&, const std::string& message) override {
        messages.push_back(message);
    }

    std::shared_ptr<ui::View> host;
    std::vector<std::shared_ptr<ui::View>> overlays;
    std::vector<bool> dismissals;
    std::vector<std::string> changed;
    std::vector<std::string> messages;
    int brushRequests = 0;
};

// Every number of a settings dictionary by dotted path ("Tune.Hue.Orange").
inline void flattenSettings(const base::Value& value, const std::string& prefix, std::map<std::string, base::Value>& out) {
    // Dictionaries are walked and anything else is stored as a leaf: the prefix grows from "" to
    // "Tune" to "Tune.Hue", and the number ends up under "Tune.Hue.Orange". An empty dictionary
    // leaves no entry.
    if (const base::Dictionary* dictionary = value.dictionaryValue()) {
        for (const auto& [key, child] : *dictionary)
            flattenSettings(child, prefix.empty() ? key : prefix + "." + key, out);
        return;
    }
    out[prefix] = value;
}

// The dotted paths whose values differ between two settings.
inline std::vector<std::string> changedPaths(const FilterSettings& before, const FilterSettings& after) {
    std::map<std::string, base::Value> a, b;
    flattenSettings(before.propertyList(), "", a);
    flattenSettings(after.propertyList(), "", b);
    std::vector<std::string> paths;
    // Added and altered paths come first, in the map's sorted order. With x = 1, y = 2 before and
    // x = 1, y = 3, z = 4 after, the result is y, z. Tests compare whole vectors, so they depend
    // on this order.
    for (const auto& [path, value] : b)
        if (!a.count(path) || !(a[path] == value)) paths.push_back(path);
    // Paths that have disappeared follow after the others, again sorted among themselves.
    for (const auto& [path, value] : a)
        if (!b.count(path)) paths.push_back(path);
    return paths;
}

// A window whose root controller hosts one panel at the bottom, over a recording image view.
class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application has to exist before the first window is made. A derived fixture must
        // call this SetUp before it uses show() or the manager.
        ensureApplication();
        ui::Screen::main().configure(ui::UserInterfaceIdiom::Phone, 2);
        // Runs what an earlier test may have left in the queue, so that it can't fire in the
        // middle of this one.
        base::RunLoop::drain();
        window = std::make_shared<ui::Window>(base::Rect{0, 0, 375, 667});
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        imageView = std::make_shared<RecordingImageView>(base::Rect{0, 60, 375, 420});
        root->view()->addSubview(imageView);
        manager = ZOVFilterManager::create();
        imageView->setFilterManager(manager);
        editor = std::make_shared<RecordingEditor>();
        editor->host = root->view();
    }
    void TearDown() override {
        // The members are still alive here, so queued callbacks that refer to the window or a
        // panel run before those are destroyed.
        ui::GestureEnvironment::shared().clear();
        base::RunLoop::drain();
    }

    // Hands the panel its inputs and shows it along the bottom of the window.
    template <typename Panel>
    std::shared_ptr<Panel> show(std::shared_ptr<Panel> panel) {
        // The inputs go in before view() is asked for, so they are in place for whatever the panel
        // sets up with its view.
        panel->setFilteredImageView(imageView);
        panel->setFilterManager(manager);
        panel->setDelegate(editor);
        root->addChildViewController(panel);
        auto view = panel->view();
        // The panel's own height decides where it goes: a height of 100 puts its top at 567 and
        // its bottom on the window's edge. The 667 and 375 must match the window made in SetUp.
        const double height = view->bounds().size.height;
        view->setFrame({0, 667 - height, 375, height});
        // Adding the view happens between the begin and end calls, which have to stay paired for
        // the panel to see one complete appearance.
        panel->beginAppearanceTransition(true, false);
        root->view()->addSubview(view);
        panel->didMoveToParentViewController(root.get());
        panel->endAppearanceTransition();
        // Settles the frames now, because tests work out their touch points from them right after
        // show().
        window->layoutIfNeeded();
        return panel;
    }
    // The centre of `view` in window coordinates.
    base::Point centerOf(const ui::View& view) const {
        // The conversion starts from the view's own coordinates, so this takes the bounds and not
        // the frame, which is relative to the superview.
        const base::Rect b = view.bounds();
        return view.convertPointToView({b.midX(), b.midY()}, window.get());
    }
    FilterSettings settings() const { return manager->config().filterSettings(); }
    double valueAt(const std::string& path) const {
        auto parameter = manager->config().parameterConfigurationNamed(path);
        // -999 stands for a missing parameter as well as for a value that isn't a number, so a
        // wrong path fails the comparison instead of ending the run.
        return parameter ? parameter->value().doubleValue(-999) : -999;
    }
    void setValueAt(const std::string& path, double value) {
        // The path must name an existing parameter, as the result is used directly. Tests then
        // call filterConfigurationDidChange() to bring the panel's controls in line.
        manager->config().parameterConfigurationNamed(path)->setValue(ParameterValue(base::Value(value)));
    }
    void advance(double seconds) { clock.advance(seconds); }
    // Declared first, so the fake clock is in place before the other members are built and
    // outlasts them when they are destroyed.
    base::ScopedFakeClock clock;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<RecordingImageView> imageView;
    std::shared_ptr<ZOVFilterManager> manager;
    std::shared_ptr<RecordingEditor> editor;
};

}  // namespace paneltest
