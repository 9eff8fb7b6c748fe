// store::ManagedObjectModel: entities with typed attributes and to-one relationships, declared in code.
#pragma once

#include "platform/base/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace store {

class ManagedObject;

enum class AttributeType { String, Integer, Double, Bool, Date, Binary, Transformable };

// Turns a value into bytes for storage and back (a transformable attribute's codec).
class ValueTransformer {
public:
    virtual ~ValueTransformer() = default;
    // None when the value cannot be stored in this form.
    virtual std::optional<base::Data> transformedValue(const base::Value& value) const = 0;
    // None when the bytes do not hold such a value.
    virtual std::optional<base::Value> reverseTransformedValue(const base::Data& data) const = 0;
};

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::String;
    base::Value defaultValue;                             // null: none
    std::shared_ptr<const ValueTransformer> transformer;  // transformable attributes only
};

// A to-one relationship; the inverse (also to-one) is kept in step by the objects.
struct RelationshipDescription {
    std::string name;
    std::string destinationEntity;
    std::string inverseName;
};

struct EntityDescription {
    std::string name;
    std::vector<AttributeDescription> attributes;
    std::vector<RelationshipDescription> relationships;
    // Makes the record class of the entity (a subclass of ManagedObject); none: ManagedObject itself.
    std::function<std::shared_ptr<ManagedObject>()> instantiate;

    const AttributeDescription* attribute(std::string_view name) const;
    const RelationshipDescription* relationship(std::string_view name) const;
};

class ManagedObjectModel {
public:
    // Names must be identifiers (letters, digits, underscore; not starting with a digit): they become
    // table and column names. An invalid model logs and keeps only the valid entities.
    ManagedObjectModel(std::string name, std::vector<EntityDescription> entities);

    const std::string& name() const { return name_; }
    const std::vector<EntityDescription>& entities() const { return entities_; }
    const EntityDescription* entity(std::string_view name) const;

    static bool isIdentifier(std::string_view name);

private:
    std::string name_;
    std::vector<EntityDescription> entities_;
};

}  // namespace store
