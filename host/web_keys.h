#pragma once
// The web page's keyboard: a browser's key press (its KeyboardEvent.key and the Ctrl and Alt
// keys held) as the BIOS code the window would give for it. The browser has already applied
// Shift, Caps Lock and the visitor's layout to a printable key, so its character is taken as it
// is.
#include <cstdint>
#include <optional>
#include <string_view>

namespace host {

// Nothing for keys the programs never read, as in the window: modifiers alone, Alt chords, Ctrl
// chords other than Ctrl+Home and Ctrl with a letter, keys beyond F10, characters outside ASCII.
std::optional<std::uint16_t> biosKeyForDomKey(std::string_view key, bool ctrl, bool alt);

}  // namespace host
