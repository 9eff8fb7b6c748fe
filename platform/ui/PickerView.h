// ui::PickerView: the spinning wheel: one or more components of rows that a pan turns (and flicks
// coast on), settling on a row under the selection band; a tap on a row turns it there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Font.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

namespace ui {

class PickerView;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual int numberOfComponentsInPickerView(PickerView&) { return 1; }
    virtual int numberOfRowsInComponent(PickerView&, int component) = 0;
};

class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::string titleForRow(PickerView&, int /*row*/, int /*component*/) { return {}; }
    // A row drawn in a font of its own (shrunk to fit the wheel's width, down to a quarter); none: the
    // system font.
    virtual std::optional<Font> fontForRow(PickerView&, int /*row*/, int /*component*/) {
        return std::nullopt;
    }
    // How a component's titles are aligned (centred by default).
    virtual TextAlignment alignmentForComponent(PickerView&, int /*component*/) {
        return TextAlignment::Center;
    }
    // Negative: the components share the width equally.
    virtual double widthForComponent(PickerView&, int /*component*/) { return -1; }
    // Once the wheel has settled on a row the user turned it to.
    virtual void didSelectRow(PickerView&, int /*row*/, int /*component*/) {}
};

class PickerView : public View {
public:
    static constexpr double kRowHeight = 32;
    static constexpr double kDefaultHeight = 216;

    PickerView();
    explicit PickerView(const base::Rect& frame);

    std::shared_ptr<PickerViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(const std::shared_ptr<PickerViewDataSource>& dataSource);
    std::shared_ptr<PickerViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<PickerViewDelegate>& delegate);

    int numberOfComponents() const;
    int numberOfRowsInComponent(int component) const;
    // -1 when the component has no rows.
    int selectedRowInComponent(int component) const;
    // Turns the wheel to a row (tells the delegate nothing, as a call).
    void selectRow(int row, int component, bool animated);
    void reloadAllComponents();
    void reloadComponent(int component);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& color);

    base::Size sizeThatFits(base::Size size) const override;
    void layoutSubviews() override;
    void didMoveToSuperview() override;
    void draw(GraphicsContext& context, const base::Rect& rect) override;

private:
    class Wheel;
    friend class Wheel;
    void rebuild();
    std::string titleFor(int row, int component);
    std::optional<Font> fontFor(int row, int component);
    TextAlignment alignmentFor(int component);
    void userSettled(int row, int component);

    std::weak_ptr<PickerViewDataSource> dataSource_;
    std::weak_ptr<PickerViewDelegate> delegate_;
    std::vector<std::shared_ptr<Wheel>> wheels_;
    std::vector<int> pendingSelection_;
    Color textColor_ = Color::label();
};

}  // namespace ui
