// JPEG through libjpeg(-turbo).
//
// libjpeg reports fatal errors by calling error_exit, which must not return. Ours longjmps back into the
// run* function that called setjmp. Those functions are written C-style: every piece of state that lives across
// the setjmp sits in a job struct owned by the caller, and no object with a destructor lives in their frames, so
// the jump never skips a destructor and never crosses a C++ frame.

#include "platform/image/codecs.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

namespace plat::image::detail {
namespace {

struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

void jpegEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;
    cinfo->err->num_warnings++;
    // On running out of data, or meeting a marker before a scan's data is complete, libjpeg pads the rest of the
    // picture with grey and carries on: a cut-off photo is damaged data, not a picture. Carrying on would also let
    // a header of a hundred bytes make us decode the full pixel count.
    if (cinfo->err->msg_code == JWRN_JPEG_EOF || cinfo->err->msg_code == JWRN_HIT_MARKER) jpegErrorExit(cinfo);
}

// Each scan of a progressive picture runs over the whole picture however little data it holds (a run of
// end-of-band codes covers thousands of blocks), so many near-empty scans cost the pixel count many times over.
// Encoders write about ten.
constexpr int kMaxScans = 100;

void jpegProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number <= kMaxScans) return;
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    std::snprintf(err->message, sizeof err->message, "JPEG with more than %d scans", kMaxScans);
    longjmp(err->jump, 1);
}

void jpegOutputMessage(j_common_ptr) {}

void installErrorManager(JpegError& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = jpegErrorExit;
    err.pub.emit_message = jpegEmitMessage;
    err.pub.output_message = jpegOutputMessage;
}

struct DecodeJob {
    jpeg_decompress_struct cinfo;
    JpegError err;
    jpeg_progress_mgr progress;
    const unsigned char* data;
    unsigned long size;
    bool headerOnly;
    uint64_t maxPixels;
    void* pixelStore;
    int width;
    int height;
    unsigned char* pixels;
};

void convertCmykRow(unsigned char* px, unsigned width, bool adobeInverted) {
    for (unsigned i = 0; i < width; ++i, px += 4) {
        unsigned c = px[0], m = px[1], y = px[2], k = px[3];
        if (!adobeInverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        // Inverted ink values: 255 means no ink.
        px[0] = static_cast<unsigned char>((c * k + 127) / 255);
        px[1] = static_cast<unsigned char>((m * k + 127) / 255);
        px[2] = static_cast<unsigned char>((y * k + 127) / 255);
        px[3] = 255;
    }
}

bool runDecode(DecodeJob* job) {
    job->cinfo.err = &job->err.pub;
    installErrorManager(job->err);
    if (setjmp(job->err.jump)) {
        jpeg_destroy_decompress(&job->cinfo);
        return false;
    }
    jpeg_create_decompress(&job->cinfo);
    job->progress.progress_monitor = jpegProgress;
    job->cinfo.progress = &job->progress;
    jpeg_mem_src(&job->cinfo, job->data, job->size);
    jpeg_read_header(&job->cinfo, TRUE);
    job->width = static_cast<int>(job->cinfo.image_width);
    job->height = static_cast<int>(job->cinfo.image_height);
    if (job->headerOnly) {
        jpeg_destroy_decompress(&job->cinfo);
        return true;
    }
    if (static_cast<uint64_t>(job->cinfo.image_width) * job->cinfo.image_height > job->maxPixels) {
        std::snprintf(job->err.message, sizeof job->err.message, "picture of %ux%u pixels exceeds the limit of %llu",
                      job->cinfo.image_width, job->cinfo.image_height, static_cast<unsigned long long>(job->maxPixels));
        jpeg_destroy_decompress(&job->cinfo);
        return false;
    }
    const bool cmyk = job->cinfo.jpeg_color_space == JCS_CMYK || job->cinfo.jpeg_color_space == JCS_YCCK;
    job->cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&job->cinfo);
    if (job->cinfo.output_components != 4 || job->cinfo.output_width != job->cinfo.image_width ||
        job->cinfo.output_height != job->cinfo.image_height) {
        std::snprintf(job->err.message, sizeof job->err.message, "unexpected JPEG output layout");
        jpeg_destroy_decompress(&job->cinfo);
        return false;
    }
    const size_t stride = static_cast<size_t>(job->cinfo.output_width) * 4;
    job->pixels = allocatePixels(job->pixelStore, stride * job->cinfo.output_height);
    if (!job->pixels) {
        std::snprintf(job->err.message, sizeof job->err.message, "out of memory");
        jpeg_destroy_decompress(&job->cinfo);
        return false;
    }
    while (job->cinfo.output_scanline < job->cinfo.output_height) {
        JSAMPROW row = job->pixels + stride * job->cinfo.output_scanline;
        if (jpeg_read_scanlines(&job->cinfo, &row, 1) != 1) {
            std::snprintf(job->err.message, sizeof job->err.message, "JPEG decoder stopped early");
            jpeg_destroy_decompress(&job->cinfo);
            return false;
        }
        if (cmyk) convertCmykRow(row, job->cinfo.output_width, job->cinfo.saw_Adobe_marker);
    }
    // Not finishing the decompression: all pixels are in, and what follows them (EOI, trailing bytes) does not matter.
    jpeg_destroy_decompress(&job->cinfo);
    return true;
}

// Output into a malloc'd buffer we own, so that an error halfway leaves exactly one block to free (libjpeg's own
// memory destination can lose its buffer when compression fails after it has grown).
struct MemoryDestination {
    jpeg_destination_mgr pub;
    unsigned char* buffer;
    size_t capacity;
    size_t used;
};

void destinationInit(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->capacity = 16384;
    dest->buffer = static_cast<unsigned char*>(std::malloc(dest->capacity));
    if (!dest->buffer) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 20);
    dest->used = 0;
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = dest->capacity;
}

boolean destinationGrow(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    const size_t bigger = dest->capacity * 2;
    auto* grown = static_cast<unsigned char*>(std::realloc(dest->buffer, bigger));
    if (!grown) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 21);
    dest->buffer = grown;
    dest->pub.next_output_byte = grown + dest->capacity;
    dest->pub.free_in_buffer = bigger - dest->capacity;
    dest->capacity = bigger;
    return TRUE;
}

void destinationTerm(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->used = dest->capacity - dest->pub.free_in_buffer;
}

struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};

struct EncodeJob {
    jpeg_compress_struct cinfo;
    JpegError err;
    MemoryDestination dest;
    const unsigned char* rgba;
    int width;
    int height;
    int quality;
    unsigned char* rgbRow;
};

// Straight alpha drawn over white.
void flattenRow(const unsigned char* rgba, unsigned char* rgb, int width) {
    for (int i = 0; i < width; ++i, rgba += 4, rgb += 3) {
        const unsigned a = rgba[3];
        for (int c = 0; c < 3; ++c) rgb[c] = static_cast<unsigned char>((rgba[c] * a + 255 * (255 - a) + 127) / 255);
    }
}

bool runEncode(EncodeJob* job) {
    job->cinfo.err = &job->err.pub;
    installErrorManager(job->err);
    if (setjmp(job->err.jump)) {
        jpeg_destroy_compress(&job->cinfo);
        return false;
    }
    jpeg_create_compress(&job->cinfo);
    job->dest.pub.init_destination = destinationInit;
    job->dest.pub.empty_output_buffer = destinationGrow;
    job->dest.pub.term_destination = destinationTerm;
    job->cinfo.dest = &job->dest.pub;
    job->cinfo.image_width = static_cast<JDIMENSION>(job->width);
    job->cinfo.image_height = static_cast<JDIMENSION>(job->height);
    job->cinfo.input_components = 3;
    job->cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&job->cinfo);
    jpeg_set_quality(&job->cinfo, job->quality, TRUE);
    job->cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&job->cinfo, TRUE);
    const size_t stride = static_cast<size_t>(job->width) * 4;
    while (job->cinfo.next_scanline < job->cinfo.image_height) {
        flattenRow(job->rgba + stride * job->cinfo.next_scanline, job->rgbRow, job->width);
        JSAMPROW row = job->rgbRow;
        jpeg_write_scanlines(&job->cinfo, &row, 1);
    }
    jpeg_finish_compress(&job->cinfo);
    jpeg_destroy_compress(&job->cinfo);
    return true;
}

}  // namespace

bool readJpegSize(const uint8_t* data, size_t size, int& width, int& height, std::string& error) {
    DecodeJob job{};
    job.data = data;
    job.size = static_cast<unsigned long>(size);
    job.headerOnly = true;
    if (!runDecode(&job)) {
        error = job.err.message;
        return false;
    }
    width = job.width;
    height = job.height;
    return true;
}

bool decodeJpeg(const uint8_t* data, size_t size, uint64_t maxPixels, Bitmap& out, std::string& error) {
    std::vector<uint8_t> pixels;
    DecodeJob job{};
    job.data = data;
    job.size = static_cast<unsigned long>(size);
    job.maxPixels = maxPixels;
    job.pixelStore = &pixels;
    if (!runDecode(&job)) {
        error = job.err.message;
        return false;
    }
    out.width = job.width;
    out.height = job.height;
    out.rgba = std::move(pixels);
    out.scale = 1;
    return true;
}

bool encodeJpeg(const Bitmap& image, int quality, std::vector<uint8_t>& out, std::string& error) {
    std::vector<unsigned char> rgbRow(static_cast<size_t>(image.width) * 3);
    EncodeJob job{};
    job.rgba = image.rgba.data();
    job.width = image.width;
    job.height = image.height;
    job.quality = quality;
    job.rgbRow = rgbRow.data();
    const bool ok = runEncode(&job);
    const std::unique_ptr<unsigned char, FreeDeleter> buffer(job.dest.buffer);
    if (!ok) {
        error = job.err.message;
        return false;
    }
    out.assign(buffer.get(), buffer.get() + job.dest.used);
    return true;
}

}  // namespace plat::image::detail
