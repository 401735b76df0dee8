#pragma once
// The PC BIOS services the programs call: time of day, keyboard, video, equipment, and the data
// area at 0040h they read. The BIOS is firmware: it runs on the machine and may use all of it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace pc {

class Machine;

enum class Adapter : std::uint8_t { VgaColour, Mcga, Ega, Cga, Mda };

class Bios {
 public:
  // BIOS data area addresses (segment 0040h) and the DOS byte at 0050h:0004h.
  static constexpr std::uint16_t kEquipmentOffset = 0x10;
  static constexpr std::uint16_t kVideoModeOffset = 0x49;
  static constexpr std::uint16_t kTickCountOffset = 0x6C;
  static constexpr std::uint16_t kMidnightOffset = 0x70;
  // The tick count wraps to 0 at midnight: 1800B0h ticks of 65536 clocks are 24 hours.
  static constexpr std::uint32_t kTicksPerDay = 0x1800B0;

  explicit Bios(Machine& machine);

  // Power-on state of the data area for the given adapter.
  void reset(Adapter adapter);

  // INT 8, the default timer interrupt handler: counts the tick, calls INT 1Ch, acknowledges
  // the interrupt controller.
  void timerInterrupt();
  std::uint32_t tickCount() const;

  struct TimeOfDay {
    std::uint32_t ticks;    // CX:DX
    std::uint8_t midnight;  // AL: nonzero once the count has passed midnight since the last read
  };
  // INT 1Ah AH=00h: reads the count and clears the midnight flag.
  TimeOfDay readTime();

  // INT 16h AH=01h: the waiting key's code without taking it. Finding none is a poll point.
  std::optional<std::uint16_t> keyStatus();
  // INT 16h AH=00h: waits for a key and takes it (AX: scan code x 256 + ASCII).
  std::uint16_t readKey();

  struct VideoState {
    std::uint8_t mode;     // AL
    std::uint8_t columns;  // AH
    std::uint8_t page;     // BH
  };
  // INT 10h AH=0Fh.
  VideoState videoState() const;
  // INT 10h AH=00h, AL=mode: 03h (80 x 25 text), 13h (320 x 200 x 256), 10h (640 x 350 x 16);
  // bit 7 keeps display memory. Mode 10h also clears the EGA's planes (bit 7 keeps them) and
  // loads its sequencer and palette registers.
  void setVideoMode(std::uint8_t mode);

  // INT 10h AX=1002h, ES:DX the table: the 16 palette registers from its first 16 bytes, the
  // overscan (border) register from the 17th. An EGA or VGA BIOS has the call; on the other
  // adapters it does nothing.
  static constexpr std::size_t kPaletteTableBytes = 17;
  void setAllPaletteRegisters(std::span<const std::uint8_t, kPaletteTableBytes> table);

  struct DisplayCombination {
    std::uint8_t function;  // AL: 1Ah when the BIOS supports the call
    std::uint8_t active;    // BL: 01h MDA, 02h CGA, 04h EGA colour, 08h VGA colour, 0Ch MCGA colour
    std::uint8_t alternate;  // BH: 00h, none
  };
  // INT 10h AX=1A00h.
  DisplayCombination displayCombination() const;

  // INT 10h AH=02h: cursor position of page 0. AH=09h: writes the character and attribute
  // `count` times from the cursor on, without moving the cursor, cell after cell to the end of
  // the screen. The cells go to the text page in every mode; in a graphics mode the BIOS also
  // draws them, in cells of its character size in rows from the top: in mode 10h the 8 x 14
  // glyph into the planes in the colour of the attribute's low four bits, the cell's other dots
  // 0, or with bit 7 set the glyph's dots XORed into what is there; in mode 13h the 8 x 8 glyph
  // in the attribute as a colour index (all eight bits), the other dots 0.
  void setCursor(std::uint8_t row, std::uint8_t column);
  void writeCharAttr(std::uint8_t character, std::uint8_t attribute, std::uint16_t count);
  std::uint8_t cursorRow() const { return cursorRow_; }
  std::uint8_t cursorColumn() const { return cursorColumn_; }
  // The 80 x 25 text page: character and attribute per cell.
  static constexpr int kTextColumns = 80;
  static constexpr int kTextRows = 25;
  const std::array<std::uint16_t, kTextColumns * kTextRows>& textScreen() const { return text_; }

  Adapter adapter() const { return adapter_; }

 private:
  // One cell of a graphics mode's character grid, `cell` counted from the top left.
  void drawGraphicsCell(std::uint8_t mode, int cell, std::uint8_t character,
                        std::uint8_t attribute);

  Machine& machine_;
  Adapter adapter_ = Adapter::VgaColour;
  std::array<std::uint16_t, kTextColumns * kTextRows> text_{};
  std::uint8_t cursorRow_ = 0;
  std::uint8_t cursorColumn_ = 0;
};

}  // namespace pc
