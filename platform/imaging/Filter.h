// imaging::Filter: a named image filter with named inputs, declared attributes and an output image,
// created by name from one process-wide registry.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/imaging/Image.h"
#include "platform/imaging/Parameter.h"

namespace imaging {

enum class AttributeType {
    Image,
    Scalar,
    Distance,
    Angle,
    Boolean,
    Integer,
    Count,
    Position,
    Offset,
    Rectangle,
    Vector,
    Color,
    Transform,
    String,
    Time,
};

// What a filter declares about one input.
struct InputAttributes {
    std::string name;  // "inputRadius"
    AttributeType type = AttributeType::Scalar;
    std::string displayName;  // "Radius"
    Parameter defaultValue;
    std::optional<double> minimum, maximum, sliderMinimum, sliderMaximum;
    Parameter identity;  // the value at which the input changes nothing; null when there is none
};

class Filter {
public:
    using Factory = std::function<std::shared_ptr<Filter>()>;

    // A new filter of that name with every input at its default; null for an unknown name.
    static std::shared_ptr<Filter> create(const std::string& name);
    // Registers (or replaces) a filter class. The built-ins register themselves on first use of
    // the registry; the application's own filters register at start-up.
    static void registerFilter(const std::string& name, Factory factory);
    static bool isRegistered(const std::string& name);
    static std::vector<std::string> registeredNames();

    virtual ~Filter() = default;

    const std::string& name() const { return name_; }

    // The declared inputs, in declaration order.
    virtual std::vector<InputAttributes> inputAttributes() const { return {}; }
    std::optional<InputAttributes> attributesForKey(const std::string& key) const;
    std::vector<std::string> inputKeys() const;

    // Inputs by key. Setting a null Parameter removes the value. Values are not clamped.
    virtual void setValue(const std::string& key, Parameter value);
    virtual Parameter valueForKey(const std::string& key) const;
    // Every declared input back to its default.
    void setDefaults();

    // The filter's result over its current inputs (lazy); null when an input it needs is missing.
    virtual Image outputImage() const = 0;

    // Typed reads of inputs.
    Image imageForKey(const std::string& key) const { return valueForKey(key).toImage(); }
    double doubleForKey(const std::string& key, double fallback = 0) const {
        return valueForKey(key).toDouble(fallback);
    }
    float floatForKey(const std::string& key, float fallback = 0) const {
        return static_cast<float>(doubleForKey(key, fallback));
    }
    Vector vectorForKey(const std::string& key) const { return valueForKey(key).toVector(); }
    std::optional<Color> colorForKey(const std::string& key) const;
    std::optional<base::AffineTransform> transformForKey(const std::string& key) const;

protected:
    explicit Filter(std::string name) : name_(std::move(name)) {}
    // True when the filter declares identity values and every such input holds its identity value.
    bool inputsAtIdentity() const;

private:
    std::string name_;
    std::map<std::string, Parameter> values_;
};

}  // namespace imaging
