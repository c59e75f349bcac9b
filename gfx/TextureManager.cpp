/*
 * Decodes BMP or JPEG files to RGB images and uploads them as mipmapped GL textures, kept in a map
 * from name to texture id. load picks the decoder from the file's extension and builds the
 * texture, and it records the id under the name only after the mipmaps are built. bind looks the
 * name up and binds that id. Both decoders open the path through fopenRegularFile and turn every
 * failure into ITextureManager::Error.
 */
#include "gfx/TextureManager.h"

#include "core/RegularFile.h"
#include "gfx/Bitmap.h"
#include "gfx/Jpeg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <GL/glu.h>

namespace {

// The unique_ptr closes the file on every exit, including when a decoder throws.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A texture's name comes from a world file: a FIFO must not block the load.
File open(const std::string& path) {
    // A null result, whatever its cause, is reported as "not found".
    File f(fopenRegularFile(path));
    if (!f) throw ITextureManager::Error("file '" + path + "' not found.");
    return f;
}

// Only ASCII A-Z is folded, independent of locale, so ".JPG" becomes ".jpg".
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

} // namespace

void loadBitmapImage(const std::string& path, Image<unsigned char>& image) {
    File f = open(path);
    try {
        zk::bitmap::read(f.get(), image);
    } catch (const zk::bitmap::Error& e) {
        throw ITextureManager::Error(std::string("couldn't load bitmap: ") + e.what());
    }
    // A bitmap that decodes with any other channel count is rejected after decoding.
    if (image.channels != 3) throw ITextureManager::Error("only RGB supported");
}

void loadJpegImage(const std::string& path, Image<unsigned char>& image) {
    File f = open(path);
    uint32_t w = 0, h = 0;
    // The decoded buffer holds 4 bytes per pixel and is released with std::free when this function
    // returns or throws.
    std::unique_ptr<unsigned char, decltype(&std::free)> rgba(readJpeg(f.get(), &w, &h), &std::free);
    if (!rgba) throw ITextureManager::Error("couldn't load '" + path + "'.");
    try {
        image.allocate(w, h, 3);
    } catch (const std::bad_alloc&) {
        throw ITextureManager::Error("couldn't load '" + path + "'.");
    }
    // Widening to size_t before multiplying keeps w*h from wrapping in 32 bits.
    const size_t n = size_t(w) * h;
    // The fourth byte of each pixel is dropped: pixel i reads bytes 4i..4i+2 and writes 3i..3i+2.
    for (size_t i = 0; i < n; ++i) {
        image.pixels[3 * i] = rgba.get()[4 * i];
        image.pixels[3 * i + 1] = rgba.get()[4 * i + 1];
        image.pixels[3 * i + 2] = rgba.get()[4 * i + 2];
    }
}

void TextureManager::load(const std::string& name, const std::string& path, bool clamp) {
    // The extension runs from the last dot, so "x.tar.JPG" gives ".JPG" and "a.b/c" gives ".b/c",
    // which is rejected.
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) throw Error("null extension not supported.");
    const std::string ext = path.substr(dot);
    const std::string lext = lower(ext);
    Image<unsigned char> image;
    if (lext == ".bmp")
        loadBitmapImage(path, image);
    else if (lext == ".jpeg" || lext == ".jpg")
        loadJpegImage(path, image);
    else
        throw Error("extension '" + ext + "' not supported.");

    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The trilinear minifying filter samples the mipmap levels that gluBuild2DMipmaps creates
    // below.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    const GLint wrap = clamp ? GL_CLAMP : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Rows of 3 bytes need not be 4-aligned.
    GLint alignment = 4;
    // The caller's unpack alignment is saved and restored whatever the build returns, so the
    // pixel-store state is unchanged afterwards.
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // gluBuild2DMipmaps returns 0 on success, and any other value is a GLU error code.
    const GLint built = gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGB, GLint(image.width), GLint(image.height), GL_RGB,
                                          GL_UNSIGNED_BYTE, image.pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    if (built != 0) throw Error("couldn't build mipmaps");
    // Loading a name again replaces its id in the map.
    textures[name] = id;
}

bool TextureManager::has(const std::string& name) { return textures.count(name) != 0; }

// An unknown name throws rather than leaving the old binding in place.
void TextureManager::bind(const std::string& name) {
    auto it = textures.find(name);
    if (it == textures.end()) throw Error("unrecognized texture name '" + name + "'.");
    glBindTexture(GL_TEXTURE_2D, it->second);
}

std::unique_ptr<ITextureManager> makeTextureManager() { return std::make_unique<TextureManager>(); }
