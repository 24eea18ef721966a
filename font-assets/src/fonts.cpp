#include "font_assets/fonts.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "support/embed_file.hpp"
#include "support/huge_pages.hpp"

TESSALY_EMBED_FILE(fa_inter_regular, TESSALY_FONT_FILES_DIR "/inter/Inter-Regular.otf");
TESSALY_EMBED_FILE(fa_inter_medium, TESSALY_FONT_FILES_DIR "/inter/Inter-Medium.otf");
TESSALY_EMBED_FILE(fa_inter_semibold, TESSALY_FONT_FILES_DIR "/inter/Inter-SemiBold.otf");
TESSALY_EMBED_FILE(fa_barlow, TESSALY_FONT_FILES_DIR "/studio/barlow.ttf");
TESSALY_EMBED_FILE(fa_serif, TESSALY_FONT_FILES_DIR "/studio/serif.ttf");
TESSALY_EMBED_FILE(fa_script, TESSALY_FONT_FILES_DIR "/studio/script.ttf");
TESSALY_EMBED_FILE(fa_digital, TESSALY_FONT_FILES_DIR "/studio/digital.ttf");
TESSALY_EMBED_FILE(fa_brush, TESSALY_FONT_FILES_DIR "/studio/brush.ttf");
TESSALY_EMBED_FILE(fa_stamp, TESSALY_FONT_FILES_DIR "/studio/stamp.otf");
TESSALY_EMBED_FILE(fa_engraved, TESSALY_FONT_FILES_DIR "/studio/engraved.otf");
TESSALY_EMBED_FILE(fa_block, TESSALY_FONT_FILES_DIR "/studio/block.otf");
TESSALY_EMBED_FILE(fa_cjk, TESSALY_FONT_FILES_DIR "/cjk/NotoSansCJKsc-Regular.otf.br");

namespace font_assets {

std::span<const std::uint8_t> inter_regular() { return {fa_inter_regular_begin, fa_inter_regular_end}; }
std::span<const std::uint8_t> inter_medium() { return {fa_inter_medium_begin, fa_inter_medium_end}; }
std::span<const std::uint8_t> inter_semibold() { return {fa_inter_semibold_begin, fa_inter_semibold_end}; }

std::span<const std::uint8_t> studio_face(std::string_view family) {
    const std::span<const std::uint8_t> faces[] = {
        {fa_barlow_begin, fa_barlow_end}, {fa_serif_begin, fa_serif_end},       {fa_script_begin, fa_script_end},
        {fa_digital_begin, fa_digital_end}, {fa_brush_begin, fa_brush_end},     {fa_stamp_begin, fa_stamp_end},
        {fa_engraved_begin, fa_engraved_end}, {fa_block_begin, fa_block_end}};
    const auto it = std::find(kStudioFaces.begin(), kStudioFaces.end(), family);
    if (it == kStudioFaces.end()) return {};
    return faces[it - kStudioFaces.begin()];
}

std::span<const std::uint8_t> builtin_cjk_compressed() { return {fa_cjk_begin, fa_cjk_end}; }

std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> compressed,
                                                           std::size_t max_bytes) {
    const std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    // The whole cap is reserved up front but only the pages written are ever touched, so the output
    // is never moved while it grows (a growing vector would hold its old and new buffers at once)
    // and nothing is zero-filled first. The decoder's output is taken straight from its own window,
    // never more than one byte past the cap, so a bomb is stopped before it exceeds the cap.
    std::vector<std::uint8_t> out;
    out.reserve(max_bytes);
    // Written once, front to back: a fault per 2 MiB rather than per 4 KiB page.
    support::advise_huge_pages(out.data(), out.capacity());
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    for (;;) {
        std::size_t available_out = 0;
        const std::size_t before = available_in + out.size();
        const BrotliDecoderResult r =
            BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
        while (BrotliDecoderHasMoreOutput(state.get())) {
            std::size_t taken = max_bytes - out.size() + 1;
            const std::uint8_t* produced = BrotliDecoderTakeOutput(state.get(), &taken);
            if (taken > max_bytes - out.size()) return std::nullopt;
            out.insert(out.end(), produced, produced + taken);
        }
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            if (available_in != 0) return std::nullopt;  // stray bytes after the stream
            return out;
        }
        // An error, or wanting more input with none left (a truncated stream).
        if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
        if (available_in + out.size() == before) return std::nullopt;  // a stalled decoder never loops
    }
}

}  // namespace font_assets
