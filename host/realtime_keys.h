#pragma once
// The real-time host's keyboard: an SDL key press (keycode and modifier state) as the BIOS code
// a PC keyboard with a US layout would have put in the buffer.
#include <SDL_keycode.h>

#include <cstdint>
#include <optional>

namespace host {

// Nothing for keys the programs never read (modifiers alone, Alt and Ctrl chords other than
// Ctrl+Home, keys beyond F10).
std::optional<std::uint16_t> biosKeyFor(SDL_Keycode key, std::uint16_t modifiers);

}  // namespace host
