// Links a file into the program's read-only data as it is, at build time:
//
//   TESSALY_EMBED_FILE(my_font, "/abs/path/font.ttf");
//   std::span<const std::uint8_t> bytes{my_font_begin, my_font_end};
//   std::string_view text = TESSALY_EMBEDDED_TEXT(my_font);      // a text file's bytes
//
// Use it at namespace scope in one source file; give the file to OBJECT_DEPENDS so an edit of it
// rebuilds that source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#define TESSALY_EMBED_FILE(symbol, path)                                                          \
    asm(".section .rodata\n.balign 16\n.global " #symbol "_begin\n" #symbol "_begin:\n.incbin \"" \
        path "\"\n.global " #symbol "_end\n" #symbol "_end:\n.previous\n");                     \
    extern "C" const std::uint8_t symbol##_begin[];                                              \
    extern "C" const std::uint8_t symbol##_end[]

#define TESSALY_EMBEDDED_TEXT(symbol)                                 \
    std::string_view(reinterpret_cast<const char*>(symbol##_begin), \
                     static_cast<std::size_t>(symbol##_end - symbol##_begin))
