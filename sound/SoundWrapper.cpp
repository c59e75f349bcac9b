/*
 * Wraps one miniaudio engine. The constructor builds the engine with file access routed through
 * the regular-file callbacks below, then decodes each listed file into the sounds table. start
 * copies a table sound into a new channel keyed by an increasing id. Every setting is kept in the
 * wrapper's own fields in game space, and the apply helpers push it into miniaudio, dividing
 * lengths by the distance factor and flipping the sign of x and z. channelMotion and
 * listenerLocked are keyed by channel id and erased together with the channels map.
 */
#include "sound/SoundWrapper.h"

#include <miniaudio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sstream>
#include <utility>

#include "core/RegularFile.h"
#include "sound/QuietAudioProbe.h"

namespace {

// Every sound is pinned to this listener, and the engine is configured with listenerCount = 1.
constexpr ma_uint32 kListener = 0;

// Falls back to the numeric result when the description is null or empty.
std::string describe(ma_result result) {
    const char* text = ma_result_description(result);
    if (text != nullptr && *text != '\0') return text;
    return "miniaudio error " + std::to_string(static_cast<int>(result));
}

// Turns any result other than MA_SUCCESS into an Exception whose where names the failing call.
void check(ma_result result, const char* where) {
    if (result != MA_SUCCESS) throw SoundWrapper::Exception(result, where, describe(result));
}

// Sound files are named by the sound list: miniaudio opens them through these
// file callbacks, which take only regular files and never block in the open
// (a FIFO would hold the start-up for ever).
ma_result regularOpen(ma_vfs*, const char* path, ma_uint32 mode, ma_vfs_file* file) {
    if (path == nullptr || file == nullptr) return MA_INVALID_ARGS;
    *file = nullptr;
    // Only exact read mode is served; any mode with write bits is refused.
    if (mode != MA_OPEN_MODE_READ) return MA_ACCESS_DENIED;
    std::FILE* f = fopenRegularFile(path);
    // errno is read as fopenRegularFile left it: ENOENT becomes MA_DOES_NOT_EXIST, and every other
    // failure becomes MA_INVALID_FILE.
    if (f == nullptr) return errno == ENOENT ? MA_DOES_NOT_EXIST : MA_INVALID_FILE;
    *file = f;
    return MA_SUCCESS;
}

// Wide-character paths are not served; all paths reach the engine as char strings.
ma_result regularOpenW(ma_vfs*, const wchar_t*, ma_uint32, ma_vfs_file*) { return MA_NOT_IMPLEMENTED; }

ma_result regularClose(ma_vfs*, ma_vfs_file file) {
    return std::fclose(static_cast<std::FILE*>(file)) == 0 ? MA_SUCCESS : MA_IO_ERROR;
}

// A short read counts as success with its count, and only a read of zero bytes at end of file is
// MA_AT_END. For example, asking 4096 bytes with 100 left gives MA_SUCCESS with *got = 100, and
// the next call gives MA_AT_END.
ma_result regularRead(ma_vfs*, ma_vfs_file file, void* dst, size_t size, size_t* got) {
    std::FILE* f = static_cast<std::FILE*>(file);
    const size_t n = std::fread(dst, 1, size, f);
    if (got != nullptr) *got = n;
    if (n == size) return MA_SUCCESS;
    if (std::ferror(f)) return MA_IO_ERROR;
    return n == 0 ? MA_AT_END : MA_SUCCESS;
}

ma_result regularWrite(ma_vfs*, ma_vfs_file, const void*, size_t, size_t*) { return MA_NOT_IMPLEMENTED; }

ma_result regularSeek(ma_vfs*, ma_vfs_file file, ma_int64 offset, ma_seek_origin origin) {
    const int whence = origin == ma_seek_origin_start ? SEEK_SET : origin == ma_seek_origin_end ? SEEK_END : SEEK_CUR;
    // fseeko with off_t carries 64-bit offsets that plain fseek's long could not hold on every
    // platform.
    return ::fseeko(static_cast<std::FILE*>(file), static_cast<off_t>(offset), whence) == 0 ? MA_SUCCESS : MA_ERROR;
}

ma_result regularTell(ma_vfs*, ma_vfs_file file, ma_int64* cursor) {
    const off_t at = ::ftello(static_cast<std::FILE*>(file));
    // A negative result from ftello is its failure value, so the cursor is left unwritten.
    if (at < 0) return MA_ERROR;
    *cursor = at;
    return MA_SUCCESS;
}

ma_result regularInfo(ma_vfs*, ma_vfs_file file, ma_file_info* info) {
    struct stat st;
    // Only the size is filled in, taken from fstat on the stream's descriptor.
    if (::fstat(::fileno(static_cast<std::FILE*>(file)), &st) != 0) return MA_ERROR;
    info->sizeInBytes = static_cast<ma_uint64>(st.st_size);
    return MA_SUCCESS;
}

// Positional initialisation: the order must match the ma_vfs_callbacks fields (open, open wide,
// close, read, write, seek, tell, info).
ma_vfs_callbacks regularFiles = {regularOpen, regularOpenW, regularClose, regularRead,
                                 regularWrite, regularSeek, regularTell, regularInfo};

// The resource manager of miniaudio 0.11.22 reads a node it has just freed
// when a file fails to load synchronously. A file that cannot be opened as a
// decoder is reported here instead, with the same call name, before miniaudio
// gets to that path.
void checkDecodable(const std::string& path) {
    ma_decoder decoder;
    // check throws before the uninit call when init fails, so only a decoder that was initialised
    // is uninitialised.
    check(ma_decoder_init_vfs(&regularFiles, path.c_str(), nullptr, &decoder), "ma_sound_init_from_file");
    ma_decoder_uninit(&decoder);
}

const char* boolText(bool b) { return b ? "true" : "false"; }

// Used only by status to print listener vectors as (x,y,z).
std::ostream& operator<<(std::ostream& out, const ma_vec3f& v) {
    return out << '(' << v.x << ',' << v.y << ',' << v.z << ')';
}

}  // namespace

// The base class is initialised before the members, so the message is built from the parameters
// before they are moved away.
SoundWrapper::Exception::Exception(int32_t result, std::string where, std::string message)
    : std::runtime_error("Sound error: " + where + ": " + message),
      result(result),
      where(std::move(where)),
      message(std::move(message)) {}

// The engine is uninitialised before its memory is freed; the sound deleter below keeps the same
// order.
void SoundWrapper::EngineDeleter::operator()(ma_engine* engine) const noexcept {
    ma_engine_uninit(engine);
    delete engine;
}

void SoundWrapper::SoundDeleter::operator()(ma_sound* sound) const noexcept {
    ma_sound_uninit(sound);
    delete sound;
}

SoundWrapper::SoundWrapper(const std::vector<std::string>& paths, Output output) : output_(output) {
    ma_engine_config config = ma_engine_config_init();
    config.listenerCount = 1;
    config.pResourceManagerVFS = &regularFiles;
    // Gain changes are smoothed over 360 frames, which is 7.5 ms at 48 kHz; status reports this
    // value back.
    config.gainSmoothTimeInFrames = 360;
    // The pulled output has no device and uses a fixed format. The device output leaves channels
    // and sample rate at miniaudio's defaults.
    if (output == Output::pulled) {
        config.noDevice = MA_TRUE;
        config.channels = pulledChannels;
        config.sampleRate = pulledSampleRate;
    }
    // Zero-filled, and not owned by `engine` until initialised: a failed init
    // must not be uninitialised.
    std::unique_ptr<ma_engine> fresh(new ma_engine());
    {
        // Only the device search prints: a device that opens reports later errors.
        std::optional<QuietAudioProbe> quiet;
        // The probe is destroyed at the end of this block, right after the engine init, so that
        // library output is muted only while the device is searched for.
        if (output == Output::device) quiet.emplace();
        check(ma_engine_init(&config, fresh.get()), "ma_engine_init");
    }
    // Only now does engine own the object, so EngineDeleter never uninitialises an engine whose
    // init failed.
    engine.reset(fresh.release());

    // From here the engine is owned. Any throw releases the sounds loaded so far and the engine,
    // then rethrows, so a failed constructor leaves nothing behind.
    try {
        applyListener();
        sounds.reserve(paths.size());
        for (const std::string& path : paths) {
            checkDecodable(path);
            std::unique_ptr<ma_sound> sound(new ma_sound());
            // MA_SOUND_FLAG_DECODE decodes the whole file at load, so channels copied from it
            // later need no file access.
            check(ma_sound_init_from_file(engine.get(), path.c_str(), MA_SOUND_FLAG_DECODE, nullptr, nullptr,
                                          sound.get()),
                  "ma_sound_init_from_file");
            // Ownership passes to SoundPtr only after a successful init, so SoundDeleter never
            // uninitialises a failed sound.
            SoundPtr loaded(sound.release());
            applySoundSettings(loaded.get());
            sounds.push_back(std::move(loaded));
        }
    } catch (...) {
        releaseAll();
        throw;
    }
}

SoundWrapper::~SoundWrapper() { releaseAll(); }

// Channels first (they share the decoded data of the loaded sounds), in id
// order; then the loaded sounds in table order; then the engine.
void SoundWrapper::releaseAll() noexcept {
    closeAllChannels();
    for (SoundPtr& sound : sounds) sound.reset();
    sounds.clear();
    engine.reset();
}

// Divides by the distance factor when it is positive; a factor of zero or less leaves lengths
// unscaled. For example, with a factor of 200, a distance of 1000 becomes 5.0.
float SoundWrapper::scale(double d) const {
    return static_cast<float>(distanceFactor > 0.0 ? d / distanceFactor : d);
}

void SoundWrapper::applySoundSettings(ma_sound* sound) const {
    // Volume, distances and rolloff come from the stored fields, so a sound or channel set up
    // later gets the current values.
    ma_sound_set_volume(sound, static_cast<float>(volume));
    ma_sound_set_spatialization_enabled(sound, MA_TRUE);
    ma_sound_set_pinned_listener_index(sound, kListener);
    ma_sound_set_attenuation_model(sound, ma_attenuation_model_inverse);
    ma_sound_set_min_distance(sound, scale(minDistance));
    ma_sound_set_max_distance(sound, scale(maxDistance));
    ma_sound_set_rolloff(sound, static_cast<float>(rolloffFactor));
    // The engine's doppler factor is a quarter of the stored one: the default of 1.0 is applied as
    // 0.25.
    ma_sound_set_doppler_factor(sound, static_cast<float>(dopplerFactor * 0.25));
    // Full directional panning: a sound on one side is silent in the other ear.
    // There is no setter; written only when it differs, so a live sound that
    // the mixing thread reads is never written.
    float& minGain = sound->engineNode.spatializer.minSpatializationChannelGain;
    if (minGain != 0.0f) minGain = 0.0f;
}

// Relative positioning at the origin with zero velocity and no doppler keeps the sound at the
// listener, whatever the listener does.
void SoundWrapper::applyListenerLockedSettings(ma_sound* sound) const {
    ma_sound_set_spatialization_enabled(sound, MA_TRUE);
    ma_sound_set_pinned_listener_index(sound, kListener);
    ma_sound_set_positioning(sound, ma_positioning_relative);
    ma_sound_set_position(sound, 0.0f, 0.0f, 0.0f);
    ma_sound_set_velocity(sound, 0.0f, 0.0f, 0.0f);
    ma_sound_set_doppler_factor(sound, 0.0f);
}

// Game space to engine space: x and z change sign, lengths are divided by
// the distance factor.
void SoundWrapper::setConvertedPosition(ma_sound* sound, const Vec3& p, const Vec3& v) const {
    // With a distance factor of 200, game position (200, 400, -600) becomes (-1, 2, 3).
    ma_sound_set_position(sound, -scale(p.x), scale(p.y), -scale(p.z));
    ma_sound_set_velocity(sound, -scale(v.x), scale(v.y), -scale(v.z));
}

void SoundWrapper::applyChannelSettings(uint64_t id, ma_sound* sound) const {
    // applySoundSettings turns spatialization back on, so a local channel is recognised first and
    // switched back off afterwards.
    const bool wasLocal = !ma_sound_is_spatialization_enabled(sound);
    applySoundSettings(sound);
    if (wasLocal) ma_sound_set_spatialization_enabled(sound, MA_FALSE);
    // A listener-locked channel stays at the origin; it never has a stored motion.
    if (listenerLocked.count(id)) {
        applyListenerLockedSettings(sound);
        return;
    }
    auto m = channelMotion.find(id);
    // A spatial channel's stored game-space motion is converted again, so a new distance factor
    // moves it in engine space.
    if (m != channelMotion.end()) setConvertedPosition(sound, m->second.position, m->second.velocity);
}

void SoundWrapper::applyListener() const {
    ma_engine* e = engine.get();
    ma_engine_listener_set_position(e, kListener, -scale(listenerPosition.x), scale(listenerPosition.y),
                                    -scale(listenerPosition.z));
    ma_engine_listener_set_velocity(e, kListener, -scale(listenerVelocity.x), scale(listenerVelocity.y),
                                    -scale(listenerVelocity.z));
    // Direction and up are unit directions: their signs are flipped but they are not scaled.
    ma_engine_listener_set_direction(e, kListener, -listenerForward.x, listenerForward.y, -listenerForward.z);
    ma_engine_listener_set_world_up(e, kListener, -listenerUp.x, listenerUp.y, -listenerUp.z);
}

uint64_t SoundWrapper::start(const char* name, Kind kind, uint32_t sound, const Vec3& position,
                             const Vec3& velocity) {
    if (sound >= sounds.size())
        throw std::runtime_error(std::string("SoundWrapper::") + name + ": invalid sound identifier.");
    // The id is taken before the copy and start. If either throws, the id is still consumed, so no
    // id is ever handed out twice.
    const uint64_t id = nextChannel++;

    std::unique_ptr<ma_sound> fresh(new ma_sound());
    // The copy shares the table sound's decoded data, which is why releaseAll frees channels
    // before table sounds.
    check(ma_sound_init_copy(engine.get(), sounds[sound].get(), 0, nullptr, fresh.get()), "ma_sound_init_copy");
    SoundPtr channel(fresh.release());
    applySoundSettings(channel.get());
    switch (kind) {
        case Kind::local:
            ma_sound_set_spatialization_enabled(channel.get(), MA_FALSE);
            break;
        case Kind::spatial:
            setConvertedPosition(channel.get(), position, velocity);
            break;
        case Kind::listenerLocked:
            applyListenerLockedSettings(channel.get());
            break;
    }
    // If start fails, channel's destructor uninitialises the copy before the exception leaves.
    check(ma_sound_start(channel.get()), "ma_sound_start");

    // The channel and its side records are stored only after a successful start.
    channels.emplace(id, std::move(channel));
    if (kind == Kind::spatial) channelMotion[id] = {position, velocity};
    if (kind == Kind::listenerLocked) listenerLocked.insert(id);
    return id;
}

uint64_t SoundWrapper::playLocal(uint32_t sound) { return start("playLocal", Kind::local, sound, {}, {}); }

uint64_t SoundWrapper::play(uint32_t sound, const Vec3& position, const Vec3& velocity) {
    return start("play", Kind::spatial, sound, position, velocity);
}

uint64_t SoundWrapper::playListenerLocked(uint32_t sound) {
    return start("playListenerLocked", Kind::listenerLocked, sound, {}, {});
}

void SoundWrapper::setAttributes(uint64_t channel, const Vec3& position, const Vec3& velocity) {
    auto it = channels.find(channel);
    if (it == channels.end())
        throw Exception(MA_INVALID_ARGS, "setAttributes",
                        "SoundWrapper::setAttributes called with unrecognized sound channel: " +
                            std::to_string(channel) + "\n");
    ma_sound* sound = it->second.get();
    // A listener-locked channel ignores the given motion: its locked settings are applied again
    // and nothing is stored.
    if (listenerLocked.count(channel)) {
        applyListenerLockedSettings(sound);
        return;
    }
    setConvertedPosition(sound, position, velocity);
    channelMotion[channel] = {position, velocity};
}

void SoundWrapper::closeChannel(uint64_t channel) {
    auto it = channels.find(channel);
    if (it == channels.end())
        throw Exception(MA_INVALID_ARGS, "closeChannel",
                        "SoundWrapper::closeChannel called with unrecognized sound channel: " +
                            std::to_string(channel) + "\n");
    // Erasing the map entry destroys its SoundPtr, which uninitialises the sound.
    channels.erase(it);
    listenerLocked.erase(channel);
    channelMotion.erase(channel);
}

// In id order: a map's clear() frees in no order of its own.
void SoundWrapper::closeAllChannels() noexcept {
    for (auto& [id, channel] : channels) channel.reset();
    channels.clear();
    listenerLocked.clear();
    channelMotion.clear();
}

bool SoundWrapper::isPlaying(uint64_t channel) const {
    auto it = channels.find(channel);
    if (it == channels.end()) return false;
    const ma_sound* sound = it->second.get();
    // A sound at its end counts as not playing, even while its node is still started.
    return ma_sound_is_playing(sound) && !ma_sound_at_end(sound);
}

void SoundWrapper::reapChannels() {
    for (auto it = channels.begin(); it != channels.end();) {
        // A channel with no data source is never reaped here.
        const ma_sound* sound = it->second.get();
        // A sound that has reached its end is finished whatever its node
        // state: miniaudio 0.11.22 leaves it started there, so waiting for it
        // to stop would keep every channel ever played.
        const bool finished = ma_sound_get_data_source(sound) != nullptr && ma_sound_at_end(sound);
        if (!finished) {
            ++it;
            continue;
        }
        listenerLocked.erase(it->first);
        channelMotion.erase(it->first);
        // erase returns the next iterator, so the loop goes on without using an invalidated one.
        it = channels.erase(it);
    }
}

void SoundWrapper::setVolume(double v) {
    volume = v;
    // Only live channels are updated here. Table sounds keep their old volume until setDistances
    // or setFactors reapplies settings, but new channels take the new volume from the field in
    // applySoundSettings.
    for (auto& [id, channel] : channels) ma_sound_set_volume(channel.get(), static_cast<float>(v));
}

void SoundWrapper::setDistances(double minD, double maxD) {
    minDistance = minD;
    maxDistance = maxD;
    for (SoundPtr& sound : sounds) applySoundSettings(sound.get());
    for (auto& [id, channel] : channels) applyChannelSettings(id, channel.get());
}

void SoundWrapper::setFactors(double doppler, double distance, double rolloff) {
    dopplerFactor = doppler;
    distanceFactor = distance;
    rolloffFactor = rolloff;
    for (SoundPtr& sound : sounds) applySoundSettings(sound.get());
    // The listener is applied again because its position and velocity are divided by the distance
    // factor.
    applyListener();
    for (auto& [id, channel] : channels) applyChannelSettings(id, channel.get());
}

void SoundWrapper::setListener(const Vec3& position, const Vec3& velocity, const Vec3& forward, const Vec3& up) {
    listenerPosition = position;
    listenerVelocity = velocity;
    listenerForward = forward;
    listenerUp = up;
    applyListener();
}

std::string SoundWrapper::status() const {
    std::ostringstream out;
    ma_engine* e = engine.get();
    out << "backend:miniaudio " << ma_version_string() << '\n';
    out << "doppler factor:" << dopplerFactor << '\n';
    out << "distance factor:" << distanceFactor << '\n';
    out << "rolloff factor:" << rolloffFactor << '\n';
    out << "spatial gain smooth frames:" << e->gainSmoothTimeInFrames << '\n';
    out << "pos:" << ma_engine_listener_get_position(e, kListener) << '\n';
    out << "vel:" << ma_engine_listener_get_velocity(e, kListener) << '\n';
    out << "fwd:" << ma_engine_listener_get_direction(e, kListener) << '\n';
    out << "up:" << ma_engine_listener_get_world_up(e, kListener) << '\n';
    for (const auto& [id, channel] : channels) {
        out << "channel:" << id << '\n';
        const ma_sound* s = channel.get();
        out << "volume:" << ma_sound_get_volume(s) << '\n';
        out << "spatialized:" << boolText(ma_sound_is_spatialization_enabled(s)) << '\n';
        out << "positioning:" << (ma_sound_get_positioning(s) == ma_positioning_relative ? "relative" : "absolute")
            << '\n';
        out << "channel position:" << ma_sound_get_position(s) << '\n';
        out << "channel velocity:" << ma_sound_get_velocity(s) << '\n';
        out << "channel min distance:" << ma_sound_get_min_distance(s) << '\n';
        out << "channel max distance:" << ma_sound_get_max_distance(s) << '\n';
        out << "channel rolloff:" << ma_sound_get_rolloff(s) << '\n';
        out << "channel doppler:" << ma_sound_get_doppler_factor(s) << '\n';
        // Reads the field that applySoundSettings writes directly, since there is no getter for
        // it.
        out << "channel min spatial gain:" << s->engineNode.spatializer.minSpatializationChannelGain << '\n';
        out << "listener locked:" << boolText(listenerLocked.count(id) != 0) << '\n';
        out << "playing:" << boolText(ma_sound_is_playing(s)) << '\n';
    }
    return out.str();
}

ma_sound* SoundWrapper::channelHandle(uint64_t channel) const {
    auto it = channels.find(channel);
    return it == channels.end() ? nullptr : it->second.get();
}

bool SoundWrapper::playsToNullDevice() const {
    const ma_device* device = ma_engine_get_device(engine.get());
    // A null device or context gives false, as for the pulled output.
    return device != nullptr && device->pContext != nullptr && device->pContext->backend == ma_backend_null;
}

uint32_t SoundWrapper::engineChannels() const { return ma_engine_get_channels(engine.get()); }

uint32_t SoundWrapper::engineSampleRate() const { return ma_engine_get_sample_rate(engine.get()); }

uint64_t SoundWrapper::readFrames(float* out, uint64_t frames) {
    // Only the pulled output may pull frames; a device engine is mixed by its own device.
    if (output_ != Output::pulled)
        throw std::runtime_error("SoundWrapper::readFrames: the engine plays to a device.");
    ma_uint64 read = 0;
    // read can be smaller than frames, and it is returned as given.
    check(ma_engine_read_pcm_frames(engine.get(), out, frames, &read), "ma_engine_read_pcm_frames");
    return read;
}
