#include "gui/testing/ui_harness.hpp"

#include <cmath>
#include <set>

#include <fmt/format.h>

namespace gui::testing {
namespace {

float channel(std::uint32_t c, int shift) { return float((c >> shift) & 0xFFu) / 255.0f; }

// Barycentric weights of p in triangle abc; false when p lies outside (edges count as inside).
bool barycentric(Vec2 a, Vec2 b, Vec2 c, Vec2 p, float w[3]) {
    double det = double(b.y - c.y) * (a.x - c.x) + double(c.x - b.x) * (a.y - c.y);
    if (det == 0.0) return false;
    double l0 = (double(b.y - c.y) * (p.x - c.x) + double(c.x - b.x) * (p.y - c.y)) / det;
    double l1 = (double(c.y - a.y) * (p.x - c.x) + double(a.x - c.x) * (p.y - c.y)) / det;
    double l2 = 1.0 - l0 - l1;
    constexpr double eps = -1e-6;
    if (l0 < eps || l1 < eps || l2 < eps) return false;
    w[0] = float(l0);
    w[1] = float(l1);
    w[2] = float(l2);
    return true;
}

}  // namespace

UiHarness::UiHarness() {
    input_.screen_size = kScreenSize;
    input_.pixels_per_point = 1.0f;
    input_.time = 0.0;
    ctx_.set_shape_observer(&log_);
}

UiHarness::~UiHarness() { ctx_.set_shape_observer(nullptr); }

const FrameOutput& UiHarness::run(const std::function<void(Ui&)>& draw) {
    log_.clear();
    {
        ContextScope scope(ctx_);
        Ui& ui = ctx_.begin_pass(input_);
        draw(ui);
        output_ = ctx_.end_pass();
    }
    input_.time += kFrameStep;
    check_frame();
    return output_;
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
            if (i >= prim.vertices.size()) {
                problems_.push_back(fmt::format("primitive {}: index {} beyond {} vertices", p, i, prim.vertices.size()));
                break;
            }
            const Vertex& v = prim.vertices[i];
            if (!std::isfinite(v.pos.x) || !std::isfinite(v.pos.y) || !std::isfinite(v.uv.x) || !std::isfinite(v.uv.y)) {
                problems_.push_back(fmt::format("primitive {}: vertex {} not finite", p, i));
                break;
            }
            if ((v.color >> 24) == 0 && v.color != 0) {
                problems_.push_back(fmt::format("primitive {}: vertex {} has alpha 0 but colour {:08x}", p, i, v.color));
                break;
            }
        }
    }
}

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

Sample UiHarness::sample(Vec2 p) const {
    Sample dst;
    for (const ClippedPrimitive& prim : output_.primitives) {
        if (!prim.clip.contains(p)) continue;
        for (std::size_t t = 0; t + 2 < prim.indices.size(); t += 3) {
            const Vertex* v[3] = {&prim.vertices[prim.indices[t]], &prim.vertices[prim.indices[t + 1]],
                                  &prim.vertices[prim.indices[t + 2]]};
            float w[3];
            if (!barycentric(v[0]->pos, v[1]->pos, v[2]->pos, p, w)) continue;
            Sample src;
            for (int k = 0; k < 3; ++k) {
                src.r += w[k] * channel(v[k]->color, 0);
                src.g += w[k] * channel(v[k]->color, 8);
                src.b += w[k] * channel(v[k]->color, 16);
                src.a += w[k] * channel(v[k]->color, 24);
            }
            // Premultiplied "over". A point on an edge two triangles share counts twice: sample
            // away from the vertices' grid.
            dst = {src.r + dst.r * (1 - src.a), src.g + dst.g * (1 - src.a), src.b + dst.b * (1 - src.a),
                   src.a + dst.a * (1 - src.a)};
        }
    }
    return dst;
}

}  // namespace gui::testing
