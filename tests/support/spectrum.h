// The worst spur beside a held tone: what a sound path adds that is not the tone or one of its
// harmonics, measured as a spectrum analyser would (a Blackman-Harris window, whose side lobes
// lie at -92 dB, over a power-of-two stretch of steady sound).
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace spectrum {

// In-place radix-2 FFT; the size is a power of two.
inline void fft(std::vector<std::complex<double>>& data) {
  const std::size_t n = data.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const double angle = -2 * std::numbers::pi / static_cast<double>(length);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t start = 0; start < n; start += length) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < length / 2; ++k) {
        const auto a = data[start + k];
        const auto b = data[start + k + length / 2] * w;
        data[start + k] = a + b;
        data[start + k + length / 2] = a - b;
        w *= step;
      }
    }
  }
}

struct Spur {
  double levelDb = -400;  // below the tone's peak
  double frequencyHz = 0;
};

// `samples` holds at least `size` (a power of two) samples of steady sound at `rateHz`.
// Bins within `guardHz` of DC, of the tone or of any of its harmonics below the Nyquist
// frequency do not count.
inline Spur worstSpur(std::span<const std::int16_t> samples, std::size_t size, double rateHz,
                      double toneHz, double guardHz = 60) {
  std::vector<std::complex<double>> data(size);
  for (std::size_t i = 0; i < size; ++i) {
    const double x = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(size);
    const double window =
        0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    data[i] = samples[i] * window;
  }
  fft(data);
  const double binHz = rateHz / static_cast<double>(size);
  double peak = 0;
  for (std::size_t k = 1; k < size / 2; ++k) peak = std::max(peak, std::abs(data[k]));
  Spur worst;
  for (std::size_t k = 1; k < size / 2; ++k) {
    const double hz = static_cast<double>(k) * binHz;
    const double harmonic = std::round(hz / toneHz);
    if (hz < guardHz || (harmonic >= 1 && std::abs(hz - harmonic * toneHz) < guardHz)) continue;
    const double db = 20 * std::log10(std::abs(data[k]) / peak + 1e-30);
    if (db > worst.levelDb) worst = {db, hz};
  }
  return worst;
}

}  // namespace spectrum
