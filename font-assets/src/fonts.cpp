#include "font_assets/fonts.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "support/embed_file.hpp"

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
    // The decoder writes into fixed blocks joined once at the end: a growing vector would hold
    // its old and new buffers at once, so a bomb stopped at the cap would have cost half as much
    // again. The first block is sized from the input, up to enough for the CJK font in one piece.
    const std::size_t first_block =
        std::clamp(compressed.size() * 4, std::size_t{64} << 10, std::size_t{16} << 20);
    constexpr std::size_t kLaterBlock = std::size_t{4} << 20;
    std::vector<std::vector<std::uint8_t>> blocks;
    std::size_t total = 0;
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    for (;;) {
        // Blocks are filled only as far as the cap, so the cap is enforced before it is exceeded.
        const std::size_t room = max_bytes - total;
        const std::size_t base = blocks.empty() ? first_block : kLaterBlock;
        const std::size_t block = room < base ? room + 1 : base;
        blocks.emplace_back();
        blocks.back().resize(block);
        std::size_t available_out = block;
        std::uint8_t* next_out = blocks.back().data();
        BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
        while (available_out > 0) {
            r = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out,
                                              nullptr);
            if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
        }
        const std::size_t produced = block - available_out;
        blocks.back().resize(produced);
        total += produced;
        if (total > max_bytes) return std::nullopt;
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            if (available_in != 0) return std::nullopt;  // stray bytes after the stream
            break;
        }
        if (r == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
        // Wanting more input with none left is a truncated stream.
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return std::nullopt;
    }
    if (blocks.size() == 1) return std::move(blocks.front());
    std::vector<std::uint8_t> out;
    out.reserve(total);
    for (auto& b : blocks) {
        out.insert(out.end(), b.begin(), b.end());
        std::vector<std::uint8_t>().swap(b);
    }
    return out;
}

}  // namespace font_assets
