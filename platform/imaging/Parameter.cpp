/*
 * Wraps one variant and converts what it holds on request, giving a fallback, an empty vector or a
 * null image when the kinds do not match. The plain number and string constructors all store a
 * base::Value, and isNumber and the numeric comparison build on that.
 */
#include "platform/imaging/Parameter.h"

namespace imaging {

Parameter::Parameter() = default;
Parameter::Parameter(base::Value value) : storage_(std::move(value)) {}
Parameter::Parameter(double value) : storage_(base::Value(value)) {}
Parameter::Parameter(float value) : storage_(base::Value(value)) {}
Parameter::Parameter(int value) : storage_(base::Value(value)) {}
Parameter::Parameter(bool value) : storage_(base::Value(value)) {}
Parameter::Parameter(const char* value) : storage_(base::Value(value)) {}
Parameter::Parameter(std::string value) : storage_(base::Value(std::move(value))) {}
Parameter::Parameter(Image value) : storage_(std::move(value)) {}
Parameter::Parameter(Vector value) : storage_(std::move(value)) {}
Parameter::Parameter(Color value) : storage_(value) {}
Parameter::Parameter(base::AffineTransform value) : storage_(value) {}
Parameter::Parameter(const Parameter& other) = default;
Parameter::Parameter(Parameter&& other) noexcept = default;
Parameter& Parameter::operator=(const Parameter& other) = default;
Parameter& Parameter::operator=(Parameter&& other) noexcept = default;
Parameter::~Parameter() = default;

// Nothing held, a null base::Value and a null Image all count as null; an empty Vector does not.
bool Parameter::isNull() const {
    if (std::holds_alternative<std::monostate>(storage_)) return true;
    if (auto v = value()) return v->isNull();
    if (auto i = image()) return i->isNull();
    return false;
}

bool Parameter::isNumber() const {
    return value() && value()->isNumber();
}

double Parameter::toDouble(double fallback) const {
    if (auto v = value()) return v->toDouble(fallback);
    return fallback;
}

Vector Parameter::toVector() const {
    if (auto v = vector()) return *v;
    // The colour space is dropped here. A string or a transform falls through to the empty vector.
    if (auto c = color()) return {c->red, c->green, c->blue, c->alpha};
    if (isNumber()) return {toDouble()};
    return {};
}

Image Parameter::toImage() const {
    if (auto i = image()) return *i;
    return {};
}

bool Parameter::operator==(const Parameter& other) const {
    // Comes before the kind check and compares as doubles, so an int 1 equals a double 1.0.
    if (isNumber() && other.isNumber()) return toDouble() == other.toDouble();
    // Past this line both hold the same alternative, so other.image() below cannot be null.
    if (storage_.index() != other.storage_.index()) return false;
    if (auto i = image()) return i->isSameImage(*other.image());
    return storage_ == other.storage_;
}

}  // namespace imaging
