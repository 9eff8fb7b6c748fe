/*
 * Builds a page template from a dictionary, choosing the loader by its "Type" entry. A partition
 * loads its page size, then its shared vertices, then the elements that may refer to those
 * vertices by index. A strip needs just an orientation and a fixed range of photo counts. A loader
 * that returns false makes the factory discard the half-filled page, so callers get a loaded
 * template or none.
 */
#include "compose/core/CollagePageTemplate.h"

#include <cstdio>

#include "app/core/CollectionUtilities.h"
#include "platform/base/Log.h"

std::shared_ptr<CollagePageTemplate> CollagePageTemplate::collagePageTemplateFromDictionary(
    const base::Value& dictionary) {
    std::shared_ptr<CollagePageTemplate> page(new CollagePageTemplate());
    const auto* type = dictionary["Type"].string();
    if (!type) {
        base::log("Undefined type for collage page template");
        return nullptr;
    }
    bool loaded = false;
    if (*type == "Partition") {
        page->type_ = kPartition;
        loaded = page->loadPartition(dictionary);
    } else if (*type == "Strip") {
        page->type_ = kStrip;
        loaded = page->loadStrip(dictionary);
    } else {
        base::logf("Unidentified type '%s' for collage page template", type->c_str());
        return nullptr;
    }
    return loaded ? page : nullptr;
}

bool CollagePageTemplate::loadStrip(const base::Value& dictionary) {
    const auto* orientation = dictionary["Orientation"].string();
    if (!orientation) {
        base::log("Undefined orientation for strip template");
        return false;
    }
    if (*orientation == "Horizontal") {
        orientation_ = kHorizontal;
    } else if (*orientation == "Vertical") {
        orientation_ = kVertical;
    } else {
        base::log("Unknown orientation for strip template");
        return false;
    }
    // A strip has no cells to count, so its limits are set here; its page dimensions stay zero,
    // for which collageGridImage returns an empty image.
    minElements_ = 2;
    maxElements_ = 9;
    return true;
}

bool CollagePageTemplate::loadPartition(const base::Value& dictionary) {
    float width = 0, height = 0;
    if (const auto* text = dictionary["Page Dimensions"].string()) {
        const auto pieces = ArrayUtil::arrayOfNumbersFromString(*text);
        // Text that does not hold exactly two numbers leaves both at zero, so the check below
        // rejects it together with missing and negative sizes.
        if (pieces.size() == 2) width = pieces[0].toFloat(), height = pieces[1].toFloat();
    }
    if (width <= 0 || height <= 0) {
        base::log("Illegal collage page template page dimensions");
        return false;
    }
    pageDimensions_ = {width, height};

    base::Array numbers;
    // Missing vertices are accepted as an empty list, since elements may carry their own
    // coordinates. An element that uses an index is then out of bounds and is dropped.
    if (const auto* text = dictionary["Vertices"].string())
        numbers = ArrayUtil::arrayOfNumbersFromString(*text);
    if (numbers.size() % 2 != 0) {
        base::log("Vertices attribute for collage page template has odd coordinate count");
        return false;
    }
    for (size_t i = 0; i + 1 < numbers.size(); i += 2)
        vertices_.push_back({double(numbers[i].toFloat()), double(numbers[i + 1].toFloat())});
    if (vertices_.size() % 2 != 0) {
        base::log("Illegal (odd count) vertices array for collage page template");
        return false;
    }

    const auto* elements = dictionary["Elements"].arrayValue();
    if (!elements || elements->empty()) {
        base::log("Undefined elements array for collage page template");
        return false;
    }
    // A rejected element is skipped without failing the page, and those after it move up one
    // place. The renderer pairs cells with photos by position, so the pairing follows the list as
    // kept here.
    for (const auto& entry : *elements)
        if (auto element = CollageElement::collageElementFromDictionary(entry, vertices_))
            elements_.push_back(std::move(element));
    // The count comes from the elements kept, not those listed: five entries with one rejected
    // give 4 for both limits.
    minElements_ = maxElements_ = static_cast<std::int64_t>(elements_.size());
    // A square page counts as vertical.
    orientation_ = width <= height ? kVertical : kHorizontal;
    return true;
}

std::string CollagePageTemplate::description() const {
    char head[160];
    if (isStrip()) {
        std::snprintf(head, sizeof head, "CollagePageTemplate type=%d", int(type_));
        return head;
    }
    std::snprintf(head, sizeof head, "CollagePageTemplate type=%d pageDimensions=[%f,%f] elements=(",
                  int(type_), pageDimensions_.width, pageDimensions_.height);
    std::string text = head;
    // Element texts are appended to the string and not to the fixed buffer, so their number and
    // length are not limited by it.
    for (size_t i = 0; i < elements_.size(); ++i) text += (i ? ", " : "") + elements_[i]->description();
    return text + ")";
}
