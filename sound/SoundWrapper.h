#pragma once
// SoundWrapper: the program's only contact with miniaudio. One engine, a table
// of sounds decoded at start-up (index = sound identifier) and any number of
// channels, each a one-shot copy of a loaded sound named by a 64-bit id that
// is never reused. Positions, velocities and distances are given in game
// space and converted here; every setting is kept so that it can be applied
// again to live channels when it changes.
//
// Not copyable or movable: miniaudio objects must stay where they were
// initialised (the engine's graph links them by address), so the engine and
// every sound live on the heap and the wrapper itself stays put.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

struct ma_engine;
struct ma_sound;

class SoundWrapper {
public:
    // Three f32 in game units (or a direction).
    struct Vec3 {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
    };

    // A failed miniaudio call, or a channel id the wrapper does not know.
    class Exception : public std::runtime_error {
    public:
        Exception(int32_t result, std::string where, std::string message);
        int32_t result;
        std::string where;
        std::string message;
    };

    // Where the mixed sound goes. `device`: the default playback device as
    // miniaudio picks it (its null backend when the machine has no sound
    // card). `pulled`: no device at all, 2 channels at 48 kHz; nothing plays
    // until readFrames pulls the next frames (tests and tools).
    enum class Output { device, pulled };

    static constexpr uint32_t pulledChannels = 2;
    static constexpr uint32_t pulledSampleRate = 48000;

    // Creates the engine and decodes every file, in order, as sound 0, 1, ...
    // Throws Exception on the first failure, leaving nothing allocated.
    explicit SoundWrapper(const std::vector<std::string>& paths, Output output = Output::device);
    ~SoundWrapper();

    SoundWrapper(const SoundWrapper&) = delete;
    SoundWrapper& operator=(const SoundWrapper&) = delete;
    SoundWrapper(SoundWrapper&&) = delete;
    SoundWrapper& operator=(SoundWrapper&&) = delete;

    // Start a channel; return its id. A bad sound identifier throws
    // std::runtime_error and takes no id.
    uint64_t playLocal(uint32_t sound);
    uint64_t play(uint32_t sound, const Vec3& position, const Vec3& velocity);
    uint64_t playListenerLocked(uint32_t sound);

    void setAttributes(uint64_t channel, const Vec3& position, const Vec3& velocity);
    void closeChannel(uint64_t channel);
    // Stops and releases every channel.
    void closeAllChannels() noexcept;
    bool isPlaying(uint64_t channel) const;
    // Releases every channel that has played to its end.
    void reapChannels();

    void setVolume(double volume);
    void setDistances(double minDistance, double maxDistance);
    void setFactors(double doppler, double distanceFactor, double rolloff);
    void setListener(const Vec3& position, const Vec3& velocity, const Vec3& forward, const Vec3& up);

    // Multi-line diagnostic text.
    std::string status() const;

    // --- Inspection and pulled output ---
    size_t soundCount() const { return sounds.size(); }
    size_t channelCount() const { return channels.size(); }
    bool hasChannel(uint64_t channel) const { return channels.count(channel) != 0; }
    Output output() const { return output_; }
    // True when the device output found no sound device and mixes into
    // miniaudio's null device: nothing is heard.
    bool playsToNullDevice() const;
    ma_engine* engineHandle() const { return engine.get(); }
    // The channel's miniaudio sound, or null when the id is unknown.
    ma_sound* channelHandle(uint64_t channel) const;
    uint32_t engineChannels() const;
    uint32_t engineSampleRate() const;
    // Mixes the next `frames` frames (interleaved f32, engineChannels() per
    // frame) into out. Only for the pulled output; returns the frames written.
    uint64_t readFrames(float* out, uint64_t frames);

private:
    struct EngineDeleter {
        void operator()(ma_engine* engine) const noexcept;
    };
    // Uninitialises, then frees, an initialised sound.
    struct SoundDeleter {
        void operator()(ma_sound* sound) const noexcept;
    };
    using SoundPtr = std::unique_ptr<ma_sound, SoundDeleter>;

    float scale(double d) const;
    void applySoundSettings(ma_sound* sound) const;
    void applyListenerLockedSettings(ma_sound* sound) const;
    void applyChannelSettings(uint64_t id, ma_sound* sound) const;
    void applyListener() const;
    void setConvertedPosition(ma_sound* sound, const Vec3& position, const Vec3& velocity) const;
    void releaseAll() noexcept;

    enum class Kind { local, spatial, listenerLocked };
    uint64_t start(const char* name, Kind kind, uint32_t sound, const Vec3& position, const Vec3& velocity);

    std::unique_ptr<ma_engine, EngineDeleter> engine;
    std::vector<SoundPtr> sounds;
    std::map<uint64_t, SoundPtr> channels;
    // Last game-space position and velocity of each channel given one.
    struct Motion {
        Vec3 position;
        Vec3 velocity;
    };
    std::map<uint64_t, Motion> channelMotion;
    std::set<uint64_t> listenerLocked;
    uint64_t nextChannel = 0;
    double volume = 1.0;
    double minDistance = 200.0;
    double maxDistance = 1000000000.0;
    double dopplerFactor = 1.0;
    double distanceFactor = 200.0;
    double rolloffFactor = 0.25;
    Vec3 listenerPosition{0.0f, 0.0f, 0.0f};
    Vec3 listenerVelocity{0.0f, 0.0f, 0.0f};
    Vec3 listenerForward{0.0f, 0.0f, -1.0f};
    Vec3 listenerUp{0.0f, 1.0f, 0.0f};
    Output output_;
};
