// Rebuilding the library's index from its files: every item folder under Originals (with its render
// and adjustment data under Renders) becomes an item again, and what the old index can still tell
// (albums, dates, names, flags) is read from it where its pages can be read.
#pragma once

#include <cstddef>
#include <optional>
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
    // The items an original of which no road gave its own name (neither the old index nor the names
    // file beside the originals, missing or silent about it): it is named after the item.
    std::size_t namesUnknown = 0;
    // The albums whose title no road read (they are titled "Recovered Album").
    std::size_t untitledAlbums = 0;
    // What was found under Originals that the library did not write there (a file manager's or another
    // program's files, a copy of a photo, a folder, named with a trailing "/", a link), relative to the
    // library's folder: left where it is as it is, none of it taken for an item or its photo.
    std::vector<std::string> strayFiles;
    // Memberships read whose item could not be told among those rebuilt.
    std::size_t membershipsLost = 0;
    // No road read the old index's albums, or their memberships, to the end: some may be lost.
    bool albumsMayBeMissing = false, membershipsMayBeMissing = false;
};

// The files a recovery leaves beside the index ("Index.sqlite"), named with one tag (the moment's UTC
// time, "20261215-112233", with "-2", "-3"... where that is taken): the new index once it is written
// whole ("Index.recovered-<tag>.sqlite", which no clean-up takes for a left-over), the old index kept
// aside ("Index.damaged-<tag>.sqlite", with its journal files) and the list of the items it shows
// although they may have been hidden ("Recovery-<tag>-maybe-hidden.txt"), written whole under a
// pending name ("Recovery-<tag>-maybe-hidden.pending") before the new index is marked whole and named
// after.
struct RecoveryFiles {
    std::string finished, kept, hiddenList, pendingList;
};
// Names that no file in `folder` has yet.
RecoveryFiles newRecoveryFiles(const std::string& folder);
// The name under which a recovery writes its new index before it is whole (a staging name of
// "Index.rebuilding.sqlite", which the next recovery removes with its journal files).
std::string rebuildingIndexPath(const std::string& folder);
// What a recovery that stopped left under staging names: its new index and journal files, its list.
void removeUnfinishedRecovery(const std::string& folder);
// Gives the list written whole under its pending name its own name, once the new index of its recovery
// is marked whole; nothing to do when there is no pending list or it has taken its name.
base::Result<void> nameList(const RecoveryFiles& files);
// Puts `files.finished` in the index's place by one rename, which a kill cannot split: the file in
// that place, if any, is first given a second name (`files.kept`, a hard link, else a copy; anything
// but a regular file is moved there) and its journal files are moved beside that. Each step may be
// taken again after a kill. The name the old index is kept under (empty when there was none).
base::Result<std::string> placeIndex(const std::string& folder, const RecoveryFiles& files);
// Run at the start, before the index is opened: a recovery's new index written whole goes in place;
// where there is no index, a new index that a recovery of an earlier build wrote whole and closed
// under its staging name (whole schema, items in it) goes in place; a list a recovery left half
// written, or pending without its new index marked whole, is removed.
void finishStoppedRecovery(const std::string& folder);
// The old index the latest recovery kept aside, if any: for a recovery that finds no index in place.
std::optional<std::string> newestKeptIndex(const std::string& folder);

// Writes a new index at `newIndex` (which must not exist) for the library at `folder`, reading what
// it can of `oldIndex` (which may be missing, empty, damaged or not a file). No file of the library
// is removed or changed; a staged original whose final name is free, that reads as an image or a
// movie and that is taken as its item's takes that name (a change that committed before its file was
// renamed).
base::Result<RebuiltIndex> rebuildIndex(const std::string& folder, const std::string& oldIndex,
                                        const std::string& newIndex);

}  // namespace photos::detail
