#pragma once
// Our own game sounds, synthesised: one mono 16-bit WAV per row of the sound
// list, and the list "sounds/sounds.ini" itself. Header-only so that the
// generator program and its test build the very same sounds.
//
// Each sound is normalised to the peak its row gives and lasts exactly its
// row's length, so a test can measure both back from the samples.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace zk::soundgen {

constexpr int kSampleRate = 22050;

struct SoundRecipe {
    const char* file;  // under sounds/
    const char* what;  // the event it is heard for
    double seconds;    // length
    double peak;       // largest |sample|, full scale 1.0; 0 for silence
};

// Row i is sound index i (the low 8 bits of an effect code).
inline const std::array<SoundRecipe, 23>& soundRecipes() {
    static const std::array<SoundRecipe, 23> recipes{{
        {"explosion.wav", "rocket explosion", 1.20, 0.90},
        {"death1.wav", "death", 0.90, 0.80},
        {"death2.wav", "death", 0.80, 0.80},
        {"death3.wav", "death", 1.00, 0.80},
        {"railgun.wav", "railgun shot", 0.70, 0.85},
        {"rocket.wav", "rocket shot", 0.60, 0.80},
        {"shaft.wav", "shaft fire", 0.12, 0.60},
        {"hitbeep.wav", "hit beep", 0.08, 0.50},
        {"silence8.wav", "unused", 0.10, 0.0},
        {"jump.wav", "jump and push trigger", 0.25, 0.60},
        {"silence10.wav", "unused", 0.10, 0.0},
        {"pain25.wav", "pain, health below 26", 0.35, 0.75},
        {"pain50.wav", "pain, health below 51", 0.35, 0.70},
        {"pain75.wav", "pain, health below 76", 0.35, 0.65},
        {"pain100.wav", "pain", 0.35, 0.60},
        {"silence15.wav", "unused", 0.10, 0.0},
        {"teleport_in.wav", "teleport arrival and spawn", 0.70, 0.70},
        {"teleport_out.wav", "teleport departure", 0.60, 0.70},
        {"respawn.wav", "item respawn", 0.50, 0.60},
        {"pickup_ammo.wav", "ammunition or quad pickup", 0.20, 0.60},
        {"pickup_armour.wav", "armour pickup", 0.35, 0.70},
        {"pickup_health.wav", "health pickup", 0.40, 0.60},
        {"chat.wav", "chat message", 0.15, 0.50},
    }};
    return recipes;
}

inline int frameCount(const SoundRecipe& recipe) { return static_cast<int>(std::lround(recipe.seconds * kSampleRate)); }

namespace detail {

constexpr double kPi = 3.14159265358979323846;

// Deterministic white noise in [-1, 1).
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed * 2654435761u + 1u) {}
    double next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<double>(state_ >> 8) / static_cast<double>(1u << 23) - 1.0;
    }

private:
    uint32_t state_;
};

// A sine oscillator whose frequency may change every sample.
class Osc {
public:
    double sine(double hz) { return std::sin(step(hz)); }
    double saw(double hz) {
        const double p = step(hz) / (2.0 * kPi);
        return 2.0 * (p - std::floor(p)) - 1.0;
    }
    double square(double hz) { return std::sin(step(hz)) >= 0.0 ? 1.0 : -1.0; }

private:
    double step(double hz) {
        const double p = phase_;
        phase_ = std::fmod(phase_ + 2.0 * kPi * hz / kSampleRate, 2.0 * kPi);
        return p;
    }
    double phase_ = 0.0;
};

// One-pole low-pass.
class LowPass {
public:
    double run(double x, double hz) {
        const double a = 1.0 - std::exp(-2.0 * kPi * hz / kSampleRate);
        y_ += a * (x - y_);
        return y_;
    }

private:
    double y_ = 0.0;
};

inline double decay(double t, double seconds) { return std::exp(-t / seconds); }

inline std::vector<double> synth(int index, int n) {
    std::vector<double> out(static_cast<size_t>(n), 0.0);
    Noise noise(static_cast<uint32_t>(index) + 7u);
    Osc a, b, c;
    LowPass lp, lp2;
    const double len = static_cast<double>(n) / kSampleRate;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        const double u = t / len;  // 0..1 through the sound
        double s = 0.0;
        switch (index) {
            case 0:  // explosion: darkening noise over a falling thump
                s = lp.run(noise.next(), 3000.0 * (1.0 - u) + 150.0) * 2.5 * decay(t, 0.35) +
                    a.sine(70.0 - 30.0 * u) * decay(t, 0.25);
                break;
            case 1:
            case 2:
            case 3: {  // deaths: a falling, wavering cry
                const double base[3] = {420.0, 320.0, 520.0};
                const double f = base[index - 1] * (1.0 - 0.7 * u) * (1.0 + 0.04 * std::sin(2.0 * kPi * 7.0 * t));
                s = lp.run(a.saw(f), 1800.0) * (1.0 - u) + 0.2 * lp2.run(noise.next(), 800.0) * (1.0 - u);
                break;
            }
            case 4:  // railgun: a sharp crack and a ringing, falling tone
                s = noise.next() * decay(t, 0.015) + (a.sine(1800.0 - 700.0 * u) + 0.5 * b.sine(2700.0 - 1050.0 * u)) *
                                                         decay(t, 0.2);
                break;
            case 5:  // rocket launch: a whoosh over a low burst
                s = lp.run(noise.next(), 600.0 + 2500.0 * u) * 3.0 * std::sin(kPi * u) + a.sine(90.0) * decay(t, 0.1);
                break;
            case 6:  // shaft: an electric buzz
                s = lp.run(a.square(110.0) + 0.5 * b.saw(220.0) + 0.3 * noise.next(), 2500.0);
                break;
            case 7:  // hit beep
                s = a.sine(1000.0);
                break;
            case 9:  // jump: a quick upward sweep
                s = a.sine(200.0 + 300.0 * u) * (1.0 - u);
                break;
            case 11:
            case 12:
            case 13:
            case 14: {  // pains: a grunt, lower for worse health
                const double f = (120.0 + 20.0 * (index - 11)) *
                                 (1.0 + 0.08 * std::sin(2.0 * kPi * 11.0 * t)) * (1.0 - 0.3 * u);
                s = lp.run(a.saw(f), 1200.0) * std::sin(kPi * u);
                break;
            }
            case 16:  // teleport arrival: rising shimmer
                s = (a.sine(300.0 + 900.0 * u) + 0.6 * b.sine(450.0 + 1350.0 * u)) *
                    (0.6 + 0.4 * std::sin(2.0 * kPi * 18.0 * t)) * std::sin(kPi * u);
                break;
            case 17:  // teleport departure: falling shimmer
                s = (a.sine(1200.0 - 900.0 * u) + 0.6 * b.sine(1800.0 - 1350.0 * u)) *
                    (0.6 + 0.4 * std::sin(2.0 * kPi * 18.0 * t)) * std::sin(kPi * u);
                break;
            case 18:  // item respawn: a two-note chime
                s = a.sine(880.0) * decay(t, 0.15) + (t > 0.12 ? b.sine(1320.0) * decay(t - 0.12, 0.15) : 0.0);
                break;
            case 19:  // ammunition: a click and a blip
                s = noise.next() * decay(t, 0.004) + a.sine(660.0) * decay(t, 0.06);
                break;
            case 20:  // armour: a metallic clang
                s = (a.sine(440.0) + 0.7 * b.sine(1103.0) + 0.5 * c.sine(1871.0)) * decay(t, 0.1);
                break;
            case 21: {  // health: a rising three-note arpeggio
                const double f = u < 1.0 / 3.0 ? 523.25 : (u < 2.0 / 3.0 ? 659.25 : 783.99);
                s = a.sine(f) * (0.3 + 0.7 * (1.0 - std::fmod(u * 3.0, 1.0)));
                break;
            }
            case 22:  // chat: two short beeps
                s = (u < 0.4 || u > 0.6) ? a.sine(1200.0) : 0.0;
                break;
            default:  // unused rows stay silent
                s = 0.0;
                break;
        }
        out[static_cast<size_t>(i)] = s;
    }
    return out;
}

}  // namespace detail

// The sound's samples, scaled to its peak, 5 ms fades at both ends.
inline std::vector<int16_t> synthesize(int index) {
    const SoundRecipe& recipe = soundRecipes().at(static_cast<size_t>(index));
    const int n = frameCount(recipe);
    std::vector<double> s = detail::synth(index, n);
    const int fade = kSampleRate / 200;
    for (int i = 0; i < n; ++i) {
        const double in = std::min(1.0, static_cast<double>(i) / fade);
        const double outFade = std::min(1.0, static_cast<double>(n - 1 - i) / fade);
        s[static_cast<size_t>(i)] *= std::min(in, outFade);
    }
    double peak = 0.0;
    for (double v : s) peak = std::max(peak, std::fabs(v));
    std::vector<int16_t> pcm(static_cast<size_t>(n), 0);
    if (recipe.peak <= 0.0 || peak <= 0.0) return pcm;
    const double gain = recipe.peak / peak;
    for (int i = 0; i < n; ++i)
        pcm[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(s[static_cast<size_t>(i)] * gain * 32767.0));
    return pcm;
}

// Mono 16-bit PCM WAV, little-endian.
inline bool writeWav(const std::string& path, const std::vector<int16_t>& pcm) {
    std::ofstream out(path, std::ios::binary);
    if (!out) return false;
    auto u32 = [&](uint32_t v) {
        const char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
        out.write(b, 4);
    };
    auto u16 = [&](uint16_t v) {
        const char b[2] = {char(v & 0xff), char((v >> 8) & 0xff)};
        out.write(b, 2);
    };
    const uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * 2);
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(kSampleRate);
    u32(kSampleRate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (int16_t v : pcm) u16(static_cast<uint16_t>(v));
    return static_cast<bool>(out);
}

// The list: one file per line, LF, each followed by a comment naming its
// event (no blank before "//": the reader keeps blanks as part of the name).
inline std::string soundListText() {
    std::string text;
    const auto& recipes = soundRecipes();
    for (size_t i = 0; i < recipes.size(); ++i)
        text += std::string(recipes[i].file) + "// " + std::to_string(i) + ": " + recipes[i].what + "\n";
    return text;
}

// Writes <dir>/sounds.ini and every sound into the existing directory dir.
inline bool generate(const std::string& dir) {
    const auto& recipes = soundRecipes();
    for (size_t i = 0; i < recipes.size(); ++i)
        if (!writeWav(dir + "/" + recipes[i].file, synthesize(static_cast<int>(i)))) return false;
    std::ofstream list(dir + "/sounds.ini", std::ios::binary);
    list << soundListText();
    return static_cast<bool>(list);
}

}  // namespace zk::soundgen
