// An editor view (IPlugView) and what the host gives it: the plug frame it asks to be resized
// through (IPlugFrame) and the content scale (IPlugViewContentScaleSupport).
//
//   view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID);
//   view->attached(reinterpret_cast<void*>(std::uintptr_t{window_id}), kPlatformTypeX11EmbedWindowID);
//
// Sizes are ViewRects in physical pixels. On Linux the parent handed to `attached` is the X window
// id itself, cast to a pointer-sized integer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vst3_abi/funknown.hpp"

namespace vst3_abi {

inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

struct ViewRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const ViewRect&) const = default;
};

static_assert(sizeof(ViewRect) == 16);
static_assert(offsetof(ViewRect, left) == 0 && offsetof(ViewRect, top) == 4 &&
              offsetof(ViewRect, right) == 8 && offsetof(ViewRect, bottom) == 12);

class IPlugFrame;

class IPlugView : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

    virtual tresult isPlatformTypeSupported(FIDString type) = 0;  // slot 3
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16_t key, std::int16_t key_code, std::int16_t modifiers) = 0;
    virtual tresult onKeyUp(char16_t key, std::int16_t key_code, std::int16_t modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;  // slot 9
    virtual tresult onSize(ViewRect* new_size) = 0;
    virtual tresult onFocus(TBool state) = 0;
    // The frame may be null: the host takes its frame back.
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    // The view may change the rectangle to a size it accepts.
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;  // slot 14

protected:
    ~IPlugView() = default;
};

class IPlugFrame : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

    virtual tresult resizeView(IPlugView* view, ViewRect* new_size) = 0;  // slot 3

protected:
    ~IPlugFrame() = default;
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    static constexpr Uid iid = make_uid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

    virtual tresult setContentScaleFactor(float factor) = 0;  // slot 3

protected:
    ~IPlugViewContentScaleSupport() = default;
};

}  // namespace vst3_abi
