/*
 * Connects the game to SoundWrapper. The constructor loads the sound list, builds the wrapper, and
 * registers the s_ console variables (whose triggers mark settings as changed) and the two play
 * commands; any failure leaves the system inactive, and the methods that play, queue or move
 * sounds then return early. For each game state, playGamestateSounds starts one channel per effect
 * entity, remembering per slot the effect's create time and code, and syncGamestateSoundPositions
 * moves channels attached to the listener or a player. Commands and playAt only queue requests,
 * which onFrame plays after applying changed settings, and onFrame then reaps finished channels.
 */
#include "sound/ZKSoundSystem.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "core/RegularFile.h"
#include "world/Trig.h"

namespace zk {

namespace {

using gamelogic::Entity;
using gamelogic::kMaxEntities;

bool readBool(Console& console, const char* name) { return parseBool(console.variables.get(name)); }

// Text that does not parse as a number reads as 0.0.
double readDouble(Console& console, const char* name) {
    return std::strtod(console.variables.get(name).c_str(), nullptr);
}

// A subject names a player only when it is a slot holding one; subjects come
// from the network and from demo files.
bool subjectIsPlayer(const GameState& state, uint32_t subject) {
    // The bound is checked before ents is indexed.
    return subject < static_cast<uint32_t>(kMaxEntities) && state.ents[subject].type == EntityType::player;
}

SoundWrapper::Vec3 vec(const float v[3]) { return {v[0], v[1], v[2]}; }

bool onlyBlanksFrom(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return *p == '\0';
}

// A whole decimal number below S_MAX.
bool parseIndex(const std::string& text, uint32_t& index) {
    // errno is cleared so that an ERANGE seen below comes from this strtol only.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // strtol skips leading blanks, and trailing blanks are allowed: " 12 " is accepted, while "",
    // "12x" and "1.5" are rejected. With S_MAX 23, "22" passes and "23" fails.
    if (end == text.c_str() || !onlyBlanksFrom(end) || errno == ERANGE) return false;
    if (value < 0 || static_cast<unsigned long>(value) >= S_MAX) return false;
    index = static_cast<uint32_t>(value);
    return true;
}

// A whole, finite number.
bool parseOffset(const std::string& text, float& out) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // "1e40" parses as a double but becomes infinite as a float, so it is rejected below, as is
    // "nan".
    if (end == text.c_str() || !onlyBlanksFrom(end)) return false;
    const float f = static_cast<float>(value);
    if (!std::isfinite(f)) return false;
    out = f;
    return true;
}

void printLine(Console& console, const std::string& text) { *console.get_stream() << text << std::endl; }

}  // namespace

ZKSoundSystem::ZKSoundSystem(Console& console, SoundWrapper::Output output) {
    // slotHasChannel false marks every slot empty; the other arrays are consulted only when it is
    // true.
    slotChannel.fill(0);
    slotHasChannel.fill(false);
    slotCreated.fill(0);
    slotCode.fill(static_cast<uint32_t>(S_MAX));
    try {
        std::vector<std::string> paths;
        {
            // The list file is closed at the end of this block, before any sound is decoded.
            RegularInFile list("sounds/sounds.ini");
            if (!list) throw std::runtime_error("sounds.ini not found");
            paths = readSoundList(list);
        }
        wrapper = std::make_unique<SoundWrapper>(paths, output);

        // Until variablesReady is set, changes do not mark settings as changed; the constructor
        // applies them itself just below.
        changedTrigger = std::make_unique<LambdaTrigger>([this](const std::string&, const std::string&, std::string&) {
            if (variablesReady) settingsChanged = true;
        });
        nonNegative = std::make_unique<ParamLowerBound<double>>(0.0);
        unitRange = std::make_unique<ParamRange<double>>(0.0, 1.0);
        // Each bounded variable gets its bound check and the change trigger composed into one
        // trigger.
        nonNegativeChanged = std::make_unique<ComposeTriggers>(nonNegative.get(), changedTrigger.get());
        unitRangeChanged = std::make_unique<ComposeTriggers>(unitRange.get(), changedTrigger.get());

        Parameters& vars = console.variables;
        vars.init<bool>("s_chatbeeps", true);
        vars.init<double>("s_distancefactor", 200.0, nonNegativeChanged.get());
        vars.init<double>("s_dopplerfactor", 1.0, nonNegativeChanged.get());
        vars.init<bool>("s_hitbeeps", true);
        vars.init<bool>("s_localcentered3d", true);
        vars.init<double>("s_maxdistance", 1000000000.0, nonNegativeChanged.get());
        vars.init<double>("s_mindistance", 200.0, nonNegativeChanged.get());
        vars.init<double>("s_rollofffactor", 0.25, nonNegativeChanged.get());
        vars.init<double>("s_volume", 1.0, unitRangeChanged.get());
        // Off: no sound starts and playing ones stop at the next frame.
        vars.init<bool>("s_enabled", true);

        variablesReady = true;
        applySettings(console);
        // Game-space forward (0,0,1) becomes (0,0,-1) in the engine after the x and z sign flip.
        wrapper->setListener({0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});

        console.add_command("playsound",
                            {"Usage: playsound [index].", "Plays an in-game sound.Index: integer between 0 and S_MAX-1."},
                            [this](Console& c, const std::vector<std::string>& args, bool pressed) {
                                cmdPlaysound(c, args, pressed);
                            });
        console.add_command("playsoundoffset",
                            {"Usage: playsoundoffset [index] [right] [up] [forward].",
                             "Plays an in-game sound at a listener-relative offset.",
                             "Offsets are in game units along the current right/up/forward listener basis."},
                            [this](Console& c, const std::vector<std::string>& args, bool pressed) {
                                cmdPlaysoundoffset(c, args, pressed);
                            });

        printLine(console, "Sound initialization successful.");
        if (wrapper->playsToNullDevice())
            printLine(console, "No sound device found: the game runs without sound output.");
        // active is set only after every step has succeeded.
        active = true;
    } catch (const SoundWrapper::Exception& e) {
        printLine(console, "Sound initialization failed: function " + e.where + " returned error " + e.message);
        printLine(console, "Sound disabled.");
        // Any wrapper built before the failure is dropped, and active stays false.
        wrapper.reset();
    } catch (const std::runtime_error& e) {
        printLine(console, std::string("Sound initialization failed:  ") + e.what());
        printLine(console, "Sound disabled.");
        wrapper.reset();
    }
}

ZKSoundSystem::~ZKSoundSystem() {
    // Queued requests are dropped before the wrapper and its channels are released.
    requests.clear();
    wrapper.reset();
}

void ZKSoundSystem::printSoundError(Console& console, const char* operation, const SoundWrapper::Exception& e,
                                   bool withFunction) {
    printLine(console, std::string("Sound error in call from ZKSoundSystem::") + operation + " to " +
                           (withFunction ? "function " : "") + e.where + ": " + e.message);
}

bool ZKSoundSystem::loadedSound(uint32_t index) const {
    // Effect codes carry an index of up to 255 in their low byte, which can exceed the loaded
    // count.
    if (index < wrapper->soundCount()) return true;
    std::cerr << "Sound index " << index << " is beyond the " << wrapper->soundCount()
              << " loaded sounds; not played." << std::endl;
    return false;
}

void ZKSoundSystem::resetSlot(int i) {
    slotHasChannel[i] = false;
    // -1 marks a slot with no channel.
    slotChannel[i] = -1;
    slotCreated[i] = 0;
    slotCode[i] = static_cast<uint32_t>(S_MAX);
}

void ZKSoundSystem::playGamestateSounds(Console& console, const GameState& state, uint32_t viewed) {
    if (!active) return;
    // Switched off, effects are still recorded as sounded: switching on again
    // does not play what happened meanwhile.
    const bool enabled = readBool(console, "s_enabled");
    try {
        if (viewed < static_cast<uint32_t>(kMaxEntities)) {
            const Entity& p = state.ents[viewed];
            const int32_t seq = static_cast<int32_t>(state.game_seq);
            // The beep sounds once per game_seq while damage_dealt is positive; a repeated state
            // with the same sequence is skipped.
            if (p.type == EntityType::player && p.player.damage_dealt > 0 && seq != lastHitBeepState) {
                lastHitBeepState = seq;
                if (enabled && readBool(console, "s_hitbeeps"))
                    wrapper->play(hitBeepSound, listenerPosition, listenerVelocity);
            }
        }

        for (int i = 0; i < kMaxEntities; ++i) {
            const Entity& e = state.ents[i];
            if (e.type != EntityType::effect) {
                // Clearing the record means a later effect in the same slot plays even if its
                // create time and code match the old one.
                if (slotHasChannel[i]) resetSlot(i);
                continue;
            }
            const uint32_t code = e.effect.code;
            const uint32_t created = e.effect.create_time;
            // The same effect instance, with the same create time and code, already had its
            // channel started or skipped.
            if (slotHasChannel[i] && slotCreated[i] == created && slotCode[i] == code) continue;

            // The low byte is the sound index; codeAtListener and codeFollowsSubject are tested as
            // flag bits of the same code.
            const uint32_t index = code & 0xFF;
            const uint32_t subject = e.effect.subject;
            // An effect naming no loaded sound is recorded like a played one,
            // so that it warns once, not once per state that carries it.
            int32_t channel = -1;
            if (enabled && loadedSound(index)) {
                uint64_t id;
                // The viewed player's own listener effect is listener-locked or plain local, as
                // s_localcentered3d chooses.
                if ((code & codeAtListener) && subject == viewed) {
                    id = readBool(console, "s_localcentered3d") ? wrapper->playListenerLocked(index)
                                                                : wrapper->playLocal(index);
                } else if ((code & codeFollowsSubject) && subjectIsPlayer(state, subject)) {
                    const Entity& s = state.ents[subject];
                    id = wrapper->play(index, vec(s.common.pos), vec(s.common.vel));
                } else {
                    id = wrapper->play(index, vec(e.common.pos), vec(e.common.vel));
                }
                // Only the id's low 32 bits are kept in the slot.
                channel = static_cast<int32_t>(static_cast<uint32_t>(id));
            }
            slotChannel[i] = channel;
            slotHasChannel[i] = true;
            slotCreated[i] = created;
            slotCode[i] = code;
        }
    } catch (const SoundWrapper::Exception& e) {
        printSoundError(console, "playGamestateSounds", e);
    }
}

void ZKSoundSystem::updateListener(Console& console, const Vec3& eye, const Vec3& velocity, uint16_t yaw,
                                   uint16_t pitch) {
    if (!active) return;
    // With sin 0 and cos 1 for both angles, forward is (0,0,-1) and up is (0,1,0).
    const float sy = shortTrigF.sin[yaw], cy = shortTrigF.cos[yaw];
    const float sp = shortTrigF.sin[pitch], cp = shortTrigF.cos[pitch];
    const Vec3 forward{sy * cp, -sp, -cy * cp};
    const Vec3 up{sy * sp, cp, -cy * sp};
    try {
        wrapper->setListener(eye, velocity, forward, up);
        // The basis is stored only after the wrapper has accepted it; offsets and queued listener
        // sounds use these copies.
        listenerPosition = eye;
        listenerVelocity = velocity;
        listenerForward = forward;
        listenerUp = up;
    } catch (const SoundWrapper::Exception& e) {
        printSoundError(console, "updateListener", e, false);
    }
}

void ZKSoundSystem::updateListener(Console& console, const float* eye, const float* velocity, int yaw, int pitch) {
    // The angles are narrowed to 16 bits, so -1 becomes 65535.
    updateListener(console, vec(eye), vec(velocity), static_cast<uint16_t>(yaw), static_cast<uint16_t>(pitch));
}

void ZKSoundSystem::syncGamestateSoundPositions(Console& console, const GameState& state, int32_t viewed) {
    if (!active) return;
    try {
        const bool centered = readBool(console, "s_localcentered3d");
        for (int i = 0; i < kMaxEntities; ++i) {
            if (!slotHasChannel[i]) continue;
            const Entity& e = state.ents[i];
            // A slot whose entity changed since its channel started is skipped;
            // playGamestateSounds handles that slot on the next state.
            if (e.type != EntityType::effect || e.effect.create_time != slotCreated[i] || e.effect.code != slotCode[i])
                continue;
            const uint32_t code = e.effect.code;
            const uint32_t subject = e.effect.subject;
            // Both values are widened to signed 64 bits so that a negative viewed never equals any
            // subject.
            const bool attached =
                centered && (code & codeAtListener) && static_cast<int64_t>(subject) == static_cast<int64_t>(viewed);
            const bool follows = (code & codeFollowsSubject) && subjectIsPlayer(state, subject);
            if (!attached && !follows) continue;
            const uint64_t channel = static_cast<uint64_t>(static_cast<int64_t>(slotChannel[i]));
            // isPlaying is false for unknown ids and for finished channels, so those never reach
            // setAttributes, which throws on an unknown id.
            if (!wrapper->isPlaying(channel)) continue;
            if (attached) {
                wrapper->setAttributes(channel, listenerPosition, listenerVelocity);
            } else {
                const Entity& s = state.ents[subject];
                wrapper->setAttributes(channel, vec(s.common.pos), vec(s.common.vel));
            }
        }
    } catch (const SoundWrapper::Exception& e) {
        printSoundError(console, "syncGamestateSoundPositions", e);
    }
}

void ZKSoundSystem::onFrame(Console& console) {
    if (!active) return;
    try {
        // Changed settings are applied before any queued sound starts, so new channels use them.
        if (settingsChanged) {
            applySettings(console);
            settingsChanged = false;
        }
        if (!readBool(console, "s_enabled")) {
            // While sound is off, the queue is dropped and every channel is closed on each frame.
            requests.clear();
            wrapper->closeAllChannels();
        }
        // The variable is read once per frame, and only when there is a request to play.
        const bool centered = !requests.empty() && readBool(console, "s_localcentered3d");
        while (!requests.empty()) {
            const PlayRequest request = requests.front();
            requests.pop_front();
            const uint32_t index = request.code & 0xFF;
            if (!loadedSound(index)) continue;
            if (request.code & codeAtListener) {
                if (centered)
                    wrapper->playListenerLocked(index);
                else
                    wrapper->playLocal(index);
            } else {
                wrapper->play(index, request.position, request.velocity);
            }
        }
        // Reaping after starting also frees channels that a game state started and that have since
        // ended.
        wrapper->reapChannels();
    } catch (const SoundWrapper::Exception& e) {
        printSoundError(console, "onFrame", e);
    }
}

void ZKSoundSystem::applySettings(Console& console) {
    // setDistances runs last and reapplies every setting to the table sounds and channels, so
    // table sounds also take the new volume.
    wrapper->setFactors(readDouble(console, "s_dopplerfactor"), readDouble(console, "s_distancefactor"),
                        readDouble(console, "s_rollofffactor"));
    wrapper->setVolume(readDouble(console, "s_volume"));
    wrapper->setDistances(readDouble(console, "s_mindistance"), readDouble(console, "s_maxdistance"));
}

void ZKSoundSystem::playAtListener(uint32_t code) {
    if (!active) return;
    // The listener position is taken now; the sound starts at the next onFrame.
    requests.push_back({code, listenerPosition, listenerVelocity});
}

void ZKSoundSystem::playAtPosition(uint32_t code, const Vec3& position, const Vec3& velocity) {
    if (!active) return;
    requests.push_back({code, position, velocity});
}

ZKSoundSystem::Vec3 ZKSoundSystem::listenerOffset(float right, float up, float forward) const {
    const Vec3& f = listenerForward;
    const Vec3& u = listenerUp;
    // right = forward × up: forward (0,0,-1) and up (0,1,0) give right (1,0,0).
    Vec3 r{f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    const float length = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    // Forward along up has no right: no sideways offset rather than NaN.
    if (length > 0.0f && std::isfinite(length)) {
        r = {r.x / length, r.y / length, r.z / length};
    } else {
        r = {0.0f, 0.0f, 0.0f};
    }
    const Vec3& p = listenerPosition;
    return {p.x + right * r.x + up * u.x + forward * f.x, p.y + right * r.y + up * u.y + forward * f.y,
            p.z + right * r.z + up * u.z + forward * f.z};
}

void ZKSoundSystem::cmdPlaysound(Console& console, const std::vector<std::string>& args, bool pressed) {
    if (!pressed) return;
    if (args.size() <= 1) {
        // With no index given, help is shown under the command name as typed.
        console.execute("help " + (args.empty() ? std::string("playsound") : args[0]), true);
        return;
    }
    // Three or more arguments do nothing and print nothing.
    if (args.size() != 2) return;
    uint32_t index = 0;
    if (!parseIndex(args[1], index)) {
        printLine(console, "Invalid sound index \"" + args[1] + "\"");
        return;
    }
    // The index is queued as the code, at the listener's current position.
    playAtListener(index);
}

void ZKSoundSystem::cmdPlaysoundoffset(Console& console, const std::vector<std::string>& args, bool pressed) {
    if (!pressed) return;
    if (args.size() != 5) {
        console.execute("help " + (args.empty() ? std::string("playsoundoffset") : args[0]), true);
        return;
    }
    uint32_t index = 0;
    if (!parseIndex(args[1], index)) {
        printLine(console, "Invalid sound index \"" + args[1] + "\"");
        return;
    }
    float offsets[3];
    for (int k = 0; k < 3; ++k) {
        if (!parseOffset(args[2 + k], offsets[k])) {
            printLine(console, "Invalid sound offset \"" + args[2 + k] + "\"");
            return;
        }
    }
    const Vec3 position = listenerOffset(offsets[0], offsets[1], offsets[2]);
    // A request is queued only when active, but the confirmation below is printed either way.
    if (active) requests.push_back({index, position, listenerVelocity});
    *console.get_stream() << "Playing sound " << index << " at listener offset " << offsets[0] << " " << offsets[1]
                          << " " << offsets[2] << std::endl;
}

}  // namespace zk
