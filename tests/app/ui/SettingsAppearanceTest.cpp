// The settings screens in the colour theme: the delegate placed in front of the screen's own
// forwards what it should and falls back to its defaults, and colours the cells.
#include "AppUiTestSupport.h"
#include "app/ui/MySettingsTableViewDelegate.h"

namespace {

// Its answers differ from the proxy's own (60 against 44 for a row, 12 against a negative footer
// height, row 0 refused against accepted), so a test can tell a forwarded call from a fallback.
class KitDelegate : public ui::TableViewDelegate {
public:
    double heightForRowAtIndexPath(ui::TableView&, ui::IndexPath) override { return 60; }
    double heightForFooterInSection(ui::TableView&, int) override { return 12; }
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override {
        if (indexPath.row() == 0) return std::nullopt;
        return indexPath;
    }
    void didSelectRowAtIndexPath(ui::TableView&, ui::IndexPath indexPath) override {
        selected.push_back(indexPath);
    }
    // Rows in the order they were reported; didSelectRowAtIndexPath returns nothing, so this
    // record is the only proof that the call arrived.
    std::vector<ui::IndexPath> selected;
};

class SettingsAppearanceTest : public apptest::AppUiTest {
protected:
    // The hook belongs to the class rather than to one screen, so a hook left set would still act
    // on screens made by later tests in the same process.
    void TearDown() override {
        ui::SettingsScreen::setViewDidLoadHook(nullptr);
        AppUiTest::TearDown();
    }
};

}  // namespace

TEST_F(SettingsAppearanceTest, ForwardsToTheScreensDelegateAndFallsBackWhenItIsGone) {
    auto table = std::make_shared<ui::TableView>(ui::TableViewStyle::Grouped);
    auto proxy = std::make_shared<MySettingsTableViewDelegate>();
    auto kit = std::make_shared<KitDelegate>();
    // The test has to keep `kit` alive itself, as handing it over here does not extend its life.
    proxy->setForwardDelegate(kit);
    EXPECT_EQ(proxy->heightForRowAtIndexPath(*table, {0, 1}), 60);
    EXPECT_EQ(proxy->heightForFooterInSection(*table, 0), 12);
    // Row 0 is refused by KitDelegate, so nullopt must come back unchanged and not be replaced by
    // the path that was asked about.
    EXPECT_EQ(proxy->willSelectRowAtIndexPath(*table, {0, 0}), std::nullopt);
    EXPECT_EQ(proxy->willSelectRowAtIndexPath(*table, {0, 2}),
              std::optional<ui::IndexPath>(ui::IndexPath{0, 2}));
    proxy->didSelectRowAtIndexPath(*table, {1, 1});
    EXPECT_EQ(kit->selected, (std::vector<ui::IndexPath>{{1, 1}}));

    // This was the last strong reference, so the delegate is destroyed here. The same questions
    // now get the proxy's own answers: row {0, 1} drops from 60 to 44, and row {0, 0}, refused
    // above, becomes selectable.
    kit.reset();  // the proxy holds it weakly
    EXPECT_EQ(proxy->heightForRowAtIndexPath(*table, {0, 1}), 44);
    EXPECT_EQ(proxy->viewForHeaderInSection(*table, 0), nullptr);
    EXPECT_LT(proxy->heightForFooterInSection(*table, 0), 0);  // automatic
    EXPECT_EQ(proxy->willSelectRowAtIndexPath(*table, {0, 0}),
              std::optional<ui::IndexPath>(ui::IndexPath{0, 0}));
}

TEST_F(SettingsAppearanceTest, EverySettingsScreenTakesTheThemeAndTheProxy) {
    // Comes before the screen is made, because no later step of this test applies the theme or
    // puts the proxy in place.
    installSettingsScreenAppearance();
    auto reader = ui::SettingsReader::fromSchema(base::Value::dictionary(
        {{"PreferenceSpecifiers",
          base::Value::array({base::Value::dictionary(
              {{"Type", "PSTitleValueSpecifier"}, {"Title", "Version"}, {"DefaultValue", "1"}})})}}));
    ASSERT_TRUE(reader.ok());
    testsupport::TempDir folder;
    // The settings live in a temporary file, so the test neither depends on nor changes the user's
    // own. `folder` is declared first and therefore outlives the defaults and the screen.
    base::UserDefaults defaults((folder.path() / "defaults.plist").string());
    auto screen = std::make_shared<ui::SettingsViewController>(reader.value(), defaults);
    auto table = screen->tableView();
    ZOVUISkin& skin = ZOVUISkin::sharedSkin();
    EXPECT_EQ(table->backgroundColor(), std::optional<ui::Color>(skin.subBarBackgroundColor()));
    EXPECT_EQ(table->separatorColor(), skin.foregroundColorWeak());
    auto proxy = std::dynamic_pointer_cast<MySettingsTableViewDelegate>(table->tableDelegate());
    ASSERT_TRUE(proxy);  // alive: the screen keeps it
    // The screen stays reachable behind the proxy, so its own row handling is kept.
    EXPECT_EQ(proxy->forwardDelegate(), std::dynamic_pointer_cast<ui::TableViewDelegate>(screen));

    // The table gets no frame or layout in this test, so the cell is fetched and its display step
    // called by hand.
    auto cell = screen->cellForRowAtIndexPath(*table, {0, 0});
    proxy->willDisplayCell(*table, *cell, {0, 0});
    EXPECT_EQ(cell->backgroundColor(), std::optional<ui::Color>(skin.contentBackgroundColor()));
    EXPECT_EQ(cell->textLabel()->textColor(), skin.foregroundColorStrong());
    EXPECT_EQ(cell->detailTextLabel()->textColor(), skin.foregroundColorMedium());
    auto header = std::make_shared<ui::TableViewHeaderFooterView>("header");
    proxy->willDisplayHeaderView(*table, *header, 0);
    EXPECT_EQ(header->backgroundColor(), std::optional<ui::Color>(skin.subBarBackgroundColor()));
    EXPECT_EQ(header->textLabel()->textColor(), skin.foregroundColorMedium());
}

// Nothing here calls the proxy directly: the header can only get its colours if the table itself
// asks its delegate while laying out.
TEST_F(SettingsAppearanceTest, TheTableColoursItsOwnHeadersThroughTheProxy) {
    installSettingsScreenAppearance();
    // The group's title is what gives the section a header to colour.
    auto reader = ui::SettingsReader::fromSchema(base::Value::dictionary(
        {{"PreferenceSpecifiers",
          base::Value::array(
              {base::Value::dictionary({{"Type", "PSGroupSpecifier"}, {"Title", "General"}}),
               base::Value::dictionary(
                   {{"Type", "PSTitleValueSpecifier"}, {"Title", "Version"}, {"DefaultValue", "1"}})})}}));
    ASSERT_TRUE(reader.ok());
    testsupport::TempDir folder;
    base::UserDefaults defaults((folder.path() / "defaults.plist").string());
    auto screen = std::make_shared<ui::SettingsViewController>(reader.value(), defaults);
    auto table = screen->tableView();
    // The frame gives the table a visible area; the reload and layout then build the header as a
    // subview, which the search below relies on.
    table->setFrame({0, 0, 390, 600});
    table->reloadData();
    table->layoutIfNeeded();
    std::shared_ptr<ui::TableViewHeaderFooterView> header;
    for (const auto& view : table->subviews())
        if (auto found = std::dynamic_pointer_cast<ui::TableViewHeaderFooterView>(view)) header = found;
    ASSERT_TRUE(header);
    ZOVUISkin& skin = ZOVUISkin::sharedSkin();
    EXPECT_EQ(header->backgroundColor(), std::optional<ui::Color>(skin.subBarBackgroundColor()));
    EXPECT_EQ(header->textLabel()->textColor(), skin.foregroundColorMedium());
}
