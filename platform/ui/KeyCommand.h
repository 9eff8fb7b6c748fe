// ui::KeyCommand: a keyboard shortcut a view controller offers (key input plus modifiers).
#pragma once

#include <functional>
#include <string>

namespace ui {

namespace KeyModifier {
enum : unsigned { None = 0, Shift = 1 << 17, Control = 1 << 18, Alternate = 1 << 19, Command = 1 << 20 };
}

// Special inputs; other inputs are the characters typed ("a", " ", "\r").
namespace KeyInput {
inline constexpr const char* UpArrow = "UIKeyInputUpArrow";
inline constexpr const char* DownArrow = "UIKeyInputDownArrow";
inline constexpr const char* LeftArrow = "UIKeyInputLeftArrow";
inline constexpr const char* RightArrow = "UIKeyInputRightArrow";
inline constexpr const char* Escape = "UIKeyInputEscape";
inline constexpr const char* Return = "\r";
inline constexpr const char* Tab = "\t";  // with Shift: Shift+Tab
inline constexpr const char* Delete = "\b";
inline constexpr const char* DeleteForward = "UIKeyInputDelete";
inline constexpr const char* Home = "UIKeyInputHome";
inline constexpr const char* End = "UIKeyInputEnd";
inline constexpr const char* PageUp = "UIKeyInputPageUp";
inline constexpr const char* PageDown = "UIKeyInputPageDown";
}  // namespace KeyInput

struct KeyCommand {
    std::string input;
    unsigned modifierFlags = KeyModifier::None;
    std::string discoverabilityTitle;
    std::function<void()> action;

    bool matches(const std::string& key, unsigned modifiers) const {
        return key == input && modifiers == modifierFlags;
    }
};

}  // namespace ui
