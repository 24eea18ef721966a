// The frame-surface protocol through which our plug-in's editor runs inside the program's
// window: the view is attached with the platform type kFrameSurfacePlatformType and, in place of
// a window, a pointer to a FrameSurfaceDescriptor the host owns. The plug-in hands finished
// frames in and pulls input events out through its callbacks, passing the context back as the
// first argument.
//
// Positions and wheel deltas are in frame pixels, measured from the top-left corner of the
// editor's image; the plug-in divides them by its content scale.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vst3_abi {

inline constexpr const char* kFrameSurfacePlatformType = "MorvekFrameSurface";
inline constexpr std::uint32_t kFrameSurfaceVersion = 1;

struct SurfaceInputEvent {
    std::int32_t kind;        // SurfaceInputKind
    std::int32_t arg;         // button, appearance or language, by kind
    std::uint32_t modifiers;  // kSurfaceModifier* bits
    std::int32_t value;       // key code + 1, Unicode scalar value or language, by kind
    float x;
    float y;
};

struct FrameSurfaceDescriptor {
    std::uint32_t version;  // kFrameSurfaceVersion
    std::uint32_t size;     // sizeof(FrameSurfaceDescriptor)
    void* context;
    // Copies a width x height frame of 32-bit pixels, row after row.
    void (*present_frame)(void* context, const std::uint32_t* pixels, std::uint32_t width,
                          std::uint32_t height);
    // Moves up to `capacity` queued events into `out`, oldest first; returns how many.
    std::uint32_t (*read_input_events)(void* context, SurfaceInputEvent* out,
                                       std::uint32_t capacity);
    // Waits at most min(timeout, 100) ms; 1 when something is pending, else 0.
    std::uint32_t (*wait_for_input)(void* context, std::uint32_t timeout_ms);
    // The pointer shape to show (SurfaceHint).
    void (*set_hint)(void* context, std::int32_t hint);
};

static_assert(sizeof(SurfaceInputEvent) == 24);
static_assert(offsetof(SurfaceInputEvent, kind) == 0);
static_assert(offsetof(SurfaceInputEvent, arg) == 4);
static_assert(offsetof(SurfaceInputEvent, modifiers) == 8);
static_assert(offsetof(SurfaceInputEvent, value) == 12);
static_assert(offsetof(SurfaceInputEvent, x) == 16);
static_assert(offsetof(SurfaceInputEvent, y) == 20);

static_assert(sizeof(FrameSurfaceDescriptor) == 48);
static_assert(offsetof(FrameSurfaceDescriptor, version) == 0);
static_assert(offsetof(FrameSurfaceDescriptor, size) == 4);
static_assert(offsetof(FrameSurfaceDescriptor, context) == 8);
static_assert(offsetof(FrameSurfaceDescriptor, present_frame) == 16);
static_assert(offsetof(FrameSurfaceDescriptor, read_input_events) == 24);
static_assert(offsetof(FrameSurfaceDescriptor, wait_for_input) == 32);
static_assert(offsetof(FrameSurfaceDescriptor, set_hint) == 40);

// Event kinds; fields a kind does not name are 0.
enum class SurfaceInputKind : std::int32_t {
    PointerMoved = 1,     // x, y: position
    PointerPressed = 2,   // arg: SurfaceButton; x, y: position
    PointerReleased = 3,  // arg: SurfaceButton; x, y: position
    PointerLeft = 4,
    Wheel = 5,            // x, y: horizontal and vertical scroll delta
    KeyPressed = 6,       // value: SurfaceKey + 1
    KeyReleased = 7,      // value: SurfaceKey + 1
    Text = 8,             // value: Unicode scalar value
    HostAppearance = 10,  // arg 1 dark, 0 light; x = 1.0 when dark
    HostLanguage = 12,    // arg and value: the UI language code (0 English ... 9 Russian)
};

enum class SurfaceButton : std::int32_t { Primary = 0, Secondary = 1, Middle = 2 };

inline constexpr std::uint32_t kSurfaceModifierShift = 1;
inline constexpr std::uint32_t kSurfaceModifierCtrl = 2;
inline constexpr std::uint32_t kSurfaceModifierAlt = 4;
inline constexpr std::uint32_t kSurfaceModifierCommand = 8;  // the platform's command modifier

// Key codes (an event's value is the code + 1); other keys are not sent.
enum class SurfaceKey : std::int32_t {
    ArrowDown = 0,
    ArrowLeft = 1,
    ArrowRight = 2,
    ArrowUp = 3,
    Escape = 4,
    Tab = 5,
    Backspace = 6,
    Enter = 7,
    Space = 8,
    Insert = 9,
    Delete = 10,
    Home = 11,
    End = 12,
    PageUp = 13,
    PageDown = 14,
    Minus = 15,
    Equals = 16,  // also sent for Plus
    Period = 17,
    Comma = 18,
    Digit0 = 19,  // Digit0 + n is the digit n
    A = 29,
    C = 30,
    V = 31,
    X = 32,
    Y = 33,
    Z = 34,
};

// Pointer shapes; any other value shows the default arrow.
enum class SurfaceHint : std::int32_t {
    Arrow = 0,
    PointingHand = 1,
    TextCursor = 2,
    ResizeVertical = 3,
    ResizeHorizontal = 4,
    OpenHand = 5,
    ClosedHand = 6,
};

}  // namespace vst3_abi
