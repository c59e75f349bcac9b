// Textures by name: load an image file once, upload it with mipmaps, bind it
// by name afterwards.
#pragma once

#include "gfx/Image.h"

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <GL/gl.h>

class ITextureManager {
public:
    struct Error : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    virtual ~ITextureManager() = default;
    // Decodes `path` (.bmp, .jpg, .jpeg in any case), uploads it, stores it
    // under `name` and leaves it bound. Throws Error; the map is then unchanged.
    virtual void load(const std::string& name, const std::string& path, bool clamp) = 0;
    virtual bool has(const std::string& name) = 0;
    // Throws Error for a name never loaded.
    virtual void bind(const std::string& name) = 0;
};

class TextureManager : public ITextureManager {
public:
    void load(const std::string& name, const std::string& path, bool clamp) override;
    bool has(const std::string& name) override;
    void bind(const std::string& name) override;

    std::map<std::string, GLuint> textures;
};

std::unique_ptr<ITextureManager> makeTextureManager();

// The image loaders behind TextureManager::load: fill `image` with RGB or
// throw ITextureManager::Error.
void loadBitmapImage(const std::string& path, Image<unsigned char>& image);
void loadJpegImage(const std::string& path, Image<unsigned char>& image);
