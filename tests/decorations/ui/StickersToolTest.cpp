// The stickers tool in the editor: stickers added from the strip, moved, turned, mirrored and deleted by
// synthetic touches on them and their handles, applied as one undo step, rendered as saved and reopened
// where they were, for each quarter turn and crop of the photo; Cancel restores exactly; a small sticker
// keeps its size across Apply and reopening; a sticker that no longer exists is dropped.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "DecorationToolTestSupport.h"
#include "decorations/core/ZOVStickerTemplatesManager.h"
#include "editmodel/core/ZOVFilterManager.h"
#include "editmodel/ui/ZOVGLKFilteredImageView.h"
#include "editor/core/ModePickerMode.h"
#include "platform/ui/NavigationBar.h"
#include "tools/ui/decorations/StickersViewController.h"

namespace {

using decorationtest::DecorationToolTest;
using decorationtest::Rgb;

// Where a sticker stands, measured as the stored definitions measure it.
struct Placed {
    base::Point position;  // fractions of the photo's display rectangle
    double scale, angle;
    bool mirror;
};

class StickersToolTest : public DecorationToolTest {
protected:
    std::shared_ptr<StickersViewController> openTool() {
        EXPECT_FALSE(editor->currentModeViewController());
        editor->selectModeAsIfTapped(ModePickerModes::Stickers);
        settle(2);
        auto tool = std::dynamic_pointer_cast<StickersViewController>(editor->currentModeViewController());
        EXPECT_TRUE(tool);
        return tool;
    }
    base::Array storedDefinitions() {
        auto parameter = editor->config()->parameterConfigurationNamed("Stickers.StickerDefinitions");
        const base::Value* value = parameter ? parameter->value().plain() : nullptr;
        return value && value->arrayValue() ? *value->arrayValue() : base::Array();
    }
    void setStoredDefinitions(base::Array definitions) {
        editor->config()
            ->parameterConfigurationNamed("Stickers.StickerDefinitions")
            ->setValue(ParameterValue(base::Value(std::move(definitions))));
    }
    std::vector<Placed> placed(StickersViewController& tool) {
        const base::Rect R = editor->glkFilteredImageView()->imageDisplayRect();
        std::vector<Placed> all;
        for (const auto& sticker : tool.stickerViews()) {
            const base::Size s = sticker->stickerSize();
            all.push_back({{(sticker->center().x - R.origin.x) / R.size.width,
                            (sticker->center().y - R.origin.y) / R.size.height},
                           std::hypot(s.width, s.height) / std::hypot(R.size.width, R.size.height),
                           sticker->rotationAngle(),
                           sticker->mirror()});
        }
        return all;
    }
    base::Point windowPoint(const ui::View& view, base::Point point) {
        return view.convertPointToView(point, nullptr);
    }
    // A point on a handle's disc, `below` points under its centre (the icon covers the centre itself).
    base::Point handleCentre(const ZOVStickerView& view, const ui::Button& handle, double below = 0) {
        const base::Point centre = handle.frame().intersection(view.bounds()).center();
        return windowPoint(view, {centre.x, centre.y + below});
    }
    // A drag by one finger in small steps, the first just past the pan's start.
    void drag(base::Point from, base::Point to) {
        const int finger = window->touchDown(from);
        for (int i = 1; i <= 12; ++i) {
            clock.advance(0.016);
            base::RunLoop::drain();
            window->touchMove(finger, {from.x + (to.x - from.x) * i / 12, from.y + (to.y - from.y) * i / 12});
        }
        window->touchUp(finger);
        settle(0.5);
    }
    void addFromStrip(StickersViewController& tool, int item) {
        tapItem(*tool.collectionView(), item);
        settle(2);  // the new sticker's pulse ends
    }
};

TEST_F(StickersToolTest, EditedStickersAreSavedAndReopenedWhereTheyWereUnderEachQuarterTurnAndCrop) {
    const struct Case {
        double quarterTurns;
        std::optional<ParameterVector> crop;
    } cases[] = {
        {0, std::nullopt},
        {1, ParameterVector{{0.1, 0.2, 0.6, 0.5}}},
        {2, std::nullopt},
        {3, ParameterVector{{0.25, 0.1, 0.5, 0.8}}},
        {0, ParameterVector{{0.3, 0.3, 0.4, 0.4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quarter turns " << c.quarterTurns << (c.crop ? " cropped" : ""));
        auto& document = *editor->config();
        setStoredDefinitions({});
        document.parameterConfigurationNamed("Geometry.Rotate")
            ->setValue(ParameterValue(
                base::Value(std::remainder(c.quarterTurns * std::numbers::pi / 2, 2 * std::numbers::pi))));
        auto crop = document.parameterConfigurationNamed("Geometry.CropRectangle");
        crop->setValue(c.crop ? ParameterValue(*c.crop) : crop->defaultValue());
        editor->filterManager()->imageGeometryChanged();
        editor->glkFilteredImageView()->filterParametersDidChange();
        settle(0.5);
        save();
        const imageio::Bitmap plain = saved;

        auto tool = openTool();
        ASSERT_TRUE(tool);
        tapItem(*tool->collectionView(), 0);  // the first pack
        ASSERT_TRUE(tool->currentStickerPack());
        EXPECT_EQ(editor->navigationBar()->topItem(), tool->stickersNavigationItem());
        addFromStrip(*tool, 0);
        addFromStrip(*tool, 1);
        addFromStrip(*tool, 2);
        auto stickers = tool->stickerViews();
        ASSERT_EQ(stickers.size(), 3u);
        EXPECT_TRUE(stickers[2]->selected());
        EXPECT_FALSE(stickers[0]->selected());

        // The front sticker goes with its close handle.
        window->tap(handleCentre(*stickers[2], *stickers[2]->closeHandleButton()));
        settle(2);
        stickers = tool->stickerViews();
        ASSERT_EQ(stickers.size(), 2u);
        // The second moves up and left by a finger on it, then turns a quarter by its resize handle.
        const base::Point middle = windowPoint(*stickers[1], stickers[1]->bounds().center());
        drag(middle, {middle.x - 70, middle.y - 50});
        const base::Point grip = handleCentre(*stickers[1], *stickers[1]->resizeHandleButton());
        const base::Point centre = windowPoint(*stickers[1]->superview(), stickers[1]->center());
        const base::Point d{grip.x - centre.x, grip.y - centre.y};
        {
            const int finger = window->touchDown(grip);
            for (int i = 1; i <= 16; ++i) {
                clock.advance(0.016);
                const double a = i / 16.0 * std::numbers::pi / 2;
                window->touchMove(finger, {centre.x + d.x * std::cos(a) - d.y * std::sin(a),
                                           centre.y + d.x * std::sin(a) + d.y * std::cos(a)});
            }
            window->touchUp(finger);
            settle(0.5);
        }
        EXPECT_NEAR(stickers[1]->rotationAngle(), std::numbers::pi / 2, 0.1);
        // The first, now uncovered in the middle, is selected by a touch and mirrored by its handle.
        window->tap(windowPoint(*stickers[0], stickers[0]->bounds().center()));
        settle(0.5);
        EXPECT_TRUE(stickers[0]->selected());
        EXPECT_FALSE(stickers[1]->selected());
        window->tap(handleCentre(*stickers[0], *stickers[0]->mirrorHandleButton()));
        settle(0.5);
        EXPECT_TRUE(stickers[0]->mirror());
        const std::vector<Placed> before = placed(*tool);

        tapApply(*tool);
        EXPECT_FALSE(editor->currentModeViewController());
        EXPECT_EQ(editor->undoManager().undoActionName(), "Stickers");
        const base::Array stored = storedDefinitions();
        ASSERT_EQ(stored.size(), 2u);
        for (std::size_t i = 0; i < stored.size(); ++i) {
            const base::Dictionary& definition = *stored[i].dictionaryValue();
            EXPECT_NEAR(definition.at("PositionX").toDouble(), before[i].position.x, 1e-4);
            EXPECT_NEAR(definition.at("PositionY").toDouble(), before[i].position.y, 1e-4);
            EXPECT_NEAR(definition.at("Scale").toDouble(), before[i].scale, 1e-4);
            EXPECT_EQ(definition.at("Mirror").toBool(), before[i].mirror);
        }

        // The saved photo shows each sticker at its stored place and nothing changed far from them.
        save();
        ASSERT_EQ(saved.width, plain.width);
        auto differs = [&](double fx, double fy) {
            const Rgb a = pixel(fx * saved.width, fy * saved.height);
            const imageio::Bitmap kept = saved;
            saved = plain;
            const Rgb b = pixel(fx * saved.width, fy * saved.height);
            saved = kept;
            return !decorationtest::near(a, b, 30);
        };
        for (const Placed& p : before)
            EXPECT_TRUE(differs(p.position.x, p.position.y)) << p.position.x << ", " << p.position.y;
        EXPECT_FALSE(differs(0.97, 0.97));

        // Reopened, every sticker is where it was.
        tool = openTool();
        ASSERT_TRUE(tool);
        const std::vector<Placed> after = placed(*tool);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_NEAR(after[i].position.x, before[i].position.x, 1e-3);
            EXPECT_NEAR(after[i].position.y, before[i].position.y, 1e-3);
            EXPECT_NEAR(after[i].scale, before[i].scale, 1e-3);
            EXPECT_NEAR(after[i].angle, before[i].angle, 1e-6);
            EXPECT_EQ(after[i].mirror, before[i].mirror);
        }
        tool->cancelButtonAction();
        settle(2);
    }
}

TEST_F(StickersToolTest, CancelRestoresExactlyAndASmallStickerKeepsItsSize) {
    const auto& manager = ZOVStickerTemplatesManager::sharedManager();
    ASSERT_FALSE(manager.packs().empty());
    const auto& pack = manager.packs().front();
    const std::string name = pack->templates().front()->name();
    auto definition = [&](const std::string& sticker, double scale) {
        return base::Value(base::Dictionary{{"Name", base::Value(sticker)},
                                            {"Pack", base::Value(pack->name())},
                                            {"PositionX", base::Value(0.4)},
                                            {"PositionY", base::Value(0.6)},
                                            {"Scale", base::Value(scale)},
                                            {"Angle", base::Value(0.3)},
                                            {"Mirror", base::Value(true)}});
    };
    setStoredDefinitions({definition(name, 0.05), definition("no such sticker", 0.2)});

    for (int round = 0; round < 2; ++round) {
        auto tool = openTool();
        ASSERT_TRUE(tool);
        ASSERT_EQ(tool->stickerViews().size(), 1u);
        if (round == 0) {
            const QImage shown = snapshot("stickers-tool");
            const auto sticker = tool->stickerViews().front();
            const base::Point close = handleCentre(*sticker, *sticker->closeHandleButton(), 10);
            const Rgb red = at(shown, close);
            EXPECT_GT(red.r, 200);  // the close handle's red disc stands at the sticker's corner
            EXPECT_LT(red.g, 80);
        }
        tapApply(*tool);
        const base::Array stored = storedDefinitions();
        ASSERT_EQ(stored.size(), 1u);  // the sticker that no longer exists is dropped
        const base::Dictionary& kept = *stored.front().dictionaryValue();
        EXPECT_NEAR(kept.at("Scale").toDouble(), 0.05, 1e-4) << "round " << round;
        EXPECT_NEAR(kept.at("PositionX").toDouble(), 0.4, 1e-4);
        EXPECT_NEAR(kept.at("Angle").toDouble(), 0.3, 1e-6);
        EXPECT_TRUE(kept.at("Mirror").toBool());
    }

    const FilterSettings before = editor->config()->filterSettings();
    auto tool = openTool();
    ASSERT_TRUE(tool);
    tapItem(*tool->collectionView(), 0);
    addFromStrip(*tool, 1);
    EXPECT_EQ(tool->stickerViews().size(), 2u);
    tool->cancelButtonAction();
    settle(2);
    EXPECT_FALSE(editor->currentModeViewController());
    EXPECT_EQ(editor->config()->filterSettings(), before);
    EXPECT_EQ(editor->navigationBar()->items().size(), 1u);
    EXPECT_FALSE(tool->stickersView() && tool->stickersView()->superview());
}

}  // namespace

namespace {

// A sticker dragged past each edge of the photo (out of the window, and let go there) stops with its centre
// on the photo's edge: it is stored on the photo, and a drag from where it stands brings it back.
TEST_F(StickersToolTest, AStickerDraggedOutOfTheWindowStaysOnThePhoto) {
    const base::Rect bounds = window->bounds();
    const struct Case {
        const char* name;
        base::Point beyond;  // where the finger is let go, outside the window
    } cases[] = {{"right", {bounds.maxX() + 300, bounds.midY()}},
                 {"left", {bounds.minX() - 300, bounds.midY()}},
                 {"up", {bounds.midX(), bounds.minY() - 300}},
                 {"down", {bounds.midX(), bounds.maxY() + 300}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tool = openTool();
        ASSERT_TRUE(tool);
        tapItem(*tool->collectionView(), 0);  // the first pack
        addFromStrip(*tool, 0);
        ASSERT_EQ(tool->stickerViews().size(), 1u);
        auto sticker = tool->stickerViews().front();
        drag(windowPoint(*sticker->superview(), sticker->center()), c.beyond);
        const auto where = placed(*tool);
        ASSERT_EQ(where.size(), 1u);
        EXPECT_GE(where[0].position.x, 0);
        EXPECT_LE(where[0].position.x, 1);
        EXPECT_GE(where[0].position.y, 0);
        EXPECT_LE(where[0].position.y, 1);
        // Picked up where it shows (a little inside its centre, which may stand on the window's edge), it
        // comes back to the middle of the photo.
        const base::Rect R = editor->glkFilteredImageView()->imageDisplayRect();
        const base::Point centre = sticker->center();
        const base::Point inside{centre.x + (R.midX() - centre.x) * 0.1, centre.y + (R.midY() - centre.y) * 0.1};
        const base::Point grip = windowPoint(*sticker->superview(), inside);
        ASSERT_TRUE(window->bounds().contains(grip));
        drag(grip, {grip.x + R.midX() - centre.x, grip.y + R.midY() - centre.y});
        EXPECT_NEAR(placed(*tool)[0].position.x, 0.5, 0.02);
        EXPECT_NEAR(placed(*tool)[0].position.y, 0.5, 0.02);
        tapApply(*tool);
        const base::Array stored = storedDefinitions();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_NEAR(stored[0].dictionaryValue()->at("PositionX").toDouble(), 0.5, 0.02);
        setStoredDefinitions({});
    }
}

TEST_F(StickersToolTest, TapsSelectTheNearestStickerAndLongPressesRestack) {
    const auto& pack = ZOVStickerTemplatesManager::sharedManager().packs().front();
    auto at = [&](int sticker, double x) {
        return base::Value(base::Dictionary{{"Name", base::Value(pack->templates()[sticker]->name())},
                                            {"Pack", base::Value(pack->name())},
                                            {"PositionX", base::Value(x)},
                                            {"PositionY", base::Value(0.5)},
                                            {"Scale", base::Value(0.2)}});
    };
    // A and C overlap; B stands apart.
    setStoredDefinitions({at(0, 0.35), at(1, 0.8), at(2, 0.45)});
    auto tool = openTool();
    ASSERT_TRUE(tool);
    auto views = tool->stickerViews();
    ASSERT_EQ(views.size(), 3u);
    const auto A = views[0], B = views[1], C = views[2];
    ASSERT_TRUE(A->frame().intersects(C->frame()));
    ASSERT_FALSE(B->frame().intersects(C->frame()));
    auto centreOf = [&](const std::shared_ptr<ZOVStickerView>& sticker) {
        return windowPoint(*sticker->superview(), sticker->center());
    };
    auto press = [&](base::Point point) {
        const int finger = window->touchDown(point);
        for (int i = 0; i < 40; ++i) {
            clock.advance(0.02);
            base::RunLoop::drain();
        }
        window->touchUp(finger);
        settle(2);
    };
    auto order = [&] { return tool->stickerViews(); };

    // Where A and C overlap, a tap selects the one whose centre is nearer.
    const base::Point a = centreOf(A), c = centreOf(C);
    window->tap({c.x - 8, c.y});
    settle(0.5);
    EXPECT_TRUE(C->selected());
    EXPECT_FALSE(A->selected());
    window->tap({a.x + (c.x - a.x) * 0.3, a.y});
    settle(0.5);
    EXPECT_TRUE(A->selected());
    EXPECT_FALSE(C->selected());

    // A long press on the front-most sticker puts it directly behind the one that overlaps it.
    press(c);
    EXPECT_EQ(order(), (std::vector<std::shared_ptr<ZOVStickerView>>{C, A, B}));
    EXPECT_TRUE(A->selected());
    // On any other, it brings that one to the front.
    press(centreOf(A));
    EXPECT_EQ(order(), (std::vector<std::shared_ptr<ZOVStickerView>>{C, B, A}));
    EXPECT_TRUE(A->selected());
    EXPECT_FALSE(B->selected());

    // A tap beside every sticker selects none.
    const base::Rect shown = editor->glkFilteredImageView()->imageDisplayRect();
    window->tap(windowPoint(*tool->stickersView(), {shown.origin.x + shown.size.width * 0.97,
                                                    shown.origin.y + shown.size.height * 0.05}));
    settle(0.5);
    for (const auto& sticker : order()) EXPECT_FALSE(sticker->selected());

    tapApply(*tool);
    const base::Array stored = storedDefinitions();
    ASSERT_EQ(stored.size(), 3u);  // back to front
    EXPECT_NEAR(stored[0].dictionaryValue()->at("PositionX").toDouble(), 0.45, 1e-4);
    EXPECT_NEAR(stored[1].dictionaryValue()->at("PositionX").toDouble(), 0.8, 1e-4);
    EXPECT_NEAR(stored[2].dictionaryValue()->at("PositionX").toDouble(), 0.35, 1e-4);
}

}  // namespace

namespace {

TEST_F(StickersToolTest, TurningTheDeviceKeepsStickersInPlaceOnThePhoto) {
    const auto& pack = ZOVStickerTemplatesManager::sharedManager().packs().front();
    auto at = [&](int sticker, double x, double y) {
        return base::Value(base::Dictionary{{"Name", base::Value(pack->templates()[sticker]->name())},
                                            {"Pack", base::Value(pack->name())},
                                            {"PositionX", base::Value(x)},
                                            {"PositionY", base::Value(y)},
                                            {"Scale", base::Value(0.3)},
                                            {"Angle", base::Value(0.4)}});
    };
    setStoredDefinitions({at(0, 0.3, 0.4), at(1, 0.7, 0.6)});
    auto tool = openTool();
    ASSERT_TRUE(tool);
    const std::vector<Placed> before = placed(*tool);
    const base::Rect shownBefore = editor->glkFilteredImageView()->imageDisplayRect();
    const base::Size portrait = window->bounds().size;
    window->transitionToSize({portrait.height, portrait.width});
    settle(2);
    EXPECT_NE(editor->glkFilteredImageView()->imageDisplayRect(), shownBefore);  // the photo moved on screen
    const std::vector<Placed> after = placed(*tool);
    ASSERT_EQ(after.size(), 2u);
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_NEAR(after[i].position.x, before[i].position.x, 1e-3);
        EXPECT_NEAR(after[i].position.y, before[i].position.y, 1e-3);
        EXPECT_NEAR(after[i].scale, before[i].scale, 1e-3);
        EXPECT_NEAR(after[i].angle, 0.4, 1e-6);
    }
    for (const auto& sticker : tool->stickerViews()) EXPECT_TRUE(sticker->selected());
    EXPECT_FALSE(tool->stickersView()->isHidden());
    window->transitionToSize(portrait);
    settle(2);
}

}  // namespace

// While the image has no rectangle on screen (mid-layout, a zero-size view) no sticker can be measured: Apply
// keeps the stored stickers rather than writing the empty list.
TEST_F(StickersToolTest, ApplyWithoutAnImageRectangleKeepsTheStoredStickers) {
    const auto& pack = ZOVStickerTemplatesManager::sharedManager().packs().front();
    const base::Array definitions = {base::Value(base::Dictionary{{"Name", base::Value(pack->templates().front()->name())},
                                                                  {"Pack", base::Value(pack->name())},
                                                                  {"PositionX", base::Value(0.4)},
                                                                  {"PositionY", base::Value(0.6)},
                                                                  {"Scale", base::Value(0.2)},
                                                                  {"Angle", base::Value(0.0)},
                                                                  {"Mirror", base::Value(false)}})};
    setStoredDefinitions(definitions);
    auto tool = openTool();
    ASSERT_TRUE(tool);
    ASSERT_EQ(tool->stickerViews().size(), 1u);
    editor->glkFilteredImageView()->setFrame({0, 0, 0, 0});
    ASSERT_TRUE(editor->glkFilteredImageView()->imageDisplayRect().isEmpty());
    EXPECT_EQ(tool->stickerDefinitions(), definitions);
    tapApply(*tool);
    EXPECT_EQ(storedDefinitions(), definitions);
}
