/*
 * Embeds player_print.png in the program and hands out its bytes as a full-mode print source.
 */
#include "dravo/images/print.hpp"
#include "support/embed_file.hpp"

TESSALY_EMBED_FILE(dravo_player_print_png, DRAVO_KIT_IMAGES_DIR "/player_print.png");

namespace dravo {

PrintSource player_print_source() {
    return {PrintMode::Full, 0, "Player print", {dravo_player_print_png_begin, dravo_player_print_png_end}};
}

}  // namespace dravo
