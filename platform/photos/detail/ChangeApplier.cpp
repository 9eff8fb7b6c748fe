/*
 * Applies one set of photo library changes to the library's files and to its SQL index so that
 * both move together. Planning picks names, types and paths, staging writes new files under
 * temporary names beside their final ones, and commit changes the index in a single transaction.
 * Only after the commit do staged files take their final names and dropped files disappear. The
 * phases must run in that order, because each reads the lists that an earlier one filled. A
 * cleanup step ends both outcomes: it finishes removals after a commit and undoes staging and
 * removal marks after a failure.
 */
#include "platform/photos/detail/ChangeApplier.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string_view>
#include <unordered_set>

#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "platform/media/Movie.h"
#include "platform/photos/detail/Files.h"
#include "platform/photos/detail/ImageFiles.h"
#include "platform/photos/detail/Index.h"

namespace photos::detail {
namespace fs = std::filesystem;

namespace {

// Type and name recorded in the index for an edit's two rows. They are the same for every edit,
// while the files on disk have generated names, so the path column is what tells one edit's files
// from another's.
constexpr const char* kRenderType = "public.jpeg";
constexpr const char* kRenderName = "FullSizeRender.jpg";
constexpr const char* kAdjustmentType = "com.apple.property-list";
constexpr const char* kAdjustmentName = "Adjustments.plist";

// Compares resolved paths, so links and dot segments do not mislead the test. With the folder
// /tmp/p, the file /tmp/p/a.jpg gives "a.jpg" and is inside, while /tmp/q/a.jpg gives "../q/a.jpg"
// and is not. The folder itself gives "." and counts as inside. stageFile relies on this to decide
// whether a source may be moved instead of copied.
bool isInside(const std::string& path, const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code error;
    auto file = fs::weakly_canonical(path, error);
    auto root = fs::weakly_canonical(folder, error);
    auto relative = file.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

// An unset option becomes an empty value, which reaches SQL as NULL, so that COALESCE(?, column)
// in commitAssetChange keeps what is stored. An explicit false is a real value and does overwrite.
base::Value optionalValue(const std::optional<bool>& value) {
    return value ? base::Value(*value) : base::Value();
}

}  // namespace

// An applier destroyed before its cleanup has run, for example because an exception left apply
// early, is treated as a failed change: staged files go and marked files come back.
ChangeApplier::~ChangeApplier() {
    if (!finished_) cleanUp(false);
}

// Index rows and the lists kept here hold paths relative to the library folder. The argument must
// not begin with a slash, since joining an absolute path would replace the folder instead of
// extending it.
std::string ChangeApplier::absolute(const std::string& relative) const {
    return (fs::path(folder_) / relative).string();
}

// Runs each phase only when the one before it succeeded, then cleans up in both cases. On success
// the caller gets the sets of row ids that commit gathered; on failure it gets the error of the
// phase that stopped.
base::Result<std::shared_ptr<Change>> ChangeApplier::apply() {
    // Read once, so that all rows written by this change carry the same moment.
    now_ = base::Date::now().secondsSinceReferenceDate;
    auto done = plan();
    if (done) done = stage();
    if (done) done = commit();
    cleanUp(done.ok());
    if (!done) return done.error();
    return change_;
}

// ---- Plan ----

namespace {
// The name an original keeps: the one it came with (its last component when a path was given). It is
// kept as the item's metadata and never becomes a path (the stored file is named by the library), so
// any character a file name can hold stays, a backslash included; empty for what no file can be named.
std::string keptName(std::string_view given) {
    // "trip/IMG_1.jpg" keeps "IMG_1.jpg" and a name without a slash is kept whole. "trip/" leaves
    // nothing after the slash, so it yields an empty name and planCreation makes one up.
    auto slash = given.rfind('/');
    std::string_view name = slash == std::string_view::npos ? given : given.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) return {};
    return std::string(name);
}
}  // namespace

namespace {
// The kind a new still's first bytes tell, where it is one the library tells by its bytes (JPEG, PNG,
// GIF, BMP, HEIF, AVIF, TIFF) and another than `uti` names; empty otherwise. A camera's RAW is told by its
// maker's extension alone, and HEIC and HEIF are one kind.
std::string stillKindOfBytes(const AssetCreationRequest::Resource& resource, const std::string& uti) {
    // Only still photo resources are examined; videos, adjustment data and the other types keep
    // the type they were given.
    switch (resource.type) {
        case ResourceType::Photo:
        case ResourceType::AlternatePhoto:
        case ResourceType::FullSizePhoto:
        case ResourceType::AdjustmentBasePhoto:
            break;
        default:
            return {};
    }
    static const std::set<std::string> toldByBytes = {imageio::types::JPEG, imageio::types::PNG,
                                                      imageio::types::GIF,  imageio::types::BMP,
                                                      imageio::types::HEIC, imageio::types::HEIF,
                                                      imageio::types::AVIF,
                                                      imageio::types::TIFF};
    // A type outside this set, such as a camera RAW type, is left as named. Many RAW formats are
    // TIFF containers, so going by their bytes could turn them into plain TIFFs. The generic
    // public.data says nothing about the kind, so there the bytes may decide.
    const bool namedByKind = uti == "public.data" || toldByBytes.count(uti);
    if (!namedByKind) return {};
    std::string type;
    // At most the first 4096 bytes are looked at, from memory or from the file. A file that cannot
    // be read leaves the type empty, which the set test below turns into "no opinion";
    // planCreation reports a missing file itself.
    if (resource.data) {
        type = imageio::typeOfData(resource.data->data(), std::min<std::size_t>(resource.data->size(), 4096));
    } else if (auto prefix = base::File::readPrefix(resource.path, 4096)) {
        type = imageio::typeOfData(prefix->data(), prefix->size());
    }
    if (!toldByBytes.count(type)) return {};
    auto heif = [](const std::string& kind) { return kind == imageio::types::HEIC || kind == imageio::types::HEIF; };
    if (type == uti || (heif(type) && heif(uti))) return {};
    return type;
}
}  // namespace

// Stops at the first request that cannot be planned. Nothing has been written to the library or
// the index at this point, so a refusal here leaves little to undo.
base::Result<void> ChangeApplier::plan() {
    for (auto& request : changes_.creations)
        if (auto planned = planCreation(*request); !planned) return planned;
    return {};
}

// Settles a name, a type and a stored path for each resource and appends the item to planned_. An
// "IMG_1.HEIC" given first without a type gets its type from the extension and is stored as
// "Originals/<uuid>/0.HEIC". If its bytes turn out to be JPEG, type and stored extension change,
// while the kept name stays "IMG_1.HEIC".
base::Result<void> ChangeApplier::planCreation(const AssetCreationRequest& request) {
    if (request.resources.empty()) return makeError(kErrorInvalidRequest, "a new item needs a resource");
    PlannedAsset asset;
    // The plan points into the request and its resources instead of copying them, so changes_ must
    // stay alive and unaltered until the commit is over.
    asset.request = &request;
    asset.record.localIdentifier = request.placeholder.localIdentifier;
    std::string uuid = uuidOf(request.placeholder.localIdentifier);
    for (std::size_t i = 0; i < request.resources.size(); ++i) {
        auto& resource = request.resources[i];
        // A name given in the options wins over the last component of the path. A resource handed
        // over as bytes may have neither, which leaves the name empty for now.
        std::string sourceName = resource.options.originalFilename;
        if (sourceName.empty() && !resource.path.empty())
            sourceName = fs::path(resource.path).filename().string();
        std::string name = keptName(sourceName);
        std::string uti = resource.options.uniformTypeIdentifier;
        std::string extension = upperExtension(name);
        // The name is asked for an extension first, and the path only when the name has none, so a
        // file renamed by its options can still be recognised by where it lies.
        if (extension.empty() && !resource.path.empty()) extension = upperExtension(resource.path);
        // A file whose name says no kind the library stores (none, or one of its own) is stored under
        // the extension of the kind it was given as.
        if (!uti.empty() && uniformTypeIdentifierForExtension(extension).empty())
            if (auto own = fileExtensionForUniformTypeIdentifier(uti); !own.empty()) extension = own;
        // Gives the stored path an extension even when neither name, path nor type supplied one.
        // The type is then looked up from the extension, and ends as the generic public.data if
        // that tells nothing.
        if (extension.empty()) extension = "DAT";
        if (uti.empty()) uti = uniformTypeIdentifierForExtension(extension);
        if (uti.empty()) uti = "public.data";
        // A still is stored as the kind its bytes are, whatever its name or the request say.
        if (auto own = stillKindOfBytes(resource, uti); !own.empty() && own != uti) {
            base::logf("photos: a new item's file (%s) holds a %s image: it is stored as one",
                       base::printable(sourceName).c_str(), own.c_str());
            // Type and extension change together, so that the index row and the stored file's name
            // agree about the kind.
            uti = own;
            extension = fileExtensionForUniformTypeIdentifier(own);
        }
        // The made-up name is the first eight characters of the item's uuid plus the extension, in
        // the form "1A2B3C4D.JPG". It is logged only when a name was given and rejected; having
        // had no name at all is ordinary.
        if (name.empty()) {
            name = uuid.substr(0, 8) + "." + extension;
            if (!sourceName.empty())
                base::logf("photos: a new item's file is named %s: the name it came with (%s) is no file name",
                           name.c_str(), base::printable(sourceName).c_str());
        }
        // A folder, a missing path and a path that cannot be examined are all refused here,
        // because the check reports false on error instead of throwing. A resource with bytes
        // needs no file.
        std::error_code error;
        if (!resource.data && !fs::is_regular_file(resource.path, error))
            return makeError(kErrorFile, "the file of a new item does not exist");
        // A paired video makes the item a live photo. If the same request also carries an edit,
        // commitCreation corrects this once the render's row exists.
        if (resource.type == ResourceType::PairedVideo) asset.record.mediaSubtypes |= kMediaSubtypePhotoLive;
        // The resource's position is its file name, so two JPEGs of one item become 0.JPG and
        // 1.JPG and cannot collide. The last field starts empty and is filled by describeCreation
        // when the source is a file.
        asset.resources.push_back({resource.type, uti, name,
                                   "Originals/" + uuid + "/" + std::to_string(i) + "." + extension,
                                   &resource, std::nullopt});
    }
    planned_.push_back(std::move(asset));
    return {};
}

// ---- Stage ----

base::Result<void> ChangeApplier::stage() {
    // Every new item's files are judged before any is copied: a file that cannot become an item is
    // refused without being written into the library, and the others of the change are not copied
    // for nothing.
    for (auto& asset : planned_)
        if (auto described = describeCreation(asset, false); !described) return described;
    // From here on files are written into the library folder, each recorded in staged_ so that a
    // later failure can remove it.
    fault("described");
    for (auto& asset : planned_)
        if (auto staged = stageCreation(asset); !staged) return staged;
    // Renders for existing items are staged before the database lock is taken, which keeps file
    // copying out of the transaction. A request that reverts stages nothing, even if it carries an
    // output. The path is kept under the item's identifier, where commitAssetChange looks it up.
    for (auto& request : changes_.assetChanges)
        if (request->editingOutput && !request->revert) {
            auto render = stageRender(*request->editingOutput, uuidOf(request->localIdentifier));
            if (!render) return render.error();
            editRenders_[request->localIdentifier] = *render;
        }
    fault("staged");
    return {};
}

namespace {

// A file's size and modification time (nanoseconds); none when it cannot be looked at.
std::optional<std::pair<std::uint64_t, std::int64_t>> fileStamp(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    // Seconds and nanoseconds are folded into one number so that stamps compare with a plain
    // equality: 5 s and 20 ns become 5000000020.
    return std::make_pair(std::uint64_t(info.st_size),
                          std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec);
}

}  // namespace

// The item's kind, size and capture facts from its still (its first photo, else, with no video, its
// first resource) or its video: from the files given, or, for a resource handed over as bytes, from
// its staged file once it is written.
base::Result<void> ChangeApplier::describeCreation(PlannedAsset& asset, bool fromStagedFiles) {
    // Normally called before anything is copied. When the still or the video is held as bytes,
    // that first call returns without describing, and stageCreation calls again once the files are
    // written.
    PlannedResource* still = nullptr;
    PlannedResource* video = nullptr;
    for (auto& resource : asset.resources) {
        if (resource.type == ResourceType::Photo && !still) still = &resource;
        if (resource.type == ResourceType::Video && !video) video = &resource;
    }
    // Taking the first resource is possible because planCreation refuses a request that has none.
    if (!still && !video) still = &asset.resources.front();
    auto pathOf = [&](const PlannedResource* resource) -> std::string {
        if (!resource) return {};
        if (!fromStagedFiles) return resource->source->path;
        // Until publication a staged file does not bear its final name, so it has to be found
        // through its staging entry.
        for (auto& file : staged_)
            if (file.relative == resource->relative) return file.staged;
        return {};
    };
    if (!fromStagedFiles) {
        for (auto* resource : {still, video}) {
            if (!resource) continue;
            // This is a success that leaves the described flag false; the flag is what makes
            // stageCreation come back for the item. One resource held as bytes is enough to
            // postpone the whole description.
            if (resource->source->data) return {};  // no file yet: described once staged
            // The stamp is taken before the media is read, so a file that changes during or after
            // the reading no longer matches when stageCreation compares.
            resource->describedFile = fileStamp(resource->source->path);
        }
    }
    auto& first = asset.resources.front();
    std::string shownName = !first.source->path.empty() ? first.source->path : first.originalFilename;
    bool proven = still && still->source->options.encodedFromPixelsInHand;
    auto& record = asset.record;
    // Added to the existing bits rather than assigned, so that the live photo bit set by
    // planCreation survives.
    record.mediaSubtypes |= asset.request->mediaSubtypes;
    if (auto described = describeMedia(record, pathOf(still), pathOf(video),
                                       first.uti == "com.compuserve.gif", shownName, proven);
        !described)
        return described;
    asset.described = true;
    return {};
}

// Copies or moves the item's files to staging names, then completes its record. The request's own
// values are applied after the media has been described, because they take precedence over what
// the file says.
base::Result<void> ChangeApplier::stageCreation(PlannedAsset& asset) {
    for (auto& resource : asset.resources) {
        auto& source = *resource.source;
        if (auto staged =
                stageFile(source.path, source.data, source.options.shouldMoveFile, resource.relative);
            !staged)
            return staged;
        fault("staged-resource");
        // What was described must be what was staged: a file that changed meanwhile is refused.
        if (resource.describedFile) {
            // The last entry of staged_ is the file that stageFile has just placed. Of the copy
            // only the size is compared, while the source must still match in both size and time.
            // A source that no longer exists was moved, so there is nothing left to compare on
            // that side.
            auto staged = fileStamp(staged_.back().staged);
            auto now = fileStamp(source.path);
            bool moved = !now && !fs::exists(source.path);
            if (!staged || staged->first != resource.describedFile->first ||
                (!moved && now != resource.describedFile))
                return makeError(kErrorInvalidResource,
                                 source.path + " changed while it was being added; add it again");
        }
    }
    // The names the originals came with, beside them, so that they can be given back without the index.
    std::map<std::string, std::string> names;
    // The keys are stored file names such as "0.JPG", unique within the item because they begin
    // with the resource's position; the values are the kept names.
    for (auto& resource : asset.resources)
        names[fs::path(resource.relative).filename().string()] = resource.originalFilename;
    // Goes through staging like the originals, so it is published or removed along with them. It
    // has no row in the index, which is why commitAssetDeletion has to name it separately.
    if (auto staged = stageFile({}, namesPropertyList(names), false,
                                namesFileFor(uuidOf(asset.record.localIdentifier)));
        !staged)
        return staged;
    // Must follow the loop above, since the description now reads the staged files.
    if (!asset.described)
        if (auto described = describeCreation(asset, true); !described) return described;
    auto& request = *asset.request;
    auto& record = asset.record;
    auto& first = *asset.resources.front().source;
    // What the request says, else what the still records of its capture, else when the file was
    // last written (a file given by path) or now.
    // A date the request gives is a moment with no zone of its own.
    if (request.creationDate) {
        // The zone offset may have come from the still's own capture data. Beside a date from the
        // request it would belong to a different moment, so it is cleared.
        record.creationDate = request.creationDate;
        record.creationTimeZoneOffset.reset();
    } else if (!record.creationDate)
        record.creationDate =
            (first.path.empty() ? std::nullopt : fileModificationTime(first.path)).value_or(base::Date{now_});
    record.modificationDate = base::Date{now_};
    record.addedDate = base::Date{now_};
    // Without a location in the request, whatever the media description recorded stays.
    if (request.location) record.location = request.location;
    record.favorite = request.favorite;
    record.hidden = request.hidden;
    record.selfPortrait = request.selfPortrait;
    record.burstIdentifier = request.burstIdentifier;
    record.representsBurst = request.representsBurst;
    if (request.editingOutput) {
        auto render = stageRender(*request.editingOutput, uuidOf(record.localIdentifier));
        if (!render) return render.error();
        // A non-empty path here is the sign to commitCreation that the item has an edit to insert.
        asset.renderRelative = *render;
        // A new item's row is inserted with this flag already set; for an item already in the
        // library commitAssetChange derives it from the resource rows instead.
        record.hasAdjustments = true;
        // The item is what its edit shows: a cropped item has the crop's size.
        if (auto info = imageFileInfo(stagedPath(*render))) {
            record.pixelWidth = info->width;
            record.pixelHeight = info->height;
        }
    }
    return {};
}

// Lets callers read a file by its library path at any point of the change: under its staging name
// if this change wrote it, otherwise where it lies in the library.
std::string ChangeApplier::stagedPath(const std::string& relative) const {
    for (const StagedFile& file : staged_)
        if (file.relative == relative) return file.staged;
    return absolute(relative);
}

// An item's size follows its edit: the render's, or the original photo's once the edit is gone.
base::Result<void> ChangeApplier::updateSizeForEdit(std::int64_t assetId, const std::string& renderRelative) {
    std::string path;
    // An empty path means the edit was dropped, so the size has to come from the original photo
    // again.
    if (!renderRelative.empty()) {
        path = stagedPath(renderRelative);
    } else {
        auto read = database_.forEachRow("SELECT path FROM resources WHERE asset_id = ? AND type = ? AND path IS "
                                         "NOT NULL",
                                         {assetId, int(ResourceType::Photo)},
                                         [&](const store::Statement& row) {
                                             // Several photo rows may match; the first one
                                             // delivered is kept and the rest are passed over.
                                             if (path.empty()) path = absolute(row.columnText(0));
                                         });
        if (!read) return indexError("cannot read an item's files", read.error());
    }
    // An item without a stored photo leaves the path empty and is handled like a file that is not
    // a still.
    auto info = path.empty() ? std::nullopt : imageFileInfo(path);
    if (!info) return {};  // not a still (a movie's edit): the size stays
    if (auto updated = database_.run("UPDATE assets SET width = ?, height = ? WHERE id = ?",
                                     {info->width, info->height, assetId});
        !updated)
        return indexError("cannot change an item", updated.error());
    return {};
}

// An edit's render is a still: an item with a paired video is a live photo while it has no render, and
// a still photo while it has one. The paired video stays among its resources, so a revert makes it
// live again.
base::Result<void> ChangeApplier::updateLivenessForEdit(std::int64_t assetId) {
    // Reads the resource rows as they stand, so callers must insert or drop the edit's rows before
    // calling this method. The fragment appears twice in the statement and each use needs its own
    // bound type.
    const std::string edited = "EXISTS(SELECT 1 FROM resources WHERE asset_id = assets.id AND type = ?)";
    const std::int64_t live = kMediaSubtypePhotoLive;
    const int render = int(ResourceType::FullSizePhoto);
    // The values are bound in the order of the question marks: render type, mask, mask, render
    // type, two playback styles, the item, the paired video type. Were the live bit 8, subtypes of
    // 12 would become 4 while a render exists and 12 again after a revert. The last condition
    // leaves items without a paired video untouched.
    if (auto updated = database_.run(
            "UPDATE assets SET subtypes = CASE WHEN " + edited + " THEN subtypes & ~? ELSE subtypes | ? END, "
            "playback = CASE WHEN " + edited + " THEN ? ELSE ? END WHERE id = ? AND "
            "EXISTS(SELECT 1 FROM resources WHERE asset_id = assets.id AND type = ?)",
            {render, live, live, render, int(PlaybackStyle::Image), int(PlaybackStyle::LivePhoto), assetId,
             int(ResourceType::PairedVideo)});
        !updated)
        return indexError("cannot change an item", updated.error());
    return {};
}

// Returns the render's library path, from which the path of its adjustment file is derived as
// well. The caller stores that path, since the random part cannot be worked out again.
base::Result<std::string> ChangeApplier::stageRender(const ContentEditingOutput& output,
                                                     const std::string& uuid) {
    std::error_code error;
    if (!fs::is_regular_file(output.renderedContentURL(), error))
        return makeError(kErrorInvalidRequest, "the edit's rendered content was not written");
    // A fresh random part gives each render its own name, so a new one can lie beside the one it
    // replaces until the commit decides between them.
    std::string stem = "Renders/" + uuid + "/" + newUUID().substr(0, 8);
    std::string relative = stem + ".JPG";
    // Asks for a move, but stageFile grants it only for a source in the private temporary folder;
    // a render written elsewhere is copied.
    if (auto staged = stageFile(output.renderedContentURL(), std::nullopt, true, relative); !staged)
        return staged.error();
    fault("staged-render");
    // The adjustment data beside its render, so that the edit can be found again without the index.
    if (auto& adjustment = output.adjustmentData()) {
        auto plist =
            adjustmentPropertyList(adjustment->formatIdentifier, adjustment->formatVersion, adjustment->data);
        // insertEdit derives the adjustment path from the render with the same function, so the
        // staged file and its index row agree only as long as both keep using it.
        if (auto staged = stageFile({}, plist, false, adjustmentFileFor(relative)); !staged)
            return staged.error();
    }
    return relative;
}

// Puts one file beside its final name under a staging name: moved when it is ours to move (a file
// in the private temporary folder), copied otherwise, so that a user's original is never moved away.
base::Result<void> ChangeApplier::stageFile(const std::string& source, const std::optional<base::Data>& data,
                                            bool move, const std::string& relative) {
    // The parent folder must exist before the write, as the staging name lies beside the target.
    // cleanUp removes the folder again if a failed change leaves it empty.
    auto target = absolute(relative);
    if (!base::Paths::createFolder(fs::path(target).parent_path().string()))
        return makeError(kErrorFile, "cannot create a library folder");
    std::string staged = base::File::temporaryPathFor(target);
    auto options = faultingWrite("file-written");
    // Bytes take precedence over a path when both are present. Moving needs both the caller's
    // consent and a source inside the private temporary folder.
    base::Result<void> placed;
    if (data)
        placed = base::File::write(staged, *data, options);
    else if (move && isInside(source, base::Paths::privateTemporaryFolder()))
        placed = base::File::move(source, staged, options);
    else
        placed = base::File::copy(source, staged, options);
    if (!placed) {
        // The error names the user's file, not the staging name the copy had.
        auto& cause = placed.error();
        // Data held as bytes has no source path, so the message shows the stored file's name
        // instead, for example 0.JPG.
        std::string shown = source.empty() ? fs::path(relative).filename().string() : source;
        // The code is read as an errno value only in the file domain; in another domain the same
        // number could mean something else, so its own description is used there.
        if (cause.domain == base::File::kErrorDomain && cause.code == ENOSPC)
            return makeError(kErrorFile, "cannot copy " + shown + " into the library: the disk is full");
        std::string reason = cause.domain == base::File::kErrorDomain ? std::strerror(int(cause.code))
                                                                      : cause.localizedDescription;
        return makeError(kErrorFile, "cannot copy " + shown + " into the library: " + reason);
    }
    // Recorded only after the file is in place. stageCreation relies on the new entry being the
    // last one.
    staged_.push_back({staged, relative});
    return {};
}

// ---- Commit ----

base::Result<void> ChangeApplier::commit() {
    {
        // The lock and the transaction last for this block alone, so renaming the staged files
        // happens after the lock is released.
        std::lock_guard lock(databaseMutex_);
        auto transaction = store::Transaction::begin(database_);
        if (!transaction) return indexError("cannot begin a change", transaction.error());
        // Creations come first so that later requests can name the new items by their placeholder
        // identifiers. Item deletions precede album changes, and album deletions come last, so an
        // album both changed and deleted in one set ends up deleted.
        for (auto& asset : planned_)
            if (auto done = commitCreation(asset); !done) return done;
        for (auto& request : changes_.assetChanges)
            if (auto done = commitAssetChange(*request); !done) return done;
        for (auto& identifier : changes_.deletedAssets)
            if (auto done = commitAssetDeletion(identifier); !done) return done;
        for (auto& request : changes_.collectionChanges)
            if (auto done = commitCollectionChange(*request); !done) return done;
        for (auto& identifier : changes_.deletedCollections)
            if (auto done = commitCollectionDeletion(identifier); !done) return done;
        // Runs after all requests, when obsolete_ is complete, and still inside the transaction,
        // so that a file that cannot be marked stops the change before the index is committed.
        if (auto marked = markObsoleteFiles(); !marked) return marked;
        fault("before-commit");
        if (auto committed = (*transaction)->commit(); !committed)
            return indexError("cannot commit a change", committed.error());
    }
    fault("committed");
    // The index now names these files, so they may take their final names. Doing this earlier
    // would leave files under final names that the index does not know if the commit failed.
    publishStagedFiles();
    return {};
}

// An empty optional means no such item and is not an error; each caller decides. A change to the
// item fails, while a deletion or a removal from an album is content with it already being gone.
base::Result<std::optional<std::int64_t>> ChangeApplier::assetRowId(const std::string& identifier) {
    // Items created by this change are answered from memory, without a query.
    if (auto found = placeholders_.find(identifier); found != placeholders_.end()) return {found->second};
    std::optional<std::int64_t> id;
    auto read = database_.forEachRow("SELECT id FROM assets WHERE local_id = ?", {identifier},
                                     [&](const store::Statement& row) { id = row.columnInteger(0); });
    if (!read) return indexError("cannot find an item", read.error());
    return id;
}

// Albums need no table of placeholders: one created earlier in this transaction is already visible
// to the query on the same database.
base::Result<std::optional<std::int64_t>> ChangeApplier::albumRowId(const std::string& identifier) {
    std::optional<std::int64_t> id;
    auto read = database_.forEachRow("SELECT id FROM albums WHERE local_id = ?", {identifier},
                                     [&](const store::Statement& row) { id = row.columnInteger(0); });
    if (!read) return indexError("cannot find an album", read.error());
    return id;
}

// An empty path is stored as NULL, which the queries that collect files leave out. The three
// format columns are set only for adjustment data and otherwise not mentioned in the insert.
base::Result<void> ChangeApplier::insertResource(std::int64_t assetId, ResourceType type,
                                                 const std::string& uti, const std::string& name,
                                                 const std::string& relative,
                                                 const AdjustmentData* adjustment) {
    Row row{{"asset_id", assetId},
            {"type", int(type)},
            {"uti", uti},
            {"original_filename", name},
            {"path", relative.empty() ? base::Value() : base::Value(relative)}};
    if (adjustment) {
        row.emplace_back("format_id", adjustment->formatIdentifier);
        row.emplace_back("format_version", adjustment->formatVersion);
        row.emplace_back("data", adjustment->data);
    }
    if (auto inserted = insertRow(database_, "resources", row); !inserted)
        return indexError("cannot add a resource", inserted.error());
    return {};
}

// Adds the rows that dropEdit removes. An edit replacing another must be preceded by that call, or
// the item would have two renders.
base::Result<void> ChangeApplier::insertEdit(std::int64_t assetId, const std::string& renderRelative,
                                             const std::optional<AdjustmentData>& adjustment) {
    if (auto render = insertResource(assetId, ResourceType::FullSizePhoto, kRenderType, kRenderName,
                                     renderRelative, nullptr);
        !render)
        return render;
    // Matches stageRender, which writes an adjustment file only when the output has adjustment
    // data; a row without it would name a file that was never staged.
    if (!adjustment) return {};
    return insertResource(assetId, ResourceType::AdjustmentData, kAdjustmentType, kAdjustmentName,
                          adjustmentFileFor(renderRelative), &*adjustment);
}

// The query must select the path as its first column and take the item's id as its first
// parameter, followed by the further values in order. It only notes paths, and has to run before
// the rows naming them are deleted.
base::Result<void> ChangeApplier::collectObsoleteFiles(const std::string& sql, std::int64_t assetId,
                                                       const std::vector<base::Value>& more) {
    std::vector<base::Value> values{assetId};
    values.insert(values.end(), more.begin(), more.end());
    auto read = database_.forEachRow(
        sql, values, [&](const store::Statement& row) { obsolete_.push_back(row.columnText(0)); });
    if (!read) return indexError("cannot list an item's files", read.error());
    return {};
}

// Removes the render and adjustment rows and leaves the originals alone. An item without an edit
// passes through unchanged, so a revert may be applied to it too. The files themselves stay until
// the change is committed.
base::Result<void> ChangeApplier::dropEdit(std::int64_t assetId) {
    std::vector<base::Value> editTypes{int(ResourceType::FullSizePhoto), int(ResourceType::AdjustmentData)};
    if (auto listed = collectObsoleteFiles(
            "SELECT path FROM resources WHERE asset_id = ? AND type IN (?, ?) AND path IS NOT NULL", assetId,
            editTypes);
        !listed)
        return listed;
    std::vector<base::Value> values{assetId};
    values.insert(values.end(), editTypes.begin(), editTypes.end());
    if (auto removed = database_.run("DELETE FROM resources WHERE asset_id = ? AND type IN (?, ?)", values);
        !removed)
        return indexError("cannot remove an edit", removed.error());
    return {};
}

// The item's row is inserted first because each resource row needs its id.
base::Result<void> ChangeApplier::commitCreation(const PlannedAsset& asset) {
    auto id = insertRow(database_, "assets", assetRow(asset.record));
    if (!id) return indexError("cannot add an item", id.error());
    // From now on assetRowId can resolve the new item, which lets an album request in the same
    // change add it.
    placeholders_[asset.record.localIdentifier] = *id;
    change_->insertedAssets.insert(*id);
    for (auto& resource : asset.resources)
        if (auto inserted = insertResource(*id, resource.type, resource.uti, resource.originalFilename,
                                           resource.relative, nullptr);
            !inserted)
            return inserted;
    if (asset.renderRelative.empty()) return {};
    // The editing output can be dereferenced because stageCreation sets a render path only for a
    // request that has one.
    if (auto inserted = insertEdit(*id, asset.renderRelative, asset.request->editingOutput->adjustmentData());
        !inserted)
        return inserted;
    // Has an effect only with a paired video: the item was recorded as live and now becomes a
    // still, since its render exists.
    return updateLivenessForEdit(*id);
}

// Handles the edit first and the plain fields last, because the final update reads the resource
// rows to set the adjusted flag. Revert wins over a new render when a request has both.
base::Result<void> ChangeApplier::commitAssetChange(const AssetChangeRequest& request) {
    auto found = assetRowId(request.localIdentifier);
    if (!found) return found.error();
    if (!*found) return makeError(kErrorNotFound, "the item to change is not in the library");
    std::int64_t id = **found;
    bool contentChanged = false;
    if (request.revert) {
        if (auto dropped = dropEdit(id); !dropped) return dropped;
        if (auto sized = updateSizeForEdit(id, {}); !sized) return sized;
        if (auto live = updateLivenessForEdit(id); !live) return live;
        contentChanged = true;
    } else if (auto render = editRenders_.find(request.localIdentifier); render != editRenders_.end()) {
        // The old edit goes before the new rows are inserted, since dropEdit deletes by type and
        // would otherwise take the new render along.
        if (auto dropped = dropEdit(id); !dropped) return dropped;
        if (auto inserted = insertEdit(id, render->second, request.editingOutput->adjustmentData());
            !inserted)
            return inserted;
        if (auto sized = updateSizeForEdit(id, render->second); !sized) return sized;
        if (auto live = updateLivenessForEdit(id); !live) return live;
        contentChanged = true;
    }
    bool located = request.location.has_value();
    // The default location only fills the parameters; with the flag false the statement keeps the
    // stored coordinates.
    Location location = request.location.value_or(Location{});
    // One statement serves any mix of fields. A request that sets only favorite binds NULL for
    // hidden and the date, so COALESCE keeps them, and false for the flags, so the CASE branches
    // keep the rest. A new creation date also clears the stored offset. The modification date is
    // written each time, and the values must stay in the order of the question marks.
    auto updated = database_.run(
        "UPDATE assets SET favorite = COALESCE(?, favorite), hidden = COALESCE(?, hidden), "
        "creation_date = COALESCE(?, creation_date), "
        "creation_offset = CASE WHEN ? THEN NULL ELSE creation_offset END, "
        "latitude = CASE WHEN ? THEN ? ELSE latitude END, longitude = CASE WHEN ? THEN ? ELSE longitude END, "
        "altitude = CASE WHEN ? THEN ? ELSE altitude END, "
        "adjusted = CASE WHEN ? THEN EXISTS(SELECT 1 FROM resources WHERE asset_id = assets.id AND type = ?) "
        "ELSE adjusted END, modification_date = ? WHERE id = ?",
        {optionalValue(request.favorite), optionalValue(request.hidden),
         request.creationDate ? base::Value(request.creationDate->secondsSinceReferenceDate) : base::Value(),
         request.creationDate.has_value(), located, location.latitude, located, location.longitude, located,
         location.altitude, contentChanged,
         int(ResourceType::FullSizePhoto), now_, id});
    if (!updated) return indexError("cannot change an item", updated.error());
    change_->updatedAssets.insert(id);
    // Kept apart from the general set of updated items, so that a change of pixels can be told
    // from a change of a field such as favorite.
    if (contentChanged) change_->contentChangedAssets.insert(id);
    return {};
}

base::Result<void> ChangeApplier::commitAssetDeletion(const std::string& identifier) {
    auto found = assetRowId(identifier);
    if (!found) return found.error();
    if (!*found) return {};  // already gone
    std::int64_t id = **found;
    // The paths must be read while the rows exist, because deleting the item takes its resource
    // rows along.
    if (auto listed =
            collectObsoleteFiles("SELECT path FROM resources WHERE asset_id = ? AND path IS NOT NULL", id);
        !listed)
        return listed;
    // No resource row names this file, so the query above cannot find it. If it does not exist on
    // disk, markObsoleteFiles skips it.
    obsolete_.push_back(namesFileFor(uuidOf(identifier)));
    // Albums that lose the item count as updated. Their entries vanish with the item, so they too
    // have to be listed before the delete.
    auto albums = database_.forEachRow(
        "SELECT album_id FROM album_assets WHERE asset_id = ?", {id},
        [&](const store::Statement& row) { change_->updatedAlbums.insert(row.columnInteger(0)); });
    if (!albums) return indexError("cannot list an item's albums", albums.error());
    // Its resources and album entries go with it (ON DELETE CASCADE).
    if (auto removed = database_.run("DELETE FROM assets WHERE id = ?", {id}); !removed)
        return indexError("cannot delete an item", removed.error());
    change_->deletedAssets.insert(id);
    // An item both changed and deleted in one set is not reported as updated.
    change_->updatedAssets.erase(id);
    return {};
}

// Creates the album or finds it, then adds items, then removes items. An identifier in both lists
// therefore ends up outside the album.
base::Result<void> ChangeApplier::commitCollectionChange(const AssetCollectionChangeRequest& request) {
    std::int64_t albumId = 0;
    if (request.create) {
        // An album created without a title gets an empty one rather than NULL.
        auto inserted = insertRow(database_, "albums",
                                  {{"local_id", request.localIdentifier},
                                   {"title", request.title.value_or("")},
                                   {"created", now_}});
        if (!inserted) return indexError("cannot create an album", inserted.error());
        albumId = *inserted;
        change_->insertedAlbums.insert(albumId);
    } else {
        auto found = albumRowId(request.localIdentifier);
        if (!found) return found.error();
        if (!*found) return makeError(kErrorNotFound, "the album is not in the library");
        albumId = **found;
        change_->updatedAlbums.insert(albumId);
        if (request.title)
            if (auto renamed =
                    database_.run("UPDATE albums SET title = ? WHERE id = ?", {*request.title, albumId});
                !renamed)
                return indexError("cannot rename an album", renamed.error());
    }
    for (auto& identifier : request.added) {
        auto found = assetRowId(identifier);
        if (!found) return found.error();
        // An unknown item to add fails the whole change, whereas an unknown item to remove is
        // skipped below, because its absence is already the wanted result.
        if (!*found) return makeError(kErrorNotFound, "an item to add is not in the library");
        // The new entry goes one past the highest position: positions 1, 2 and 5 give 6, and an
        // empty album gives 1. Gaps left by removals do no harm to this rule. OR IGNORE passes
        // over a row that a uniqueness constraint rejects instead of failing the change.
        auto added = database_.run(
            "INSERT OR IGNORE INTO album_assets(album_id, asset_id, position) VALUES(?, ?, "
            "(SELECT COALESCE(MAX(position), 0) + 1 FROM album_assets WHERE album_id = ?))",
            {albumId, **found, albumId});
        if (!added) return indexError("cannot add to an album", added.error());
    }
    for (auto& identifier : request.removed) {
        auto found = assetRowId(identifier);
        if (!found) return found.error();
        if (!*found) continue;
        auto removed =
            database_.run("DELETE FROM album_assets WHERE album_id = ? AND asset_id = ?", {albumId, **found});
        if (!removed) return indexError("cannot remove from an album", removed.error());
    }
    return {};
}

// Deletes only the album, so no files are collected here. An album that is not found counts as
// success, as with items.
base::Result<void> ChangeApplier::commitCollectionDeletion(const std::string& identifier) {
    auto found = albumRowId(identifier);
    if (!found) return found.error();
    if (!*found) return {};
    if (auto removed = database_.run("DELETE FROM albums WHERE id = ?", {**found}); !removed)
        return indexError("cannot delete an album", removed.error());
    change_->deletedAlbums.insert(**found);
    change_->updatedAlbums.erase(**found);
    return {};
}

// Before the commit, each file the change stops naming gets a staging link: whichever way the
// process stops, opening the library finds the mark and settles the file with the index.
base::Result<void> ChangeApplier::markObsoleteFiles() {
    // The first set holds the paths this change staged; the second gives a path that was listed
    // twice a single mark.
    std::unordered_set<std::string> stagedHere, seen;
    for (auto& file : staged_) stagedHere.insert(file.relative);
    for (auto& relative : obsolete_) {
        // A file this change staged and dropped again never takes its name (see publishStagedFiles).
        if (stagedHere.count(relative) || !seen.insert(relative).second) continue;
        auto target = absolute(relative);
        std::error_code error;
        // A file that is already missing needs no mark, and its absence must not stop the deletion
        // of its item.
        if (!fs::exists(target, error)) continue;
        auto mark = base::File::temporaryPathFor(target);
        // Without hard links, the file itself moves to the staging name (and back if the change fails).
        if (auto marked = base::File::linkOrMove(target, mark); !marked)
            return makeError(kErrorFile, "cannot mark " + relative +
                                             " for removal: " + marked.error().localizedDescription);
        // Noted as soon as the mark exists, so that cleanUp can undo the earlier marks if a later
        // file fails.
        marks_.push_back({mark, relative});
    }
    return {};
}

// Returns nothing because the index is already committed and the change can no longer fail; a file
// that cannot be renamed is logged and keeps its staging name.
void ChangeApplier::publishStagedFiles() {
    std::unordered_set<std::string> dropped(obsolete_.begin(), obsolete_.end());
    base::File::WriteOptions noReplace;
    // The rename must not replace an existing file, so a name already taken shows up as a logged
    // failure instead of lost content.
    noReplace.exclusive = true;
    for (auto& file : staged_) {
        // Happens, for example, when an item is created and deleted in the same change: the index
        // does not name its files, so the staged copies are deleted instead of published.
        if (dropped.count(file.relative)) {
            ::unlink(file.staged.c_str());
            continue;
        }
        if (auto moved = base::File::move(file.staged, absolute(file.relative), noReplace); !moved)
            base::logf("photos: %s keeps its staging name until the library opens again: %s",
                       file.relative.c_str(), moved.error().localizedDescription.c_str());
    }
    fault("published");
}

void ChangeApplier::cleanUp(bool committed) {
    // Set first, so that the destructor does not clean up a second time.
    finished_ = true;
    std::error_code error;
    auto removeEmptyFolder = [&](const std::string& path) {
        fs::path folder = fs::path(path).parent_path();
        // Only the immediate parent is considered: removing the last file of "Originals/<uuid>"
        // removes that folder and leaves "Originals". If the folder cannot be examined, the test
        // yields false and nothing is removed.
        if (fs::is_empty(folder, error)) fs::remove(folder, error);
    };
    if (committed) {
        for (auto& mark : marks_) {
            // A mark made as a hard link leaves two names to delete, one made by moving leaves
            // only the staging name. Removing a path that does not exist is not an error, so the
            // same two calls serve both cases.
            auto target = absolute(mark.relative);
            fs::remove(target, error);
            fs::remove(mark.staged, error);
            removeEmptyFolder(target);
        }
    } else {
        // Removing the staged files also clears the folders that stageFile created for them,
        // provided nothing else is inside.
        for (auto& file : staged_) {
            fs::remove(file.staged, error);
            removeEmptyFolder(file.staged);
        }
        for (auto& mark : marks_) {
            auto target = absolute(mark.relative);
            // If the final name still exists, the mark was a link and can simply go. If not, the
            // file itself was moved to the mark and has to be moved back, without replacing
            // anything that has meanwhile taken the name.
            if (fs::exists(target, error)) {
                fs::remove(mark.staged, error);
            } else if (auto restored = base::File::move(mark.staged, target, exclusiveMove()); !restored) {
                base::logf("photos: cannot restore %s: %s", mark.relative.c_str(),
                           restored.error().localizedDescription.c_str());
            }
        }
    }
    // Done after success and failure alike. Those that staging has moved into the library are
    // already gone from here, which the removal tolerates.
    for (auto& path : changes_.temporaryFiles) fs::remove(path, error);
    if (committed) fault("finished");
}

}  // namespace photos::detail
