// PNG through libpng.
//
// libpng reports fatal errors by longjmp to the jmp_buf registered with png_set_longjmp_fn. The run* functions
// below hold that setjmp; they are written C-style (state in a job struct owned by the caller, no object with a
// destructor in their frames), so the jump never skips a destructor and never crosses a C++ frame.

#include "platform/image/codecs.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <png.h>

namespace plat::image::detail {
namespace {

// State of one read, shared by runPngDecode and the libpng callbacks, which get it back through
// the error and I/O pointers. Callers zero-initialise it and fill in the input; png and info are
// gone by the time runPngDecode returns, whatever the outcome.
struct PngDecodeJob {
    png_structp png;
    png_infop info;
    const unsigned char* data;
    size_t size;
    // Never exceeds size; readBytes depends on this when it subtracts the two.
    size_t offset;
    bool headerOnly;
    uint64_t maxPixels;
    // Address of the vector in decodePng that later moves into the bitmap. Null in a header-only
    // read, which returns before it is needed.
    void* pixelStore;
    int width;
    int height;
    unsigned char* pixels;
    char message[256];
};

struct PngEncodeJob {
    png_structp png;
    png_infop info;
    const unsigned char* rgba;
    int width;
    int height;
    // Grown with realloc by writeBytes. It outlives runPngEncode, after a failure too, and
    // encodePng frees it.
    unsigned char* buffer;
    size_t used;
    size_t capacity;
    char message[256];
};

// Copies the text into the job because the png struct is destroyed before the caller reads the
// message. Longer text is cut to 255 characters and stays terminated.
template <typename Job>
void keepMessage(Job* job, const char* text) {
    std::snprintf(job->message, sizeof job->message, "%s", text ? text : "PNG error");
}

// Our own handler jumps straight away: returning would let libpng print to stderr before jumping.
[[noreturn]] void readError(png_structp png, png_const_charp text) {
    keepMessage(static_cast<PngDecodeJob*>(png_get_error_ptr(png)), text);
    png_longjmp(png, 1);
}

// Must be registered only with a PngEncodeJob as error pointer, since the cast is unchecked.
// Errors that writeBytes raises end up here as well.
[[noreturn]] void writeError(png_structp png, png_const_charp text) {
    keepMessage(static_cast<PngEncodeJob*>(png_get_error_ptr(png)), text);
    png_longjmp(png, 1);
}

// Registered so that warnings are dropped; without a handler libpng would print them to stderr.
void ignoreWarning(png_structp, png_const_charp) {}

void readBytes(png_structp png, png_bytep out, size_t count) {
    auto* job = static_cast<PngDecodeJob*>(png_get_io_ptr(png));
    // Compares with what is left, because offset + count could wrap. With size 100 and offset 90,
    // a request for 11 bytes jumps out here and the copy is not reached.
    if (count > job->size - job->offset) png_error(png, "PNG data ends early");
    std::memcpy(out, job->data + job->offset, count);
    job->offset += count;
}

void writeBytes(png_structp png, png_bytep bytes, size_t count) {
    auto* job = static_cast<PngEncodeJob*>(png_get_io_ptr(png));
    if (count > job->capacity - job->used) {
        // Doubling keeps reallocations few. With 16000 of 16384 bytes used, a write of 1000 finds
        // 384 free and grows the buffer to 32768.
        size_t capacity = job->capacity ? job->capacity : 16384;
        while (capacity - job->used < count) {
            // Tested before doubling, since a wrapped capacity would be smaller than the data
            // already held.
            if (capacity > SIZE_MAX / 2) png_error(png, "PNG output too large");
            capacity *= 2;
        }
        // The result goes to a separate pointer: when realloc fails the old block is still valid,
        // and job->buffer must keep it so that encodePng can free it.
        auto* grown = static_cast<unsigned char*>(std::realloc(job->buffer, capacity));
        if (!grown) png_error(png, "out of memory");
        job->buffer = grown;
        job->capacity = capacity;
    }
    std::memcpy(job->buffer + job->used, bytes, count);
    job->used += count;
}

// The bytes are already in memory, so there is nothing to flush. A null callback could select
// libpng's default, which treats the I/O pointer as a FILE.
void flushBytes(png_structp) {}

bool runPngDecode(PngDecodeJob* job) {
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, job, readError, ignoreWarning);
    if (!job->png) {
        keepMessage(job, "cannot create PNG reader");
        return false;
    }
    job->info = png_create_info_struct(job->png);
    // Without an info struct jump stays null, so both setup failures share the branch below.
    jmp_buf* jump = job->info ? png_set_longjmp_fn(job->png, longjmp, sizeof(jmp_buf)) : nullptr;
    if (!jump) {
        keepMessage(job, "cannot set up PNG reader");
        png_destroy_read_struct(&job->png, &job->info, nullptr);
        return false;
    }
    // Later libpng errors come back here with a non-zero value. Only job is used in this branch,
    // because locals changed after setjmp would be indeterminate after the jump.
    if (setjmp(*jump)) {
        png_destroy_read_struct(&job->png, &job->info, nullptr);
        return false;
    }
    png_set_read_fn(job->png, job, readBytes);
    png_read_info(job->png, job->info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0;
    png_get_IHDR(job->png, job->info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
    // libpng caps each side at 1,000,000 by default, so both fit an int.
    job->width = static_cast<int>(width);
    job->height = static_cast<int>(height);
    // Leaves before the pixel limit is tested, so readPngSize can report a picture that decodePng
    // would refuse.
    if (job->headerOnly) {
        png_destroy_read_struct(&job->png, &job->info, nullptr);
        return true;
    }
    // Multiplied in 64 bits, as 70000 x 70000 does not fit in 32, and tested before any pixel
    // memory is requested.
    if (static_cast<uint64_t>(width) * height > job->maxPixels) {
        std::snprintf(job->message, sizeof job->message, "picture of %ux%u pixels exceeds the limit of %llu",
                      static_cast<unsigned>(width), static_cast<unsigned>(height),
                      static_cast<unsigned long long>(job->maxPixels));
        png_destroy_read_struct(&job->png, &job->info, nullptr);
        return false;
    }

    // Whatever the stored layout, ask for 8-bit RGBA.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(job->png);
    // Scales the samples as well as unpacking them: a 1-bit white sample becomes 255, not 1.
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(job->png);
    const bool hasTransparency = png_get_valid(job->png, job->info, PNG_INFO_tRNS) != 0;
    if (hasTransparency) png_set_tRNS_to_alpha(job->png);
    if (depth == 16) png_set_scale_16(job->png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(job->png);
    // Adds an opaque fourth byte only where neither an alpha channel nor a tRNS chunk already
    // supplies one.
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !hasTransparency) png_set_filler(job->png, 0xFF, PNG_FILLER_AFTER);
    // Gives 1 for a plain picture and 7 for an interlaced one. It has to precede the info update
    // below, like the other transformations.
    const int passes = png_set_interlace_handling(job->png);
    png_read_update_info(job->png, job->info);

    const size_t stride = static_cast<size_t>(width) * 4;
    // The transformations must have produced exactly four 8-bit channels; the row pointers below
    // assume this stride, and longer rows would run past their place.
    if (png_get_rowbytes(job->png, job->info) != stride || png_get_channels(job->png, job->info) != 4 ||
        png_get_bit_depth(job->png, job->info) != 8) {
        keepMessage(job, "unexpected PNG output layout");
        png_destroy_read_struct(&job->png, &job->info, nullptr);
        return false;
    }
    job->pixels = allocatePixels(job->pixelStore, stride * height);
    if (!job->pixels) {
        keepMessage(job, "out of memory");
        png_destroy_read_struct(&job->png, &job->info, nullptr);
        return false;
    }
    // Row by row, pass by pass: each interlace pass fills in its own pixels of the rows.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(job->png, job->pixels + stride * y, nullptr);
    // The chunks after the pixels (text, time, IEND) are not needed.
    png_destroy_read_struct(&job->png, &job->info, nullptr);
    return true;
}

// Mirrors runPngDecode. The sides are not tested here: a zero side, or a negative one turned huge
// by the cast, makes png_set_IHDR raise an error before any row is read.
bool runPngEncode(PngEncodeJob* job) {
    job->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, job, writeError, ignoreWarning);
    if (!job->png) {
        keepMessage(job, "cannot create PNG writer");
        return false;
    }
    job->info = png_create_info_struct(job->png);
    jmp_buf* jump = job->info ? png_set_longjmp_fn(job->png, longjmp, sizeof(jmp_buf)) : nullptr;
    if (!jump) {
        keepMessage(job, "cannot set up PNG writer");
        png_destroy_write_struct(&job->png, &job->info);
        return false;
    }
    if (setjmp(*jump)) {
        png_destroy_write_struct(&job->png, &job->info);
        return false;
    }
    png_set_write_fn(job->png, job, writeBytes, flushBytes);
    png_set_IHDR(job->png, job->info, static_cast<png_uint_32>(job->width), static_cast<png_uint_32>(job->height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job->png, job->info);
    const size_t stride = static_cast<size_t>(job->width) * 4;
    // Rows are tightly packed from the top: at width 3, row 2 starts at byte 24.
    for (int y = 0; y < job->height; ++y) png_write_row(job->png, job->rgba + stride * y);
    png_write_end(job->png, job->info);
    png_destroy_write_struct(&job->png, &job->info);
    return true;
}

// The buffer comes from realloc, so it has to be released with free, not delete.
struct PngFreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};

}  // namespace

// On failure width and height keep their old values and only error is set.
bool readPngSize(const uint8_t* data, size_t size, int& width, int& height, std::string& error) {
    PngDecodeJob job{};
    job.data = data;
    job.size = size;
    job.headerOnly = true;
    if (!runPngDecode(&job)) {
        error = job.message;
        return false;
    }
    width = job.width;
    height = job.height;
    return true;
}

// Decodes into a local vector and moves it over only on success, so a failed decode leaves out
// untouched.
bool decodePng(const uint8_t* data, size_t size, uint64_t maxPixels, Bitmap& out, std::string& error) {
    std::vector<uint8_t> pixels;
    PngDecodeJob job{};
    job.data = data;
    job.size = size;
    job.maxPixels = maxPixels;
    job.pixelStore = &pixels;
    if (!runPngDecode(&job)) {
        error = job.message;
        return false;
    }
    out.width = job.width;
    out.height = job.height;
    out.rgba = std::move(pixels);
    out.scale = 1;
    return true;
}

bool encodePng(const Bitmap& image, std::vector<uint8_t>& out, std::string& error) {
    PngEncodeJob job{};
    job.rgba = image.rgba.data();
    job.width = image.width;
    job.height = image.height;
    const bool ok = runPngEncode(&job);
    // Takes ownership before ok is tested, so a partly written buffer is freed on failure too.
    const std::unique_ptr<unsigned char, PngFreeDeleter> buffer(job.buffer);
    if (!ok) {
        error = job.message;
        return false;
    }
    out.assign(buffer.get(), buffer.get() + job.used);
    return true;
}

}  // namespace plat::image::detail
