/*
 * Decodes a PNG held in memory into 8-bit RGB or RGBA rows with libpng, under limits on side,
 * texel count and memory. decode_png fills a Job and calls run, which reads the header, checks it,
 * sets the transforms, checks the resulting layout and then sizes the pixel buffer and reads the
 * rows. libpng gets its input through read_bytes and its memory through budget_malloc. An error
 * raised while reading jumps back into run, and the caller gets nullopt.
 */
#include "dravo/images/png_decode.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace dravo {

namespace {

struct Reader {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
};

// Counts every allocation libpng makes, so a hostile stream cannot make it take more than the
// budget in total (libpng's own limits are per chunk).
struct Budget {
    std::size_t used = 0;
    std::size_t limit = 0;
};

// The size of a block is stored in front of it, and a whole alignment unit keeps the pointer given
// to libpng aligned.
constexpr std::size_t kHeader = alignof(std::max_align_t);

png_voidp budget_malloc(png_structp png, png_alloc_size_t size) {
    auto* budget = static_cast<Budget*>(png_get_mem_ptr(png));
    // used stays at or below limit, so the subtraction cannot wrap. With a limit of 1000 and 600
    // used, a request for 400 passes and one for 401 gets null.
    if (size > budget->limit - budget->used) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    budget->used += size;
    return block + kHeader;
}

void budget_free(png_structp png, png_voidp ptr) {
    if (!ptr) return;
    auto* block = static_cast<unsigned char*>(ptr) - kHeader;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    static_cast<Budget*>(png_get_mem_ptr(png))->used -= size;
    std::free(block);
}

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    // pos stays at or below size, so the difference is the number of bytes left. png_error does
    // not return, so the copy is not reached when bytes are missing.
    if (length > reader->size - reader->pos) png_error(png, "truncated");
    std::memcpy(out, reader->data + reader->pos, length);
    reader->pos += length;
}

// libpng requires that its error handler does not return; the jump lands at the setjmp in run.
[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

struct Job {
    Reader reader;
    Budget budget;
    PngTransform transform = PngTransform::Expand;
    PngLimits limits;
    std::optional<std::uint32_t> rows;
    DecodedPng out;
    std::vector<png_bytep> row_pointers;
    bool ok = false;
};

bool has_animation(png_structp png, png_infop info) {
    png_unknown_chunkp chunks = nullptr;
    const int count = png_get_unknown_chunks(png, info, &chunks);
    for (int i = 0; i < count; ++i)
        if (std::memcmp(chunks[i].name, "acTL", 4) == 0) return true;
    return false;
}

// libpng reports errors by longjmp: everything that lives across it belongs to the caller's Job,
// so nothing with a destructor is skipped here.
void run(Job& job) {
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning, &job.budget,
                                               budget_malloc, budget_free);
    if (!png) return;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return;
    }
    // png and info are set before this point and not changed afterwards, so their values still
    // hold after a jump back.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    png_set_user_limits(png, job.limits.max_side, job.limits.max_side);
    png_set_chunk_malloc_max(png, job.limits.memory);
    png_set_read_fn(png, &job.reader, read_bytes);
    static const png_byte kAnimationChunk[] = {'a', 'c', 'T', 'L', 0};
    // libpng drops chunks it does not know unless told to keep them; has_animation searches the
    // kept ones.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, kAnimationChunk, 1);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // Multiplied in 64 bits, since 70000 by 70000 would already overflow 32.
    if (std::uint64_t{width} * height > job.limits.max_texels) png_error(png, "too many texels");
    const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    // Expanding turns palette images into RGB and transparency chunks into alpha. Grey stays grey
    // and 16-bit samples stay 16-bit, so the checks below refuse both.
    if (job.transform == PngTransform::Expand) png_set_expand(png);
    if (job.rows) {
        // A partial read takes the first rows from the top, and in an interlaced image those are
        // not complete until the last pass.
        if (*job.rows < 1 || *job.rows > height || interlaced || has_animation(png, info)) png_error(png, "rows");
    } else if (interlaced) {
        png_set_interlace_handling(png);
    }
    png_read_update_info(png, info);

    const int colour = png_get_color_type(png, info);
    if (png_get_bit_depth(png, info) != 8) png_error(png, "depth");
    std::uint8_t channels = 0;
    if (colour == PNG_COLOR_TYPE_RGB) channels = 3;
    if (colour == PNG_COLOR_TYPE_RGB_ALPHA) channels = 4;
    if (channels == 0 || png_get_rowbytes(png, info) != std::size_t{width} * channels) png_error(png, "layout");

    const std::uint32_t rows = job.rows.value_or(height);
    const std::size_t stride = std::size_t{width} * channels;
    // The pixel buffer does not come from budget_malloc, so it is checked here against what libpng
    // has left of the budget.
    if (stride * rows > job.budget.limit - job.budget.used) png_error(png, "memory");
    job.out.pixels.resize(stride * rows);
    job.row_pointers.resize(rows);
    for (std::uint32_t y = 0; y < rows; ++y) job.row_pointers[y] = job.out.pixels.data() + stride * y;
    if (job.rows) {
        for (std::uint32_t y = 0; y < rows; ++y) png_read_row(png, job.row_pointers[y], nullptr);
    } else {
        png_read_image(png, job.row_pointers.data());
    }
    job.out.width = width;
    job.out.height = rows;
    job.out.channels = channels;
    // Set last, so a jump from a half-read image leaves it false and decode_png drops the pixels.
    job.ok = true;
    png_destroy_read_struct(&png, &info, nullptr);
}

}  // namespace

std::optional<DecodedPng> decode_png(std::span<const std::uint8_t> png, PngTransform transform,
                                     const PngLimits& limits, std::optional<std::uint32_t> rows) {
    Job job;
    job.reader = {png.data(), png.size(), 0};
    job.budget = {0, limits.memory};
    job.transform = transform;
    job.limits = limits;
    job.rows = rows;
    run(job);
    if (!job.ok) return std::nullopt;
    return std::move(job.out);
}

}  // namespace dravo
