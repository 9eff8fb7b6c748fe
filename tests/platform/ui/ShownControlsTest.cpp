// The screens' reachability check itself: it finds the shown, enabled controls of a window (not the hidden,
// faded, disabled or clipped away ones) and names the one a covering view takes the tap from and the one
// that draws nothing, and passes one under a view that lets touches through.
#include "UiTestSupport.h"
#include "platform/ui/Button.h"
#include "support/ShownControls.h"

namespace {

class ShownControlsTest : public uitest::UiTest {};

TEST_F(ShownControlsTest, FindsTheShownControlsAndNamesTheCoveredAndTheUndrawn) {
    enum class Setting { Plain, Covered, UnderPassThroughTint, Undrawn, Hidden, Faded, Disabled, ClippedAway };
    const struct {
        Setting setting;
        size_t found;
        const char* fault;  // empty when the check passes
    } rows[] = {
        {Setting::Plain, 1, ""},
        {Setting::Covered, 1, "lands on View"},
        {Setting::UnderPassThroughTint, 1, ""},
        {Setting::Undrawn, 1, "nothing of it is drawn"},
        {Setting::Hidden, 0, ""},
        {Setting::Faded, 0, ""},
        {Setting::Disabled, 0, ""},
        {Setting::ClippedAway, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.setting));
        auto window = std::make_shared<ui::Window>();
        auto root = std::make_shared<ui::View>(base::Rect{0, 0, 200, 200});
        root->setBackgroundColor(ui::Color::white());
        window->addSubview(root);
        auto holder = std::make_shared<ui::View>(base::Rect{20, 20, 160, 60});
        holder->setClipsToBounds(true);
        root->addSubview(holder);
        auto button = ui::Button::create(ui::ButtonType::System);
        button->setFrame({0, 0, 100, 44});
        if (row.setting != Setting::Undrawn) button->setTitle("Share");
        holder->addSubview(button);
        auto cover = std::make_shared<ui::View>(base::Rect{0, 0, 200, 100});
        switch (row.setting) {
            case Setting::Covered: root->addSubview(cover); break;
            case Setting::UnderPassThroughTint:
                cover->setBackgroundColor(ui::Color(0, 0, 0, 0.2));
                cover->setUserInteractionEnabled(false);
                root->addSubview(cover);
                break;
            case Setting::Hidden: holder->setHidden(true); break;
            case Setting::Faded: holder->setAlpha(0); break;
            case Setting::Disabled: button->setEnabled(false); break;
            case Setting::ClippedAway: button->setFrame({0, 70, 100, 44}); break;
            default: break;
        }
        EXPECT_EQ(testsupport::shownControls(*window).size(), row.found);
        auto result = testsupport::everyShownControlAnswersWhereDrawn(*window);
        EXPECT_EQ(bool(result), *row.fault == 0) << result.message();
        if (*row.fault) {
            EXPECT_NE(std::string(result.message()).find(row.fault), std::string::npos) << result.message();
        }
        EXPECT_FALSE(button->isHidden());
    }
}

}  // namespace
