// imaging::Parameter: the value of a filter input or kernel argument — a base::Value (numbers,
// strings), an Image, a Vector, a Color or an affine transform.
#pragma once

#include <initializer_list>
#include <variant>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/base/Value.h"
#include "platform/imaging/ColorSpace.h"
#include "platform/imaging/Image.h"

namespace imaging {

// A vector of numbers (positions, offsets, rectangles x, y, width, height, colour-matrix rows).
struct Vector {
    std::vector<double> values;
    Vector() = default;
    Vector(std::initializer_list<double> list) : values(list) {}
    explicit Vector(std::vector<double> list) : values(std::move(list)) {}
    static Vector fromRect(const base::Rect& rect) {
        return {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
    }
    static Vector fromPoint(base::Point point) { return {point.x, point.y}; }
    std::size_t count() const { return values.size(); }
    // Components beyond the count read as 0.
    double operator[](std::size_t index) const { return index < values.size() ? values[index] : 0; }
    base::Rect rect() const { return {(*this)[0], (*this)[1], (*this)[2], (*this)[3]}; }
    base::Point point() const { return {(*this)[0], (*this)[1]}; }
    bool operator==(const Vector&) const = default;
};

// A colour with straight (not premultiplied) components in a colour space.
struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;
    ColorSpace colorSpace = ColorSpace::SRGB;
    bool operator==(const Color&) const = default;
};

class Parameter {
public:
    using Storage = std::variant<std::monostate, base::Value, Image, Vector, Color, base::AffineTransform>;

    // Out of line on purpose: inlined copies of the nested variants set off false warnings in GCC 12.
    Parameter();
    Parameter(base::Value value);
    Parameter(double value);
    Parameter(float value);
    Parameter(int value);
    Parameter(bool value);
    Parameter(const char* value);
    Parameter(std::string value);
    Parameter(Image value);
    Parameter(Vector value);
    Parameter(Color value);
    Parameter(base::AffineTransform value);
    Parameter(const Parameter& other);
    Parameter(Parameter&& other) noexcept;
    Parameter& operator=(const Parameter& other);
    Parameter& operator=(Parameter&& other) noexcept;
    ~Parameter();

    bool isNull() const;
    bool isNumber() const;
    const base::Value* value() const { return std::get_if<base::Value>(&storage_); }
    const Image* image() const { return std::get_if<Image>(&storage_); }
    const Vector* vector() const { return std::get_if<Vector>(&storage_); }
    const Color* color() const { return std::get_if<Color>(&storage_); }
    const base::AffineTransform* transform() const { return std::get_if<base::AffineTransform>(&storage_); }

    double toDouble(double fallback = 0) const;
    // A vector as given, a colour as (r, g, b, a), a number as one component; empty otherwise.
    Vector toVector() const;
    Image toImage() const;

    // Numbers compare by value (float32 widened), images by identity, the rest by components.
    bool operator==(const Parameter& other) const;
    const Storage& storage() const { return storage_; }

private:
    Storage storage_;
};

}  // namespace imaging
