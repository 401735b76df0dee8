#pragma once
// DOS file names: what an 8.3 name is, and the one DOS name every host folder entry is shown
// under.
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// The characters DOS allows in a name, besides letters and digits. Bytes from 80h up are
// allowed by DOS too, but host names are UTF-8, not a DOS code page, so they are not taken.
bool isDosNameChar(char c);

// ASCII letters in upper case, as DOS compares names.
std::string upperCase(std::string_view text);

// Equal but for the case of ASCII letters, as DOS compares names.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// A valid 8.3 name: 1-8 allowed characters, then optionally a dot and 1-3 more. Either case.
bool isShortName(std::string_view name);

// The DOS names of the visible entries of one host folder. `hostNames` must be sorted
// (byte order) and hold no names beginning with a dot; the answer is in the same order.
// A valid 8.3 name is its own name in upper case (the first of those equal but for case keeps
// it); any other name gets the alias its characters give, cut to 8.3, or the XXXXXX~N.EXT form
// when that is taken, numbered in the order of the host names.
std::vector<std::string> assignDosNames(const std::vector<std::string>& hostNames);

}  // namespace pc
