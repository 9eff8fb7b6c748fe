// LibraryNotices: what the application tells of its photo library once the window is up: a library
// opened read-only (and why), the offer to rebuild a damaged or missing index, and import summaries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/photos/PhotoLibrary.h"

namespace ui {
class AlertAction;
class AlertController;
class View;
class ViewController;
}

namespace LibraryNotices {

// Once per run and library: when the shared library cannot be opened or is read-only, an alert says
// why; when its index can be rebuilt, the alert offers to do it (on a background queue) and tells the
// outcome; when another instance holds it, the alert's one answer, Quit, ends this run with a failure.
void presentLibraryStateIfNeeded(const std::shared_ptr<ui::ViewController>& root);
// Why the photo library cannot be opened, as the user is told it, with what to do when another
// instance holds it; and the same after "The photo library cannot be opened: ".
std::string cannotOpenReason(const base::Error& reason);
std::string cannotOpenMessage(const base::Error& reason);
// What a page of the library's items shows in their place when the library cannot be opened: the
// alert's title and reason, a paragraph each, in light words across the page (a list's or a grid's
// background view); nullptr when the library opens.
std::shared_ptr<ui::View> cannotOpenPageView();
// How many of the items a recovery shows although they may have been hidden its report names; the
// full list is in the file the report gives.
inline constexpr std::size_t kNamesListed = 12;
// What a recovery tells, a paragraph each (each one line): what came back, where the old index is kept,
// then everything it could not bring back (marks, the items it cannot tell were not hidden, naming the
// first `listed`, the names of originals it could not read back, the files in the photos' folders it
// left as not the library's own, naming the first `listed`, albums without their titles, albums or
// memberships the old index no longer tells).
std::vector<std::string> recoveryReport(const photos::PhotoLibrary::RecoveryReport& report,
                                        std::size_t listed = kNamesListed);
// What a recovery tells of the items it shows although it could not tell whether they were hidden:
// how many, and their names (the first `listed` of them, how many more, and the file `listPath` that
// lists them all when there is one).
std::string hiddenUnknownNotice(const std::vector<std::string>& names, std::size_t listed = kNamesListed,
                                const std::string& listPath = {});
// Why this start's own import was refused, in an "Import" alert; nothing when the library is held by
// another instance: presentLibraryStateIfNeeded says that once, and this run ends on its Quit.
void presentImportRefusal(const std::shared_ptr<ui::ViewController>& root, const std::string& message);
// An alert with a title, a message and OK (and `further` after it, when given) over whatever `root`
// presents; nothing without a root.
void present(const std::shared_ptr<ui::ViewController>& root, const std::string& title,
             const std::string& message, const std::shared_ptr<ui::AlertAction>& further = nullptr);
// The alert every screen shows when the photo library cannot be opened: "The photo library cannot be
// opened" and why; OK, and `further` beside it when given (the camera's "Close Camera").
void presentCannotOpen(const std::shared_ptr<ui::ViewController>& root, const base::Error& reason,
                       const std::shared_ptr<ui::AlertAction>& further = nullptr);
// The alert a screen shows of a library that opened read-only: "The photo library is read-only", why,
// and `consequence` after it when given (what the screen cannot do); OK, and `further` beside it.
void presentReadOnly(const std::shared_ptr<ui::ViewController>& root, const base::Error& reason,
                     const std::string& consequence = {},
                     const std::shared_ptr<ui::AlertAction>& further = nullptr);
// The alerts presentCannotOpen and presentReadOnly show, for a screen that presents them itself.
std::shared_ptr<ui::AlertController> cannotOpenAlert(
    const base::Error& reason, const std::shared_ptr<ui::AlertAction>& further = nullptr);
std::shared_ptr<ui::AlertController> readOnlyAlert(const base::Error& reason,
                                                   const std::string& consequence = {},
                                                   const std::shared_ptr<ui::AlertAction>& further = nullptr);

}  // namespace LibraryNotices
