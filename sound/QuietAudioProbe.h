#pragma once
// QuietAudioProbe: while it lives, the audio libraries that miniaudio loads at
// run time do not print their own errors. On a machine without a sound card
// miniaudio tries ALSA and JACK before it falls back to its null device, and
// each prints dozens of lines to stderr on the way, burying real errors.
//
// It loads libasound and libjack itself (when they are installed), so that
// the handlers it sets stay in the instance miniaudio then loads, and sets
// handlers that drop everything. At the end ALSA's own printing is restored,
// JACK's by printers that write as JACK's do; a device that did open keeps
// reporting its errors. Nothing is linked at build time.

class QuietAudioProbe {
public:
    QuietAudioProbe();
    ~QuietAudioProbe();

    QuietAudioProbe(const QuietAudioProbe&) = delete;
    QuietAudioProbe& operator=(const QuietAudioProbe&) = delete;

private:
    void* alsa_ = nullptr;
    void* jack_ = nullptr;
};
