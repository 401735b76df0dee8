// The sound files the kit writes: each format its name or --audio-format says, read back by
// libsndfile; a WAV walked chunk by chunk, plain PCM below 4 GiB and RF64 past it.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/audio_file.h"
#include "host/options.h"
#include "host/sound_format.h"
#include "host/wav_header.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Checks the sound files from three sides: the WAV header's bytes around the largest size RIFF can
// hold, whole files written and read back by libsndfile, and the names and formats that are
// refused. little() and chunksOf() read a WAV from its raw bytes, so the header is not checked
// with the code that made it. The files go through chooseSoundFormat and then the writer's open,
// write and close, while the refusals are seen through parseHostOptions, as a user would meet
// them.
std::uint64_t little(const std::vector<std::uint8_t>& bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  // Goes from the highest byte down: 48 00 00 00 gives 48h, which is 72.
  for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

struct Chunk {
  std::string id;
  // Counts the body alone, without the 8 bytes of id and size before it or a pad byte after it.
  std::uint64_t size;
  std::size_t body;  // its offset
};

// The chunks after "RIFF size WAVE" (or RF64's), each as its header gives it.
std::vector<Chunk> chunksOf(const std::vector<std::uint8_t>& bytes) {
  std::vector<Chunk> chunks;
  // Goes on only while a whole 8-byte chunk header is left to read.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    Chunk chunk{std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + 4)),
                little(bytes, at + 4, 4), at + 8};
    chunks.push_back(chunk);
    if (chunk.id == "data") break;  // its size may be RF64's FFFFFFFFh
    // Chunks start at even offsets: a body of 5 bytes is followed by one pad byte, so the next
    // header is 6 bytes on.
    at = chunk.body + chunk.size + (chunk.size & 1);
  }
  return chunks;
}

TEST(WavHeader, PlainPcmUpToTheLastRiffSizeThenRf64) {
  struct Case {
    std::uint64_t dataBytes;
    const char* riff;
    std::uint64_t riffSize;  // as the RIFF field holds it
    const char* first;       // the chunk that holds RF64's room
    std::uint64_t dataSize;  // as the data chunk's field holds it
  };
  // The RIFF field counts all that follows its own first 8 bytes. The header is 80 bytes long, so
  // an empty file gives 72, and the most data that still fits is 4,294,967,295 - 72 =
  // 4,294,967,223 bytes.
  const std::uint64_t largest = 0xFFFFFFFFull - (kWavHeaderBytes - 8);
  // Past the limit both 32-bit fields hold FFFFFFFFh and the true sizes move to the ds64 chunk.
  const Case cases[] = {
      {0, "RIFF", 72, "JUNK", 0},
      {2'000'000, "RIFF", 2'000'072, "JUNK", 2'000'000},
      {largest, "RIFF", 0xFFFFFFFF, "JUNK", largest},
      {largest + 2, "RF64", 0xFFFFFFFF, "ds64", 0xFFFFFFFF},
      {6'000'000'000ull, "RF64", 0xFFFFFFFF, "ds64", 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataBytes);
    const auto header = wavHeader(44100, c.dataBytes);
    const std::vector<std::uint8_t> bytes(header.begin(), header.end());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), c.riff);
    EXPECT_EQ(little(bytes, 4, 4), c.riffSize);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "WAVE");
    const std::vector<Chunk> chunks = chunksOf(bytes);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].id, c.first);
    // The room for ds64: three 8-byte sizes and a 4-byte count. JUNK takes as much, so both kinds
    // of header have the same length.
    EXPECT_EQ(chunks[0].size, 28u);
    if (std::string(c.riff) == "RF64") {
      // For 6,000,000,000 bytes of data this is 6,000,000,072, and the sample count two lines down
      // is 3,000,000,000.
      EXPECT_EQ(little(bytes, chunks[0].body, 8), c.dataBytes + kWavHeaderBytes - 8);
      EXPECT_EQ(little(bytes, chunks[0].body + 8, 8), c.dataBytes);
      EXPECT_EQ(little(bytes, chunks[0].body + 16, 8), c.dataBytes / 2);
      // The table of further chunk sizes has no entries.
      EXPECT_EQ(little(bytes, chunks[0].body + 24, 4), 0u);
    }
    EXPECT_EQ(chunks[1].id, "fmt ");
    ASSERT_EQ(chunks[1].size, 16u);
    const std::size_t fmt = chunks[1].body;
    EXPECT_EQ(little(bytes, fmt, 2), 1u) << "PCM";
    EXPECT_EQ(little(bytes, fmt + 2, 2), 1u) << "mono";
    EXPECT_EQ(little(bytes, fmt + 4, 4), 44100u);
    // Bytes per second: 44,100 samples of 2 bytes each.
    EXPECT_EQ(little(bytes, fmt + 8, 4), 88200u);
    EXPECT_EQ(little(bytes, fmt + 12, 2), 2u);
    EXPECT_EQ(little(bytes, fmt + 14, 2), 16u);
    EXPECT_EQ(chunks[2].id, "data");
    EXPECT_EQ(chunks[2].size, c.dataSize);
    // 12 bytes of RIFF and WAVE, 36 of JUNK or ds64, 24 of format and the data chunk's own 8 make
    // 80; the samples follow at once.
    EXPECT_EQ(chunks[2].body, kWavHeaderBytes);
  }
}

class SoundFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("sound_file_test_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SoundFiles, TheNameOrTheFormatNamePicksTheFormatAndLibsndfileReadsIt) {
  struct Case {
    const char* name;
    const char* formatName;
    int format;  // libsndfile's, as it reads the file back
  };
  // An empty format name leaves the choice to the extension, in either case of letters, and no
  // extension means WAV. A given name wins over the extension: "h.wav" with "aiff" is an AIFF
  // file.
  const Case cases[] = {
      {"a.wav", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"noextension", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"b.WAV", "", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"c.aiff", "", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"d.aif", "", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"e.caf", "", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
      {"f.w64", "", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
      {"g.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"h.wav", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
      {"i.sound", "w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16},
  };
  std::vector<std::int16_t> samples(4000);
  // A ramp in steps of 37 from -10000 up to below 10000, then round again: sample 0 is -10000,
  // sample 1 is -9963. The subtraction wraps in size_t, and the cast to 16 bits brings back the
  // negative value.
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>(i * 37 % 20000 - 10000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const SoundFormat format = chooseSoundFormat(c.name, c.formatName, error);
    ASSERT_EQ(error, "");
    AudioFileWriter writer;
    const fs::path path = dir_ / c.name;
    ASSERT_TRUE(writer.open(path, format, 49716)) << writer.error();
    ASSERT_TRUE(writer.write(samples));
    // Closed before libsndfile opens it, so that the file is complete on disk when it is read.
    ASSERT_TRUE(writer.close()) << writer.error();
    SF_INFO info{};
    // Reading needs the format field to be zero beforehand, which the empty braces see to.
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // The byte-order bits are masked out, as the table gives only container and sample type.
    EXPECT_EQ(info.format & ~SF_FORMAT_ENDMASK, c.format);
    EXPECT_EQ(info.samplerate, 49716);
    EXPECT_EQ(info.channels, 1);
    // Ten places more than were written, so that a file with extra samples gives too high a count
    // instead of passing.
    std::vector<std::int16_t> read(samples.size() + 10);
    EXPECT_EQ(sf_read_short(file, read.data(), static_cast<sf_count_t>(read.size())),
              static_cast<sf_count_t>(samples.size()));
    read.resize(samples.size());
    EXPECT_TRUE(read == samples);
    sf_close(file);
  }

  // The WAV, walked: nothing but the JUNK room, the 16-byte PCM format and the samples.
  std::ifstream in(dir_ / "a.wav", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  // 80 + 2 * 4000 = 8080 bytes, so the RIFF field checked below holds 8072.
  ASSERT_EQ(bytes.size(), kWavHeaderBytes + 2 * samples.size());
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(little(bytes, 4, 4), bytes.size() - 8);
  const std::vector<Chunk> chunks = chunksOf(bytes);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].id + chunks[1].id + chunks[2].id, "JUNKfmt data");
  EXPECT_EQ(little(bytes, chunks[1].body, 2), 1u);
  EXPECT_EQ(chunks[2].size, 2 * samples.size());
  // The second sample, two bytes into the data: -9963 reads as 55573 without its sign.
  EXPECT_EQ(little(bytes, chunks[2].body + 2, 2), static_cast<std::uint16_t>(samples[1]));
}

TEST(SoundFormats, AnExtensionOrNameTheKitCannotWriteIsRefusedWithTheList) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::string extensions =
      ".wav, .flac, .ogg, .opus, .mp3, .aiff, .aif, .caf, .w64 (no extension: WAV)";
  // Only the last extension counts, so "song.wav.tmp" is refused for .tmp. A format name makes
  // "u.xyz" acceptable even when it comes after --wav, and for "-", which has no extension, it
  // also decides which rates are allowed.
  const Case cases[] = {
      {{"--wav", "u.xyz"},
       "--wav: 'u.xyz': the kit writes no sound format of extension .xyz; it writes " + extensions +
           ", or the one --audio-format NAME names"},
      {{"--wav", "song.wav.tmp"},
       "--wav: 'song.wav.tmp': the kit writes no sound format of extension .tmp; it writes " +
           extensions + ", or the one --audio-format NAME names"},
      {{"--audio-format", "aac", "--wav", "-"},
       "--audio-format: 'aac' is no sound format the kit writes; it writes wav, flac, ogg, opus, "
       "mp3, aiff, caf, w64"},
      {{"--wav", "u.xyz", "--audio-format", "flac"}, ""},
      {{"--wav", "-", "--audio-format", "opus", "--audio-rate", "44100"},
       "--audio-rate: Opus is written at 48000 Hz only"},
      {{"--wav", "/dev/null"}, ""},
      {{"--wav", "out.caf"}, ""},
  };
  for (const Case& c : cases) {
    // Every case has at least two arguments, so the second can label a failure.
    EXPECT_EQ(parseHostOptions(c.arguments).error, c.error) << c.arguments[1];
  }
}

}  // namespace
}  // namespace host
