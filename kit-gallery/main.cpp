// kit-gallery: the toolkit's pages in the real window (see kit_gallery/options.hpp).
#include <string_view>
#include <vector>

#include "kit_gallery/gallery.hpp"

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    return kit_gallery::gallery_main(args);
}
