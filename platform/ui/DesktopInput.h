// The desktop's side of a window: key presses read into key commands, the commands every window
// offers (quitting), the idiom a resized window takes from its width, and the screen fitted to what
// the desktop offers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Geometry.h"
#include "platform/ui/KeyCommand.h"
#include "platform/ui/TraitCollection.h"

class QKeyEvent;

namespace ui {

class ProgressHUD;
class Screen;
class View;
class Window;

// The key command input of a key press. With Ctrl or Alt held the key is read from its key code,
// not from its text (X11 gives Ctrl+[ as an escape character); letters are lower case.
std::string keyInputForEvent(const QKeyEvent& event);
// Ctrl plays the command key, the Meta key the control key.
unsigned keyModifiersForEvent(const QKeyEvent& event);
// A command's input matches a key in either case for letters ("S" answers the S key; Shift is told
// by the modifiers), else exactly; the modifiers match exactly.
bool keyCommandMatches(const KeyCommand& command, const std::string& input, unsigned modifiers);
// A key press: the window's key commands (then the application's), else the first responder's text.
bool handleKeyEvent(Window& window, const QKeyEvent& event);

// Commands every window offers after its controllers' own (quitting the application). Main thread.
void setApplicationKeyCommands(std::vector<KeyCommand> commands);
const std::vector<KeyCommand>& applicationKeyCommands();

// Paints the on-screen window now, so that what was just added (a progress HUD) shows before work that
// holds the main thread; nothing for a window that is not on screen.
void displayNow(Window& window);
// An indeterminate progress HUD over `view`, painted at once; none when one is shown there already. It
// takes the keys of the layer under it as it takes the touches, until it is asked to hide.
std::shared_ptr<ProgressHUD> showProgressHUDNow(const std::shared_ptr<View>& view);
// Work that holds the main thread for a while: the progress HUD over `view` is painted first, the work
// runs on the main queue a moment later, and the HUD fades out a moment after it. The HUD takes the
// touches until then, so clicks queued during the work trigger nothing under it.
void runShowingProgress(const std::shared_ptr<View>& view, std::function<void()> work,
                        const std::string& label = {});

// A desktop window the user resized lays out as the pad from this width on, else as the phone.
inline constexpr double kPadMinimumWidth = 700;
UserInterfaceIdiom idiomForDesktopWidth(double width);
void resizeFromDesktop(Window& window, base::Size size);

// The screen's size shrunk to what the desktop offers (`available`, in points), so that a window of
// the screen's size opens whole; the idiom stays.
base::Size fittedScreenSize(base::Size size, base::Size available);
void fitScreenWithin(Screen& screen, base::Size available);

}  // namespace ui
