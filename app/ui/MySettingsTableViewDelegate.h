// The settings screens in the colour theme: MySettingsTableViewDelegate stands in front of a
// settings screen's own table delegate, colours cells, headers and footers, and forwards the rest;
// installSettingsScreenAppearance makes every settings screen use it.
#pragma once

#include <memory>
#include <optional>

#include "app/ui/ZOVUISkin.h"
#include "platform/ui/SettingsViewController.h"
#include "platform/ui/TableView.h"

class MySettingsTableViewDelegate : public ui::TableViewDelegate {
public:
    MySettingsTableViewDelegate();

    // The screen's own table delegate; may become empty.
    std::shared_ptr<ui::TableViewDelegate> forwardDelegate() const { return forward_.lock(); }
    void setForwardDelegate(const std::shared_ptr<ui::TableViewDelegate>& delegate) { forward_ = delegate; }
    ZOVUISkin& skin() const { return skin_; }
    ui::Color headerBackgroundColor() const { return headerBackground_; }
    void setHeaderBackgroundColor(const ui::Color& color) { headerBackground_ = color; }
    ui::Color footerBackgroundColor() const { return footerBackground_; }
    void setFooterBackgroundColor(const ui::Color& color) { footerBackground_ = color; }

    static constexpr double kDefaultRowHeight = 44;

    double heightForRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    std::shared_ptr<ui::View> viewForHeaderInSection(ui::TableView& table, int section) override;
    double heightForFooterInSection(ui::TableView& table, int section) override;
    void willDisplayCell(ui::TableView& table, ui::TableViewCell& cell, ui::IndexPath indexPath) override;
    std::optional<ui::IndexPath> willSelectRowAtIndexPath(ui::TableView& table,
                                                          ui::IndexPath indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView& table, ui::IndexPath indexPath) override;
    // For a header or footer view about to show: the standard one takes the header (footer)
    // background and a clear label in the medium foreground colour.
    void willDisplayHeaderView(ui::TableView& table, ui::View& view, int section) override;
    void willDisplayFooterView(ui::TableView& table, ui::View& view, int section) override;

private:
    std::weak_ptr<ui::TableViewDelegate> forward_;
    ZOVUISkin& skin_;
    ui::Color headerBackground_, footerBackground_;
};

// Colours every settings and value-list screen when its view has loaded and puts a
// MySettingsTableViewDelegate in front of its table's delegate (kept by the screen).
void installSettingsScreenAppearance();
// What installSettingsScreenAppearance does to one screen.
void applySettingsScreenAppearance(ui::SettingsScreen& screen);
