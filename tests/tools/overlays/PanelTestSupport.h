// A stand-in for the editor around a tool panel: a filtered image view that shows a fixed display rectangle
// and runs fades at once, and an editor delegate that lays overlays over the image and records the rest.
#pragma once

#include "OverlayTestSupport.h"

#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVFilteredImageViewProtocol.h"
#include "tools/ui/ZOVEditModalViewController.h"

namespace overlaytest {

// Lets a tool panel run without a real renderer or editor behind it. The image view keeps a filter
// manager and a modal flag and counts refreshes and fades, while the rest of its protocol answers
// with constants or does nothing. The editor delegate adds overlays to a host view and notes
// dismissals and brush requests. The fixture builds both around one filter manager, and open()
// connects a panel to them before its view loads, so a test can read through that manager what the
// panel wrote.
class FakeFilteredImageView : public ui::View, public ZOVFilteredImageViewProtocol {
public:
    explicit FakeFilteredImageView(const base::Rect& frame) : ui::View(frame) {}
    // Lies inside the 320 x 480 frame with a margin on every side, so a panel that took the view's
    // bounds for the picture would get other numbers. Touches in the tests map through it: x = 160
    // is (160 - 20) / 200 = 0.7 of the picture's width.
    base::Rect display{20, 40, 200, 100};
    int refreshCount = 0, fadeCount = 0;

    void animateToZoomScale(double, base::Point) override {}
    // Ignores the duration and runs both callbacks before returning, the change first, so a caller
    // sees its completion inside its own call. Either callback may be empty.
    void performFadeAnimationWithDuration(double, const std::function<void()>& change,
                                          std::function<void()> completion) override {
        ++fadeCount;
        if (change) change();
        if (completion) completion();
    }
    void stopFadeAnimation() override {}
    void filterParametersDidChange() override { ++refreshCount; }
    void inputImageDidChange() override {}
    base::Point convertPointFromViewToFilteredImage(base::Point point) const override { return point; }
    const std::shared_ptr<ZOVFilterManager>& filterManager() const override { return manager_; }
    void setFilterManager(std::shared_ptr<ZOVFilterManager> manager) override { manager_ = std::move(manager); }
    double zoomScale() const override { return 1; }
    void setZoomScale(double) override {}
    double fitToViewScale() const override { return 1; }
    bool inModalParameterChange() const override { return modal_; }
    // Stored rather than ignored, so a test can check the flag in the middle of a gesture and
    // again after it.
    void setInModalParameterChange(bool inChange) override { modal_ = inChange; }
    bool enableSubsampling() const override { return true; }
    void setEnableSubsampling(bool) override {}
    bool enableAsynchronousRendering() const override { return false; }
    void setEnableAsynchronousRendering(bool) override {}
    bool enablePanAndZoom() const override { return false; }
    void setEnablePanAndZoom(bool) override {}
    bool zoomPanInProgress() const override { return false; }
    base::Point panOffset() const override { return {}; }
    void setPanOffset(base::Point) override {}
    base::Rect imageDisplayRect() const override { return display; }
    // With the height below, this is twice the 320 x 480 frame the fixture gives the view, so two
    // pixels to a point.
    std::int64_t drawableWidth() const override { return 640; }
    std::int64_t drawableHeight() const override { return 960; }
    std::shared_ptr<ui::GestureRecognizer> doubletapRecognizer() const override { return nullptr; }

private:
    std::shared_ptr<ZOVFilterManager> manager_;
    bool modal_ = false;
};

class FakeEditor : public ZOVEditModalViewControllerDelegate {
public:
    std::shared_ptr<ui::View> host;
    // One entry for each request, in order: true for apply, false for cancel.
    std::vector<bool> dismissals;
    int brushCount = 0;
    void modeViewControllerInsertFilteredImageOverlayView(ZOVEditModalViewController&,
                                                          const std::shared_ptr<ui::View>& overlay) override {
        // The host must be set before a panel opens; the fixture uses the window, which makes the
        // overlay a sibling of the image view and not its child.
        host->addSubview(overlay);
    }
    void shouldDismissModeViewController(ZOVEditModalViewController&, bool apply) override {
        dismissals.push_back(apply);
    }
    void modeViewControllerDidChangeFilterParameter(ZOVEditModalViewController&, const ParameterConfigurationPtr&) override {}
    void modeViewControllerDidSelectBrushMode(ZOVEditModalViewController&) override { ++brushCount; }
    void modeViewControllerShowHUDMessage(ZOVEditModalViewController&, const std::string&) override {}
};

// Opens a panel over a fake image view the way the editor does and runs its appearance.
class PanelTest : public OverlayTest {
public:
    void SetUp() override {
        OverlayTest::SetUp();
        manager = ZOVFilterManager::create();
        imageView = std::make_shared<FakeFilteredImageView>(base::Rect(0, 0, 320, 480));
        imageView->setFilterManager(manager);
        window->addSubview(imageView);
        editor = std::make_shared<FakeEditor>();
        editor->host = window;
    }
    // Hands over the image view, the manager and the delegate before the view loads, since loading
    // and appearing may already use them. With giveFilterManager false the panel has to reach the
    // manager through the image view.
    template <typename Panel>
    void open(const std::shared_ptr<Panel>& panel, bool giveFilterManager = true) {
        panel->setFilteredImageView(imageView);
        if (giveFilterManager) panel->setFilterManager(manager);
        panel->setDelegate(editor);
        panel->loadViewIfNeeded();
        panel->viewWillAppear(false);
        panel->viewDidAppear(false);
        settle(0.5);
    }
    FilterConfigurationSet& document() { return manager->config(); }
    // The fallback of -100 is far from the values the tests expect, so a parameter without a
    // number fails the comparison instead of passing as 0. The path must exist, because the lookup
    // is dereferenced unchecked.
    double number(const std::string& path) { return document().parameterConfigurationNamed(path)->value().doubleValue(-100); }
    // Changes the document alone and calls no panel method.
    void setNumber(const std::string& path, double value) {
        document().parameterConfigurationNamed(path)->setValue(ParameterValue(base::Value(value)));
    }

    std::shared_ptr<ZOVFilterManager> manager;
    std::shared_ptr<FakeFilteredImageView> imageView;
    std::shared_ptr<FakeEditor> editor;
};

}  // namespace overlaytest
