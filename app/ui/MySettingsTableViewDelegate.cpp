/*
 * Puts the skin's colours on a settings screen without changing the screen's own table delegate.
 * When a screen's view has loaded, the hook colours its backgrounds and sets a proxy as the
 * table's delegate; the proxy answers the table's calls, passing heights, header views and
 * selection on to the delegate it replaced. That delegate is held weakly and locked anew at each
 * call, so every forwarding method copes with its being gone.
 */
#include "app/ui/MySettingsTableViewDelegate.h"

// The two backgrounds are copied from the skin here, while the other colours are read from it at
// each display.
MySettingsTableViewDelegate::MySettingsTableViewDelegate()
    : skin_(ZOVUISkin::sharedSkin()),
      headerBackground_(skin_.subBarBackgroundColor()),
      footerBackground_(skin_.subBarBackgroundColor()) {}

double MySettingsTableViewDelegate::heightForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    // A negative answer is the screen's "no answer of its own".
    if (auto forward = forwardDelegate()) {
        double height = forward->heightForRowAtIndexPath(table, indexPath);
        // Zero counts as an answer, so a screen can give a row no height: 0 stays 0, while -1
        // becomes 44.
        if (height >= 0) return height;
    }
    return kDefaultRowHeight;
}

std::shared_ptr<ui::View> MySettingsTableViewDelegate::viewForHeaderInSection(ui::TableView& table,
                                                                              int section) {
    auto forward = forwardDelegate();
    return forward ? forward->viewForHeaderInSection(table, section) : nullptr;
}

double MySettingsTableViewDelegate::heightForFooterInSection(ui::TableView& table, int section) {
    // Negative: the table's automatic height.
    auto forward = forwardDelegate();
    return forward ? forward->heightForFooterInSection(table, section) : -1;
}

void MySettingsTableViewDelegate::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, ui::IndexPath) {
    cell.setBackgroundColor(skin_.contentBackgroundColor());
    if (auto label = cell.textLabel()) label->setTextColor(skin_.foregroundColorStrong());
    if (auto detail = cell.detailTextLabel()) detail->setTextColor(skin_.foregroundColorMedium());
    cell.setTintColor(skin_.tintColor());
}

std::optional<ui::IndexPath> MySettingsTableViewDelegate::willSelectRowAtIndexPath(ui::TableView& table,
                                                                                   ui::IndexPath indexPath) {
    auto forward = forwardDelegate();
    // Without the screen's delegate the row itself is returned, so the selection goes ahead.
    return forward ? forward->willSelectRowAtIndexPath(table, indexPath)
                   : std::optional<ui::IndexPath>(indexPath);
}

void MySettingsTableViewDelegate::didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) {
    if (auto forward = forwardDelegate()) forward->didSelectRowAtIndexPath(table, indexPath);
}

namespace {

void colourStandardHeaderFooter(ui::View& view, const ui::Color& background, const ui::Color& text) {
    // A header or footer view that is not of the standard type fails the cast and keeps its own
    // colours.
    auto* standard = dynamic_cast<ui::TableViewHeaderFooterView*>(&view);
    if (!standard) return;
    standard->setBackgroundColor(background);
    if (auto label = standard->textLabel()) {
        label->setBackgroundColor(ui::Color::clear());
        label->setTextColor(text);
    }
}

}  // namespace

void MySettingsTableViewDelegate::willDisplayHeaderView(ui::TableView&, ui::View& view, int) {
    colourStandardHeaderFooter(view, headerBackground_, skin_.foregroundColorMedium());
}

void MySettingsTableViewDelegate::willDisplayFooterView(ui::TableView&, ui::View& view, int) {
    colourStandardHeaderFooter(view, footerBackground_, skin_.foregroundColorMedium());
}

void applySettingsScreenAppearance(ui::SettingsScreen& screen) {
    ZOVUISkin& skin = ZOVUISkin::sharedSkin();
    auto table = screen.tableView();
    if (!table) return;
    screen.view()->setBackgroundColor(skin.subBarBackgroundColor());
    table->setBackgroundColor(skin.subBarBackgroundColor());
    table->setSeparatorColor(skin.foregroundColorWeak());
    auto proxy = std::make_shared<MySettingsTableViewDelegate>();
    // Reads the table's delegate before setDelegate replaces it; the other way round the proxy
    // would forward to itself and recurse without end.
    proxy->setForwardDelegate(table->tableDelegate());
    table->setDelegate(proxy);
    // The table holds its delegate weakly; the screen keeps the proxy.
    screen.keepAlive(proxy);
}

void installSettingsScreenAppearance() {
    ui::SettingsScreen::setViewDidLoadHook(applySettingsScreenAppearance);
}
