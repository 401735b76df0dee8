#include "host/audio_file.h"

#include <sndfile.h>

#include "host/sound_format.h"

namespace host {

void AudioFileWriter::Closer::operator()(sf_private_tag* file) const {
  sf_close(file);
}

AudioFileWriter::~AudioFileWriter() = default;

bool AudioFileWriter::open(const std::filesystem::path& path, int rateHz) {
  SF_INFO info{};
  info.samplerate = rateHz;
  info.channels = 1;
  const SoundFormat format = soundFormatFor(path);
  info.format = sndfileFormatOf(format);
  file_.reset(sf_open(path.c_str(), SFM_WRITE, &info));
  if (!file_) {
    error_ = "cannot write " + path.string() + ": " + sf_strerror(nullptr);
    return false;
  }
  if (format == SoundFormat::Wav) sf_command(file_.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  return true;
}

bool AudioFileWriter::write(std::span<const std::int16_t> samples) {
  if (!file_) return false;
  const auto count = static_cast<sf_count_t>(samples.size());
  if (sf_write_short(file_.get(), samples.data(), count) != count) {
    error_ = std::string("write failed: ") + sf_strerror(file_.get());
    return false;
  }
  return true;
}

bool AudioFileWriter::close() {
  if (!file_) return false;
  const int status = sf_close(file_.release());
  if (status != 0) {
    error_ = std::string("close failed: ") + sf_error_number(status);
    return false;
  }
  return true;
}

}  // namespace host
