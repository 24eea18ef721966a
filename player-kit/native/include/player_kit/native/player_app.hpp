// The standalone program's application object: the one App the native shell drives for the life
// of the window. It owns the model, the output worker (the only owner of the audio stream) and
// the window seams; nothing in it blocks, every worker is polled once per frame.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "audio_out/worker/output_worker.hpp"
#include "gui/sdl/shell.hpp"
#include "player_kit/app/app_model.hpp"
#include "player_kit/native/window_seams.hpp"

namespace player_kit {

class PlayerApp : public gui::sdl::App {
public:
    std::array<float, 4> clear_color(const gui::Visuals& visuals) const override;

private:
    std::unique_ptr<AppModel> model_;
    std::optional<audio_out::OutputWorker> output_;
    WindowSeams seams_;
};

}  // namespace player_kit
