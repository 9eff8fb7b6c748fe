// A fixed crop ratio holds for the picture as the user sees it: for each ratio of the chooser, on a
// landscape and a portrait photo turned by 0 to 3 quarter turns, the crop the overlay draws and the crop
// Apply stores (and the applied result's size) have the ratio the ratio button reads. Every control is
// pressed where the window draws it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "ToolHostingTestSupport.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "support/WindowGestures.h"
#include "tools/core/overlays/CropGeometry.h"
#include "tools/ui/overlays/CropRatioViewController.h"
#include "tools/ui/overlays/GeometryViewController.h"

namespace {

struct PhotoShape {
    const char* name;
    int width, height;
};

class GeometryCropRatioTest : public toolhostingtest::ToolHostingTest,
                              public ::testing::WithParamInterface<PhotoShape> {
protected:
    QSize photoSize() const override { return {GetParam().width, GetParam().height}; }

    // The width:height a ratio stands for (the golden pairs for the golden ratio).
    static double proportion(base::Size ratio) {
        if (cropgeometry::isGoldenLandscape(ratio)) return cropgeometry::kGoldenRatio;
        if (cropgeometry::isGoldenPortrait(ratio)) return cropgeometry::kInverseGoldenRatio;
        return ratio.width / ratio.height;
    }
    // What the ratio button reads for a ratio.
    static std::string title(base::Size ratio) {
        if (cropgeometry::isGoldenLandscape(ratio) || cropgeometry::isGoldenPortrait(ratio)) return "1.618";
        return std::to_string(int(ratio.width)) + ":" + std::to_string(int(ratio.height));
    }

    // The document's geometry as an earlier edit left it: `turns` quarter turns, nothing else.
    void storeTurns(int turns) {
        auto geometry = editor->config()->filterConfigurationNamed("Geometry");
        ASSERT_TRUE(geometry);
        geometry->resetToDefaults();
        editor->config()
            ->parameterConfigurationNamed("Geometry.Rotate")
            ->setValue(ParameterValue(base::Value(float(turns * std::numbers::pi / 2))));
        editor->filterManager()->imageGeometryChanged();
        settle(0.5);
    }
    std::shared_ptr<GeometryViewController> openTool() {
        editor->geometryAction();
        std::shared_ptr<GeometryViewController> tool;
        const bool opened = waitFor([&] {
            tool = std::dynamic_pointer_cast<GeometryViewController>(editor->currentModeViewController());
            return tool && tool->overlayView() && tool->overlayView()->window();
        });
        EXPECT_TRUE(opened) << "the geometry tool did not open with its overlay";
        settle(0.5);
        return opened ? tool : nullptr;
    }
    // The ratio button, then the chooser's button of `ratio`.
    void chooseRatio(GeometryViewController& tool, base::Size ratio) {
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, tool.ratioButton())) << "ratio button";
        ASSERT_TRUE(waitFor([&] { return tool.popoverController() != nullptr; }));
        settle(0.4);  // the chooser fades in
        auto chooser = std::dynamic_pointer_cast<CropRatioViewController>(
            tool.popoverController()->contentViewController());
        ASSERT_TRUE(chooser);
        std::shared_ptr<CropRatioButton> button;
        for (const auto& candidate : chooser->buttons())
            if (candidate->ratio() == ratio) button = candidate;
        ASSERT_TRUE(button) << "no chooser button for " << title(ratio);
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, button)) << title(ratio);
        ASSERT_TRUE(waitFor([&] { return tool.popoverController() == nullptr; }));
        settle(0.5);
    }
    void rotate(GeometryViewController& tool) {
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, tool.rotateButton())) << "rotate button";
        settle(0.8);  // the turn's animation, then the overlay back
    }
    void apply(GeometryViewController& tool) {
        ASSERT_TRUE(testsupport::tapWhereDrawn(*window, tool.applyButton())) << "apply button";
        ASSERT_TRUE(waitFor([&] { return editor->currentModeViewController() == nullptr; }));
        settle(1);
    }
    // The tool's crop drawn on screen, the crop stored by Apply (of the photo turned `turns` times) and the
    // applied result all at the ratio the button reads, which is `expected`.
    void expectRatioKept(base::Size expected, int turns) {
        auto tool = std::dynamic_pointer_cast<GeometryViewController>(editor->currentModeViewController());
        ASSERT_TRUE(tool);
        EXPECT_EQ(tool->ratioButton()->titleForState(ui::ControlState::Normal), title(expected));
        const double wanted = proportion(expected);
        const base::Rect drawn = tool->overlayView()->cropRectInView();
        ASSERT_GT(drawn.height(), 0);
        EXPECT_NEAR(drawn.width() / drawn.height() / wanted, 1, 0.01)
            << "drawn " << drawn.width() << " x " << drawn.height() << " points";
        const QSize photo = photoSize();
        const base::Size whole = turns % 2 ? base::Size{double(photo.height()), double(photo.width())}
                                           : base::Size{double(photo.width()), double(photo.height())};
        ASSERT_NO_FATAL_FAILURE(apply(*tool));
        const ParameterValue stored =
            editor->config()->parameterConfigurationNamed("Geometry.CropRectangle")->value();
        ASSERT_TRUE(stored.vectorValue());
        const ParameterVector& crop = *stored.vectorValue();
        EXPECT_NEAR(crop.at(2) * whole.width / (crop.at(3) * whole.height) / wanted, 1, 0.01)
            << "stored " << crop.at(2) << " x " << crop.at(3) << " of " << whole.width << " x "
            << whole.height;
        const base::Size result = editor->filterManager()->outputImageSize();
        ASSERT_GT(result.height, 0);
        EXPECT_NEAR(result.width / result.height / wanted, 1, 0.02)
            << "applied result " << result.width << " x " << result.height;
    }

    static std::vector<base::Size> fixedRatios() {
        std::vector<base::Size> ratios;
        for (const std::string& name : CropRatioViewController::buttonTitles())
            if (const base::Size ratio = CropRatioButton::ratioFromTitle(name);
                ratio.width > 0 && ratio.height > 0)
                ratios.push_back(ratio);
        return ratios;
    }
};

// Each road by which a ratio meets a turned photo: the ratio chosen and then the photo turned in the tool
// (the ratio turns with it: 3:2 becomes 2:3), the photo turned in the tool and then the ratio chosen, and
// the photo turned by an earlier edit before the tool opens. Where the ratio comes last, the crop stands
// in the middle of the turned photo.
TEST_P(GeometryCropRatioTest, EachFixedRatioAtEachQuarterTurnKeepsTheRatioTheButtonReads) {
    enum class Road { RatioThenTurns, TurnsThenRatio, OwnRatioTurnsThenRatio, StoredTurnsThenRatio };
    const std::pair<Road, const char*> roads[] = {
        {Road::RatioThenTurns, "ratio, then turned in the tool"},
        {Road::TurnsThenRatio, "turned in the tool, then ratio"},
        {Road::OwnRatioTurnsThenRatio,
         "the photo's own ratio (the whole photo), turned in the tool, then ratio"},
        {Road::StoredTurnsThenRatio, "turned by an earlier edit, then ratio"}};
    const base::Size ownRatio{double(photoSize().width() / 160),
                              double(photoSize().height() / 160)};  // 3:2, 2:3
    const auto ratios = fixedRatios();
    ASSERT_EQ(ratios.size(), 9u);
    for (const auto& [road, roadName] : roads)
        for (const base::Size ratio : ratios)
            for (int turns = road == Road::RatioThenTurns ? 0 : 1; turns < 4; ++turns) {
                SCOPED_TRACE(std::string(roadName) + ": " + title(ratio) + ", " + std::to_string(turns) +
                             " quarter turn(s)");
                ASSERT_NO_FATAL_FAILURE(storeTurns(road == Road::StoredTurnsThenRatio ? turns : 0));
                auto tool = openTool();
                ASSERT_TRUE(tool);
                if (road == Road::RatioThenTurns) {
                    ASSERT_NO_FATAL_FAILURE(chooseRatio(*tool, ratio));
                }
                if (road == Road::OwnRatioTurnsThenRatio) {
                    ASSERT_NO_FATAL_FAILURE(chooseRatio(*tool, ownRatio));
                    ASSERT_EQ(tool->values().cropRectangle(), (base::Rect{0, 0, 1, 1}));
                }
                if (road != Road::StoredTurnsThenRatio) {
                    for (int i = 0; i < turns; ++i) ASSERT_NO_FATAL_FAILURE(rotate(*tool));
                }
                if (road == Road::RatioThenTurns) {
                    ASSERT_NO_FATAL_FAILURE(
                        expectRatioKept(turns % 2 ? base::Size{ratio.height, ratio.width} : ratio, turns));
                    continue;
                }
                ASSERT_NO_FATAL_FAILURE(chooseRatio(*tool, ratio));
                const base::Rect crop = tool->values().cropRectangle();
                EXPECT_NEAR(crop.midX(), 0.5, 1e-3);
                EXPECT_NEAR(crop.midY(), 0.5, 1e-3);
                ASSERT_NO_FATAL_FAILURE(expectRatioKept(ratio, turns));
            }
}

INSTANTIATE_TEST_SUITE_P(Photos, GeometryCropRatioTest,
                         ::testing::Values(PhotoShape{"Landscape", 480, 320},
                                           PhotoShape{"Portrait", 320, 480}),
                         [](const ::testing::TestParamInfo<PhotoShape>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
