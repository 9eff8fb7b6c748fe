// Rendered containers: a grouped settings-like table (sections as inset cards with headers, footers,
// value and disclosure rows, a switch and a checkmark) and a grid of thumbnails with a selection.
// Written under $PIXQUA_SNAPSHOT_DIR when it is set.
#include <QImage>
#include <QPainter>

#include "UiTestSupport.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"

using base::Point;
using base::Rect;
using ui::IndexPath;

namespace {

// Takes a point in the window's points and reads the pixel it falls in, so `scale` must be the one
// the window was rendered at. The product is truncated: x = 6 at scale 2 reads column 12. The
// point has to lie inside the image, and the pixel's alpha is dropped.
QColor pixelAt(const QImage& image, Point point, double scale) {
    return QColor(image.pixel(static_cast<int>(point.x * scale), static_cast<int>(point.y * scale)));
}

// Compares channel by channel, with the tolerance included and alpha left out. The expected 0 to 1
// value is truncated after scaling: 0.5 becomes 127, which accepts 121 to 133.
bool near(const QColor& color, const ui::Color& expected, int tolerance = 6) {
    return std::abs(color.red() - static_cast<int>(expected.r * 255)) <= tolerance &&
           std::abs(color.green() - static_cast<int>(expected.g * 255)) <= tolerance &&
           std::abs(color.blue() - static_cast<int>(expected.b * 255)) <= tolerance;
}

// The tests fill this by position in braces, so the order of the fields matters; trailing ones
// left out keep their defaults.
struct Row {
    std::string title, detail;
    ui::TableViewCellAccessoryType accessory = ui::TableViewCellAccessoryType::None;
    bool toggle = false;
};

class SettingsController : public ui::TableViewController {
public:
    SettingsController() : TableViewController(ui::TableViewStyle::InsetGrouped) {}
    int numberOfSectionsInTableView(ui::TableView&) override { return static_cast<int>(sections.size()); }
    int numberOfRowsInSection(ui::TableView&, int s) override {
        return static_cast<int>(sections[s].rows.size());
    }
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int s) override {
        return sections[s].header;
    }
    std::optional<std::string> titleForFooterInSection(ui::TableView&, int s) override {
        return sections[s].footer;
    }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, IndexPath p) override {
        auto cell = table.dequeueReusableCellWithIdentifier("value1");
        // Nothing to reuse yet: the new cell carries the same identifier that is asked for above,
        // so that it can be found again later.
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1, "value1");
        const Row& row = sections[p.section].rows[p.item];
        // A reused cell still holds what its former row set, so each property is written for every
        // row, even when it is empty or None.
        cell->textLabel()->setText(row.title);
        cell->detailTextLabel()->setText(row.detail);
        cell->setAccessoryType(row.accessory);
        if (row.toggle) {
            auto toggle = std::make_shared<ui::Switch>();
            toggle->setOn(true, false);
            cell->setAccessoryView(toggle);
        } else {
            // Takes away the switch that a cell reused from a toggle row would otherwise keep.
            cell->setAccessoryView(nullptr);
        }
        return cell;
    }
    struct Section {
        std::optional<std::string> header, footer;
        std::vector<Row> rows;
    };
    // Read afresh at each question from the table and indexed without a check; the test fills it
    // before the window shows the controller.
    std::vector<Section> sections;
};

}  // namespace

class ContainerRenderTest : public uitest::UiTest {};

TEST_F(ContainerRenderTest, GroupedSettingsTableDrawsSectionsAsCards) {
    using Accessory = ui::TableViewCellAccessoryType;
    auto settings = std::make_shared<SettingsController>();
    settings->sections = {
        {"Capture",
         "Grid lines help to level the horizon.",
         {{"Grid", "", Accessory::None, true},
          {"Format", "High Efficiency", Accessory::DisclosureIndicator},
          {"Resolution", "12 MP", Accessory::DisclosureIndicator}}},
        {"Export",
         std::nullopt,
         {{"JPEG", "", Accessory::Checkmark},
          {"HEIF", "", Accessory::None},
          {"Quality", "90%", Accessory::DetailButton}}},
    };
    auto window = std::make_shared<ui::Window>(Rect(0, 0, 390, 844));
    window->setRootViewController(settings);
    window->makeKeyAndVisible();
    // At 2 pixels per point the 390 by 844 window gives a 780 by 1688 image; the samples below
    // pass the same 2.
    ui::Image image = window->render(2);
    uitest::writeSnapshot(image, "ui-settings-table");
    QImage pixels = image.qimage();

    auto table = settings->tableView();
    // These rects are used below as window points, which holds only while the table starts at the
    // window's origin and is not scrolled.
    Rect first = table->rectForRowAtIndexPath({0, 0});
    Rect gap = table->rectForFooterInSection(0);
    // Rows are cards inset from the edges on the table's background; the gap between sections is bare.
    EXPECT_EQ(first.minX(), ui::TableView::kInsetGroupedMargin);
    EXPECT_TRUE(
        near(pixelAt(pixels, {first.minX() + 4, first.midY()}, 2), ui::Color::secondarySystemBackground()));
    EXPECT_TRUE(near(pixelAt(pixels, {6, first.midY()}, 2), ui::Color::systemBackground()));
    EXPECT_TRUE(near(pixelAt(pixels, {200, gap.maxY() - 2}, 2), ui::Color::systemBackground()));
    // The card's top-left corner is rounded off.
    EXPECT_TRUE(near(pixelAt(pixels, {first.minX() + 0.5, first.minY() + 0.5}, 2),
                     ui::Color::systemBackground(), 20));
    // The switch is on (green) at the end of the first row.
    auto cell = table->cellForRowAtIndexPath({0, 0});
    // Converting to a null view gives window coordinates, which is what the rendered image is
    // sampled in.
    Rect toggle = cell->accessoryView()->convertRectToView(cell->accessoryView()->bounds(), nullptr);
    EXPECT_GT(pixelAt(pixels, {toggle.minX() + 12, toggle.midY()}, 2).green(), 150);
    // The header title is upper case.
    auto header = std::dynamic_pointer_cast<ui::TableViewHeaderFooterView>(table->headerViewForSection(0));
    // The cast gives null for a missing header as well as for one of another type; stopping here
    // keeps the next line from dereferencing it.
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->textLabel()->text(), "CAPTURE");
}

namespace {

class ThumbnailCell : public ui::CollectionViewCell {
public:
    // Both views are made here but join the content view only at the first layout, so a selection
    // set before that already has an overlay to show or hide.
    explicit ThumbnailCell(std::string identifier) : CollectionViewCell(std::move(identifier)) {
        imageView = std::make_shared<ui::ImageView>();
        imageView->setContentMode(ui::ContentMode::ScaleAspectFill);
        imageView->setClipsToBounds(true);
        overlay = std::make_shared<ui::View>();
        overlay->setBackgroundColor(ui::Color::white(1, 0.25));
        overlay->layer().setBorderColor(ui::Color::systemBlue());
        overlay->layer().setBorderWidth(3);
        overlay->setHidden(true);
    }
    void layoutSubviews() override {
        CollectionViewCell::layoutSubviews();
        // Layout can run many times, but the views are added once. The overlay goes in second so
        // that it draws over the picture.
        if (imageView->superview() != contentView()) {
            contentView()->addSubview(imageView);
            contentView()->addSubview(overlay);
        }
        imageView->setFrame(contentView()->bounds());
        overlay->setFrame(contentView()->bounds());
    }
    void setSelected(bool selected) override {
        CollectionViewCell::setSelected(selected);
        overlay->setHidden(!selected);
    }
    std::shared_ptr<ui::ImageView> imageView;
    std::shared_ptr<ui::View> overlay;
};

class Thumbnails : public ui::CollectionViewDataSource {
public:
    int numberOfItemsInSection(ui::CollectionView&, int) override { return 60; }
    std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(ui::CollectionView& view,
                                                                   IndexPath p) override {
        // The unchecked cast relies on "thumb" being registered with a builder that makes a
        // ThumbnailCell, as the test below does.
        auto cell =
            std::static_pointer_cast<ThumbnailCell>(view.dequeueReusableCellWithReuseIdentifier("thumb", p));
        QImage pixels(64, 48, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&pixels);
        // The hue steps by 37 degrees and wraps: item 5 gets 185, item 11 gets 407 - 360 = 47. As
        // 37 and 360 share no factor, the 60 items all differ in hue.
        QColor base = QColor::fromHsv((p.item * 37) % 360, 150, 210);
        painter.fillRect(0, 0, 64, 48, base);
        painter.fillRect(0, 30, 64, 18, base.darker(160));  // a horizon
        // Painting has to be finished before the pixels are handed on as an image.
        painter.end();
        cell->imageView->setImage(ui::Image(pixels));
        return cell;
    }
};

}  // namespace

TEST_F(ContainerRenderTest, ThumbnailGridShowsItsSelection) {
    auto window = std::make_shared<ui::Window>(Rect(0, 0, 390, 844));
    window->makeKeyAndVisible();
    auto layout = std::make_shared<ui::CollectionViewFlowLayout>();
    // Four items and three gaps fill the width exactly: 4 * 96.75 + 3 * 1 = 390. The taps below
    // count on these four columns.
    layout->setItemSize({96.75, 96.75});
    layout->setMinimumInteritemSpacing(1);
    layout->setMinimumLineSpacing(1);
    auto grid = std::make_shared<ui::CollectionView>(Rect(0, 0, 390, 844), layout);
    grid->registerCell("thumb", [](const std::string& id) { return std::make_shared<ThumbnailCell>(id); });
    auto source = std::make_shared<Thumbnails>();
    window->addSubview(grid);
    grid->setDataSource(source);
    // Lets item 5 stay selected when item 11 is tapped.
    grid->setAllowsMultipleSelection(true);
    grid->layoutIfNeeded();
    // Items repeat every 97.75 points both ways, so 150 falls in column 1 and row 1: 1 * 4 + 1 =
    // 5. The later tap falls in column 3 and row 2: 2 * 4 + 3 = 11.
    window->tap({150, 150});  // item 5
    advance(1);
    window->tap({340, 250});  // item 11
    ui::Image image = window->render(2);
    uitest::writeSnapshot(image, "ui-thumbnail-grid");
    QImage pixels = image.qimage();
    EXPECT_EQ(grid->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 5}, {0, 11}}));
    // Item 4, left of item 5, was not tapped and shows that the border is absent without a
    // selection.
    for (int item : {5, 11, 4}) {
        Rect frame = grid->layoutAttributesForItemAtIndexPath({0, item})->frame;
        // One point in from the left edge lies within the overlay's 3 point border.
        QColor edge = pixelAt(pixels, {frame.minX() + 1, frame.midY()}, 2);
        bool selected = item != 4;
        EXPECT_EQ(near(edge, ui::Color::systemBlue(), 30), selected) << item;
    }
}
