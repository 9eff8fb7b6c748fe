// store::Predicate and store::FetchRequest: which records of an entity, in what order, how many.
#pragma once

#include "platform/base/Error.h"
#include "platform/base/Value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace store {

// Attribute equality joined by AND: "persistentID=%@", "bracketType == %@ AND bracketIndex == %@".
// Every %@ takes the next argument; the arguments are bound to the statement, never written into SQL.
class Predicate {
public:
    struct Comparison {
        std::string key;
        base::Value value;  // null matches a missing value
    };

    // An error (domain "Store") for text that is not of this form or whose %@ count differs from the
    // argument count.
    static base::Result<Predicate> predicateWithFormat(const std::string& format,
                                                       std::vector<base::Value> arguments);

    const std::vector<Comparison>& comparisons() const { return comparisons_; }

private:
    std::vector<Comparison> comparisons_;
};

struct SortDescriptor {
    std::string key;
    bool ascending = true;
};

struct FetchRequest {
    explicit FetchRequest(std::string entity) : entityName(std::move(entity)) {}
    static FetchRequest fetchRequestWithEntityName(std::string entity) {
        return FetchRequest(std::move(entity));
    }

    std::string entityName;
    std::optional<Predicate> predicate;
    std::vector<SortDescriptor> sortDescriptors;
    std::size_t fetchLimit = 0;  // 0: no limit
};

}  // namespace store
