// A decoded picture: width x height pixels of `channels` elements each,
// row 0 first. Owns its pixel array; movable, not copyable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

template <class T>
class Image {
public:
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    T* pixels = nullptr;

    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    Image(Image&& o) noexcept
        : width(o.width), height(o.height), channels(o.channels), pixels(std::exchange(o.pixels, nullptr)) {
        o.width = o.height = o.channels = 0;
    }
    Image& operator=(Image&& o) noexcept {
        if (this != &o) {
            delete[] pixels;
            width = std::exchange(o.width, 0);
            height = std::exchange(o.height, 0);
            channels = std::exchange(o.channels, 0);
            pixels = std::exchange(o.pixels, nullptr);
        }
        return *this;
    }
    virtual ~Image() { delete[] pixels; }

    // Replaces the pixels by a new, uninitialised array of the given shape.
    // The new array is made before the old one goes, so a failed allocation
    // (std::bad_alloc) leaves the image as it was.
    void allocate(uint32_t w, uint32_t h, uint32_t c) {
        T* p = new T[size_t(w) * h * c];
        delete[] pixels;
        pixels = p;
        width = w;
        height = h;
        channels = c;
    }

    size_t size() const { return size_t(width) * height * channels; }
};
