/*
 * Drives TextureManager without a renderer by reading the queued deltas directly. The tests check
 * the order of uploads and frees, the refusals and their messages, and a handle that outlives its
 * manager. set and set_partial return an error or nothing, so EXPECT_FALSE on them means success.
 */
#include "gui/texture.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Makes exactly w * h pixels, so the result passes the pixel count check unless a test alters it.
gui::ColorImage image(std::size_t w, std::size_t h, std::uint32_t fill = 0xFF0000FFu) {
    return {w, h, std::vector<std::uint32_t>(w * h, fill)};
}

TEST(Textures, DeltaKeepsCallOrderAndTheLastReleaseFrees) {
    gui::TextureManager m;
    // Held in an optional so that the test can drop this handle early with reset.
    std::optional<gui::TextureHandle> a = *m.load("a", image(2, 2), {});
    auto b = m.load("b", image(4, 1), {gui::TextureFilter::Nearest, gui::TextureFilter::Nearest,
                                        gui::TextureWrapMode::Repeat});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->id(), gui::TextureId::managed(1));
    EXPECT_EQ(b->id(), gui::TextureId::managed(2));
    gui::TextureId a_id = a->id();
    {
        // Resetting the original leaves both textures live; only the end of this block drops the
        // last share and queues the free.
        gui::TextureHandle copy = *a;
        a.reset();
        EXPECT_EQ(m.live_count(), 2u) << "a copy still holds the texture";
    }
    // Column 1 plus width 3 is 4, exactly the texture's width, so a patch touching the edge is
    // accepted.
    EXPECT_FALSE(m.set_partial(*b, {1, 0}, image(3, 1, 7), {}));
    EXPECT_FALSE(m.set(*b, image(8, 8), {}));
    gui::TexturesDelta d = m.take_delta();
    // Two loads, one patch and one full replacement. The upload of the first texture stays queued
    // although its free is queued too.
    ASSERT_EQ(d.set.size(), 4u);
    EXPECT_EQ(d.set[0].id, a_id);
    EXPECT_EQ(d.set[1].id, b->id());
    EXPECT_EQ(d.set[1].delta.options.wrap_mode, gui::TextureWrapMode::Repeat);
    EXPECT_EQ(d.set[2].delta.pos, (std::array<std::size_t, 2>{1, 0}));
    EXPECT_FALSE(d.set[3].delta.pos.has_value());
    EXPECT_EQ(d.free, std::vector<gui::TextureId>{a_id});
    EXPECT_EQ(m.live_count(), 1u);
    EXPECT_TRUE(m.take_delta().empty());
    // After the resize the patch may reach further.
    EXPECT_FALSE(m.set_partial(*b, {4, 4}, image(4, 4), {}));
}

TEST(Textures, BadImagesAreRefusedWithTheirLimits) {
    gui::TextureManager m;
    auto h = m.load("panel", image(4, 4), {});
    ASSERT_TRUE(h);
    // Discards the upload from the load above, so the final check sees only what the refused calls
    // might have queued.
    m.take_delta();

    gui::ColorImage miscounted = image(4, 4);
    // Leaves 15 pixels for a 4 x 4 image, so only the count is wrong.
    miscounted.pixels.pop_back();
    struct Case {
        gui::ColorImage img;
        gui::TextureErrorKind kind;
        const char* message;
    } cases[] = {
        {miscounted, gui::TextureErrorKind::PixelCount, "texture \"x\": image of 4 x 4 has 15 pixels, expected 16"},
        {image(0, 3), gui::TextureErrorKind::EmptyImage,
         "texture \"x\": image size 0 x 3: width and height must be at least 1"},
        {gui::ColorImage{16385, 1, {}}, gui::TextureErrorKind::TooLarge,
         "texture \"x\": image size 16385 x 1: width and height must be at most 16384"},
    };
    for (const Case& c : cases) {
        auto r = m.load("x", c.img, {});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.kind);
        EXPECT_EQ(r.error().message, c.message);
    }
    // In x, 3 + 2 is 5 and passes the limit of 4; in y, 2 + 2 just fits. One side too far is
    // enough for a refusal.
    auto out = m.set_partial(*h, {3, 2}, image(2, 2), {});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->kind, gui::TextureErrorKind::OutOfBounds);
    EXPECT_EQ(out->message, "texture \"panel\": patch of 2 x 2 at (3, 2) reaches outside the 4 x 4 image; "
                            "x + width must be at most 4 and y + height at most 4");
    // A position so large that x + width would wrap around is refused as well.
    EXPECT_TRUE(m.set_partial(*h, {SIZE_MAX, 0}, image(2, 1), {}));
    // An empty handle has no entry, so it is refused before anything looks at its texture.
    EXPECT_TRUE(m.set(gui::TextureHandle{}, image(1, 1), {}));
    gui::TextureManager other;
    // The handle is valid but belongs to the first manager's queue, so the second must reject it.
    EXPECT_EQ(other.set(*h, image(1, 1), {})->kind, gui::TextureErrorKind::UnknownTexture);
    EXPECT_TRUE(m.take_delta().empty()) << "nothing refused reaches the renderer";
}

TEST(Textures, AHandleMayOutliveItsManager) {
    gui::TextureHandle h;
    {
        gui::TextureManager m;
        h = *m.load("late", image(1, 1), {});
    }
    h = gui::TextureHandle{};  // queues into the orphaned queue; nothing crashes
    SUCCEED();
}

}  // namespace
