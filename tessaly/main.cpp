/*
 * Hands the command line, the compiled-in icon and the standard streams to app_main and exits with
 * its code.
 */
#include <iostream>

#include "tessaly/app_assets.hpp"
#include "tessaly/app_main.hpp"

int main(int argc, char** argv) {
    const auto args = tessaly::collect_args_after_program(argc, argv);
    return tessaly::app_main(tessaly::tessaly_identity(), tessaly::Renderer::OpenGl, tessaly::app_icon_png(),
                             tessaly::kApplicationId, args, std::cout, std::cerr);
}
