/*
 * Turns 16-bit mono samples into a sound file by one of two routes, both ending in the same
 * OutputFile. WAV bytes are packed here and written directly; for the other formats libsndfile
 * encodes and calls back through a table of file operations whose user data is that OutputFile. A
 * failure on either route is recorded in the OutputFile, so its error text serves both. The calls
 * go open, write any number of times, then close, which finishes the header before committing.
 */
#include "host/audio_file.h"

#include <sndfile.h>

#include "host/wav_header.h"

namespace host {

namespace {

// libsndfile's file operations, on the OutputFile in user_data.
OutputFile& outOf(void* data) {
  return *static_cast<OutputFile*>(data);
}
sf_count_t fileLength(void* data) {
  return outOf(data).size();
}
sf_count_t seekFile(sf_count_t offset, int whence, void* data) {
  return outOf(data).seek(offset, whence);
}
// The file is opened with SFM_WRITE, so this only fills the table's read slot; 0 means no bytes
// read.
sf_count_t readNothing(void*, sf_count_t, void*) {
  return 0;
}
// A failed write reports 0 bytes, which libsndfile sees as a short write.
sf_count_t writeFile(const void* bytes, sf_count_t count, void* data) {
  std::span<const std::uint8_t> span(static_cast<const std::uint8_t*>(bytes),
                                     static_cast<std::size_t>(count));
  return outOf(data).write(span) ? count : 0;
}
sf_count_t tellFile(void* data) {
  return outOf(data).tell();
}

// libsndfile's format code for 16-bit mono sound in this format (not WAV, which is our own).
int sndfileFormatOf(SoundFormat format) {
  switch (format) {
    case SoundFormat::Flac:
      return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case SoundFormat::Vorbis:
      return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case SoundFormat::Opus:
      return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case SoundFormat::Mp3:
      return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    case SoundFormat::Aiff:
      return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    case SoundFormat::Caf:
      return SF_FORMAT_CAF | SF_FORMAT_PCM_16;
    case SoundFormat::W64:
      return SF_FORMAT_W64 | SF_FORMAT_PCM_16;
    case SoundFormat::Wav:
      break;
  }
  return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
}

// The initialisers are positional: length, seek, read, write, tell, as SF_VIRTUAL_IO declares
// them.
SF_VIRTUAL_IO virtualIo{fileLength, seekFile, readNothing, writeFile, tellFile};

}  // namespace

void AudioFileWriter::Closer::operator()(sf_private_tag* file) const {
  sf_close(file);
}

AudioFileWriter::~AudioFileWriter() = default;

bool AudioFileWriter::open(const std::filesystem::path& path, SoundFormat format, int rateHz) {
  if (!out_.open(path.string())) return false;
  if (needsSeekableDestination(format) && !out_.seekable()) {
    out_.fail(std::string("a ") + soundFormatName(format) +
              " file needs a seekable destination (its header is written last)");
    out_.discard();
    return false;
  }
  rateHz_ = rateHz;
  if (format == SoundFormat::Wav) {
    wav_ = true;
    // A header for zero data bytes holds the place at the front until close() knows the length.
    const auto header = wavHeader(rateHz, 0);
    out_.write(header);
    return true;
  }
  SF_INFO info{};
  info.samplerate = rateHz;
  info.channels = 1;
  info.format = sndfileFormatOf(format);
  // libsndfile keeps the address of out_ for its callbacks, so out_ must stay in place while file_
  // is open.
  file_.reset(sf_open_virtual(&virtualIo, SFM_WRITE, &info, &out_));
  // A destination that takes no bytes (a full disk) is a failed recording, told at close(); only
  // one that cannot be opened, or that libsndfile refuses, fails here.
  if (!file_ && !out_.failed()) {
    out_.fail(sf_strerror(nullptr));
    out_.discard();
    return false;
  }
  return true;
}

bool AudioFileWriter::write(std::span<const std::int16_t> samples) {
  if (wav_) {
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const auto sample = static_cast<std::uint16_t>(samples[i]);
      // Low byte first, whatever the host's order: -2 is 0xFFFE and becomes FE, FF.
      bytes[2 * i] = static_cast<std::uint8_t>(sample);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
    }
    wavDataBytes_ += bytes.size();
    return out_.write(bytes);
  }
  if (!file_ || out_.failed()) return false;
  const auto count = static_cast<sf_count_t>(samples.size());
  if (sf_write_short(file_.get(), samples.data(), count) != count) {
    out_.fail(sf_strerror(file_.get()));
    return false;
  }
  return true;
}

bool AudioFileWriter::close() {
  if (wav_) {
    // The sizes are known only now: the header is written again over the first one.
    if (out_.seek(0, SEEK_SET) == 0) out_.write(wavHeader(rateHz_, wavDataBytes_));
    return out_.commit();
  }
  // open() can return true with no handle when out_ had already failed, so there is nothing to
  // finish here.
  if (!file_) {
    out_.discard();
    return false;
  }
  // sf_close may still write through out_, so it comes before commit(); release() keeps the Closer
  // from closing the handle again.
  const int status = sf_close(file_.release());
  // The handle is gone by now, so the message is looked up from the status number.
  if (status != 0) out_.fail(sf_error_number(status));
  return out_.commit();
}

}  // namespace host
