/*
 * Turns the state of the shared photo library, and the outcome of rebuilding its index, into the
 * sentences and alerts the user sees. Text functions build strings from an error or a recovery
 * report; alert functions wrap them and show them over whatever is already presented. The start-up
 * check speaks at most once per library folder and picks between quitting, a plain notice and the
 * offer to rebuild. A rebuild runs on the global queue and returns to the main queue to show its
 * outcome. The set of folders told of is the only state kept between calls.
 */
#include "app/ui/LibraryNotices.h"

#include <cctype>
#include <mutex>
#include <set>

#include "platform/base/Format.h"
#include "platform/base/Localized.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/base/Queue.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"

namespace LibraryNotices {

namespace {

// Follows the chain of presented controllers to its end, so that a new alert goes over those
// already up. With the root presenting A and A presenting B the answer is B; a null root comes
// back as null, which the callers test.
std::shared_ptr<ui::ViewController> topmost(std::shared_ptr<ui::ViewController> controller) {
    while (controller && controller->presentedViewController())
        controller = controller->presentedViewController();
    return controller;
}

// The outcome of a recovery, naming at most `listed` of the items it could not tell were not hidden.
std::string recoveryOutcome(const base::Result<photos::PhotoLibrary::RecoveryReport>& recovered,
                            std::size_t listed) {
    if (!recovered) return base::printable(recovered.error().localizedDescription);
    std::string text;
    for (auto& paragraph : recoveryReport(*recovered, listed)) text += (text.empty() ? "" : "\n\n") + paragraph;
    return text;
}

}  // namespace

// The first paragraph is there even when nothing came back, with zeros as its counts; each later
// one is added only when its field is set, non-zero or not empty. A rebuild that lost nothing thus
// gives a single paragraph, or two when the old index was kept.
std::vector<std::string> recoveryReport(const photos::PhotoLibrary::RecoveryReport& report, std::size_t listed) {
    std::vector<std::string> said{
        base::format("%zu photos and videos (%zu edited) and %zu albums are back in the library.", report.items,
                     report.adjustedItems, report.albums)};
    if (!report.keptIndex.empty()) said.push_back("The old index is kept as " + base::printable(report.keptIndex) + ".");
    if (report.favoritesUnknown)
        said.push_back(base::format("Whether %zu of them were favourites could not be read back.",
                                    report.favoritesUnknown));
    if (!report.hiddenUnknown.empty())
        said.push_back(hiddenUnknownNotice(report.hiddenUnknown, listed, report.hiddenUnknownList));
    if (report.namesUnknown)
        said.push_back(base::format(
            "The names %zu of them were added with could not be read back (the files that keep them beside "
            "the photos are missing or do not name them): they are named after the item.",
            report.namesUnknown));
    // A sentence that ends in the first `listed` of `names`, and how many more there are.
    auto naming = [&](std::string text, const std::vector<std::string>& names) {
        // With `listed` 2 and the names a, b and c this appends " a, b", then " and 1 more", then
        // the full stop. The text passed in ends in a colon, hence the space before the first
        // name.
        for (std::size_t index = 0; index < names.size() && index < listed; ++index)
            text += (index ? ", " : " ") + base::printable(names[index]);
        if (names.size() > listed) text += base::format(" and %zu more", names.size() - listed);
        said.push_back(text + ".");
    };
    if (!report.strayFiles.empty())
        naming(base::format("%zu files in the photos' folders are not the library's own and were left as they are:",
                            report.strayFiles.size()),
               report.strayFiles);
    if (!report.removedStagedFiles.empty())
        naming(base::format("%zu files that changes which did not finish left half written under the library's "
                            "staging names were removed:",
                            report.removedStagedFiles.size()),
               report.removedStagedFiles);
    if (report.untitledAlbums)
        said.push_back(base::format("%zu albums came back without their titles: they are named \"Recovered Album\".",
                                    report.untitledAlbums));
    if (report.albumsMayBeMissing)
        said.push_back("The old index no longer lists every album: albums may be missing.");
    if (report.membershipsMayBeMissing)
        said.push_back("The old index no longer tells which photos were in each album: albums may lack photos they held.");
    if (report.membershipsLost)
        said.push_back(base::format("%zu photos could not be put back in their albums.", report.membershipsLost));
    return said;
}

std::string hiddenUnknownNotice(const std::vector<std::string>& names, std::size_t listed,
                                const std::string& listPath) {
    if (names.empty()) return {};
    std::string text = base::format(
        "The old index no longer tells whether %zu of them were hidden: they are shown. Hide again any "
        "that should be:",
        names.size());
    for (std::size_t index = 0; index < names.size() && index < listed; ++index)
        text += (index ? ", " : " ") + base::printable(names[index]);
    if (names.size() > listed) text += base::format(" and %zu more", names.size() - listed);
    // With 15 names, `listed` 12 and a path, the notice ends in " and 3 more; all 15 are listed
    // in" and the path, so the shortened list still leads to every name.
    if (!listPath.empty())
        text += base::format("; all %zu are listed in %s", names.size(), base::printable(listPath).c_str());
    return text + ".";
}

namespace {
std::shared_ptr<ui::AlertController> alertWithOK(const std::string& title, const std::string& message,
                                                 const std::shared_ptr<ui::AlertAction>& further) {
    auto alert = ui::AlertController::create(title, message, ui::AlertControllerStyle::Alert);
    alert->addAction(ui::AlertAction::create(base::localized("OK"), ui::AlertActionStyle::Cancel));
    if (further) alert->addAction(further);
    return alert;
}
}  // namespace

void present(const std::shared_ptr<ui::ViewController>& root, const std::string& title,
             const std::string& message, const std::shared_ptr<ui::AlertAction>& further) {
    // Null comes only from a null root, such as a weak one whose controller has gone by the time a
    // rebuild ends.
    auto presenter = topmost(root);
    if (!presenter) return;
    presenter->presentViewController(alertWithOK(title, message, further), true);
}

std::shared_ptr<ui::AlertController> cannotOpenAlert(const base::Error& reason,
                                                     const std::shared_ptr<ui::AlertAction>& further) {
    return alertWithOK(base::localized("The photo library cannot be opened"), cannotOpenReason(reason),
                       further);
}

std::shared_ptr<ui::AlertController> readOnlyAlert(const base::Error& reason, const std::string& consequence,
                                                   const std::shared_ptr<ui::AlertAction>& further) {
    std::string message = base::printable(reason.localizedDescription);
    if (!consequence.empty()) message += "\n\n" + consequence;
    return alertWithOK(base::localized("The photo library is read-only"), message, further);
}

void presentCannotOpen(const std::shared_ptr<ui::ViewController>& root, const base::Error& reason,
                       const std::shared_ptr<ui::AlertAction>& further) {
    if (auto presenter = topmost(root))
        presenter->presentViewController(cannotOpenAlert(reason, further), true);
}

void presentReadOnly(const std::shared_ptr<ui::ViewController>& root, const base::Error& reason,
                     const std::string& consequence, const std::shared_ptr<ui::AlertAction>& further) {
    if (auto presenter = topmost(root))
        presenter->presentViewController(readOnlyAlert(reason, consequence, further), true);
}

void presentImportRefusal(const std::shared_ptr<ui::ViewController>& root, const std::string& message) {
    // Asked on the main thread once the start has asked already: the answer is the one it had.
    auto opened = photos::PhotoLibrary::openShared();
    // An error code has meaning only within its domain, so both are compared. A library that has
    // opened, or failed for another reason, goes on to the import alert.
    if (!opened && opened.error().domain == photos::kErrorDomain &&
        opened.error().code == photos::kErrorLibraryInUse)
        return;
    present(root, base::localized("Import"), message);
}

namespace {
// Adds the full stop itself, so the description is taken to come without one. The first letter is
// left as it is, because cannotOpenMessage puts this text after a colon; cannotOpenReason raises
// it for use as a sentence.
std::string reasonWithAdvice(const base::Error& reason) {
    std::string text = base::printable(reason.localizedDescription) + ".";
    if (reason.domain == photos::kErrorDomain && reason.code == photos::kErrorLibraryInUse)
        text += " " + base::localized(
                          "Quit the other Pixqua Pro (it may run in another session of yours), "
                          "then try again.");
    return text;
}
}  // namespace

std::string cannotOpenReason(const base::Error& reason) {
    std::string text = reasonWithAdvice(reason);
    // The text holds at least the full stop, so text[0] exists even for an empty description. The
    // cast is needed because std::toupper is undefined for negative char values, which bytes
    // outside ASCII can have.
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

std::string cannotOpenMessage(const base::Error& reason) {
    return base::localized("The photo library cannot be opened") + ": " + reasonWithAdvice(reason);
}

std::shared_ptr<ui::View> cannotOpenPageView() {
    auto opened = photos::PhotoLibrary::openShared();
    if (opened) return nullptr;
    // The words keep a margin at each side however the page is sized.
    constexpr double kMargin = 24;
    auto page = std::make_shared<ui::View>(base::Rect{0, 0, 375, 667});
    auto label = std::make_shared<ui::Label>();
    // The starting width is 375 - 2 * 24 = 327. Page and label begin with matching sizes so that
    // the flexible mask can keep the 24 on both sides when the page is resized.
    label->setFrame({kMargin, 0, 375 - 2 * kMargin, 667});
    label->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    label->setNumberOfLines(0);
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(ui::Color::lightGray());
    label->setText(base::localized("The photo library cannot be opened") + "\n\n" +
                   cannotOpenReason(opened.error()));
    page->addSubview(label);
    return page;
}

void presentLibraryStateIfNeeded(const std::shared_ptr<ui::ViewController>& root) {
    static std::mutex mutex;
    static std::set<std::string> told;  // the library folders told of, by this run
    auto opened = photos::PhotoLibrary::openShared();
    // A library that opened for writing returns before the folder is recorded, so a later call
    // that finds it failed or read-only still speaks.
    if (opened && !(*opened)->isReadOnly()) return;
    {
        // The lock covers the set alone and is let go before any alert is built. insert gives
        // false in `second` when the folder is already there, which makes test and record one
        // step: of two simultaneous calls for a folder, one goes on.
        std::lock_guard lock(mutex);
        if (!told.insert(base::Paths::libraryFolder()).second) return;
    }
    auto presenter = topmost(root);
    if (!presenter) return;
    // Handled before the general failure below, which offers only OK and would let this run go on
    // without the library.
    if (!opened && opened.error().domain == photos::kErrorDomain &&
        opened.error().code == photos::kErrorLibraryInUse) {
        // This start cannot go on beside the other: once the user has read why, it ends (failing).
        auto alert = ui::AlertController::create(base::localized("The photo library cannot be opened"),
                                                 cannotOpenReason(opened.error()),
                                                 ui::AlertControllerStyle::Alert);
        alert->addAction(ui::AlertAction::create(base::localized("Quit"), ui::AlertActionStyle::Cancel,
                                                 [](ui::AlertAction&) {
                                                     if (auto* application = ui::Application::shared())
                                                         application->exit(1);
                                                 }));
        presenter->presentViewController(alert, true);
        return;
    }
    if (!opened) {
        presentCannotOpen(root, opened.error());
        return;
    }
    // From here the library is open and read-only. Both ways on dereference readOnlyReason without
    // a test, so a read-only library must have a reason.
    auto library = *opened;
    if (!library->needsRecovery()) {
        presentReadOnly(root, *library->readOnlyReason());
        return;
    }
    std::string reason = base::printable(library->readOnlyReason()->localizedDescription);
    auto alert = ui::AlertController::create(
        base::localized("The photo library is read-only"),
        reason + "\n\n" +
            base::localized("Its index can be rebuilt from the photos in the library folder. No photo is "
                            "moved or removed, and the old index is kept."),
        ui::AlertControllerStyle::Alert);
    // Held weakly so that a long rebuild does not keep the root controller alive; the library is
    // captured as a shared pointer, so it stays alive until the rebuild is done.
    std::weak_ptr<ui::ViewController> weakRoot = root;
    alert->addAction(ui::AlertAction::create(base::localized("Not Now"), ui::AlertActionStyle::Cancel));
    auto recover = ui::AlertAction::create(
        base::localized("Rebuild Index"), ui::AlertActionStyle::Default,
        [library, weakRoot](ui::AlertAction&) {
            base::Queue::global().async([library, weakRoot] {
                auto recovered = library->recoverIndex();
                // Logged before the hand-over, because the next statement moves `recovered` away
                // and the alert may find no root left.
                base::log("Library recovery: " + recoveryOutcome(recovered, kNamesListed));
                base::Queue::main().async([recovered = std::move(recovered), weakRoot] {
                    present(weakRoot.lock(),
                            recovered ? base::localized("The library index was rebuilt")
                                      : base::localized("The library index could not be rebuilt"),
                            recoveryOutcome(recovered, kNamesListed));
                });
            });
        });
    alert->addAction(recover);
    alert->setPreferredAction(recover);
    presenter->presentViewController(alert, true);
}

}  // namespace LibraryNotices
