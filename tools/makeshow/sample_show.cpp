#include "tools/makeshow/sample_show.h"

#include <array>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include "formats/anim_writer.h"
#include "formats/bank_writer.h"
#include "formats/iff_writer.h"
#include "formats/music_writer.h"
#include "formats/page_writer.h"
#include "formats/pcx_writer.h"

namespace makeshow {

namespace {

namespace fs = std::filesystem;
using formats::Frame;

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// sin over 256 steps, scaled to -127..127: the drawings use integer arithmetic only, so the
// files come out byte for byte the same on every machine.
const std::array<int, 256>& sineTable() {
  static const auto table = [] {
    std::array<int, 256> t{};
    for (int i = 0; i < 256; ++i)
      t[static_cast<std::size_t>(i)] =
          static_cast<int>(std::lround(127.0 * std::sin(i * 2 * M_PI / 256)));
    return t;
  }();
  return table;
}
int sine(int step) {
  return sineTable()[static_cast<std::size_t>(step & 255)];
}

// A hue from 0 to 255 as red, green and blue.
std::array<std::uint8_t, 3> hue(int h) {
  h &= 255;
  int sector = h * 6 / 256;
  int f = (h * 6 % 256);
  auto up = static_cast<std::uint8_t>(f);
  auto down = static_cast<std::uint8_t>(255 - f);
  switch (sector) {
    case 0:
      return {255, up, 0};
    case 1:
      return {down, 255, 0};
    case 2:
      return {0, 255, up};
    case 3:
      return {0, down, 255};
    case 4:
      return {up, 0, 255};
    default:
      return {255, 0, down};
  }
}

void setHue(formats::Palette& palette, int index, int h) {
  auto [r, g, b] = hue(h);
  formats::setColour(palette, static_cast<std::uint8_t>(index), r, g, b);
}

// Interference of moving waves, its colours cycling all the while.
formats::AnimContent plasma() {
  formats::AnimContent anim;
  for (int i = 0; i < 224; ++i) setHue(anim.palette, 16 + i, i * 256 / 224);
  const int frames = 48;
  for (int f = 0; f < frames; ++f) {
    Frame frame{};
    int t = f * 256 / frames;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        int v = sine(x * 2 + t) + sine(y * 3 - t) + sine((x + y) + 2 * t) +
                sine((x - 2 * y) / 2 + 3 * t);
        frame[static_cast<std::size_t>(y * kWidth + x)] =
            static_cast<std::uint8_t>(16 + ((v + 512) * 224 / 1024) % 224);
      }
    }
    anim.frames.push_back(frame);
  }
  anim.rate = 15;
  anim.wrap = true;
  anim.cycles[0] = {0, 8192, 0, 16, 239};
  return anim;
}

// A ball that falls, bounces and falls again over a chequered floor.
formats::AnimContent bounce() {
  formats::AnimContent anim;
  formats::setColour(anim.palette, 1, 40, 40, 90);
  formats::setColour(anim.palette, 2, 60, 60, 130);
  for (int i = 0; i < 16; ++i) {
    auto level = static_cast<std::uint8_t>(255 - i * 12);
    formats::setColour(anim.palette, static_cast<std::uint8_t>(32 + i), level,
                       static_cast<std::uint8_t>(level / 4), 0);
  }
  const int frames = 70;
  // A 320 x 200 screen fills a 4:3 display, so its pixels are 6/5 as tall as wide: the ball is
  // 5/6 as many rows high as it is columns wide, and round on the screen.
  const int radius = 22;
  const int rowsRadius = radius * 5 / 6;
  for (int f = 0; f < frames; ++f) {
    Frame frame{};
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        frame[static_cast<std::size_t>(y * kWidth + x)] =
            static_cast<std::uint8_t>((((x / 20) + (y * 6 / 5 / 20)) & 1) + 1);
      }
    }
    // Height as a parabola over one bounce; across the screen and back.
    int phase = f * 2 % frames;
    int centreY =
        kHeight - rowsRadius - 1 -
        (4 * (kHeight - 2 * rowsRadius - 10) * phase * (frames - phase)) / (frames * frames);
    int across = f < frames / 2 ? f * 2 : (frames - f) * 2;
    int centreX = radius + (kWidth - 2 * radius) * across / frames;
    for (int row = -rowsRadius; row <= rowsRadius; ++row) {
      const int dy = row * 6 / 5;  // in column widths
      for (int dx = -radius; dx <= radius; ++dx) {
        int d2 = dx * dx + dy * dy;
        if (d2 > radius * radius) continue;
        // Lit from the upper left.
        int light =
            ((dx + radius / 2) * (dx + radius / 2) + (dy + radius / 2) * (dy + radius / 2)) * 15 /
            (4 * radius * radius);
        frame[static_cast<std::size_t>((centreY + row) * kWidth + centreX + dx)] =
            static_cast<std::uint8_t>(32 + std::min(light, 15));
      }
    }
    anim.frames.push_back(frame);
  }
  anim.rate = 70;  // one frame a video frame: a bounce a second
  anim.wrap = true;
  return anim;
}

// One still frame of rings whose colours run outwards, by colour cycling alone.
formats::AnimContent rings() {
  formats::AnimContent anim;
  for (int i = 0; i < 64; ++i) setHue(anim.palette, 64 + i, i * 4);
  Frame frame{};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int dx = x - kWidth / 2;
      int dy = (y - kHeight / 2) * 6 / 5;  // square pixels on a 4:3 screen
      int r = static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
      frame[static_cast<std::size_t>(y * kWidth + x)] =
          static_cast<std::uint8_t>(64 + (r / 2) % 64);
    }
  }
  anim.frames.push_back(frame);
  anim.rate = 10;
  anim.cycles[0] = {0, 16384, 2, 64, 127};  // reverse: the rings run outwards
  return anim;
}

// Big letters of a 5 x 7 dot font, enough for the title.
constexpr const char* kLetters[][7] = {
    {".###.", "#...#", "#....", ".###.", "....#", "#...#", ".###."},  // S
    {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // H
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // O
    {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"},  // W
};

// The title: a sky of blues over a sea whose colours run, and SHOW in big letters.
formats::IffPicture title() {
  formats::IffPicture picture;
  picture.width = kWidth;
  picture.height = kHeight;
  picture.colours.resize(256);
  for (int i = 0; i < 64; ++i) {
    picture.colours[static_cast<std::size_t>(16 + i)] = {static_cast<std::uint8_t>(i * 2),
                                                         static_cast<std::uint8_t>(40 + i * 2),
                                                         static_cast<std::uint8_t>(120 + i * 2)};
  }
  for (int i = 0; i < 32; ++i) {
    // The sea: a band of blues and greens that cycles.
    int wave = sine(i * 8) + 127;
    picture.colours[static_cast<std::size_t>(96 + i)] = {
        0, static_cast<std::uint8_t>(60 + wave / 3), static_cast<std::uint8_t>(110 + wave / 2)};
  }
  picture.colours[200] = {255, 230, 60};
  picture.colours[201] = {120, 60, 0};
  picture.pixels.assign(static_cast<std::size_t>(kWidth * kHeight), 0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int colour =
          y < 140 ? 16 + y * 64 / 140 : 96 + ((x / 4 + (y - 140) * 3 + sine(x * 3) / 16) & 31);
      picture.pixels[static_cast<std::size_t>(y * kWidth + x)] = static_cast<std::uint8_t>(colour);
    }
  }
  const int dot = 10;
  const int left = (kWidth - (4 * 6 - 1) * dot) / 2;
  for (int letter = 0; letter < 4; ++letter) {
    for (int row = 0; row < 7; ++row) {
      for (int column = 0; column < 5; ++column) {
        if (kLetters[letter][row][column] != '#') continue;
        for (int dy = 0; dy < dot; ++dy) {
          for (int dx = 0; dx < dot; ++dx) {
            int x = left + (letter * 6 + column) * dot + dx;
            int y = 40 + row * dot + dy;
            bool edge = dx == dot - 1 || dy == dot - 1;
            picture.pixels[static_cast<std::size_t>(y * kWidth + x)] = edge ? 201 : 200;
          }
        }
      }
    }
  }
  picture.ranges.push_back({0, 4096, 1, 96, 127});  // about 15 steps a second
  return picture;
}

// The Mandelbrot set, as an 8-bit PCX picture.
formats::PcxPicture mandelbrot() {
  formats::PcxPicture picture;
  picture.width = kWidth;
  picture.height = kHeight;
  for (int i = 1; i < 256; ++i) {
    auto [r, g, b] = hue(i * 5);
    picture.palette[static_cast<std::size_t>(i)] = {r, g, b};
  }
  picture.pixels.resize(static_cast<std::size_t>(kWidth * kHeight));
  // Fixed point with 24 fraction bits, so that every machine draws the same picture.
  constexpr std::int64_t one = 1 << 24;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::int64_t cr = -2 * one + x * (3 * one) / kWidth;
      std::int64_t ci = -one + y * (2 * one) / kHeight;
      std::int64_t zr = 0, zi = 0;
      int n = 0;
      while (n < 255 && zr * zr + zi * zi < 4 * one * one) {
        std::int64_t next = (zr * zr - zi * zi) / one + cr;
        zi = 2 * zr * zi / one + ci;
        zr = next;
        ++n;
      }
      picture.pixels[static_cast<std::size_t>(y * kWidth + x)] =
          static_cast<std::uint8_t>(n == 255 ? 0 : n);
    }
  }
  return picture;
}

// The timbres of the sample song: an electric piano for the tune and a bass under it. Operator
// values in the record's order: KSL, MULT, feedback, attack, sustain, EG, decay, release, total
// level, AM, vibrato, KSR, connection.
formats::BankFile sampleBank() {
  formats::Timbre piano;
  piano.name = "epiano";
  piano.modulator = {0, 1, 3, 15, 5, 0, 4, 6, 28, 0, 0, 0, 0};
  piano.carrier = {0, 1, 0, 15, 6, 0, 3, 6, 0, 0, 0, 0, 0};
  formats::Timbre bass;
  bass.name = "bass";
  bass.modulator = {0, 0, 5, 15, 4, 0, 5, 7, 22, 0, 0, 0, 0};
  bass.carrier = {0, 1, 0, 15, 5, 0, 4, 7, 0, 0, 0, 0, 0};
  formats::BankFile bank;
  bank.timbres = {piano, bass};
  return bank;
}

// A tune everybody knows, with a walking bass: voice 0 the tune, voice 1 the bass.
formats::MusicFile sampleSong() {
  // Keys in quarter notes; 0 is a rest. Two lines of eight bars.
  const int tune[] = {64, 64, 65, 67, 67, 65, 64, 62, 60, 60, 62, 64, 64, 62, 62, 0,
                      64, 64, 65, 67, 67, 65, 64, 62, 60, 60, 62, 64, 62, 60, 60, 0};
  const int bass[] = {48, 55, 48, 55, 43, 50, 48, 43, 41, 48, 43, 50, 48, 43, 43, 0,
                      48, 55, 48, 55, 43, 50, 48, 43, 41, 48, 43, 50, 43, 48, 48, 0};
  const std::uint8_t quarter = 48;
  // Every event comes after its delay: the delay since the event before it.
  formats::EventWriter e;
  std::uint32_t wait = 0;
  auto after = [&]() -> formats::EventWriter& {
    e.longDelay(wait);
    wait = 0;
    return e;
  };
  after().program(0, 0);
  after().program(1, 1);
  after().volume(0, 120);
  after().volume(1, 100);
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < std::size(tune); ++i) {
      auto melody = static_cast<std::uint8_t>(tune[i]);
      auto low = static_cast<std::uint8_t>(bass[i]);
      if (melody != 0) after().noteOn(0, melody, 100);
      if (low != 0) after().noteOn(1, low, 90);
      wait += quarter - 6;
      if (melody != 0) after().noteOff(0, melody);
      if (low != 0) after().noteOff(1, low);
      wait += 6;
    }
  }
  after().end();
  formats::MusicFile song;
  song.ticksPerBeat = quarter;
  song.baseTempo = 132;
  song.events = e.bytes();
  return song;
}

// The page loader's page: 640 x 350 in 16 colours, a sun over hills of four greens and bands of
// sky; its pixels are 35/48 as wide as tall on a 4:3 display, which the sun's shape allows for.
// The sun stands at column `sunX`: 470 on the first page, 170 on the second.
formats::Page page(int sunX) {
  formats::Page page;
  for (int y = 0; y < formats::kPageHeight; ++y) {
    for (int x = 0; x < formats::kPageWidth; ++x) {
      std::uint8_t colour =
          static_cast<std::uint8_t>(1 + std::min(5, y * 6 / 210));  // sky bands 1-6
      const int hill = 230 + sine(x) / 8 + sine(x * 3 + 40) / 16;
      if (y >= hill) colour = static_cast<std::uint8_t>(7 + std::min(3, (y - hill) / 25));
      const int dx = x - sunX;
      const int dy = (y - 110) * 48 / 35;  // in column widths
      if (dx * dx + dy * dy <= 60 * 60) colour = 11;
      if (y >= 330) colour = static_cast<std::uint8_t>(12 + (x / 40) % 4);  // a striped foot
      page.pixels[static_cast<std::size_t>(y * formats::kPageWidth + x)] = colour;
    }
  }
  return page;
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::vector<std::string> writeSampleShow(const fs::path& folder) {
  fs::create_directories(folder);
  struct Item {
    const char* name;
    formats::AnimContent (*make)();
  };
  const Item items[] = {{"plasma.anm", plasma}, {"bounce.anm", bounce}, {"rings.anm", rings}};
  std::vector<std::string> written;
  for (const Item& item : items) {
    if (!formats::writeAnimFile(folder / item.name, item.make())) {
      throw std::runtime_error("cannot write " + (folder / item.name).string());
    }
    written.push_back(item.name);
  }
  if (!formats::writeIffFile(folder / "title.lbm", title())) {
    throw std::runtime_error("cannot write " + (folder / "title.lbm").string());
  }
  written.push_back("title.lbm");
  if (!formats::writePcxFile(folder / "mandel.pcx", mandelbrot())) {
    throw std::runtime_error("cannot write " + (folder / "mandel.pcx").string());
  }
  written.push_back("mandel.pcx");
  writeBytes(folder / "ode.mus", formats::serializeMusic(sampleSong()));
  written.push_back("ode.mus");
  writeBytes(folder / "kit.bnk", formats::serializeBank(sampleBank()));
  written.push_back("kit.bnk");
  // pageload13 and pageload14 load the afternoon into the page on show, each with its own
  // palette: a day and an evening; pageload23 and pageload24 the morning into the second page.
  const std::vector<std::uint8_t> afternoon = formats::buildPageData(page(470));
  const std::vector<std::uint8_t> morning = formats::buildPageData(page(170));
  writeBytes(folder / "PUT13.DAT", afternoon);
  writeBytes(folder / "PUT14.DAT", afternoon);
  writeBytes(folder / "PUT23.DAT", morning);
  writeBytes(folder / "PUT24.DAT", morning);
  for (const char* name : {"PUT13.DAT", "PUT14.DAT", "PUT23.DAT", "PUT24.DAT"})
    written.push_back(name);
  writeBytes(folder / "PUT3.COL",
             formats::buildPagePalette({0x00, 0x01, 0x09, 0x19, 0x0B, 0x1B, 0x3B, 0x12, 0x02, 0x10,
                                        0x06, 0x36, 0x04, 0x06, 0x04, 0x06},
                                       0x00));
  writeBytes(folder / "PUT4.COL",
             formats::buildPagePalette({0x00, 0x00, 0x01, 0x05, 0x24, 0x26, 0x36, 0x10, 0x02, 0x00,
                                        0x20, 0x24, 0x20, 0x04, 0x20, 0x04},
                                       0x00));
  written.push_back("PUT3.COL");
  written.push_back("PUT4.COL");
  writeText(folder / "show.txt",
            "; The sample show of the presentation kit.\r\n"
            "; Esc ends it; Space pauses; the arrows and the mouse buttons move about.\r\n"
            "s                 ; over and over\r\n"
            "t 5 title.lbm     ; the title, its sea in motion\r\n"
            "t 8 plasma.anm    ; eight seconds of waves\r\n"
            "l 6 bounce.anm    ; six bounces\r\n"
            "t 6 mandel.pcx    ; a picture from a PCX file\r\n"
            "t 6 rings.anm     ; colour cycling alone\r\n");
  written.push_back("show.txt");
  return written;
}

}  // namespace makeshow
