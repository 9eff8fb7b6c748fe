// ui::SearchBar: a search field with a magnifier and placeholder, an optional Cancel button, and the
// search calls (text changed, search pressed, cancel pressed, editing began and ended).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/TextField.h"

namespace ui {

class Button;

class SearchBar : public View {
public:
    static constexpr double kHeight = 56;

    SearchBar();
    explicit SearchBar(const base::Rect& frame);

    std::string text() const { return field_->text(); }
    void setText(const std::string& text);
    const std::string& placeholder() const { return field_->placeholder(); }
    void setPlaceholder(const std::string& placeholder) { field_->setPlaceholder(placeholder); }
    bool showsCancelButton() const { return showsCancel_; }
    void setShowsCancelButton(bool shows, bool animated = false);
    const std::shared_ptr<TextField>& searchTextField() const { return field_; }

    std::function<void(SearchBar&, const std::string& text)> textDidChange;
    std::function<void(SearchBar&)> searchButtonClicked;
    std::function<void(SearchBar&)> cancelButtonClicked;
    std::function<void(SearchBar&)> textDidBeginEditing;
    std::function<void(SearchBar&)> textDidEndEditing;

    base::Size sizeThatFits(base::Size size) const override;
    void layoutSubviews() override;
    void didMoveToSuperview() override;

private:
    void attach();

    std::shared_ptr<TextField> field_;
    std::shared_ptr<Button> cancel_;
    bool showsCancel_ = false;
    bool attached_ = false;
};

}  // namespace ui
