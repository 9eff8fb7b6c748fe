/*
 * Registers filters by name, each with a factory whose instances share one constant description. A
 * kernel filter reads its current inputs when outputImage is called: it checks the image, tries
 * the identity shortcut, converts one value for each kernel argument, works out the extent and
 * hands all of it to the kernel. A function filter passes itself to a stored function instead. The
 * input and extent helpers build the pieces of a description; extent rules run later, against the
 * filter being evaluated.
 */
#include "platform/imaging/KernelFilter.h"

#include "platform/base/Log.h"
#include "platform/imaging/detail/Node.h"

namespace imaging {

namespace {

// Turns an input into the kernel argument's type: numbers for scalars, vectors padded with zeros.
Parameter argumentFor(const Parameter& value, ArgumentType type) {
    switch (type) {
        case ArgumentType::Sampler:
            return value.toImage();
        case ArgumentType::Float:
        case ArgumentType::Int:
        case ArgumentType::Bool:
            return value.toDouble();
        case ArgumentType::Mat3:
            // Nine numbers, column by column: a translation by (5, 7) becomes 1, 0, 0, 0, 1, 0, 5,
            // 7, 1. Other values go on as the vector they convert to.
            if (auto transform = value.transform())
                return Vector{transform->a,  transform->b,  0, transform->c, transform->d, 0,
                              transform->tx, transform->ty, 1};
            return value.toVector();
        default:
            return value.toVector();
    }
}

class KernelFilter final : public Filter {
public:
    // The base class is initialised first, so the name is read before the description pointer is
    // moved from.
    KernelFilter(std::shared_ptr<const KernelFilterDescription> description,
                 std::shared_ptr<const Kernel> kernel)
        : Filter(description->name), description_(std::move(description)), kernel_(std::move(kernel)) {}

    std::vector<InputAttributes> inputAttributes() const override { return description_->inputs; }

    Image outputImage() const override {
        const bool hasImageInput = attributesForKey("inputImage").has_value();
        if (hasImageInput && imageForKey("inputImage").isNull()) return {};
        // Comes after the null check and before the arguments, so at identity neither the kernel
        // nor the extent rule is used.
        if (hasImageInput && description_->identityReturnsInput && inputsAtIdentity())
            return imageForKey("inputImage");
        std::vector<Parameter> arguments;
        // The list follows the order of the kernel's own arguments, not that of the declared
        // inputs; the two are joined by name alone.
        for (const auto& argument : kernel_->arguments()) {
            const Parameter value = valueForKey(argument.name);
            // One missing image empties the whole result, while other unset values still go
            // through the conversion.
            if (argument.type == ArgumentType::Sampler && value.toImage().isNull()) return {};
            arguments.push_back(argumentFor(value, argument.type));
        }
        const base::Rect extent =
            description_->extent ? description_->extent(*this) : imageForKey("inputImage").extent();
        Kernel::ROICallback roi;
        if (description_->regionOfInterest) {
            // The callback sees a snapshot of this filter's inputs, as the image must not change when
            // the filter does.
            auto snapshot = std::make_shared<KernelFilter>(description_, kernel_);
            for (const auto& key : inputKeys()) snapshot->setValue(key, valueForKey(key));
            // The callback owns the snapshot, so the values and the description it reads last as
            // long as the callback, even after this filter is gone.
            roi = [snapshot](int index, const base::Rect& destination) {
                return snapshot->description_->regionOfInterest(*snapshot, index, destination);
            };
        }
        return kernel_->apply(extent, roi, arguments);
    }

private:
    std::shared_ptr<const KernelFilterDescription> description_;
    std::shared_ptr<const Kernel> kernel_;
};

class FunctionFilter final : public Filter {
public:
    FunctionFilter(std::string name, std::shared_ptr<const std::vector<InputAttributes>> inputs,
                   std::shared_ptr<const std::function<Image(const Filter&)>> output)
        : Filter(std::move(name)), inputs_(std::move(inputs)), output_(std::move(output)) {}
    std::vector<InputAttributes> inputAttributes() const override { return *inputs_; }
    Image outputImage() const override { return (*output_)(*this); }

private:
    std::shared_ptr<const std::vector<InputAttributes>> inputs_;
    std::shared_ptr<const std::function<Image(const Filter&)>> output_;
};

}  // namespace

void registerFunctionFilter(const std::string& name, std::vector<InputAttributes> inputs,
                            std::function<Image(const Filter&)> output) {
    auto sharedInputs = std::make_shared<const std::vector<InputAttributes>>(std::move(inputs));
    auto sharedOutput = std::make_shared<const std::function<Image(const Filter&)>>(std::move(output));
    Filter::registerFilter(name, [name, sharedInputs, sharedOutput] {
        return std::make_shared<FunctionFilter>(name, sharedInputs, sharedOutput);
    });
}

void registerKernelFilter(KernelFilterDescription description) {
    std::string error;
    // Parsed once here, so that instances share the kernel. On failure this call registers
    // nothing, and the log line still needs the description, which is moved from only further
    // down.
    auto kernels = Kernel::parse(description.kernel, &error);
    if (kernels.empty()) {
        base::logf("imaging: filter %s has no usable kernel: %s", description.name.c_str(), error.c_str());
        return;
    }
    auto shared = std::make_shared<const KernelFilterDescription>(std::move(description));
    // Only the first kernel of the text is used.
    auto kernel = kernels.front();
    detail::rememberKernel(kernel);
    Filter::registerFilter(shared->name,
                           [shared, kernel] { return std::make_shared<KernelFilter>(shared, kernel); });
}

InputAttributes imageInput(const std::string& name, const std::string& displayName) {
    InputAttributes attributes;
    attributes.name = name;
    attributes.type = AttributeType::Image;
    attributes.displayName = displayName;
    return attributes;
}

InputAttributes scalarInput(const std::string& name, const std::string& displayName, double defaultValue,
                            std::optional<double> minimum, std::optional<double> maximum,
                            std::optional<double> identity, AttributeType type) {
    InputAttributes attributes;
    attributes.name = name;
    attributes.type = type;
    attributes.displayName = displayName;
    attributes.defaultValue = defaultValue;
    // One bound serves both the value range and the slider range.
    attributes.minimum = attributes.sliderMinimum = minimum;
    attributes.maximum = attributes.sliderMaximum = maximum;
    // The default is not taken as the identity: a default of 0.5 with no identity given sets none.
    if (identity) attributes.identity = *identity;
    return attributes;
}

InputAttributes vectorInput(const std::string& name, const std::string& displayName, Vector defaultValue,
                            AttributeType type, bool defaultIsIdentity) {
    InputAttributes attributes;
    attributes.name = name;
    attributes.type = type;
    attributes.displayName = displayName;
    attributes.defaultValue = defaultValue;
    // The default was copied above, so the argument can be moved from here; moving it earlier
    // would leave the default empty.
    if (defaultIsIdentity) attributes.identity = std::move(defaultValue);
    return attributes;
}

InputAttributes colorInput(const std::string& name, const std::string& displayName, Color defaultValue) {
    InputAttributes attributes;
    attributes.name = name;
    attributes.type = AttributeType::Color;
    attributes.displayName = displayName;
    attributes.defaultValue = defaultValue;
    return attributes;
}

namespace extents {

// The key is looked up at each call, so the extent follows the image set at that time.
std::function<base::Rect(const Filter&)> ofInput(const std::string& key) {
    return [key](const Filter& filter) { return filter.imageForKey(key).extent(); };
}

// Inputs without an image are left out, and with no image at all the result stays the null
// rectangle. Images at (0, 0) and (50, 50), both 100 by 100, give 150 by 150 at (0, 0).
std::function<base::Rect(const Filter&)> unionOf(std::vector<std::string> keys) {
    return [keys](const Filter& filter) {
        base::Rect extent = base::Rect::null();
        for (const auto& key : keys) {
            const Image image = filter.imageForKey(key);
            if (image) extent = extent.unionWith(image.extent());
        }
        return extent;
    };
}

std::function<base::Rect(const Filter&)> infinite() {
    return [](const Filter&) { return base::Rect::infinite(); };
}

}  // namespace extents

}  // namespace imaging
