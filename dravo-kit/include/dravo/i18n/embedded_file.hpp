// Links a data file of the source tree into the program as it is, so a plug-in needs no side
// files. The path is a string literal (usually a directory passed as a compile definition and a
// file name); the file's bytes are then `std::string_view(symbol##_begin, symbol##_end)`.
//
//   DRAVO_EMBED_FILE(kit_en, DRAVO_KIT_CATALOGUE_DIR "/en.tsv")
//   std::string_view bytes = DRAVO_EMBEDDED(kit_en);
#pragma once

#include <string_view>

#define DRAVO_EMBED_FILE(symbol, path)                                                      \
    asm(".section .rodata\n.balign 16\n.global " #symbol "_begin\n" #symbol "_begin:\n"     \
        ".incbin \"" path "\"\n.global " #symbol "_end\n" #symbol "_end:\n.previous\n");    \
    extern "C" const char symbol##_begin[];                                                 \
    extern "C" const char symbol##_end[];

#define DRAVO_EMBEDDED(symbol) std::string_view(symbol##_begin, static_cast<std::size_t>(symbol##_end - symbol##_begin))
