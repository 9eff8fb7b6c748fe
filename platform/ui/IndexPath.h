// ui::IndexPath: a (section, item) position in a table or collection view, ordered section first.
// Tables call the second index the row; both names read the same value.
#pragma once

#include <compare>
#include <cstddef>
#include <string>

namespace ui {

struct IndexPath {
    int section = 0;
    int item = 0;

    // IndexPath{section, item}, or by the phone's argument order:
    static constexpr IndexPath forRow(int row, int section) { return {section, row}; }
    static constexpr IndexPath forItem(int item, int section) { return {section, item}; }

    constexpr int row() const { return item; }
    constexpr auto operator<=>(const IndexPath& other) const {
        if (auto c = section <=> other.section; c != 0) return c;
        return item <=> other.item;
    }
    constexpr bool operator==(const IndexPath&) const = default;
    std::string description() const {
        return "[" + std::to_string(section) + ", " + std::to_string(item) + "]";
    }
};

}  // namespace ui
