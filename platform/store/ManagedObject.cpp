/*
 * Reads and writes the attributes and to-one links one record holds in memory. Keys are looked up
 * in the entity description first, and one it lacks is logged and otherwise ignored. Writes end in
 * markChanged, whose set of names tells the context which loaded rows to save. A link is a weak
 * pointer plus a row identifier, so reading one may ask the context to load the target, and
 * setting one also edits the partner and the former partners.
 */
#include "platform/store/ManagedObject.h"

#include "platform/base/Log.h"
#include "platform/store/ManagedObjectContext.h"

namespace store {

namespace {

// The value in the attribute's own kind, or none when it has another kind.
std::optional<base::Value> converted(const AttributeDescription& attribute, base::Value value) {
    // Null passes for every kind, so that an attribute of any type can be cleared.
    if (value.isNull()) return value;
    switch (attribute.type) {
        case AttributeType::String:
            if (value.isString()) return value;
            break;
        case AttributeType::Integer:
            if (value.isNumber()) return base::Value(value.toInt());
            break;
        case AttributeType::Double:
            if (value.isNumber()) return base::Value(value.toDouble());
            break;
        case AttributeType::Bool:
            if (value.isNumber()) return base::Value(value.toBool());
            break;
        case AttributeType::Date:
            if (value.isDate()) return value;
            break;
        case AttributeType::Binary:
            if (value.isData()) return value;
            break;
        case AttributeType::Transformable:
            // Not checked here: the transformer sees the value only when the context writes the
            // row.
            return value;
    }
    return std::nullopt;
}

}  // namespace

base::Value ManagedObject::value(std::string_view key) const {
    if (!entity_->attribute(key)) {
        base::logf("%s: no attribute '%s'", entity_->name.c_str(), std::string(key).c_str());
        return base::Value();
    }
    auto found = values_.find(key);
    return found == values_.end() ? base::Value() : found->second;
}

void ManagedObject::setValue(std::string_view key, base::Value value) {
    const AttributeDescription* attribute = entity_->attribute(key);
    if (!attribute) {
        base::logf("%s: no attribute '%s'", entity_->name.c_str(), std::string(key).c_str());
        return;
    }
    std::optional<base::Value> stored = converted(*attribute, std::move(value));
    if (!stored) {
        base::logf("%s.%s: value of the wrong kind not set", entity_->name.c_str(), attribute->name.c_str());
        return;
    }
    values_.insert_or_assign(attribute->name, std::move(*stored));
    // Marked even when the new value equals the old one, so the row is written at the next save.
    markChanged(attribute->name);
}

std::shared_ptr<ManagedObject> ManagedObject::relationship(std::string_view key) const {
    const RelationshipDescription* description = entity_->relationship(key);
    if (!description) {
        base::logf("%s: no relationship '%s'", entity_->name.c_str(), std::string(key).c_str());
        return nullptr;
    }
    auto found = links_.find(key);
    if (found == links_.end() || !found->second.isSet) return nullptr;
    // The live object comes first because it also covers a target that is not saved yet, whose
    // identifier is still 0.
    if (auto object = found->second.object.lock()) return object;
    auto context = context_.lock();
    if (!context || found->second.objectID == 0) return nullptr;
    return context->existingObject(description->destinationEntity, found->second.objectID);
}

void ManagedObject::setRelationship(std::string_view key, const std::shared_ptr<ManagedObject>& object) {
    const RelationshipDescription* description = entity_->relationship(key);
    if (!description) {
        base::logf("%s: no relationship '%s'", entity_->name.c_str(), std::string(key).c_str());
        return;
    }
    if (object && object->entity().name != description->destinationEntity) {
        base::logf("%s.%s: object of entity %s not set", entity_->name.c_str(), description->name.c_str(),
                   object->entity().name.c_str());
        return;
    }
    // This may load the old partner, whose side of the link has to be cleared too.
    std::shared_ptr<ManagedObject> previous = relationship(key);
    if (previous == object) return;
    // With A-B and C-D linked, setting A to D clears the links of B and C, then points D at A and
    // A at D.
    const std::string& inverse = description->inverseName;
    if (!inverse.empty()) {
        // Let go of the old partner and of the new partner's old partner (to-one on both sides).
        if (previous) previous->setLinkWithoutInverse(inverse, nullptr);
        if (object) {
            if (auto partnersPrevious = object->relationship(inverse))
                partnersPrevious->setLinkWithoutInverse(description->name, nullptr);
            // Done only after the partner's former link has been read, since this overwrites it.
            object->setLinkWithoutInverse(inverse, shared_from_this());
        }
    }
    setLinkWithoutInverse(description->name, object);
}

// Changes one side only; going through setRelationship for the partner would come back to this
// object.
void ManagedObject::setLinkWithoutInverse(const std::string& key,
                                          const std::shared_ptr<ManagedObject>& object) {
    Link& link = links_[key];
    link.object = object;
    // 0 for a target without a row; the weak pointer then carries the link until a save fills in
    // the identifier.
    link.objectID = object ? object->objectID_ : 0;
    link.isSet = object != nullptr;
    markChanged(key);
}

void ManagedObject::markChanged(const std::string& key) {
    changedKeys_.insert(key);
}

}  // namespace store
