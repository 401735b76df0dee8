#pragma once
// The show's own files, read as the show reads them for an entry: an animation opened,
// validated and played through once frame by frame; a picture read into the off-screen frame
// buffer with its colours and colour ranges. Each runs on the bound machine with the entry's
// directory current; a failure ends the program there with the show's own message, so what was
// learnt before it goes into the facts handed in.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "showplay/control/play_list.h"
#include "showplay/display/cycling.h"
#include "showplay/picture/pcx.h"
#include "showplay/picture/picture.h"
#include "tools/inspect/animation_facts.h"

namespace showinfo {

struct AnimationCheck {
  bool found = false;  // there is a file of that name to read
  bool valid = false;  // opened as the show opens it (for reading and writing), and valid
  inspect::AnimationFacts facts;
  long framesDrawn = 0;
  bool passComplete = false;  // every frame of one pass was drawn
};

void checkAnimation(const showplay::PlayEntry& entry, AnimationCheck& check);

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
};

struct PictureCheck {
  bool pcx = false;
  bool opened = false;             // the file was found
  bool headerSeen = false;         // the reader reached the image and handed its header over
  bool read = false;               // the whole picture was read
  showplay::PictureHeader header;  // as the reader handed it to the show
  bool chunky = false;             // IFF: a PBM, one byte a pixel; else ILBM bit planes
  bool thumbnail = false;          // IFF: a TINY chunk came before the BODY
  std::optional<showplay::PcxHeader> pcxHeader;
  std::string paletteSource;  // where the colours come from, in words
  std::vector<Rgb> colours;   // the palette entries the picture sets, from 0
  showplay::CycleRanges ranges{};
};

void checkPicture(const showplay::PlayEntry& entry, PictureCheck& check);

// The name the show opens for an entry: base name, ".", extension.
std::string entryFileName(const showplay::PlayEntry& entry);

}  // namespace showinfo
