// Predicates and sort descriptors turned into SQL over the items table "a" (keys from a fixed table,
// values always bound), and applied in memory to collections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/photos/Collection.h"
#include "platform/photos/Fetch.h"

namespace photos::detail {

// " AND <column> <op> ?" for each comparison, its value appended to `bound`; nullopt when the
// predicate is invalid or names a key items do not have (such a fetch finds nothing).
std::optional<std::string> assetConditionSQL(const Predicate& predicate, std::vector<base::Value>& bound);
// "<column> ASC, ..." for the sort descriptors; unknown keys are logged and left out.
std::string assetOrderSQL(const std::vector<SortDescriptor>& descriptors);
// The row ids of the records that the options' predicate admits, in their sort order, up to the limit.
std::vector<std::int64_t> filterCollections(std::vector<CollectionRecord> records,
                                            const FetchOptions& options);

}  // namespace photos::detail
