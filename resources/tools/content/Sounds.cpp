// The named sounds, synthesised: short tones with smooth edges (no clicks at either end), peak-normalised,
// written as 16-bit stereo PCM WAV at the sound output's own rate (48 kHz), so they play as they are.
#include "ArtworkManifest.h"
#include "Content.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace content {

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr double kPeak = 0.7;  // about -3 dBFS

// One tone: a sine (plus a quieter octave for brightness) with a raised-cosine attack, and either a
// raised-cosine release at its end or an exponential decay (`decay` seconds, for clicks).
struct Tone {
    double frequency, start, duration;
    double decay = 0;
};

std::vector<double> synthesise(const std::vector<Tone>& tones) {
    double length = 0;
    for (const auto& tone : tones) length = std::max(length, tone.start + tone.duration);
    std::vector<double> signal(std::size_t(std::ceil(length * kRate)), 0.0);
    for (const auto& tone : tones) {
        const std::size_t first = std::size_t(tone.start * kRate);
        const std::size_t count = std::size_t(tone.duration * kRate);
        const double attack = 0.002, release = tone.decay > 0 ? 0.004 : 0.008;
        for (std::size_t i = 0; i < count && first + i < signal.size(); ++i) {
            const double t = double(i) / kRate;
            double envelope = 1;
            if (t < attack) envelope = 0.5 - 0.5 * std::cos(M_PI * t / attack);
            const double left = tone.duration - t;
            if (left < release) envelope *= 0.5 - 0.5 * std::cos(M_PI * std::max(0.0, left) / release);
            if (tone.decay > 0) envelope *= std::exp(-t / tone.decay);
            const double phase = 2 * M_PI * tone.frequency * t;
            signal[first + i] += envelope * (std::sin(phase) + 0.25 * std::sin(2 * phase));
        }
    }
    double peak = 0;
    for (double sample : signal) peak = std::max(peak, std::abs(sample));
    if (peak > 0)
        for (double& sample : signal) sample *= kPeak / peak;
    return signal;
}

const std::map<std::string, std::vector<Tone>>& recipes() {
    static const std::map<std::string, std::vector<Tone>> table = {
        // A dry click for buttons and the self-timer's seconds.
        {"Tick", {{3200, 0, 0.030, 0.005}, {1300, 0, 0.030, 0.007}}},
        // Focus confirmed: two quick rising notes.
        {"FocusBeep", {{2093, 0, 0.045}, {2637, 0.050, 0.065}}},
        // The self-timer's last second, its seconds two to five, and its cancel.
        {"short_double_high", {{1760, 0, 0.050}, {1760, 0.100, 0.050}}},
        {"short_double_low", {{880, 0, 0.060}, {880, 0.110, 0.060}}},
        {"short_low_high", {{880, 0, 0.070}, {1320, 0.080, 0.070}}},
    };
    return table;
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(std::uint8_t(value & 0xff));
    out.push_back(std::uint8_t(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, std::uint16_t(value & 0xffff));
    put16(out, std::uint16_t(value >> 16));
}

std::vector<std::uint8_t> wav(const std::vector<double>& signal) {
    const std::uint32_t dataBytes = std::uint32_t(signal.size() * kChannels * 2);
    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    for (char c : std::string("RIFF")) out.push_back(std::uint8_t(c));
    put32(out, 36 + dataBytes);
    for (char c : std::string("WAVEfmt ")) out.push_back(std::uint8_t(c));
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, kChannels);
    put32(out, kRate);
    put32(out, kRate * kChannels * 2);
    put16(out, kChannels * 2);
    put16(out, 16);
    for (char c : std::string("data")) out.push_back(std::uint8_t(c));
    put32(out, dataBytes);
    for (double sample : signal) {
        const auto value = std::int16_t(std::lround(std::clamp(sample, -1.0, 1.0) * 32767));
        for (int channel = 0; channel < kChannels; ++channel) put16(out, std::uint16_t(value));
    }
    return out;
}

}  // namespace

void generateSounds(const std::string& artworkFolder) {
    std::string error;
    auto manifest = artwork::readManifest(artworkFolder + "/Manifest.txt", &error);
    if (!manifest) {
        std::fprintf(stderr, "content: %s\n", error.c_str());
        std::exit(1);
    }
    for (const auto& name : manifest->sounds) {
        auto recipe = recipes().find(name);
        if (recipe == recipes().end()) {
            std::fprintf(stderr, "content: no recipe for the sound %s\n", name.c_str());
            std::exit(1);
        }
        saveBytes(wav(synthesise(recipe->second)), "Sounds/" + name + ".wav");
    }
}

}  // namespace content
