// ColorEQViewController: the Color EQ panel, three pages of eight dials (saturation, hue and
// brightness of each colour band, red to magenta) chosen with a segmented control.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "tools/ui/ZOVDialPanelSupport.h"

namespace ui {
class SegmentedControl;
}  // namespace ui

class ColorEQViewController : public ZOVDialPanelViewController, public ui::ScrollViewDelegate {
public:
    static constexpr int kColorCount = 8;
    static constexpr int kModeCount = 3;
    // Hue of each colour band (a fraction of the colour circle); yellow sits at 0.2.
    static constexpr std::array<double, kColorCount> kColorHues{0, 0.125, 0.2, 0.375, 0.5, 0.625, 0.75, 0.875};
    static constexpr double kPanelHeight = 112;
    // The smallest a dial is drawn: a panel too narrow for a row of eight at this size lays the dials
    // out in two rows of four.
    static constexpr double kMinimumDialSide = 24;
    // The smallest the segment titles are drawn, the size of the editor's small labels (when the panel
    // has the room for them at this size).
    static constexpr double kSmallestTitleSize = 10;

    const std::shared_ptr<ui::View>& segmentedControlContainer() {
        return (loadViewIfNeeded(), segmentedControlContainer_);
    }
    const std::shared_ptr<ui::SegmentedControl>& modeSegmentedControl() { return (loadViewIfNeeded(), modeSegmentedControl_); }
    const std::shared_ptr<ui::ScrollView>& scrollView() { return (loadViewIfNeeded(), scrollView_); }
    const std::vector<std::shared_ptr<ZOVDial>>& satDials() { return (loadViewIfNeeded(), dialArrays_[0]); }
    const std::vector<std::shared_ptr<ZOVDial>>& hueDials() { return (loadViewIfNeeded(), dialArrays_[1]); }
    const std::vector<std::shared_ptr<ZOVDial>>& lumDials() { return (loadViewIfNeeded(), dialArrays_[2]); }
    // "Tune.Saturation", "Tune.Hue", "Tune.Brightness" in segment order.
    static const std::array<std::string, kModeCount>& parameters();

    // Sub-parameter c + 1 of the selected segment's parameter for the dial of colour c on that page.
    ParameterConfigurationPtr parameterForDial(const ZOVDial& dial) override;
    void modeChanged();
    void filterConfigurationDidChange() override;

    // The gradient ends of colour band c: hue ± 0.05, wrapped into 0..1.
    static std::pair<double, double> gradientHuesForColor(int color);

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void scrollViewDidEndScrollingAnimation(ui::ScrollView&) override;

private:
    std::shared_ptr<ui::View> segmentedControlContainer_;
    std::shared_ptr<ui::SegmentedControl> modeSegmentedControl_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::array<std::vector<std::shared_ptr<ZOVDial>>, kModeCount> dialArrays_;
    base::Size pictureSize_;
    // Only the selected segment's page is shown, and the page it slides from while it slides in: the
    // pages beside it are out of reach (no paging by hand) and must not stand beside the strip as if
    // they could be reached.
    void showPages();
    int slidingFrom_ = -1;
    double laidOutWidth_ = -1;
};
