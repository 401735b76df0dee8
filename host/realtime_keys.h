#pragma once
// The real-time host's keyboard: an SDL key press (keycode and modifier state) as the BIOS code
// a PC keyboard with a US layout would have put in the buffer.
#include <SDL_keycode.h>

#include <cstdint>
#include <optional>

namespace host {

// Nothing for keys the programs never read (modifiers alone, Alt chords, Ctrl chords other than
// Ctrl+Home and Ctrl with a letter, keys beyond F10). Ctrl with a letter gives the letter's
// control code (Ctrl+A 1 ... Ctrl+Z 26) with its scan code, as the BIOS does.
std::optional<std::uint16_t> biosKeyFor(SDL_Keycode key, std::uint16_t modifiers);

// The window's own keys, which never reach the program: F11 and Alt+Enter switch between window
// and fullscreen.
bool isFullscreenToggle(SDL_Keycode key, std::uint16_t modifiers);

}  // namespace host
