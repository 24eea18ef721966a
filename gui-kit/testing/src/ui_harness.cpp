/*
 * Drives a gui::Context without a window and inspects what it draws. Input methods append to
 * input_.events or change input_ and return the harness for chaining; nothing reaches the UI until
 * run() or frame() makes a pass. A pass consumes the queued events, moves the clock on and stores
 * its result in output_, which check_frame() tests at once and vertices() and sample() read later.
 * These therefore describe the latest pass only.
 */
#include "gui/testing/ui_harness.hpp"

#include <cmath>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "gui/interaction.hpp"

namespace gui::testing {
namespace {

float channel(std::uint32_t c, int shift) { return float((c >> shift) & 0xFFu) / 255.0f; }

// Twice the signed area of the triangle lo, hi, p; the sign tells on which side of the line p
// lies. For lo (0,0), hi (10,0) and p (3,4) it is 10·4 − 0·3 = 40.
double cross(Vec2 lo, Vec2 hi, Vec2 p) {
    return (double(hi.x) - lo.x) * (double(p.y) - lo.y) - (double(hi.y) - lo.y) * (double(p.x) - lo.x);
}

// Barycentric weights of p in triangle v; false when p lies outside. Each edge is evaluated with
// its end points in one fixed order, so two triangles sharing an edge see exactly opposite
// values, and a point on the edge belongs to the triangle on its positive side only: adjacent
// triangles never both count it.
bool barycentric(const Vec2 v[3], Vec2 p, float w[3]) {
    for (int k = 0; k < 3; ++k) {
        Vec2 a = v[(k + 1) % 3], b = v[(k + 2) % 3];
        // Orders the edge by x, then y, whichever way round the triangle lists it.
        bool swap = std::tie(b.x, b.y) < std::tie(a.x, a.y);
        Vec2 lo = swap ? b : a, hi = swap ? a : b;
        double e_opposite = cross(lo, hi, v[k]);
        if (e_opposite == 0.0) return false;  // degenerate triangle
        double e_p = cross(lo, hi, p);
        // w[k] belongs to the vertex opposite edge k. For (0,0), (10,0), (0,10) and p (2,3) the
        // ratios are −50/−100, −20/−100 and 30/100, giving weights 0.5, 0.2 and 0.3. On a false
        // return w may be partly filled.
        if (e_p == 0.0 ? e_opposite < 0.0 : (e_p > 0.0) != (e_opposite > 0.0)) return false;
        w[k] = float(e_p / e_opposite);
    }
    return true;
}

}  // namespace

UiHarness::UiHarness() {
    input_.screen_rect = {{0.0f, 0.0f}, kScreenSize};
    input_.viewport.pixels_per_point = 1.0f;
    input_.time = 0.0;
    ctx_.set_shape_observer(&log_);
    ctx_.interaction().set_accessibility_sink(true);
}

// Detaches log_ so the context holds no pointer to it while the members are destroyed.
UiHarness::~UiHarness() { ctx_.set_shape_observer(nullptr); }

// The returned reference is to output_, so the next pass overwrites what it shows.
const FrameOutput& UiHarness::run(const std::function<void(Ui&)>& draw) {
    log_.clear();
    {
        ContextScope scope(ctx_);
        Ui& ui = ctx_.begin_pass(input_);
        draw(ui);
        output_ = ctx_.end_pass();
    }
    // Cleared after the pass so that no event is delivered twice. The clock also moves afterwards,
    // which lets the first pass see time 0.
    input_.events.clear();
    input_.time += kFrameStep;
    check_frame();
    return output_;
}

UiHarness& UiHarness::event(Event e) {
    input_.events.push_back(std::move(e));
    return *this;
}

UiHarness& UiHarness::move(float x, float y) {
    // Remembered because press() and release() take their position from the last move.
    pointer_ = {x, y};
    return event(PointerMoved{pointer_});
}

UiHarness& UiHarness::press(PointerButton button) {
    // Buttons and wheel use input_.modifiers, whereas key events carry their argument and leave
    // input_ alone: key_down with ctrl doesn't make a later press a ctrl-click.
    return event(PointerButtonEvent{pointer_, button, true, input_.modifiers});
}

UiHarness& UiHarness::release(PointerButton button) {
    return event(PointerButtonEvent{pointer_, button, false, input_.modifiers});
}

UiHarness& UiHarness::pointer_gone() { return event(PointerGone{}); }

UiHarness& UiHarness::wheel(Vec2 delta, WheelUnit unit) { return event(WheelEvent{unit, delta, input_.modifiers}); }

UiHarness& UiHarness::key_down(Key k, Modifiers modifiers, bool repeat) {
    return event(KeyEvent{k, true, repeat, modifiers});
}

UiHarness& UiHarness::key_up(Key k, Modifiers modifiers) { return event(KeyEvent{k, false, false, modifiers}); }

UiHarness& UiHarness::key(Key k, Modifiers modifiers) { return key_down(k, modifiers).key_up(k, modifiers); }

UiHarness& UiHarness::text(std::string t) { return event(TextEvent{std::move(t)}); }

UiHarness& UiHarness::focus_window(bool focused) {
    input_.viewport.focused = focused;
    return event(WindowFocused{focused});
}

UiHarness& UiHarness::advance(double seconds) {
    input_.time += seconds;
    return *this;
}

const FrameOutput& UiHarness::frame() {
    return run([this](Ui& ui) {
        // Calling an empty std::function would throw, so without a UI the pass is just blank.
        if (ui_) ui_(ui);
    });
}

// Makes at least one pass, even for max_passes 0. It stops once no event is queued and no
// immediate repaint is wanted; a repaint due in 0.5 s counts as idle. A result equal to max_passes
// may mean the UI hadn't settled.
int UiHarness::run_until_idle(int max_passes) {
    int passes = 0;
    do {
        frame();
        ++passes;
    } while (passes < max_passes && (ctx_.interaction().queued_events() > 0 || output_.repaint_after <= 0.0));
    return passes;
}

UiHarness& UiHarness::click(const AccessNode& node) {
    Vec2 c = node.rect.center();
    move(c.x, c.y).press().release();
    run_until_idle();
    return *this;
}

void UiHarness::check_frame() {
    problems_.clear();
    for (const std::string& e : output_.stack_errors) problems_.push_back("scope left open: " + e);
    for (std::size_t p = 0; p < output_.primitives.size(); ++p) {
        const ClippedPrimitive& prim = output_.primitives[p];
        if (!prim.clip.min.is_sane() || !prim.clip.max.is_sane())
            problems_.push_back(fmt::format("primitive {}: clip rect not finite", p));
        if (prim.indices.size() % 3 != 0) problems_.push_back(fmt::format("primitive {}: partial triangle", p));
        for (std::uint16_t i : prim.indices) {
            // Must come before the vertex is read. The breaks in this loop limit a primitive to
            // one report about its vertices.
            if (i >= prim.vertices.size()) {
                problems_.push_back(fmt::format("primitive {}: index {} beyond {} vertices", p, i, prim.vertices.size()));
                break;
            }
            const Vertex& v = prim.vertices[i];
            if (!std::isfinite(v.pos.x) || !std::isfinite(v.pos.y) || !std::isfinite(v.uv.x) || !std::isfinite(v.uv.y)) {
                problems_.push_back(fmt::format("primitive {}: vertex {} not finite", p, i));
                break;
            }
            // Colours are premultiplied, so alpha 0 requires colour 0: 0x00ffffff is reported,
            // 0x00000000 isn't.
            if ((v.color >> 24) == 0 && v.color != 0) {
                problems_.push_back(fmt::format("primitive {}: vertex {} has alpha 0 but colour {:08x}", p, i, v.color));
                break;
            }
        }
    }
}

// Copies the vertices that indices refer to, in order of first use. Duplicates are found by
// address, so two equal vertices stored separately both stay. Indices must be in range, as in
// sample().
std::vector<Vertex> UiHarness::vertices() const {
    std::vector<Vertex> out;
    std::set<const Vertex*> seen;
    for (const ClippedPrimitive& prim : output_.primitives) {
        for (std::uint16_t i : prim.indices) {
            const Vertex* v = &prim.vertices[i];
            if (seen.insert(v).second) out.push_back(*v);
        }
    }
    return out;
}

// Blends the triangles covering p in draw order, later ones on top. Textures aren't read: a text
// quad counts as a solid area of its vertex colours.
Sample UiHarness::sample(Vec2 p) const {
    Sample dst;
    for (const ClippedPrimitive& prim : output_.primitives) {
        if (!prim.clip.contains(p)) continue;
        for (std::size_t t = 0; t + 2 < prim.indices.size(); t += 3) {
            const Vertex* v[3] = {&prim.vertices[prim.indices[t]], &prim.vertices[prim.indices[t + 1]],
                                  &prim.vertices[prim.indices[t + 2]]};
            const Vec2 pos[3] = {v[0]->pos, v[1]->pos, v[2]->pos};
            float w[3];
            if (!barycentric(pos, p, w)) continue;
            Sample src;
            for (int k = 0; k < 3; ++k) {
                src.r += w[k] * channel(v[k]->color, 0);
                src.g += w[k] * channel(v[k]->color, 8);
                src.b += w[k] * channel(v[k]->color, 16);
                src.a += w[k] * channel(v[k]->color, 24);
            }
            // Premultiplied "over".
            dst = {src.r + dst.r * (1 - src.a), src.g + dst.g * (1 - src.a), src.b + dst.b * (1 - src.a),
                   src.a + dst.a * (1 - src.a)};
        }
    }
    return dst;
}

}  // namespace gui::testing
