/*
 * Tests the window and view that show an insert's own editor inside the player. The first tests
 * check the plain calculations for window size, view scale and repaint delay against tables. The
 * others run a UI harness frame by frame, with a fake editor that records what it is sent and
 * hands out the frames it is given. ViewRig drives the view alone, and WindowRig drives the whole
 * window with a fake host and a recorder in place of real windows.
 */
#include "player_kit/native/companion_editor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "dravo/i18n/language_choice.hpp"
#include "dravo/theme/theme.hpp"
#include "gui/layer.hpp"
#include "gui/testing/ui_harness.hpp"
#include "gui/viewport.hpp"

namespace player_kit {
namespace {

using audio_out::InsertEditorFrame;
using audio_out::InsertEditorInput;
using Kind = audio_out::InsertEditorInput::Kind;
using gui::Rect;
using gui::Vec2;

// An embedded editor that presents what the test hands it and logs what it is sent.
struct FakeEditor final : audio_out::InsertEmbeddedEditor {
    bool open = true;
    std::pair<std::uint32_t, std::uint32_t> wanted{980, 620};
    std::optional<InsertEditorFrame> newest;
    // Goes up with each presented frame; poll_frame compares it with the caller's last value to
    // tell a new frame from one already taken.
    std::uint64_t counter = 0;
    std::vector<InsertEditorInput> inputs;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, float>> resizes;
    std::vector<bool> focus;
    std::int32_t hint = 0;

    void present(InsertEditorFrame frame) {
        newest = std::move(frame);
        ++counter;
    }
    // Gives the recorded inputs of one kind in the order they came, so tests can check one kind
    // without caring what else was sent between.
    std::vector<InsertEditorInput> of(Kind kind) const {
        std::vector<InsertEditorInput> out;
        for (const auto& i : inputs)
            if (i.kind == kind) out.push_back(i);
        return out;
    }

    bool alive() const override { return open; }
    void forward_input(const InsertEditorInput& input) override { inputs.push_back(input); }
    void resize(std::uint32_t w, std::uint32_t h, float s) override { resizes.emplace_back(w, h, s); }
    void set_focus(bool f) override { focus.push_back(f); }
    // A caller gets a frame once, as its own last value is moved up to the counter. Frames
    // presented between two polls are skipped, since only the newest is kept.
    std::optional<InsertEditorFrame> poll_frame(std::uint64_t& last) override {
        if (!newest || last == counter) return std::nullopt;
        last = counter;
        return newest;
    }
    std::pair<std::uint32_t, std::uint32_t> size() override { return wanted; }
    std::int32_t pointer_hint() override { return hint; }
    // Only marks the editor as gone; the records stay, so a test can still read them.
    void close() override { open = false; }
};

// The byte count is separate from the size so that tests can make buffers that are too short or
// too long. Bytes count up from seed and wrap at 256.
InsertEditorFrame frame_of(std::uint32_t w, std::uint32_t h, std::size_t bytes, std::uint8_t seed = 1) {
    InsertEditorFrame f;
    f.width = w;
    f.height = h;
    f.pixels.resize(bytes);
    for (std::size_t i = 0; i < bytes; ++i) f.pixels[i] = std::uint8_t(seed + i);
    return f;
}

// Leaves out the font atlas, which the toolkit uploads for itself, so that what remains can be
// counted as the view's uploads.
std::vector<gui::ImageSet> uploads(const gui::FrameOutput& out) {
    std::vector<gui::ImageSet> sets;
    for (const auto& s : out.textures_delta.set)
        if (s.id != gui::TextureId::font_atlas()) sets.push_back(s);
    return sets;
}

// In the rows with a usable monitor the height room is 95 less than the monitor's, as 1080 gives
// 985 and 720 gives 625. Without one it is 805. The minimum is 0.6 of the clamped editor size:
// 1700 × 1060 gives 1020 × 636. A monitor with a zero or NaN side gives the same result as none.
TEST(CompanionWindowSize, FitsTheEditorToTheMonitor) {
    struct Case {
        std::pair<std::uint32_t, std::uint32_t> editor;
        std::optional<Vec2> monitor;
        float scale;
        Vec2 inner, minimum;
    };
    const Case cases[] = {
        // Clamped to 1700 × 1060, room 1848 × 985.
        {{2000, 1200}, Vec2{1920, 1080}, 985.0f / 1060.0f, {1579.7f, 985.0f}, {1020, 636}},
        {{1000, 600}, Vec2{1280, 720}, 1.0f, {1000, 600}, {600, 360}},
        {{1700, 1060}, std::nullopt, 805.0f / 1060.0f, {1291.0f, 805.0f}, {1020, 636}},
        {{400, 200}, std::nullopt, 1.0f, {600, 340}, {360, 204}},
        // The minimum would exceed the opening size: it is the opening size.
        {{1700, 1060}, Vec2{1280, 720}, 0.5896f, {1002.4f, 625.0f}, {1002.4f, 625.0f}},
        // Sizes and monitors no shell should report.
        {{0, 0}, Vec2{1920, 1080}, 1.0f, {600, 340}, {360, 204}},
        {{100000, 100000}, std::nullopt, 805.0f / 1060.0f, {1291.0f, 805.0f}, {1020, 636}},
        {{1700, 1060}, Vec2{0, 0}, 805.0f / 1060.0f, {1291.0f, 805.0f}, {1020, 636}},
        {{1700, 1060}, Vec2{std::nanf(""), 1080}, 805.0f / 1060.0f, {1291.0f, 805.0f}, {1020, 636}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.editor.first << "x" << c.editor.second);
        const CompanionWindowSize s = companion_window_size(c.editor, c.monitor);
        EXPECT_NEAR(s.scale, c.scale, 1e-3);
        // The expected sizes are rounded to a tenth, so half a point of tolerance is enough.
        EXPECT_NEAR(s.inner.x, c.inner.x, 0.5f);
        EXPECT_NEAR(s.inner.y, c.inner.y, 0.5f);
        EXPECT_NEAR(s.minimum.x, c.minimum.x, 0.5f);
        EXPECT_NEAR(s.minimum.y, c.minimum.y, 0.5f);
        // This holds for every row: a minimum above the opening size would contradict the size the
        // window opens with.
        EXPECT_LE(s.minimum.x, s.inner.x);
        EXPECT_LE(s.minimum.y, s.inner.y);
    }
}

// The smaller of the two side ratios shrinks the scale, and dividing the view by it gives the
// size. For 735 × 465 both ratios are 0.75, so 2.0 becomes 1.5 and the size stays 980 × 620. For
// 300 × 200 the width ratio of about 0.306 is the smaller, so the height becomes 200 / 0.306,
// about 653.
TEST(EmbeddedViewScale, KeepsTheRequestedSizeAndMovesTheScale) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Vec2 rect;
        std::pair<std::uint32_t, std::uint32_t> requested;
        float ppp;
        std::uint32_t w, h;
        float scale;
    };
    const Case cases[] = {
        {{490, 310}, {980, 620}, 1.0f, 980, 620, 0.5f},   // half the room: half the scale
        {{300, 200}, {980, 620}, 1.0f, 980, 653, 0.5f},   // never below 0.5
        {{735, 465}, {980, 620}, 2.0f, 980, 620, 1.5f},
        {{1200, 800}, {980, 620}, 1.5f, 1200, 800, 1.5f}, // larger: grows at the plain ppp
        {{1200, 800}, {980, 620}, 6.0f, 1200, 800, 4.0f}, // never above 4
        {{640, 480}, {0, 0}, 3.0f, 640, 480, 2.0f},       // no request: ppp within 1..2
        {{640, 480}, {0, 0}, 0.75f, 640, 480, 1.0f},
        {{640, 480}, {0, 0}, nan, 640, 480, 1.0f},
        {{1200, 800}, {980, 620}, nan, 1200, 800, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.x << "x" << c.rect.y << " @" << c.ppp);
        const EditorViewScale s = embedded_view_scale(c.rect, c.requested, c.ppp);
        EXPECT_EQ(s.width, c.w);
        EXPECT_EQ(s.height, c.h);
        EXPECT_NEAR(s.scale, c.scale, 1e-4);
    }
}

// The delay shrinks by how late a pass comes. The first pass asks for 25 ms and so is due again at
// 1.025; the next comes at 1.035, 10 ms late, and asks for 15 ms. At 1.115 the pass is 40 ms
// behind its due time of 1.075, more than a whole delay, so it asks for 0. The last pass comes at
// 1.155, before its due time of 1.170, and gets the full 25 ms.
TEST(CompanionPacing, TakesWhatPaintingCostOffTheNextDelay) {
    CompanionPacing pacing;
    // Each pass at its time, and the delay it asks for: painting costs 10 ms, then 30 ms, then an
    // input wakes the window early.
    const std::pair<double, double> passes[] = {
        {1.000, 0.025}, {1.035, 0.015}, {1.060, 0.015}, {1.115, 0.0},
        {1.145, 0.0},   {1.150, 0.020}, {1.155, 0.025},
    };
    for (const auto& [now, delay] : passes) EXPECT_NEAR(companion_repaint_delay(pacing, now), delay, 1e-9) << now;
    CompanionPacing broken;
    EXPECT_EQ(companion_repaint_delay(broken, std::nan("")), kCompanionRepaintSeconds);
    // The NaN before must not stay in the pacing state: the next ordinary time gets the full delay
    // again.
    EXPECT_EQ(companion_repaint_delay(broken, 2.0), kCompanionRepaintSeconds);
}

// The view in a region of the harness's screen.
struct ViewRig {
    gui::testing::UiHarness h;
    FakeEditor editor;
    EmbeddedEditorView view;
    EditorViewParams params;
    Rect area{{100, 50}, {500, 350}};  // 400 × 300 points
    std::optional<Rect> cover;         // a foreground layer over part of the view

    // The UI function reads area, cover and params anew in each frame, so tests change them
    // between frames. It holds this, so the rig must stay where it was made.
    ViewRig() {
        params.requested = editor.wanted;
        h.set_ui([this](gui::Ui& ui) {
            gui::Ui region = ui.child(area);
            show_embedded_editor_view(view, region, editor, params, false);
            if (cover)
                gui::in_layer(ui, gui::Layer::Foreground, [&](gui::Ui& top) { gui::register_layer_area(top, *cover); });
        });
    }
};

// A resize is expected when the rounded pixel size changes, not when the view merely moves by a
// fraction. In the first step 900.2625 / 980 is 0.9186, and 700 / 0.9186 gives a height of 762. At
// a width of 900.7 the height comes to 761.6, which still rounds to 762, so nothing is sent.
TEST(EmbeddedEditorView, ResizesOnlyOnARealChange) {
    ViewRig rig;
    rig.params.requested = {980, 620};
    struct Step {
        Rect area;
        bool resized;
    };
    const Step steps[] = {
        {{{0, 0}, {900.2625f, 700}}, true},  // 980 × 762 at 0.9186
        {{{0, 0}, {900.2625f, 700}}, false},
        {{{0, 0}, {900.7f, 700}}, false},    // 980 × 762 still; the scale moves by 0.0005
        {{{0, 0}, {880, 700}}, true},        // 980 × 780 at 0.898
        {{{0, 0}, {800, 500}}, true},       // 992 × 620 at 0.806
        {{{0, 0}, {800.3f, 500}}, false},   // 992.4 × 620: under a pixel
    };
    for (const Step& s : steps) {
        rig.area = s.area;
        // Comparing the count before and after the frame also catches a step that sends more than
        // one resize.
        const std::size_t before = rig.editor.resizes.size();
        rig.h.frame();
        EXPECT_EQ(rig.editor.resizes.size() - before, s.resized ? 1u : 0u) << s.area.width();
    }
    // The last record is from the fifth step, as the sixth sent none. There the height is the
    // tighter side, 500 / 620, and the width is 800 divided by that, 992.
    const auto [w, hgt, scale] = rig.editor.resizes.back();
    EXPECT_EQ(w, 992u);
    EXPECT_EQ(hgt, 620u);
    EXPECT_NEAR(scale, 500.0f / 620.0f, 1e-4);
}

TEST(EmbeddedEditorView, UploadsEachNewFrameUnchangedIntoOneTexture) {
    ViewRig rig;
    rig.h.frame();
    EXPECT_FALSE(rig.view.texture) << "the placeholder shows until a frame arrives";

    rig.editor.present(frame_of(2, 1, 8, 10));
    rig.h.frame();
    ASSERT_TRUE(rig.view.texture);
    EXPECT_EQ(rig.view.texture->name(), "dravo-hosted-player-companion");
    auto sets = uploads(rig.h.output());
    ASSERT_EQ(sets.size(), 1u);
    const gui::ColorImage& image = sets[0].delta.image;
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 1u);
    // Premultiplied already: the bytes go up as they are (R 10, G 11, B 12, A 13).
    EXPECT_EQ(image.pixels, (std::vector<std::uint32_t>{0x0D0C0B0Au, 0x11100F0Eu}));
    EXPECT_EQ(sets[0].delta.options, (gui::TextureOptions{gui::TextureFilter::Linear, gui::TextureFilter::Linear,
                                                          gui::TextureWrapMode::ClampToEdge, 0}));
    // Kept to show later that a newer frame goes into the same texture and doesn't create another.
    const gui::TextureId id = sets[0].id;

    rig.h.frame();
    EXPECT_TRUE(uploads(rig.h.output()).empty()) << "no newer frame, no upload";

    rig.editor.present(frame_of(3, 2, 3 * 2 * 4 + 5));  // longer buffers are fine
    rig.h.frame();
    sets = uploads(rig.h.output());
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].id, id) << "a newer frame replaces the texture's image";
    EXPECT_EQ(sets[0].delta.image.width, 3u);
}

// Covers a zero width, a zero height, and 15 bytes where 2 × 2 × 4 needs 16. The two frames with a
// side of 8193 have complete buffers, so there the side itself is the reason for the refusal.
TEST(EmbeddedEditorView, DropsFramesThatAreNotWhole) {
    const InsertEditorFrame bad[] = {
        frame_of(0, 4, 64), frame_of(4, 0, 64), frame_of(2, 2, 15), frame_of(8193, 1, 8193 * 4),
        frame_of(1, 8193, 8193 * 4),
    };
    for (const InsertEditorFrame& f : bad) {
        SCOPED_TRACE(testing::Message() << f.width << "x" << f.height << " " << f.pixels.size());
        // A new rig for each frame, so that a texture left by one case can't hide or cause a
        // failure in the next.
        ViewRig rig;
        rig.editor.present(f);
        rig.h.frame();
        EXPECT_FALSE(rig.view.texture);
        EXPECT_TRUE(uploads(rig.h.output()).empty());
        EXPECT_TRUE(rig.h.problems().empty());
    }
}

TEST(EmbeddedEditorView, ForwardsPointerInFramePixelsAndLeavesOnce) {
    ViewRig rig;
    // 400 × 300 points for a 980 × 620 editor: logical 980 × 735 at scale 0.5, so one point is
    // 980 / 400 × 0.5 = 1.225 frame pixels.
    rig.h.frame();
    // The view starts at (100, 50), so (200, 150) is 100 points in on both axes, and 100 × 1.225
    // gives the 122.5 expected below.
    rig.h.move(190, 140).move(200, 150);
    rig.h.run_until_idle();
    rig.h.press().release();
    rig.h.run_until_idle();
    const auto buttons = rig.editor.of(Kind::PointerButton);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_NEAR(buttons[0].x, 122.5f, 1e-3);
    EXPECT_NEAR(buttons[0].y, 122.5f, 1e-3);
    EXPECT_TRUE(buttons[0].pressed);
    EXPECT_FALSE(buttons[1].pressed);
    ASSERT_FALSE(rig.editor.of(Kind::PointerMoved).empty());
    EXPECT_NEAR(rig.editor.of(Kind::PointerMoved).back().x, 122.5f, 1e-3);

    // One line of wheel movement counts as 48 points, which is then scaled to frame pixels like a
    // position: 48 × 1.225 is 58.8.
    rig.h.wheel({0, 1}, gui::WheelUnit::Line);
    rig.h.run_until_idle();
    const auto wheels = rig.editor.of(Kind::Wheel);
    ASSERT_EQ(wheels.size(), 1u);
    EXPECT_NEAR(wheels[0].y, 48.0f * 1.225f, 1e-3);

    // Two moves outside and then the loss of the pointer must together give one PointerLeft. The
    // view has to remember that it already reported the pointer as gone.
    rig.h.move(700, 500);
    rig.h.run_until_idle();
    rig.h.move(710, 510);
    rig.h.run_until_idle();
    rig.h.pointer_gone();
    rig.h.run_until_idle();
    EXPECT_EQ(rig.editor.of(Kind::PointerLeft).size(), 1u);
}

// A release is forwarded only if the view took the press before it. Otherwise the editor would see
// a button go up that it never saw go down.
TEST(EmbeddedEditorView, PressesItDidNotTakeAreNotForwardedNorTheirReleases) {
    {
        ViewRig rig;  // outside, released inside
        rig.h.move(20, 20);
        rig.h.run_until_idle();
        rig.h.press();
        rig.h.run_until_idle();
        rig.h.move(200, 150);
        rig.h.run_until_idle();
        rig.h.release();
        rig.h.run_until_idle();
        EXPECT_TRUE(rig.editor.of(Kind::PointerButton).empty());
    }
    {
        ViewRig rig;  // under another layer
        // Covers (200, 150) but not (400, 300). Both points lie inside the view, so the layer on
        // top is what makes the difference between the two clicks.
        rig.cover = Rect{{150, 100}, {300, 200}};
        rig.h.frame();
        rig.h.move(200, 150);
        rig.h.run_until_idle();
        rig.h.press().release();
        rig.h.run_until_idle();
        EXPECT_TRUE(rig.editor.of(Kind::PointerButton).empty());
        rig.h.move(400, 300);  // beside the cover: the view's again
        rig.h.run_until_idle();
        rig.h.press().release();
        rig.h.run_until_idle();
        // Two, because the press and its release both reach the editor again.
        EXPECT_EQ(rig.editor.of(Kind::PointerButton).size(), 2u);
    }
}

TEST(EmbeddedEditorView, KeysAndTextOnlyWhileFocused) {
    ViewRig rig;
    // The pointer rests outside the view and nothing has been clicked, so the view doesn't have
    // the keyboard yet.
    rig.h.move(900, 600);
    rig.h.run_until_idle();
    rig.h.key(gui::Key::A).text("a");
    rig.h.run_until_idle();
    EXPECT_TRUE(rig.editor.of(Kind::Key).empty());
    EXPECT_TRUE(rig.editor.of(Kind::Text).empty());

    // A click keeps the keyboard with the view after the pointer has gone.
    rig.h.move(200, 150);
    rig.h.run_until_idle();
    rig.h.press().release();
    rig.h.run_until_idle();
    rig.h.move(900, 600);
    rig.h.run_until_idle();
    rig.h.key(gui::Key::A).key(gui::Key::Plus).key(gui::Key::Num7).key(gui::Key::F5).text("é");
    rig.h.run_until_idle();
    // Four keys go in and three codes are expected, so a key without a code for the editor is left
    // out instead of being sent with a made-up one. Only presses are collected, since a release
    // would repeat the code.
    std::vector<std::int32_t> codes;
    for (const auto& k : rig.editor.of(Kind::Key))
        if (k.pressed) codes.push_back(k.code);
    EXPECT_EQ(codes, (std::vector<std::int32_t>{29, 16, 26}));
    const auto text = rig.editor.of(Kind::Text);
    ASSERT_EQ(text.size(), 1u);
    // Text is sent as a Unicode code point: é takes two bytes in UTF-8 but arrives as the single
    // input 0xE9.
    EXPECT_EQ(text[0].code, 0xE9);
    ASSERT_FALSE(rig.editor.focus.empty());
    // The last focus message must still be true although the pointer has moved away, because focus
    // follows the click and not the pointer.
    EXPECT_TRUE(rig.editor.focus.back());
}

// Hints outside 1 to 6, here -1, 0 and 7, fall back to the default cursor. The pointer is placed
// over the view once, and each hint then takes effect in the next frame without another move.
TEST(EmbeddedEditorView, ShowsThePluginsCursorOverTheView) {
    const std::pair<std::int32_t, gui::CursorIcon> hints[] = {
        {-1, gui::CursorIcon::Default},           {0, gui::CursorIcon::Default},
        {1, gui::CursorIcon::PointingHand},       {2, gui::CursorIcon::Text},
        {3, gui::CursorIcon::ResizeVertical},     {4, gui::CursorIcon::ResizeHorizontal},
        {5, gui::CursorIcon::Grab},               {6, gui::CursorIcon::Grabbing},
        {7, gui::CursorIcon::Default},
    };
    ViewRig rig;
    rig.h.move(200, 150);
    rig.h.run_until_idle();
    for (const auto& [hint, icon] : hints) {
        rig.editor.hint = hint;
        rig.h.frame();
        EXPECT_EQ(rig.h.output().platform.cursor, icon) << hint;
    }
}

TEST(EmbeddedEditorView, SendsThemeAndLanguageHintsOnChange) {
    ViewRig rig;
    rig.h.frame();
    // The second frame shows that the hints are not repeated while nothing has changed.
    rig.h.frame();
    ASSERT_EQ(rig.editor.of(Kind::DarkAppearance).size(), 1u);
    // Read from what was sent and not assumed, so the test works whichever theme the harness
    // starts with. For this kind, pressed carries the dark flag.
    const bool dark = rig.editor.of(Kind::DarkAppearance)[0].pressed;
    ASSERT_EQ(rig.editor.of(Kind::LanguageChange).size(), 1u);
    EXPECT_EQ(rig.editor.of(Kind::LanguageChange)[0].code, 0);

    // Switches to the opposite theme, so the change is a real one and has to be sent.
    dravo::apply_theme(dark ? dravo::light_theme() : dravo::dark_theme(), rig.h.ctx(), true);
    rig.h.frame();
    rig.h.frame();
    const auto themes = rig.editor.of(Kind::DarkAppearance);
    ASSERT_EQ(themes.size(), 2u);
    EXPECT_EQ(themes[1].pressed, !dark);

    dravo::store_active_language(rig.h.ctx(), dravo::Language::German);
    rig.h.frame();
    ASSERT_EQ(rig.editor.of(Kind::LanguageChange).size(), 2u);
    EXPECT_EQ(rig.editor.of(Kind::LanguageChange)[1].code, 5) << "language 10 follows the active one";

    rig.params.language = 3;  // a fixed language wins over the active one
    rig.h.frame();
    EXPECT_EQ(rig.editor.of(Kind::LanguageChange).back().code, 3);
    EXPECT_EQ(editor_connecting_text(5), "Modul wird verbunden…");
    // A code with no text of its own falls back to the English wording.
    EXPECT_EQ(editor_connecting_text(42), "Connecting module…");
}

// The insert slot as the window reads it.
struct FakeHost final : CompanionEditorHost {
    // The editor pointer in it is borrowed from the test, which must keep the editor alive while
    // frames run.
    CompanionInsert insert;
    int closes = 0;
    CompanionInsert companion_insert() override { return insert; }
    void close_insert_editors() override {
        // Counted even without an editor, so a second close request would show up in closes.
        // Clearing the pointer makes later frames see a slot with no editor.
        ++closes;
        if (insert.editor) insert.editor->close();
        insert.editor = nullptr;
    }
};

// Records the windows asked for and leaves them to the in-app fallback.
struct RecordingViewports final : gui::ViewportHost {
    std::vector<gui::ViewportBuilder> shown;
    std::optional<bool> run_immediate(gui::Context&, const gui::ViewportBuilder& builder,
                                      const std::function<void(gui::Ui&)>&) override {
        shown.push_back(builder);
        return std::nullopt;
    }
};

struct WindowRig {
    gui::testing::UiHarness h;
    FakeEditor editor;
    FakeHost host;
    RecordingViewports viewports;
    CompanionEditorWindow window;

    WindowRig() {
        // The last value is the serial by which the window tells one bound editor from another; a
        // test raises it when it puts in a different editor.
        host.insert = {true, "Pelmora", &editor, 1};
        h.ctx().set_viewport_host(&viewports);
        h.set_ui([this](gui::Ui& ui) { show_companion_editor(window, ui, host); });
    }
    // Looks at the latest frame's output alone, so a focus command from an earlier frame isn't
    // counted again.
    int focus_commands() const {
        return int(std::count(h.output().platform.viewport_commands.begin(),
                              h.output().platform.viewport_commands.end(),
                              gui::ViewportCommand{gui::ViewportCommand::Kind::Focus}));
    }
};

TEST(CompanionEditor, OpensSizedTitledAndFocusedOnce) {
    WindowRig rig;
    // Set before the first frame, because the window's opening size is worked out from the monitor
    // when it first appears.
    rig.h.input().viewport.monitor_size = Vec2{1280, 720};
    rig.h.frame();
    ASSERT_EQ(rig.viewports.shown.size(), 1u);
    const gui::ViewportBuilder& b = rig.viewports.shown[0];
    EXPECT_EQ(b.title, "Pelmora");
    EXPECT_EQ(b.id, gui::Id::from("companion-editor").with(gui::Id{}.value()).with("Pelmora"));
    // Calls the same function the window should use, so this checks that its result reaches the
    // builder. The numbers themselves are checked in the CompanionWindowSize table.
    const CompanionWindowSize size = companion_window_size({980, 620}, Vec2{1280, 720});
    EXPECT_EQ(b.inner_size, size.inner);
    EXPECT_EQ(b.min_inner_size, size.minimum);
    EXPECT_EQ(rig.focus_commands(), 1);
    // The window must keep asking for repaints, since a new editor frame is only found by polling.
    // The small allowance covers rounding.
    EXPECT_LE(rig.h.output().repaint_after, kCompanionRepaintSeconds + 1e-9);
    rig.h.frame();
    EXPECT_EQ(rig.focus_commands(), 0) << "only the first frame focuses";
    EXPECT_TRUE(rig.window.bound);

    // An insert without a name still needs a title for its window, and gets a fixed one.
    rig.host.insert.name.clear();
    rig.h.frame();
    EXPECT_EQ(rig.viewports.shown.back().title, "VST3");
}

// The old editor's picture must not show under the new one's name, so the texture goes, the window
// id changes, and the new window is focused again.
TEST(CompanionEditor, AnotherEditorGetsANewWindowAndAnEmptyTexture) {
    WindowRig rig;
    rig.editor.present(frame_of(2, 2, 16));
    rig.h.frame();
    ASSERT_TRUE(rig.window.view.texture);

    FakeEditor other;  // another insert's editor, bound by its new serial
    rig.host.insert = {true, "Kaskade", &other, 2};
    rig.h.frame();
    EXPECT_FALSE(rig.window.view.texture);
    EXPECT_NE(rig.viewports.shown.back().id, rig.viewports.shown.front().id);
    EXPECT_EQ(rig.focus_commands(), 1);
    EXPECT_EQ(other.of(Kind::DarkAppearance).size(), 1u) << "the new editor gets its hints afresh";
}

TEST(CompanionEditor, ClosingTheWindowClosesTheEditorsOnce) {
    WindowRig rig;
    rig.editor.present(frame_of(2, 2, 16));
    rig.h.frame();
    ASSERT_TRUE(rig.window.view.texture);
    rig.h.input().viewport.close_requested = true;
    rig.h.frame();
    // Taken back at once, so the three frames below test the window's own state and not a close
    // request repeated in every frame.
    rig.h.input().viewport.close_requested = false;
    EXPECT_EQ(rig.host.closes, 1);
    EXPECT_FALSE(rig.window.bound);
    EXPECT_FALSE(rig.window.view.texture);
    EXPECT_FALSE(rig.editor.open);
    for (int i = 0; i < 3; ++i) rig.h.frame();
    EXPECT_EQ(rig.host.closes, 1);
    // The two are the opening frame and the frame that carried the close request; the three after
    // it add none.
    EXPECT_EQ(rig.viewports.shown.size(), 2u) << "no window once the editor has closed";
}

// Here the insert disappears by itself. The window drops its binding and texture but must not ask
// the host to close editors, as there is nothing left to close.
TEST(CompanionEditor, TheWindowGoesWithTheInsert) {
    WindowRig rig;
    rig.editor.present(frame_of(2, 2, 16));
    rig.h.frame();
    rig.host.insert = {};  // unloaded while open
    rig.h.frame();
    EXPECT_FALSE(rig.window.bound);
    EXPECT_FALSE(rig.window.view.texture);
    EXPECT_EQ(rig.host.closes, 0);
    EXPECT_EQ(rig.viewports.shown.size(), 1u);
}

// No viewport host is set here, unlike in WindowRig, so the window has to be drawn inside the app.
// The resize and the theme hint come from the view, which proves that its body ran there.
TEST(CompanionEditor, WithoutAShellWindowItShowsInApp) {
    gui::testing::UiHarness h;
    FakeEditor editor;
    FakeHost host;
    host.insert = {true, "Pelmora", &editor, 1};
    CompanionEditorWindow window;
    h.run([&](gui::Ui& ui) { show_companion_editor(window, ui, host); });
    EXPECT_TRUE(h.problems().empty());
    EXPECT_FALSE(editor.resizes.empty()) << "the body ran in the in-app window";
    EXPECT_FALSE(editor.of(Kind::DarkAppearance).empty());
}

}  // namespace
}  // namespace player_kit
