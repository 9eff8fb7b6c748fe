// Where the marked corners of a picture are seen under each of the eight EXIF orientations, worked out
// by hand from the EXIF definitions (row 0 / column 0 of the stored picture) and shared by every road
// that applies an orientation, so that all of them answer the same.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace testsupport {

// The stored picture is kOrientationColumns x kOrientationRows cells: red in the top-left cell, green in
// the top-right one, blue in the bottom-left one, grey elsewhere.
inline constexpr int kOrientationColumns = 4;
inline constexpr int kOrientationRows = 3;

struct Cell {
    int x, y;
};

struct OrientationCase {
    int exif;
    int columns, rows;  // the picture as seen
    Cell red, green, blue;
};

inline constexpr std::array<OrientationCase, 8> kOrientationCases{{
    {1, 4, 3, {0, 0}, {3, 0}, {0, 2}},
    {2, 4, 3, {3, 0}, {0, 0}, {3, 2}},  // mirrored left to right
    {3, 4, 3, {3, 2}, {0, 2}, {3, 0}},  // half turn
    {4, 4, 3, {0, 2}, {3, 2}, {0, 0}},  // mirrored top to bottom
    {5, 3, 4, {0, 0}, {0, 3}, {2, 0}},  // row 0 on the left, column 0 at the top
    {6, 3, 4, {2, 0}, {2, 3}, {0, 0}},  // row 0 on the right, column 0 at the top (quarter turn clockwise)
    {7, 3, 4, {2, 3}, {2, 0}, {0, 3}},  // row 0 on the right, column 0 at the bottom
    {8, 3, 4, {0, 3}, {0, 0}, {2, 3}},  // row 0 on the left, column 0 at the bottom (counter-clockwise)
}};

struct Rgb {
    int red, green, blue;
};

// The stored colour of a pixel of the marked picture drawn with cells of cellSize pixels.
inline Rgb markedPixel(int x, int y, int cellSize) {
    int column = x / cellSize, row = y / cellSize;
    if (column == 0 && row == 0) return {230, 20, 20};
    if (column == kOrientationColumns - 1 && row == 0) return {20, 230, 20};
    if (column == 0 && row == kOrientationRows - 1) return {20, 20, 230};
    return {128, 128, 128};
}

// Checks a picture as seen against a case: its size in cells and the colour at the centre of each mark.
// `pixel` reads the seen picture at (x, y), top row first.
template <typename Expect>
void expectMarksWhereSeen(const OrientationCase& c, int cellSize, int width, int height,
                          const std::function<Rgb(int, int)>& pixel, Expect&& expect) {
    expect(width == c.columns * cellSize && height == c.rows * cellSize, "size");
    if (width != c.columns * cellSize || height != c.rows * cellSize) return;
    auto dominant = [&](Cell cell) {
        Rgb p = pixel(cell.x * cellSize + cellSize / 2, cell.y * cellSize + cellSize / 2);
        if (p.red > 150 && p.green < 100 && p.blue < 100) return 'r';
        if (p.green > 150 && p.red < 100 && p.blue < 100) return 'g';
        if (p.blue > 150 && p.red < 100 && p.green < 100) return 'b';
        return '?';
    };
    expect(dominant(c.red) == 'r', "red mark");
    expect(dominant(c.green) == 'g', "green mark");
    expect(dominant(c.blue) == 'b', "blue mark");
}

}  // namespace testsupport
