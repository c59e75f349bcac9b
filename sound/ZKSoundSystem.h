#pragma once
// ZKSoundSystem: turns the game into sound. It reads "sounds/sounds.ini",
// builds the SoundWrapper, registers the s_* variables and the playsound
// commands, and then plays every new effect of a received state, keeps a
// player's sounds with that player (or with the listener), moves the listener
// with the view and, once a frame, applies changed settings, starts queued
// sounds and releases finished channels. `s_enabled` switches it all off
// (nothing starts, playing channels stop) and on again.
//
// When the list or the engine cannot be set up the system stays inactive for
// the whole run: every operation does nothing and the game goes on silent.
// Everything runs on the main thread.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/Parameters.h"
#include "game/GameState.h"
#include "sound/SoundList.h"
#include "sound/SoundWrapper.h"

namespace zk {

class ZKSoundSystem {
public:
    using Vec3 = SoundWrapper::Vec3;

    // A sound to start at the next frame.
    struct PlayRequest {
        uint32_t code;
        Vec3 position;
        Vec3 velocity;
    };

    // Bits of a sound code above the sound index.
    static constexpr uint32_t codeAtListener = 0x100;
    static constexpr uint32_t codeFollowsSubject = 0x200;
    static constexpr uint32_t hitBeepSound = 7;

    // `output` chooses the engine: the playback device (the game), or a
    // pulled engine without a device (tests).
    explicit ZKSoundSystem(Console& console, SoundWrapper::Output output = SoundWrapper::Output::device);
    ~ZKSoundSystem();

    ZKSoundSystem(const ZKSoundSystem&) = delete;
    ZKSoundSystem& operator=(const ZKSoundSystem&) = delete;

    // Sounds the new effects of a received state; `viewed` is the player
    // whose own sounds are heard at the listener.
    void playGamestateSounds(Console& console, const GameState& state, uint32_t viewed);
    void updateListener(Console& console, const Vec3& eye, const Vec3& velocity, uint16_t yaw, uint16_t pitch);
    // The same, for callers holding plain float triples and int angles.
    void updateListener(Console& console, const float* eye, const float* velocity, int yaw, int pitch);
    // Moves the channels of sounds that follow a player or the listener.
    void syncGamestateSoundPositions(Console& console, const GameState& state, int32_t viewed);
    void onFrame(Console& console);

    // Queue a sound for the next frame (nothing while inactive).
    void playAtListener(uint32_t code);
    void playAtPosition(uint32_t code, const Vec3& position, const Vec3& velocity);

    // Listener position + offsets along the listener's right, up and forward.
    Vec3 listenerOffset(float right, float up, float forward) const;

    bool isActive() const { return active; }
    // The engine wrapper; null while inactive.
    SoundWrapper* soundWrapper() const { return wrapper.get(); }
    const std::deque<PlayRequest>& pendingRequests() const { return requests; }
    Vec3 getListenerPosition() const { return listenerPosition; }
    Vec3 getListenerForward() const { return listenerForward; }
    Vec3 getListenerUp() const { return listenerUp; }

private:
    void applySettings(Console& console);
    void printSoundError(Console& console, const char* operation, const SoundWrapper::Exception& e,
                         bool withFunction = true);
    // True when the index names a loaded sound; otherwise warns once on stderr.
    bool loadedSound(uint32_t index) const;
    void resetSlot(int i);
    void cmdPlaysound(Console& console, const std::vector<std::string>& args, bool pressed);
    void cmdPlaysoundoffset(Console& console, const std::vector<std::string>& args, bool pressed);

    bool active = false;
    bool settingsChanged = false;
    std::unique_ptr<SoundWrapper> wrapper;
    std::array<int32_t, gamelogic::kMaxEntities> slotChannel{};
    std::array<bool, gamelogic::kMaxEntities> slotHasChannel{};
    std::array<uint32_t, gamelogic::kMaxEntities> slotCreated{};
    std::array<uint32_t, gamelogic::kMaxEntities> slotCode{};
    int32_t lastHitBeepState = -1;
    Vec3 listenerPosition{0.0f, 0.0f, 0.0f};
    Vec3 listenerVelocity{0.0f, 0.0f, 0.0f};
    Vec3 listenerForward{0.0f, 0.0f, 1.0f};
    Vec3 listenerUp{0.0f, 1.0f, 0.0f};
    std::deque<PlayRequest> requests;
    bool variablesReady = false;

    // Triggers of the s_* variables; the console keeps pointers to them.
    std::unique_ptr<LambdaTrigger> changedTrigger;
    std::unique_ptr<ParamLowerBound<double>> nonNegative;
    std::unique_ptr<ParamRange<double>> unitRange;
    std::unique_ptr<ComposeTriggers> nonNegativeChanged;
    std::unique_ptr<ComposeTriggers> unitRangeChanged;
};

}  // namespace zk
