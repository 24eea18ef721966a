#include "raster/renderer/textures.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "raster/renderer/renderer.hpp"
#include "first_sampler.hpp"
#include "raster_oracle.hpp"
#include "raster_test_support.hpp"
#include "support/internal_error.hpp"

namespace raster {
namespace {

using testing::make_texture;
using testing::rgba;

const TextureId kFont{TextureKind::Managed, 0};
const TextureId kUser{TextureKind::User, 0};

ImageSet full_image(TextureId id, std::size_t w, std::size_t h, std::uint32_t fill) {
    return {id, {ColorImage{w, h, std::vector<std::uint32_t>(w * h, fill)}, {}, std::nullopt}};
}

ImageSet patch(TextureId id, std::size_t x, std::size_t y, std::size_t w, std::size_t h, std::uint32_t fill) {
    ImageSet set = full_image(id, w, h, fill);
    set.delta.pos = std::array<std::size_t, 2>{x, y};
    return set;
}

TEST(TextureStore, KeepsTheKindApartAndStoresInTheOutputByteOrder) {
    RasterRenderer rgba_renderer = new_raster_renderer(0), bgra_renderer = new_raster_renderer(1);
    const std::vector<ImageSet> sets{full_image(kFont, 2, 1, rgba(10, 20, 30, 255)), full_image(kUser, 1, 1, rgba(1, 1, 1, 1))};
    apply_texture_sets(rgba_renderer, sets);
    apply_texture_sets(bgra_renderer, sets);
    EXPECT_EQ(rgba_renderer.textures.at(kFont).texels[1], rgba(10, 20, 30, 255));
    EXPECT_EQ(bgra_renderer.textures.at(kFont).texels[1], rgba(30, 20, 10, 255));  // bytes 30, 20, 10, 255
    EXPECT_EQ(bgra_renderer.textures.at(kFont).first_texel, rgba(30, 20, 10, 255));
    EXPECT_EQ(rgba_renderer.textures.size(), 2u);
    EXPECT_EQ(rgba_renderer.texture_generations.at(kFont), 1u);
    EXPECT_EQ(rgba_renderer.texture_generations.at(kUser), 2u);
}

TEST(TextureStore, PatchesOnlyTexturesItHas) {
    RasterRenderer r = new_raster_renderer(1);
    apply_texture_sets(r, std::vector{patch(kFont, 0, 0, 1, 1, 5)});
    EXPECT_TRUE(r.textures.empty());
    EXPECT_TRUE(r.texture_generations.empty());
    EXPECT_EQ(r.generation_counter, 0u);

    apply_texture_sets(r, std::vector{full_image(kFont, 3, 2, rgba(0, 0, 0, 255))});
    ImageSet p = patch(kFont, 1, 1, 2, 1, rgba(7, 8, 9, 10));
    p.delta.options.wrap_mode = TextureWrapMode::Repeat;
    apply_texture_sets(r, std::vector{p});
    const TextureEntry& e = r.textures.at(kFont);
    EXPECT_EQ(e.texels, (std::vector<std::uint32_t>{rgba(0, 0, 0, 255), rgba(0, 0, 0, 255), rgba(0, 0, 0, 255),
                                                     rgba(0, 0, 0, 255), rgba(9, 8, 7, 10), rgba(9, 8, 7, 10)}));
    EXPECT_EQ(e.options.wrap_mode, TextureWrapMode::Repeat);
    EXPECT_EQ(r.texture_generations.at(kFont), 2u);

    apply_texture_sets(r, std::vector{patch(kFont, 0, 0, 1, 1, rgba(1, 2, 3, 4))});
    EXPECT_EQ(r.textures.at(kFont).first_texel, rgba(3, 2, 1, 4));  // re-read after a patch at (0, 0)
}

// Grey entries filter one channel for all four, so a patch with any colour must end it.
TEST(TextureStore, KnowsWhenEveryTexelHasFourEqualBytes) {
    RasterRenderer r = new_raster_renderer(1);
    const auto grey = [&] { return r.textures.at(kFont).grey; };
    apply_texture_sets(r, std::vector{full_image(kFont, 3, 2, rgba(9, 9, 9, 9))});
    EXPECT_TRUE(grey());
    apply_texture_sets(r, std::vector{patch(kFont, 1, 1, 2, 1, rgba(200, 200, 200, 200))});
    EXPECT_TRUE(grey());
    apply_texture_sets(r, std::vector{patch(kFont, 0, 0, 1, 1, rgba(200, 200, 201, 200))});
    EXPECT_FALSE(grey());
    apply_texture_sets(r, std::vector{patch(kFont, 0, 0, 1, 1, rgba(7, 7, 7, 7))});
    EXPECT_FALSE(grey());  // the colour patched earlier may still be there
    apply_texture_sets(r, std::vector{full_image(kFont, 1, 1, rgba(0, 0, 0, 0))});
    EXPECT_TRUE(grey());
    apply_texture_sets(r, std::vector{full_image(kUser, 1, 1, rgba(0, 0, 0, 255))});
    EXPECT_FALSE(r.textures.at(kUser).grey);
}

TEST(TextureStore, TwoFullImagesInOneDeltaUseTwoGenerations) {
    RasterRenderer r = new_raster_renderer(0);
    apply_texture_sets(r, std::vector{full_image(kFont, 1, 1, 1), full_image(kFont, 2, 2, 2)});
    EXPECT_EQ(r.textures.at(kFont).width, 2u);
    EXPECT_EQ(r.generation_counter, 2u);
    EXPECT_EQ(r.texture_generations.at(kFont), 2u);
}

TEST(TextureStore, ATextureSetAndFreedInOneFrameIsGoneAfterIt) {
    RasterRenderer r = new_raster_renderer(0);
    std::vector<std::uint32_t> pixels(4, 0);
    PixelSurface surface = *new_pixel_surface(pixels, 2, 2);
    TexturesDelta delta;
    delta.set.push_back(full_image(kUser, 1, 1, 9));
    delta.free.push_back(kUser);
    delta.free.push_back(TextureId{TextureKind::User, 77});  // never known: ignored
    render_primitives(r, surface, {}, delta, 1.0f);
    EXPECT_TRUE(r.textures.empty());
    EXPECT_TRUE(r.texture_generations.empty());
    EXPECT_EQ(r.generation_counter, 1u);
    EXPECT_EQ(r.skipped, 0u);
}

TEST(TextureStore, SkipsBrokenImagesAndCountsThem) {
    struct Case {
        const char* what;
        ImageSet set;
    };
    ImageSet miscounted = full_image(kFont, 2, 2, 1);
    miscounted.delta.image.pixels.pop_back();
    const Case cases[] = {
        {"zero width", full_image(kFont, 0, 3, 1)},
        {"miscounted", miscounted},
        {"patch reaching out", patch(kFont, 3, 0, 2, 1, 1)},
        {"patch far out", patch(kFont, std::numeric_limits<std::size_t>::max(), 0, 1, 1, 1)},
        {"patch of an unknown texture", patch(kUser, 0, 0, 1, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RasterRenderer r = new_raster_renderer(0);
        apply_texture_sets(r, std::vector{full_image(kFont, 4, 4, 3)});
        const TextureTable before = r.textures;
        apply_texture_sets(r, std::vector{c.set});
        EXPECT_EQ(r.textures, before);
        EXPECT_EQ(r.generation_counter, 1u);
        EXPECT_EQ(r.skipped, 1u);
    }
}

TEST(TextureStore, ExhaustedGenerationsAreAnInternalErrorThatChangesNothing) {
    RasterRenderer r = new_raster_renderer(0);
    r.generation_counter = std::numeric_limits<std::uint64_t>::max();
    EXPECT_THROW(apply_texture_sets(r, std::vector{full_image(kFont, 1, 1, 1)}), support::InternalError);
    EXPECT_TRUE(r.textures.empty());
    try {
        apply_texture_sets(r, std::vector{full_image(kFont, 1, 1, 1)});
    } catch (const support::InternalError& e) {
        EXPECT_STREQ(e.what(), "internal error: texture generations exhausted");
    }
}

// ---- sampler ----

TextureEntry texture_4x2(TextureFilter filter, TextureWrapMode wrap) {
    std::vector<std::uint32_t> t(8);
    for (std::uint32_t i = 0; i < 8; ++i) t[i] = rgba(i * 30, 255 - i * 30, i * 7, 255);
    return make_texture(4, 2, t, {filter, filter, wrap, 0});
}

TEST(Sampler, ClampsNearestLookupsToTheEdges) {
    const TextureEntry e = texture_4x2(TextureFilter::Nearest, TextureWrapMode::ClampToEdge);
    EXPECT_EQ(sample_texture(e, 1.0f, 0.0f), e.texels[3]);   // last column
    EXPECT_EQ(sample_texture(e, -3.0f, 0.7f), e.texels[4]);  // column 0, row 1
    EXPECT_EQ(sample_texture(e, NAN, NAN), e.texels[0]);
}

TEST(Sampler, RepeatAtTheOriginMixesTheFourCornersEqually) {
    const TextureEntry e = texture_4x2(TextureFilter::Linear, TextureWrapMode::Repeat);
    std::uint32_t expected = 0;
    for (int c = 0; c < 4; ++c) {
        // The corners (3,1), (0,1), (3,0), (0,0) a quarter each, rounded half up.
        const double sum = oracle::ch(e.texels[7], c) + oracle::ch(e.texels[4], c) + oracle::ch(e.texels[3], c) + oracle::ch(e.texels[0], c);
        expected |= static_cast<std::uint32_t>(std::floor(sum / 4.0 + 0.5)) << (8 * c);
    }
    EXPECT_EQ(sample_texture(e, 0.0f, 0.0f), expected);
}

TEST(Sampler, MirroredRepeatFoldsAtEveryEdge) {
    for (TextureFilter filter : {TextureFilter::Nearest, TextureFilter::Linear}) {
        const TextureEntry e = texture_4x2(filter, TextureWrapMode::MirroredRepeat);
        EXPECT_EQ(sample_texture(e, 1.25f, 0.3f), sample_texture(e, 0.75f, 0.3f));
        EXPECT_EQ(sample_texture(e, -0.25f, 0.3f), sample_texture(e, 0.25f, 0.3f));
    }
}

TEST(Sampler, ATexelCentreIsReturnedBitForBit) {
    std::vector<std::uint32_t> t(16 * 4);
    for (std::uint32_t i = 0; i < t.size(); ++i) t[i] = i * 0x01030507u;
    const TextureEntry e = make_texture(16, 4, t, {TextureFilter::Linear, TextureFilter::Linear, TextureWrapMode::ClampToEdge, 0});
    for (std::size_t x = 0; x < 16; ++x)
        for (std::size_t y = 0; y < 4; ++y)
            ASSERT_EQ(sample_texture(e, (static_cast<float>(x) + 0.5f) / 16.0f, (static_cast<float>(y) + 0.5f) / 4.0f), t[y * 16 + x]);
}

TEST(Sampler, BilinearRoundsHalfUp) {
    const TextureEntry e = make_texture(2, 1, {rgba(0, 0, 0, 0), rgba(255, 255, 255, 255)},
                                        {TextureFilter::Linear, TextureFilter::Linear, TextureWrapMode::ClampToEdge, 0});
    EXPECT_EQ(sample_texture(e, 0.5f, 0.5f), rgba(128, 128, 128, 128));  // fx = 0.5, fy = 0
}

TEST(Sampler, AgreesWithTheReferenceEverywhere) {
    std::mt19937_64 rng(63);
    std::uniform_real_distribution<float> coord(-3.0f, 3.0f);
    for (int n = 0; n < 20000; ++n) {
        const std::size_t w = 1 + rng() % 7, h = 1 + rng() % 5;
        std::vector<std::uint32_t> t(w * h);
        for (auto& p : t) p = static_cast<std::uint32_t>(rng());
        const auto filter = static_cast<TextureFilter>(rng() % 2);
        const TextureEntry e = make_texture(w, h, t, {filter, filter, static_cast<TextureWrapMode>(rng() % 3), 0});
        float u = coord(rng), v = coord(rng);
        if (rng() % 8 == 0) u = 0.0f, v = 0.0f;
        if (rng() % 16 == 0) u = (static_cast<float>(rng() % w) + 0.5f) / static_cast<float>(w);
        if (rng() % 64 == 0) v = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        ASSERT_EQ(sample_texture(e, u, v), oracle::sample(e, u, v)) << n << " " << u << " " << v << " w" << w << " h" << h << " f" << int(filter) << " m" << int(e.options.wrap_mode);
    }
}

TEST(Sampler, AgreesWithTheReferenceAtFloatExtremes) {
    // Where wrapping by subtraction could part from fmod: whole numbers around 2^23 and 2^24,
    // odd and even multiples for the mirror, signed zeros, subnormals, infinities and NaN.
    const float extremes[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 3.0f, -3.0f, 0.9999999f, -0.9999999f,
                              1.0000001f, 1.9999999f, -1.9999999f, 8388607.5f, -8388607.5f, 8388608.0f,
                              8388609.0f, -8388609.0f, 16777216.0f, 16777218.0f, 3.0e9f, -3.0e9f, 1.0e38f,
                              std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::min(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    std::vector<std::uint32_t> t(5 * 3);
    for (std::uint32_t i = 0; i < t.size(); ++i) t[i] = i * 0x0B050301u;
    for (int filter = 0; filter < 2; ++filter)
        for (int mode = 0; mode < 3; ++mode) {
            const auto f = static_cast<TextureFilter>(filter);
            const TextureEntry e = make_texture(5, 3, t, {f, f, static_cast<TextureWrapMode>(mode), 0});
            for (float u : extremes)
                for (float v : extremes)
                    ASSERT_EQ(sample_texture(e, u, v), oracle::sample(e, u, v)) << u << " " << v << " f" << filter << " m" << mode;
        }
}

// `count` textures of random texels, narrow or wide by turns in each direction, each handed to
// fn under every wrap mode and filter.
template <class Fn>
void for_each_random_texture(std::mt19937_64& rng, int count, std::size_t wide, std::size_t narrow, Fn&& fn) {
    for (int texture = 0; texture < count; ++texture) {
        const std::size_t w = 1 + rng() % (texture % 2 ? wide : narrow), h = 1 + rng() % (texture % 3 ? wide : narrow);
        std::vector<std::uint32_t> t(w * h);
        const bool grey = texture % 4 == 3;  // four equal bytes per texel, as the font atlas
        for (auto& p : t) p = grey ? (static_cast<std::uint32_t>(rng()) & 0xFFu) * 0x01010101u : static_cast<std::uint32_t>(rng());
        for (int mode = 0; mode < 3; ++mode)
            for (int filter = 0; filter < 2; ++filter) {
                const auto f = static_cast<TextureFilter>(filter);
                fn(make_texture(w, h, t, {f, f, static_cast<TextureWrapMode>(mode), 0}));
            }
    }
}

std::string described(const TextureEntry& e) {
    return "w" + std::to_string(e.width) + " h" + std::to_string(e.height) + " f" +
           std::to_string(static_cast<int>(e.options.magnification)) + " m" + std::to_string(static_cast<int>(e.options.wrap_mode));
}

// A million samples over textures of every shape: uniform coordinates, texel centres and edges
// (exact and one step off), signed zeros and arbitrary bit patterns, each checked against the
// first sampler and the oracle.
TEST(Sampler, GivesTheFirstSamplersBytesOverRandomCoordinates) {
    std::mt19937_64 rng(0x5A3D);
    std::uniform_real_distribution<float> uniform(-4.0f, 4.0f);
    const auto coordinate = [&](std::size_t size) {
        const float step = static_cast<float>(rng() % (4 * size + 1)) / static_cast<float>(2 * size);  // edges and centres
        switch (rng() % 6) {
            case 0: return step;
            case 1: return std::nextafter(step, -1.0f);
            case 2: return std::nextafter(step, 2.0f);
            case 3: return (rng() % 2) ? 0.0f : -0.0f;
            case 4: return std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
            default: return uniform(rng);
        }
    };
    for_each_random_texture(rng, 160, 300, 9, [&](const TextureEntry& e) {
        for (int n = 0; n < 1100; ++n) {
            const float u = coordinate(e.width), v = coordinate(e.height);
            const std::uint32_t got = sample_texture(e, u, v);
            ASSERT_EQ(got, first_sampler::sample_texture(e, u, v)) << u << " " << v << " " << described(e);
            ASSERT_EQ(got, oracle::sample(e, u, v)) << u << " " << v << " " << described(e);
        }
    });
}

// The span sampler against single samples (and the oracle) at every point of random runs: starts
// and steps that stay inside, cross the edges, sit on texel centres at one texel per pixel (glyph
// quads), run backwards, and meet the float extremes and NaN mid-run; ragged lengths leave every
// tail size. The points are the running f32 sums a fill makes.
TEST(SpanSampler, GivesEachPointsSingleSampleBitForBit) {
    std::mt19937_64 rng(0x5A3E);
    std::uniform_real_distribution<float> uniform(-2.5f, 2.5f);
    const float extremes[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, 8388608.0f, -8388609.0f, 1.0e38f, 3.0e9f,
                              std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    std::vector<std::uint32_t> got;
    for_each_random_texture(rng, 120, 260, 7, [&](const TextureEntry& e) {
        const std::size_t w = e.width;
        for (int run = 0; run < 40; ++run) {
            float u = uniform(rng), v = uniform(rng), du = uniform(rng) * 0.05f, dv = uniform(rng) * 0.05f;
            switch (rng() % 6) {
                case 0:  // one texel per pixel from a texel centre, v fixed: an unscaled glyph row
                    u = (static_cast<float>(rng() % w) + 0.5f) / static_cast<float>(w);
                    du = 1.0f / static_cast<float>(w);
                    dv = 0.0f;
                    break;
                case 1: dv = 0.0f; break;
                case 2: u = extremes[rng() % std::size(extremes)]; break;
                case 3: v = extremes[rng() % std::size(extremes)], du = -du; break;
                case 4: du = extremes[rng() % std::size(extremes)] * 1e-3f; break;
                default: break;
            }
            const std::size_t n = rng() % 70;
            for (SimdLevel level : testing::runnable_levels()) {
                got.assign(n, 0xDEADBEEFu);
                float su = u, sv = v, pu = u, pv = v;
                sample_span(level, e, su, sv, du, dv, got.data(), n);
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint32_t want = sample_texture(e, pu, pv);
                    ASSERT_EQ(got[i], want) << "point " << i << " at " << pu << " " << pv << " " << described(e) << " "
                                            << simd_level_name(level);
                    if (i % 7 == 0) {
                        ASSERT_EQ(want, oracle::sample(e, pu, pv));
                    }
                    pu += du;
                    pv += dv;
                }
                // Left at the point after the run.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(su), std::bit_cast<std::uint32_t>(pu));
                EXPECT_EQ(std::bit_cast<std::uint32_t>(sv), std::bit_cast<std::uint32_t>(pv));
            }
        }
    });
}

// Short runs from the origin (of either sign) go one point at a time without sample_texture's
// shortcut there: the bytes must still be the single sample's under every mode and filter.
TEST(SpanSampler, ShortRunsAtTheOriginGiveTheSingleSample) {
    std::mt19937_64 rng(0x5A41);
    for_each_random_texture(rng, 40, 30, 5, [&](const TextureEntry& e) {
        for (const float origin : {0.0f, -0.0f})
            for (std::size_t n = 1; n < 4; ++n)
                for (SimdLevel level : testing::runnable_levels()) {
                    std::array<std::uint32_t, 3> got{};
                    float u = origin, v = origin;
                    sample_span(level, e, u, v, 0.0f, 0.0f, got.data(), n);
                    for (std::size_t i = 0; i < n; ++i)
                        ASSERT_EQ(got[i], sample_texture(e, origin, origin)) << described(e) << " " << simd_level_name(level);
                }
    });
}

// Rows planned once and sampled at many v against single samples: the columns a rectangle's rows
// share, with the same starts, steps and extremes as the span runs, and every wrap, grey or not.
TEST(PlannedRowSampler, GivesEachPointsSingleSampleBitForBit) {
    std::mt19937_64 rng(0x5A3F);
    std::uniform_real_distribution<float> uniform(-2.5f, 2.5f);
    const float extremes[] = {0.0f, -0.0f, 1.0f, 8388608.0f, -8388609.0f, 3.0e9f, std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    std::vector<std::uint32_t> got(SampleColumns::kMax + SampleColumns::kPad);
    SampleColumns columns;
    for_each_random_texture(rng, 120, 260, 7, [&](const TextureEntry& e) {
        for (int run = 0; run < 12; ++run) {
            float u = uniform(rng), du = uniform(rng) * 0.05f;
            if (rng() % 4 == 0) u = extremes[rng() % std::size(extremes)];
            if (rng() % 5 == 0) du = 1.0f / static_cast<float>(e.width);
            const std::size_t n = 1 + rng() % 80;
            const bool planned = plan_sample_columns(e, u, du, n, columns);
            ASSERT_EQ(planned, e.options.magnification == TextureFilter::Linear) << described(e);
            if (!planned) continue;
            for (int row = 0; row < 6; ++row) {
                const float v = row < 2 ? extremes[rng() % std::size(extremes)] : uniform(rng);
                for (SimdLevel level : testing::runnable_levels()) {
                    sample_row(level, e, columns, v, got.data());
                    float pu = u;
                    for (std::size_t i = 0; i < n; ++i, pu += du)
                        ASSERT_EQ(got[i], sample_texture(e, pu, v)) << "point " << i << " at " << pu << " " << v << " "
                                                                     << described(e) << " " << simd_level_name(level);
                }
            }
        }
    });
    const TextureEntry linear = testing::make_texture(2, 2, {1, 2, 3, 4}, {TextureFilter::Linear, TextureFilter::Linear, {}, 0});
    EXPECT_FALSE(plan_sample_columns(linear, 0.5f, 0.1f, 0, columns));
    EXPECT_FALSE(plan_sample_columns(linear, 0.5f, 0.1f, SampleColumns::kMax + 1, columns));
}

}  // namespace
}  // namespace raster

namespace raster {
namespace {

// A run that keeps (almost) still in texture space, as a fill's runs along a line drawn with the
// atlas do: every point of the walk must give the texel the shortcut answers with. The textures
// have flat patches and smooth ramps (so that whole runs do round to one byte) beside random
// texels; the starts sit on texel centres and cell edges, exactly and a rounding step off, and
// the steps are the plane noise of a line (0, a few units of 2^-24, and small slopes).
TEST(UniformSpanTexel, AnswersOnlyWithTheTexelEveryPointSamples) {
    std::mt19937_64 rng(0x5A40);
    int answered = 0;
    for (int texture = 0; texture < 200; ++texture) {
        const std::size_t w = 1 + rng() % 40, h = 1 + rng() % 24;
        std::vector<std::uint32_t> t(w * h);
        const bool grey = texture % 2 == 0;
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const std::uint32_t flat = static_cast<std::uint32_t>(40 * (x / 3) + 17 * y) & 0xFFu;
                const std::uint32_t ramp = static_cast<std::uint32_t>(x * 255 / w) & 0xFFu;
                const std::uint32_t byte = texture % 3 == 0 ? flat : texture % 3 == 1 ? ramp : static_cast<std::uint32_t>(rng()) & 0xFFu;
                t[y * w + x] = grey ? byte * 0x01010101u : byte | (255 - byte) << 8 | (byte / 2) << 16 | 0xFF000000u;
            }
        for (int filter = 0; filter < 2; ++filter) {
            const auto f = static_cast<TextureFilter>(filter);
            const TextureEntry e = make_texture(w, h, t, {f, f, TextureWrapMode::ClampToEdge, 0});
            for (int run = 0; run < 300; ++run) {
                const auto place = [&](std::size_t size) {
                    const float at = static_cast<float>(rng() % (2 * size + 3)) * 0.5f - 0.5f;  // centres and edges
                    float c = at / static_cast<float>(size);
                    if (rng() % 3 == 0) c = std::nextafter(c, rng() % 2 ? 2.0f : -2.0f);
                    return c;
                };
                const float noise[] = {0.0f, 0x1p-24f, -0x1p-23f, 3e-7f, -1e-5f, 1e-3f, 0.02f};
                const float u = place(w), v = place(h);
                const float du = noise[rng() % std::size(noise)], dv = noise[rng() % std::size(noise)];
                const std::size_t n = 1 + rng() % 60;
                const auto texel = uniform_span_texel(e, u, v, du, dv, n);
                if (!texel) continue;
                ++answered;
                float pu = u, pv = v;
                for (std::size_t i = 0; i < n; ++i, pu += du, pv += dv)
                    ASSERT_EQ(*texel, oracle::sample(e, pu, pv)) << "point " << i << " of " << n << " at " << pu << " " << pv
                                                                 << " steps " << du << " " << dv << " " << described(e);
            }
        }
    }
    EXPECT_GT(answered, 20000);  // the shortcut is exercised, not only refused
}

// Close to a texel centre the filter gives the nearest texel, which it returns without the
// arithmetic: that must hold up to the edge of the shortcut and fail just past it, on a texture
// of the largest steps (0 beside 255), under each wrap mode.
TEST(Sampler, GivesTheNearestTexelOnlyWhereTheFilterRoundsToIt) {
    std::vector<std::uint32_t> t(8 * 8);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = ((i + i / 8) % 2 ? 0xFFu : 0x00u) * 0x01010101u | 0xFF000000u;
    const float offsets[] = {0.0f, 0x1p-20f, -0x1p-20f, 0x1p-13f, -0x1p-13f, 0x1p-12f * 0.99f, -0x1p-12f * 0.99f,
                             0x1p-12f, 0x1p-11f, -0x1p-11f, 0x1p-9f, 0.01f, -0.01f};
    for (int mode = 0; mode < 3; ++mode) {
        const TextureEntry e =
            make_texture(8, 8, t, {TextureFilter::Linear, TextureFilter::Linear, static_cast<TextureWrapMode>(mode), 0});
        for (std::size_t cx = 0; cx < 8; ++cx)
            for (const float ox : offsets)
                for (const float oy : offsets) {
                    const float u = (static_cast<float>(cx) + 0.5f + ox) / 8.0f, v = (3.5f + oy) / 8.0f;
                    ASSERT_EQ(sample_texture(e, u, v), oracle::sample(e, u, v))
                        << "texel " << cx << " offsets " << ox << " " << oy << " mode " << mode;
                    ASSERT_EQ(sample_texture(e, u, v), first_sampler::sample_texture(e, u, v));
                }
    }
}

TEST(UniformSpanTexel, RefusesWhatItCannotShow) {
    std::vector<std::uint32_t> t(16 * 4);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint32_t>(i) * 0x01010101u;  // byte i
    const TextureOptions linear{TextureFilter::Linear, TextureFilter::Linear, TextureWrapMode::ClampToEdge, 0};
    const TextureEntry e = make_texture(16, 4, t, linear);
    const float centre_u = 4.5f / 16.0f, centre_v = 1.5f / 4.0f;
    // Along a row at a texel centre with the noise of a plane: one texel throughout.
    EXPECT_EQ(uniform_span_texel(e, centre_u, centre_v, 0x1p-26f, -0x1p-25f, 37), t[1 * 16 + 4]);
    struct Case {
        const char* what;
        float u, v, du, dv;
        std::size_t n;
        TextureWrapMode wrap;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"a run across texels", centre_u, centre_v, 1.0f / 16.0f, 0.0f, 4, TextureWrapMode::ClampToEdge},
        {"no points", centre_u, centre_v, 0.0f, 0.0f, 0, TextureWrapMode::ClampToEdge},
        {"a NaN start", nan, centre_v, 0.0f, 0.0f, 8, TextureWrapMode::ClampToEdge},
        {"an infinite step", centre_u, centre_v, inf, 0.0f, 8, TextureWrapMode::ClampToEdge},
        {"a repeating wrap", centre_u, centre_v, 0.0f, 0.0f, 8, TextureWrapMode::Repeat},
        {"a mirrored wrap", centre_u, centre_v, 0.0f, 0.0f, 8, TextureWrapMode::MirroredRepeat},
        // Bytes 20 and 21 mixed half and half give 20.5, which rounds up; a hair to the left, down.
        {"across a rounding edge", 5.0f / 16.0f, centre_v, -1e-7f, 0.0f, 8, TextureWrapMode::ClampToEdge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextureOptions options = linear;
        options.wrap_mode = c.wrap;
        EXPECT_EQ(uniform_span_texel(make_texture(16, 4, t, options), c.u, c.v, c.du, c.dv, c.n), std::nullopt);
    }
}

}  // namespace
}  // namespace raster
