/*
 * Looks up entities, attributes and relationships by name, and admits into a model just the
 * entities whose names can serve as SQL identifiers. Checking happens once, in the constructor;
 * the lookups afterwards are linear searches that return a pointer into the model's own vectors,
 * or null for an unknown name. Such a pointer stays good as long as the vector it points into is
 * neither changed nor destroyed.
 */
#include "platform/store/Model.h"

#include "platform/base/Log.h"

#include <algorithm>

namespace store {

const AttributeDescription* EntityDescription::attribute(std::string_view name) const {
    auto found =
        std::find_if(attributes.begin(), attributes.end(), [&](const auto& a) { return a.name == name; });
    return found == attributes.end() ? nullptr : &*found;
}

const RelationshipDescription* EntityDescription::relationship(std::string_view name) const {
    auto found = std::find_if(relationships.begin(), relationships.end(),
                              [&](const auto& r) { return r.name == name; });
    return found == relationships.end() ? nullptr : &*found;
}

bool ManagedObjectModel::isIdentifier(std::string_view name) {
    // The empty test comes first because name[0] is read after it. A name of 64 characters passes,
    // one of 65 does not.
    if (name.empty() || name.size() > 64 || (name[0] >= '0' && name[0] <= '9')) return false;
    // Z_ names are the store's own columns.
    if (name.size() >= 2 && name[0] == 'Z' && name[1] == '_') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

ManagedObjectModel::ManagedObjectModel(std::string name, std::vector<EntityDescription> entities)
    : name_(std::move(name)) {
    for (auto& entity : entities) {
        // One bad attribute or relationship name drops the whole entity, so no table is later
        // built with some of its columns absent.
        bool valid = isIdentifier(entity.name);
        for (const auto& attribute : entity.attributes) valid = valid && isIdentifier(attribute.name);
        for (const auto& relationship : entity.relationships)
            valid = valid && isIdentifier(relationship.name);
        if (!valid) {
            base::logf("ManagedObjectModel %s: entity '%s' has names that are not identifiers", name_.c_str(),
                       entity.name.c_str());
            continue;
        }
        entities_.push_back(std::move(entity));
    }
}

const EntityDescription* ManagedObjectModel::entity(std::string_view name) const {
    auto found =
        std::find_if(entities_.begin(), entities_.end(), [&](const auto& e) { return e.name == name; });
    return found == entities_.end() ? nullptr : &*found;
}

}  // namespace store
