// Rebuilding the library's index from its files: every item folder under Originals (with its render
// and adjustment data under Renders) becomes an item again, and what the old index can still tell
// (albums, dates, names, flags) is read from it where its pages can be read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/Error.h"

namespace photos::detail {

struct RebuiltIndex {
    std::size_t items = 0, adjustedItems = 0, albums = 0;
    // The items shown although no road told whether they were hidden, by the names their originals
    // came with (else their identifiers).
    std::vector<std::string> hiddenUnknown;
    // The items whose row no road read: whether they were favourites is lost.
    std::size_t favoritesUnknown = 0;
    // The items an original of which no road gave its own name (a library stored before the names
    // were kept beside the originals): it is named after the item.
    std::size_t namesUnknown = 0;
    // The albums whose title no road read (they are titled "Recovered Album").
    std::size_t untitledAlbums = 0;
    // Memberships read whose item could not be told among those rebuilt.
    std::size_t membershipsLost = 0;
    // No road read the old index's albums, or their memberships, to the end: some may be lost.
    bool albumsMayBeMissing = false, membershipsMayBeMissing = false;
};

// Writes a new index at `newIndex` (which must not exist) for the library at `folder`, reading what
// it can of `oldIndex` (which may be missing, empty, damaged or not a file). No file of the library
// is removed or changed; a staged original whose final name is free and that reads as an image or a
// movie takes that name (a change that committed before its file was renamed).
base::Result<RebuiltIndex> rebuildIndex(const std::string& folder, const std::string& oldIndex,
                                        const std::string& newIndex);

}  // namespace photos::detail
