/*
 * Silences the diagnostics of ALSA and JACK while an instance lives. It loads each library with
 * dlopen and finds its setter functions with dlsym. The constructor installs handlers that drop
 * all text, and the destructor puts printers back and closes the handles. A library that is
 * missing, or lacks a setter, is closed at once and its handle left null, so the destructor's
 * calls for it find no symbol and do nothing.
 */
#include "sound/QuietAudioProbe.h"

#include <dlfcn.h>

#include <cstdio>

namespace {

// The two libraries' own declarations; their headers are not needed.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using AlsaSetHandler = int (*)(AlsaErrorHandler);
using JackPrinter = void (*)(const char*);
using JackSetPrinter = void (*)(JackPrinter);

void dropAlsaError(const char*, int, const char*, int, const char*, ...) {}
void dropJackText(const char*) {}
// As JACK's default printers: errors to stderr, information to stdout.
void printJackError(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}
void printJackInfo(const char* text) {
    std::fprintf(stdout, "%s\n", text);
    std::fflush(stdout);
}

// The names miniaudio tries; one loaded instance serves both of us.
void* openFirst(const char* const* names) {
    // Tries the names in order and returns the first handle that loads, or null when none does;
    // the array must end with nullptr.
    for (; *names != nullptr; ++names)
        if (void* handle = dlopen(*names, RTLD_NOW | RTLD_LOCAL)) return handle;
    return nullptr;
}

template <class F>
F symbol(void* handle, const char* name) {
    // A null handle gives a null function, so setAlsa and setJack report failure for a library
    // that was never loaded.
    return handle == nullptr ? nullptr : reinterpret_cast<F>(dlsym(handle, name));
}

bool setAlsa(void* alsa, AlsaErrorHandler handler) {
    auto set = symbol<AlsaSetHandler>(alsa, "snd_lib_error_set_handler");
    if (set == nullptr) return false;
    set(handler);
    return true;
}

bool setJack(void* jack, JackPrinter error, JackPrinter info) {
    auto setError = symbol<JackSetPrinter>(jack, "jack_set_error_function");
    auto setInfo = symbol<JackSetPrinter>(jack, "jack_set_info_function");
    // Both setters are required: if either is missing, neither is called, so JACK is never left
    // with only one printer replaced.
    if (setError == nullptr || setInfo == nullptr) return false;
    setError(error);
    setInfo(info);
    return true;
}

void closeHandle(void*& handle) {
    if (handle != nullptr) dlclose(handle);
    handle = nullptr;
}

}  // namespace

QuietAudioProbe::QuietAudioProbe() {
    static const char* const alsaNames[] = {"libasound.so.2", "libasound.so", nullptr};
    static const char* const jackNames[] = {"libjack.so", "libjack.so.0", nullptr};
    alsa_ = openFirst(alsaNames);
    // The handle is kept only when the dropping handler was installed; otherwise it is closed here
    // and stays null.
    if (!setAlsa(alsa_, dropAlsaError)) closeHandle(alsa_);
    jack_ = openFirst(jackNames);
    if (!setJack(jack_, dropJackText, dropJackText)) closeHandle(jack_);
}

QuietAudioProbe::~QuietAudioProbe() {
    // A null handler is ALSA's own printer.
    setAlsa(alsa_, nullptr);
    setJack(jack_, printJackError, printJackInfo);
    closeHandle(alsa_);
    closeHandle(jack_);
}
