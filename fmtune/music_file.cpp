/*
 * Loads a music file in stages, from a look at its start through the header to the event data, and
 * stops at the first stage that fails. The MusicFile is filled along the way, so musicShortfall
 * can still report sizes after a failure.
 */
#include "fmtune/music_file.h"

#include <array>

#include "fmtune/bytes.h"
#include "fmtune/file_kind.h"
#include "fmtune/services.h"

namespace fmtune {

namespace {
constexpr int kReadOnly = 0;
}  // namespace

MusicHeader parseMusicHeader(std::span<const std::uint8_t, kMusicHeaderBytes> bytes) {
  MusicHeader h;
  h.ticksPerBeat = bytes[36];
  h.dataSize = le16(bytes, 42);
  h.percussive = bytes[58];
  h.bendRange = bytes[59];
  h.baseTempo = le16(bytes, 60);
  return h;
}

MusicLoad loadMusicFile(const std::string& path, MusicFile& music) {
  music = MusicFile{};
  music.file = dosOpen(path, kReadOnly);
  if (music.file < 0) return MusicLoad::CannotOpen;
  FileStart start;
  if (!readFileStart(music.file, start)) return MusicLoad::ShortFile;
  music.fileBytes = start.fileBytes;
  if (start.fileBytes == 0) return MusicLoad::Empty;
  if (!holdsMusic(start)) {
    if (holdsTimbres(start)) return MusicLoad::TimbreBank;
    // An unrecognised file of 70 bytes or more goes on, and its header decides.
    if (start.length < kMusicHeaderBytes) return MusicLoad::ShortFile;
  }
  std::array<std::uint8_t, kMusicHeaderBytes> header{};
  if (dosRead(music.file, header) != static_cast<int>(header.size())) return MusicLoad::ShortFile;
  music.header = parseMusicHeader(header);
  std::uint16_t size = music.header.dataSize;
  if (size == 0) return MusicLoad::NoEvents;
  // Checked before allocating: with a dataSize of 31, a 100-byte file falls one byte short of 101.
  if (start.fileBytes < kMusicHeaderBytes + size) return MusicLoad::ShortFile;
  std::uint16_t segment = dosAllocate(size);
  if (segment == 0) return MusicLoad::NoMemory;
  // Stored before the read, so that releaseMusicData can free the block even if the read fails.
  music.dataSegment = segment;
  if (dosRead(music.file, dosBlock(segment).first(size)) != size) return MusicLoad::ShortFile;
  return MusicLoad::Loaded;
}

MusicShortfall musicShortfall(const MusicFile& music) {
  std::uint32_t needed = static_cast<std::uint32_t>(kMusicHeaderBytes);
  // Below 70 bytes no dataSize was read, so a 50-byte file is reported as 50 of 70.
  if (music.fileBytes >= kMusicHeaderBytes) needed += music.header.dataSize;
  return MusicShortfall{music.fileBytes, needed};
}

std::span<const std::uint8_t> musicData(const MusicFile& music) {
  if (music.dataSegment == 0) return {};
  // Blocks are allocated in whole paragraphs, so the view is cut to the event data.
  return dosBlock(music.dataSegment).first(music.header.dataSize);
}

void releaseMusicData(MusicFile& music) {
  dosFree(music.dataSegment);
  music.dataSegment = 0;
}

}  // namespace fmtune
