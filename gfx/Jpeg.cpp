#include "gfx/Jpeg.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// libjpeg's own error handler ends the process; this one jumps back to the
// decoder, which releases everything and reports null.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr c) {
    std::longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1);
}

// A file cut short would decode as grey filler; refuse it like a corrupt one.
// Other warnings are tolerated silently.
void onMessage(j_common_ptr c, int level) {
    if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) onError(c);
}

void onOutput(j_common_ptr) {}

// Everything that must survive a longjmp lives here rather than in locals of
// the function that calls setjmp.
struct Decode {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    unsigned char* buffer = nullptr;
    bool created = false;
};

unsigned char* decode(Decode& d, FILE* file, uint32_t* width, uint32_t* height) {
    d.cinfo.err = jpeg_std_error(&d.err.pub);
    d.err.pub.error_exit = onError;
    d.err.pub.emit_message = onMessage;
    d.err.pub.output_message = onOutput;
    if (setjmp(d.err.jump)) {
        std::free(d.buffer);
        d.buffer = nullptr;
        if (d.created) jpeg_destroy_decompress(&d.cinfo);
        return nullptr;
    }
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    jpeg_stdio_src(&d.cinfo, file);
    jpeg_read_header(&d.cinfo, TRUE);

    const uint32_t w = d.cinfo.image_width, h = d.cinfo.image_height;
    if (w == 0 || h == 0 || w > jpegMaxSide || h > jpegMaxSide || uint64_t(w) * h > jpegMaxPixels) {
        jpeg_destroy_decompress(&d.cinfo);
        return nullptr;
    }
    jpeg_start_decompress(&d.cinfo);
    // The picture's size is reported even when its format is then refused.
    *width = w;
    *height = h;
    if (d.cinfo.output_components != 3 || d.cinfo.output_width != w || d.cinfo.output_height != h) {
        std::fputs("Invalid JPEG Format\n", stderr);
        jpeg_destroy_decompress(&d.cinfo);
        return nullptr;
    }

    const size_t rowBytes = size_t(w) * 3;
    d.buffer = static_cast<unsigned char*>(std::malloc(size_t(w) * h * 4));
    if (!d.buffer) {
        jpeg_destroy_decompress(&d.cinfo);
        return nullptr;
    }
    JSAMPARRAY row = (*d.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d.cinfo), JPOOL_IMAGE,
                                                  JDIMENSION(rowBytes), 1);
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        const size_t y = d.cinfo.output_scanline;
        jpeg_read_scanlines(&d.cinfo, row, 1);
        unsigned char* out = d.buffer + y * w * 4;
        for (size_t x = 0; x < w; ++x) {
            out[4 * x] = row[0][3 * x];
            out[4 * x + 1] = row[0][3 * x + 1];
            out[4 * x + 2] = row[0][3 * x + 2];
            out[4 * x + 3] = 255;
        }
    }
    jpeg_finish_decompress(&d.cinfo);
    jpeg_destroy_decompress(&d.cinfo);
    unsigned char* result = d.buffer;
    d.buffer = nullptr;
    return result;
}

} // namespace

unsigned char* readJpeg(FILE* file, uint32_t* width, uint32_t* height) {
    if (!file || !width || !height) return nullptr;
    Decode d;
    std::memset(&d.cinfo, 0, sizeof d.cinfo);
    return decode(d, file, width, height);
}
