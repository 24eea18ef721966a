// The plug-in's side of the frame-surface protocol: the editor runs on its own "dravo-editor"
// thread inside the program's window, reading input records from the host, handing it finished
// R, G, B, A frames and sleeping in the host's input wait between them.
//
//   auto copy = copy_frame_surface_descriptor(static_cast<const FrameSurfaceDescriptor*>(parent));
//   auto session = start_frame_surface_editor(std::move(link), FrameSurfaceClient(*copy), w, h, scale);
//
// Positions and wheel deltas arrive in frame pixels and are divided by the session's scale.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "gui/context.hpp"
#include "gui/input.hpp"
#include "gui/platform_output.hpp"
#include "player_kit/vst/editor_session.hpp"
#include "player_kit/vst/host_link.hpp"
#include "vst3_abi/frame_surface.hpp"

namespace player_kit::vst {

inline constexpr std::uint32_t kSurfaceEventBatch = 64;
inline constexpr std::chrono::milliseconds kEditorFrameBudget{16};
inline constexpr std::chrono::milliseconds kEditorLongestWait{25};

// A checked copy: version 1, size at least 48 and every callback given.
std::optional<vst3_abi::FrameSurfaceDescriptor> copy_frame_surface_descriptor(
    const vst3_abi::FrameSurfaceDescriptor* descriptor);

// The hint the host shows for a toolkit cursor.
std::int32_t surface_hint(gui::CursorIcon icon);
// The toolkit key of a key record's value; none outside 1..35.
std::optional<gui::Key> surface_key(std::int32_t value);
// The milliseconds handed to wait_for_input: 1..100.
std::uint32_t surface_wait_ms(std::chrono::nanoseconds wait);

class FrameSurfaceClient final : public EditorFrameSink {
public:
    explicit FrameSurfaceClient(const vst3_abi::FrameSurfaceDescriptor& descriptor) : descriptor_(descriptor) {}

    struct Input {
        gui::RawInput raw;
        bool host_request = false;
    };
    // One batch of the host's records as toolkit input; a finish or language record is applied to
    // the context.
    Input read_input(gui::Context& ctx, float scale);
    void present(std::span<const std::uint32_t> pixels, std::uint32_t width, std::uint32_t height) override;
    void cursor(gui::CursorIcon icon) override;
    void wait(std::chrono::nanoseconds duration);

private:
    vst3_abi::FrameSurfaceDescriptor descriptor_;
    std::int64_t last_hint_ = -1;
    std::uint8_t pending_language_ = 10;
    std::uint8_t pending_finish_ = kThemeKeep;
    gui::Modifiers modifiers_;
};

// Starts the editor's thread and waits for its start reply; none when the size or scale is out
// of bounds or the thread cannot start.
std::unique_ptr<FrameSurfaceSession> start_frame_surface_editor(std::unique_ptr<EditorHostLink> link,
                                                                FrameSurfaceClient client, std::uint32_t width,
                                                                std::uint32_t height, float scale);

}  // namespace player_kit::vst
