/*
 * Carries out three ways of handing shared items to the desktop: copying them to the clipboard,
 * saving them as files and opening them in other applications. Each activity first says whether it
 * can use a list of items, then performActivity does the work and reports through
 * activityDidFinish, or through fail when there is an error to show. Much of that work ends later,
 * in a dialog's callback, on a worker or when a started program exits, so the outcome often comes
 * after performActivity has returned. Text and images become bytes through encodedItem, while file
 * items are copied or opened from their path, and suggestedFileName names what is written.
 */
#include "platform/ui/DesktopActivities.h"

#include <QBuffer>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/ui/DesktopLauncher.h"
#include "platform/ui/DocumentPicker.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/Pasteboard.h"

namespace ui {

namespace {

using Kind = ActivityItem::Kind;

bool hasAny(const std::vector<ActivityItem>& items, std::initializer_list<Kind> kinds) {
    // One fitting item is enough, so a mixed list is accepted and the performActivity methods have
    // to pass over the items they cannot use. The kind is read from the item's placeholder.
    for (const auto& item : items)
        for (Kind kind : kinds)
            if (item.placeholder().kind == kind) return true;
    return false;
}

// Icons drawn as templates (the row tints them).
Image icon(const std::function<void(GraphicsContext&)>& draw) {
    Image image = ImageRenderer({24, 24}, {2, false, false}).image([&](GraphicsContext& context) {
        // Both colours are set before `draw` runs, so the icon functions below give only shapes,
        // in a square of 24 by 24 points.
        context.setStrokeColor(Color::white());
        context.setFillColor(Color::white());
        draw(context);
    });
    return image.withRenderingMode(ImageRenderingMode::AlwaysTemplate);
}

BezierPath stroked(BezierPath path) {
    path.lineWidth = 1.6;
    path.lineJoin = LineJoin::Round;
    path.lineCap = LineCap::Round;
    return path;
}

// Writes to `folder` under `name`, or "name 2.ext", "name 3.ext" ... when that exists: never over
// a file that is there.
base::Result<void> saveWithoutReplacing(const ActivityItem& item, const std::string& folder,
                                        const std::string& name) {
    std::filesystem::path base(name);
    // Only the last extension is split off: "Image.png" is followed by "Image 2.png", but
    // "notes.tar.gz" by "notes.tar 2.gz".
    const std::string stem = base.stem().string(), extension = base.extension().string();
    for (int attempt = 1; attempt < 1000; ++attempt) {
        std::string candidate = attempt == 1 ? name : stem + " " + std::to_string(attempt) + extension;
        std::string path = (std::filesystem::path(folder) / candidate).string();
        base::Result<void> written;
        if (item.kind == Kind::File) {
            base::File::WriteOptions options;
            // The exclusive write is itself the test for a free name. Asking first whether the
            // file exists would leave a gap in which another program could create it.
            options.exclusive = true;
            options.mode = base::File::kDocumentMode;
            written = base::File::copy(item.text, path, options);
        } else if (auto bytes = encodedItem(item)) {
            written = base::File::writeExclusively(path, *bytes, base::File::kDocumentMode);
        } else {
            return base::Error{"SaveToFiles", EINVAL, "The item cannot be saved."};
        }
        // Only a name that is taken leads to another attempt; success or a different error, such
        // as a full disk, is returned at once. The last name tried ends in 999.
        if (written.ok() || written.error().code != EEXIST) return written;
    }
    return base::Error{"SaveToFiles", EEXIST, "No free file name in the folder."};
}

base::Result<void> saveReplacing(const ActivityItem& item, const std::string& path) {
    base::File::WriteOptions options;
    options.mode = base::File::kDocumentMode;
    if (item.kind == Kind::File) return base::File::copy(item.text, path, options);
    // The bytes are made before the destination is touched, so an image that cannot be encoded
    // leaves the existing file as it was.
    auto bytes = encodedItem(item);
    if (!bytes) return base::Error{"SaveToFiles", EINVAL, "The item cannot be saved."};
    return base::File::writeAtomically(path, *bytes, base::File::kDocumentMode);
}

bool isSavable(const ActivityItem& item) {
    // The same kinds that SaveToFilesActivity accepts; a link has no bytes of its own to write.
    return item.kind == Kind::Text || item.kind == Kind::Image || item.kind == Kind::File;
}

}  // namespace

void DesktopActivity::fail(base::Error error) {
    base::log("Share sheet: " + activityTitle() + " failed: " + error.localizedDescription);
    // Stored before the finish is reported, so that whoever is told of the failure can already
    // read the reason.
    error_ = std::move(error);
    activityDidFinish(false);
}

std::optional<base::Data> encodedItem(const ActivityItem& item) {
    // Empty text gives empty data, which is still a value and is written as an empty file. No
    // value means the item has no encoding: a file, a link, a null image or one that PNG encoding
    // refused.
    if (item.kind == Kind::Text) return base::Data(item.text.begin(), item.text.end());
    if (item.kind != Kind::Image || item.image.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!item.image.orientedPixels().save(&buffer, "PNG")) return std::nullopt;
    return base::Data(bytes.begin(), bytes.end());
}

std::string suggestedFileName(const ActivityItem& item) {
    switch (item.kind) {
        case Kind::Text:
            return "Text.txt";
        case Kind::Image:
            return "Image.png";
        case Kind::File:
            // Only the last part of the path is used, so "/photos/trip/beach.jpg" suggests
            // "beach.jpg"; a name that safeFileName does not accept becomes "File".
            return base::Paths::safeFileName(std::filesystem::path(item.text).filename().string())
                .value_or("File");
        default:
            return "Item";
    }
}

// ---- Copy ----

std::string CopyActivity::activityTitle() const {
    return base::localized("Copy");
}

Image CopyActivity::activityImage() const {
    return icon([](GraphicsContext& context) {
        context.strokePath(stroked(BezierPath::roundedRect(base::Rect(8, 3, 12, 14), 2.5)));
        context.strokePath(stroked(BezierPath::roundedRect(base::Rect(4, 7, 12, 14), 2.5)));
    });
}

bool CopyActivity::canPerformWithActivityItems(const std::vector<ActivityItem>& items) const {
    return hasAny(items, {Kind::Text, Kind::Image, Kind::File, Kind::URL});
}

namespace {

// Copies of `files` in a new folder of the private temporary one, under their own names: the sharer's
// files go when the share ends, the clipboard's stay while it names them.
base::Result<std::pair<std::string, std::vector<std::string>>> copiesForClipboard(
    const std::vector<std::string>& files) {
    auto temporary = base::Paths::makePrivateTemporaryFolder();
    if (!temporary) return temporary.error();
    // The unique name keeps one copy apart from the next, so a new copy does not write into the
    // folder an earlier clipboard may still name. Two shared files called "a.jpg" end up as
    // "1/a.jpg" and "2/a.jpg" inside it.
    const std::string folder = *temporary + "/Clipboard-" + base::Paths::uniqueName();
    if (!base::Paths::createFolder(folder)) return base::Error{"Copy", EIO, "Cannot make a folder for the copy."};
    std::vector<std::string> copies;
    for (std::size_t index = 0; index < files.size(); ++index) {
        // Each in a folder of its own: two shared files may have the same name.
        const std::string own = folder + "/" + std::to_string(index + 1);
        std::string name = base::Paths::safeFileName(std::filesystem::path(files[index]).filename().string())
                               .value_or("File");
        base::File::WriteOptions options;
        options.exclusive = true;
        auto copied = base::Paths::createFolder(own)
                          ? base::File::copy(files[index], own + "/" + name, options)
                          : base::Result<void>(base::Error{"Copy", EIO, "Cannot make a folder for the copy."});
        // One failed file gives up the whole set, and the folder goes with the copies already
        // made. The error_code form of remove_all does not report a failed removal by throwing, so
        // the caller gets the copy's own error.
        if (!copied.ok()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
            return copied.error();
        }
        copies.push_back(own + "/" + name);
    }
    // The folder is returned beside the paths because the clipboard is given both: the files to
    // offer and the folder that holds them.
    return std::make_pair(folder, std::move(copies));
}

}  // namespace

void CopyActivity::performActivity() {
    auto& pasteboard = Pasteboard::general();
    std::string text;
    std::vector<std::string> files;
    Image picture;
    // One kind of content wins: the first usable image ends the loop and replaces anything
    // gathered before it, then text and links joined by line breaks, and files only when there was
    // neither. A text "Hello" and a link are copied as two lines.
    for (const auto& item : items_) {
        if (item.kind == Kind::Image && !item.image.isNull()) {
            // The image is what the clipboard holds, as the system's copy of a photo does.
            pasteboard.setImage(item.image);
            activityDidFinish(true);
            return;
        }
        if (item.kind == Kind::Text || item.kind == Kind::URL) text += (text.empty() ? "" : "\n") + item.text;
        if (item.kind == Kind::File) {
            files.push_back(item.text);
            // The first file item that carries an image supplies the picture for the whole set; it
            // stays null when none does.
            if (picture.isNull()) picture = item.image;
        }
    }
    if (!text.empty()) {
        pasteboard.setString(text);
        return activityDidFinish(true);
    }
    if (files.empty()) return activityDidFinish(false);
    // A photo's file: the picture itself, and the file's name as a copy that lives as long as the clipboard
    // names it. The copies are made on a worker.
    auto self = std::static_pointer_cast<CopyActivity>(shared_from_this());
    // Only the file copying runs on the worker; the clipboard is set and the end reported back on
    // the main queue. The captured `self` keeps the activity alive across both hops.
    base::Queue::global().async([self, files, picture] {
        auto copies = copiesForClipboard(files);
        base::Queue::main().async([self, copies = std::move(copies), picture] {
            if (!copies) return self->fail(copies.error());
            Pasteboard::general().setImageAndHeldFiles(picture, copies->second, copies->first);
            self->activityDidFinish(true);
        });
    });
}

// ---- Save to Files ----

std::string SaveToFilesActivity::activityTitle() const {
    return base::localized("Save to Files\u2026");
}

Image SaveToFilesActivity::activityImage() const {
    return icon([](GraphicsContext& context) {
        BezierPath folder;
        folder.moveTo({3, 7});
        folder.lineTo({3, 19});
        folder.lineTo({21, 19});
        folder.lineTo({21, 8});
        folder.lineTo({11, 8});
        folder.lineTo({9, 5});
        folder.lineTo({3, 5});
        folder.close();
        context.strokePath(stroked(folder));
    });
}

bool SaveToFilesActivity::canPerformWithActivityItems(const std::vector<ActivityItem>& items) const {
    return hasAny(items, {Kind::Text, Kind::Image, Kind::File});
}

void SaveToFilesActivity::performActivity() {
    std::vector<ActivityItem> savable;
    // The list may also hold links, which are dropped here, and the number left decides which
    // dialog is shown: a file name for one item, a folder for several.
    for (const auto& item : items_)
        if (isSavable(item)) savable.push_back(item);
    if (savable.empty()) return activityDidFinish(false);
    auto self = std::static_pointer_cast<SaveToFilesActivity>(shared_from_this());
    if (savable.size() == 1) {
        DocumentPicker::pickSaveDestination(suggestedFileName(savable.front()),
                                            [self, item = savable.front()](auto paths) {
                                                // No path means that nothing was chosen: the
                                                // activity ends as not done, without an error to
                                                // show.
                                                if (paths.empty()) return self->activityDidFinish(false);
                                                // The dialog asked before replacing a file that is there.
                                                auto written = saveReplacing(item, paths.front());
                                                if (!written.ok()) return self->fail(written.error());
                                                self->activityDidFinish(true);
                                            });
        return;
    }
    DocumentPicker::pickFolder([self, savable](auto paths) {
        if (paths.empty()) return self->activityDidFinish(false);
        // Items are saved in order and the first failure ends the run, with the files written
        // before it left in place. Three images saved into an empty folder become "Image.png",
        // "Image 2.png" and "Image 3.png", since they all suggest the same name.
        for (const auto& item : savable) {
            auto written = saveWithoutReplacing(item, paths.front(), suggestedFileName(item));
            if (!written.ok()) return self->fail(written.error());
        }
        self->activityDidFinish(true);
    });
}

// ---- Open With ----

std::string OpenWithActivity::activityTitle() const {
    return base::localized("Open With\u2026");
}

Image OpenWithActivity::activityImage() const {
    return icon([](GraphicsContext& context) {
        context.strokePath(stroked(BezierPath::roundedRect(base::Rect(3, 6, 15, 15), 2.5)));
        BezierPath arrow;
        arrow.moveTo({11, 13});
        arrow.lineTo({21, 3});
        // Starts a second line for the arrow's head, a corner whose point is the shaft's end at
        // (21, 3).
        arrow.moveTo({14, 3});
        arrow.lineTo({21, 3});
        arrow.lineTo({21, 10});
        context.strokePath(stroked(arrow));
    });
}

bool OpenWithActivity::canPerformWithActivityItems(const std::vector<ActivityItem>& items) const {
    return hasAny(items, {Kind::File, Kind::URL, Kind::Image});
}

void OpenWithActivity::performActivity() {
    // Every item goes to the opener, one call each (it takes one file or link): files and links as they
    // are, an image written into a new folder of our private temporary one.
    struct Target {
        bool isFile;
        std::string fileOrLink;
    };
    // The targets are collected before the first one is opened, so a picture that cannot be
    // written ends the activity while nothing has been started yet.
    std::vector<Target> targets;
    for (const auto& item : items_) {
        if (item.kind == Kind::File || item.kind == Kind::URL) {
            targets.push_back({item.kind == Kind::File, item.text});
            continue;
        }
        auto bytes = encodedItem(item);
        // The kind has to be tested as well as the bytes, because encodedItem also gives bytes for
        // text, which is not opened here. A null image has no bytes and is skipped.
        if (item.kind != Kind::Image || !bytes) continue;
        auto temporary = base::Paths::makePrivateTemporaryFolder();
        if (!temporary) return fail(temporary.error());
        std::string pattern = *temporary + "/OpenWith-XXXXXX";
        // mkdtemp replaces the six X characters in the string itself, so `pattern` holds the real
        // folder name afterwards. With a folder for each image, several files called "Image.png"
        // do not collide.
        if (!mkdtemp(pattern.data())) return fail({"OpenWith", errno, "Cannot make a temporary folder."});
        std::string path = pattern + "/" + suggestedFileName(item);
        auto written = base::File::writeExclusively(path, *bytes);
        if (!written.ok()) return fail(written.error());
        targets.push_back({true, path});
    }
    auto& launcher = DesktopLauncher::shared();
    // The activity ends when the last opener does: on the main queue, with what one said when it failed.
    std::weak_ptr<OpenWithActivity> weak = std::static_pointer_cast<OpenWithActivity>(shared_from_this());
    auto ended = [weak](DesktopLauncher::Ending ending) {
        // The ending is queued rather than handled on the spot. With performActivity on the main
        // queue, even an opener that ends at once is counted down only after the loop below has
        // counted all those started. The weak reference lets the activity go while an opener still
        // runs; its ending is then ignored.
        base::Queue::main().async([weak, ending = std::move(ending)] {
            if (auto activity = weak.lock()) activity->openerEnded(ending);
        });
    };
    for (const auto& target : targets) {
        const bool started = target.isFile ? launcher.openFile(target.fileOrLink, ended)
                                           : launcher.openURL(target.fileOrLink, ended);
        if (started) {
            ++runningOpeners_;
            continue;
        }
        // A refused item is logged and left out; an opener that does not start will not start for the others.
        if (!launcher.openerFailedToStart()) continue;
        // Openers started earlier in the loop may still be running, so the failure is only kept
        // here and reported when the last of them ends, or just below when there are none.
        failure_ = base::Error{"OpenWith", ENOENT,
                               base::localized("No application could be started to open it. Files and links are "
                                               "opened through the desktop's opener, xdg-open (package xdg-utils).")};
        break;
    }
    // Noted now because the count will be back at 0 when finishOpening needs the answer. With
    // nothing started no ending will arrive, so the activity has to be finished from here.
    openedAny_ = runningOpeners_ > 0;
    if (runningOpeners_ == 0) finishOpening();
}

void OpenWithActivity::finishOpening() {
    // A failure outweighs the successes: if one of three openers failed, the activity ends as
    // failed although the other two items were opened.
    if (failure_) return fail(*failure_);
    activityDidFinish(openedAny_);
}

void OpenWithActivity::openerEnded(const DesktopLauncher::Ending& ending) {
    // Only the first failure is kept; later ones still count down below but do not replace its
    // message.
    if (ending.status != 0 && !failure_) {
        // What the opener said ("no method available", say), else its status.
        std::string said = ending.said;
        while (!said.empty() && std::isspace(static_cast<unsigned char>(said.back()))) said.pop_back();
        std::string reason = said.empty()
                                 ? base::format("The desktop's opener ended with status %d.", ending.status)
                                 : "The desktop's opener said: " + base::printable(said);
        failure_ = base::Error{"OpenWith", ending.status, base::localized("It could not be opened.") + " " + reason};
    }
    // Each ending takes one off, whether it succeeded or not: with three openers the count goes 3,
    // 2, 1, 0 and the third ending finishes the activity.
    if (runningOpeners_ > 0 && --runningOpeners_ == 0) finishOpening();
}

std::vector<std::shared_ptr<Activity>> makeDesktopActivities() {
    // Each call makes new objects, since an activity carries the state of one share, such as its
    // items, its error and its count of running openers.
    return {std::make_shared<CopyActivity>(), std::make_shared<SaveToFilesActivity>(),
            std::make_shared<OpenWithActivity>()};
}

}  // namespace ui
