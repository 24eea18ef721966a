/*
 * Uploads the toolkit's texture changes to OpenGL and draws its frame lists with one shader
 * program, one vertex array and two streaming buffers. create loads the entry points and builds
 * those objects; each paint then runs texture sets, draw commands and texture frees, sharing the
 * map from texture id to GL name. GL calls go through function pointers loaded by create, so a
 * context they belong to must be current in paint, in the pixel readers and in the destructor.
 */
#include "gui/gl/renderer.hpp"

#include <cstring>
#include <unordered_map>

#include <GL/glcorearb.h>
#include <fmt/format.h>
#include <stb_image_write.h>

namespace gui::gl {

// Each X(type, name) entry is expanded twice: into a null function pointer in Gl and into a lookup
// in create, so X(PFNGLCLEARPROC, Clear) becomes g.Clear loaded from glClear. An entry added here
// is also required, since create fails on the first one that does not resolve.
#define GUI_GL_FUNCTIONS(X)                                                                                     \
    X(PFNGLENABLEPROC, Enable) X(PFNGLDISABLEPROC, Disable) X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)    \
    X(PFNGLBLENDEQUATIONPROC, BlendEquation) X(PFNGLVIEWPORTPROC, Viewport) X(PFNGLSCISSORPROC, Scissor)         \
    X(PFNGLCLEARCOLORPROC, ClearColor) X(PFNGLCLEARPROC, Clear) X(PFNGLCREATESHADERPROC, CreateShader)           \
    X(PFNGLSHADERSOURCEPROC, ShaderSource) X(PFNGLCOMPILESHADERPROC, CompileShader)                             \
    X(PFNGLGETSHADERIVPROC, GetShaderiv) X(PFNGLCREATEPROGRAMPROC, CreateProgram)                               \
    X(PFNGLATTACHSHADERPROC, AttachShader) X(PFNGLLINKPROGRAMPROC, LinkProgram)                                 \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv) X(PFNGLDELETESHADERPROC, DeleteShader)                               \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram) X(PFNGLUSEPROGRAMPROC, UseProgram)                                 \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation) X(PFNGLUNIFORM2FPROC, Uniform2f)                         \
    X(PFNGLUNIFORM1IPROC, Uniform1i) X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                               \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays) X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)             \
    X(PFNGLGENBUFFERSPROC, GenBuffers) X(PFNGLDELETEBUFFERSPROC, DeleteBuffers) X(PFNGLBINDBUFFERPROC, BindBuffer) \
    X(PFNGLBUFFERDATAPROC, BufferData) X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)             \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer) X(PFNGLGENTEXTURESPROC, GenTextures)                    \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures) X(PFNGLBINDTEXTUREPROC, BindTexture)                             \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture) X(PFNGLTEXPARAMETERIPROC, TexParameteri)                           \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D) X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                 \
    X(PFNGLPIXELSTOREIPROC, PixelStorei) X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)             \
    X(PFNGLREADPIXELSPROC, ReadPixels) X(PFNGLGETERRORPROC, GetError)

struct Renderer::Gl {
#define GUI_GL_MEMBER(type, name) type name = nullptr;
    GUI_GL_FUNCTIONS(GUI_GL_MEMBER)
#undef GUI_GL_MEMBER
    GLuint program = 0, vao = 0, vbo = 0, ebo = 0;
    GLint screen_loc = -1, sampler_loc = -1;
    struct Texture {
        GLuint name = 0;
        std::size_t width = 0, height = 0;
    };
    // Holds an entry only for ids whose whole image was accepted; width and height are those of
    // the last whole image and bound later patches.
    std::unordered_map<TextureId, Texture, TextureIdHash> textures;
};

namespace {

// Maps points with y down to clip space with y up: on a 200 × 120 screen the point (50, 30) gives
// x = 2·50/200 − 1 = −0.5 and y = 1 − 2·30/120 = 0.5.
constexpr const char* kVertexShader = R"(#version 330 core
uniform vec2 u_screen;  // points
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_colour;
out vec2 v_uv;
out vec4 v_colour;
void main() {
    v_uv = a_uv;
    v_colour = a_colour;
    gl_Position = vec4(2.0 * a_pos.x / u_screen.x - 1.0, 1.0 - 2.0 * a_pos.y / u_screen.y, 0.0, 1.0);
})";

// Premultiplied in, premultiplied out: no conversion, no division.
constexpr const char* kFragmentShader = R"(#version 330 core
uniform sampler2D u_texture;
in vec2 v_uv;
in vec4 v_colour;
out vec4 f_colour;
void main() { f_colour = v_colour * texture(u_texture, v_uv); })";

// Neither result uses mipmaps, which matters because apply uploads level 0 alone and a mipmap
// filter would leave the texture incomplete.
GLint filter(TextureFilter f) { return f == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR; }
GLint wrap(TextureWrapMode w) {
    switch (w) {
        case TextureWrapMode::Repeat: return GL_REPEAT;
        case TextureWrapMode::MirroredRepeat: return GL_MIRRORED_REPEAT;
        default: return GL_CLAMP_TO_EDGE;
    }
}

}  // namespace

// An early return drops r, whose destructor then runs on a partly filled Gl. Object names stay 0
// until they are generated, so it calls no function pointer that was not loaded.
std::expected<std::unique_ptr<Renderer>, GlError> Renderer::create(GetProcAddress get_proc) {
    std::unique_ptr<Renderer> r(new Renderer);
    r->gl_ = std::make_unique<Gl>();
    Gl& g = *r->gl_;
#define GUI_GL_LOAD(type, name)                                                                              \
    g.name = reinterpret_cast<type>(get_proc("gl" #name));                                                   \
    if (!g.name) return std::unexpected(GlError{GlErrorKind::MissingEntryPoint, "OpenGL entry point gl" #name " is missing"});
    GUI_GL_FUNCTIONS(GUI_GL_LOAD)
#undef GUI_GL_LOAD
    auto compile = [&](GLenum kind, const char* src) -> GLuint {
        GLuint s = g.CreateShader(kind);
        g.ShaderSource(s, 1, &src, nullptr);
        g.CompileShader(s);
        GLint ok = 0;
        g.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) { g.DeleteShader(s); return 0; }
        return s;
    };
    GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader), fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!vs || !fs) return std::unexpected(GlError{GlErrorKind::ShaderFailed, "the renderer's shaders do not compile"});
    g.program = g.CreateProgram();
    g.AttachShader(g.program, vs);
    g.AttachShader(g.program, fs);
    g.LinkProgram(g.program);
    g.DeleteShader(vs);
    g.DeleteShader(fs);
    GLint linked = 0;
    g.GetProgramiv(g.program, GL_LINK_STATUS, &linked);
    if (!linked) return std::unexpected(GlError{GlErrorKind::ShaderFailed, "the renderer's shaders do not link"});
    g.screen_loc = g.GetUniformLocation(g.program, "u_screen");
    g.sampler_loc = g.GetUniformLocation(g.program, "u_texture");
    g.GenVertexArrays(1, &g.vao);
    g.GenBuffers(1, &g.vbo);
    g.GenBuffers(1, &g.ebo);
    g.BindVertexArray(g.vao);
    // VertexAttribPointer records the buffer bound at that moment, so vbo must be bound before the
    // pointers are set; the vertex array keeps both.
    g.BindBuffer(GL_ARRAY_BUFFER, g.vbo);
    g.EnableVertexAttribArray(0);
    g.EnableVertexAttribArray(1);
    g.EnableVertexAttribArray(2);
    g.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, pos)));
    g.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, uv)));
    // GL_TRUE normalises the colour bytes to 0..1, so 255 reaches the shader as 1.0 and 51 as 0.2.
    g.VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, color)));
    g.BindVertexArray(0);
    return r;
}

Renderer::~Renderer() {
    if (!gl_) return;
    Gl& g = *gl_;
    for (auto& [id, t] : g.textures) g.DeleteTextures(1, &t.name);
    if (g.program) g.DeleteProgram(g.program);
    if (g.vbo) g.DeleteBuffers(1, &g.vbo);
    if (g.ebo) g.DeleteBuffers(1, &g.ebo);
    if (g.vao) g.DeleteVertexArrays(1, &g.vao);
}

// Uploads a whole image or a patch of an existing texture. The checks come before any GL call or
// map change, so a refused set counts in skipped_ and leaves an earlier texture as it was.
void Renderer::apply(const ImageSet& set) {
    Gl& g = *gl_;
    const ColorImage& img = set.delta.image;
    auto it = g.textures.find(set.id);
    bool patch = set.delta.pos.has_value();
    if (check_image(img) || (patch && it == g.textures.end())) { ++skipped_; return; }
    if (patch) {
        auto [x, y] = *set.delta.pos;
        // Once x and y are known to lie within the texture, comparing with the remaining room can
        // neither wrap nor overflow as a sum could. In a texture 64 wide, at x = 60, a patch 4
        // wide passes and one 5 wide is refused.
        if (x > it->second.width || y > it->second.height || img.width > it->second.width - x ||
            img.height > it->second.height - y) { ++skipped_; return; }
    }
    if (it == g.textures.end()) {
        it = g.textures.emplace(set.id, Gl::Texture{}).first;
        g.GenTextures(1, &it->second.name);
    }
    g.BindTexture(GL_TEXTURE_2D, it->second.name);
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter(set.delta.options.magnification));
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter(set.delta.options.minification));
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap(set.delta.options.wrap_mode));
    g.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap(set.delta.options.wrap_mode));
    // RGBA8 rows are a multiple of 4 bytes, so alignment 4 adds no padding; row length 0 means
    // rows follow each other directly. Both are context state that other code may have changed.
    g.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    g.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    auto w = static_cast<GLsizei>(img.width), h = static_cast<GLsizei>(img.height);
    if (patch) {
        g.TexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>((*set.delta.pos)[0]), static_cast<GLint>((*set.delta.pos)[1]),
                        w, h, GL_RGBA, GL_UNSIGNED_BYTE, img.pixels.data());
    } else {
        g.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.pixels.data());
        it->second.width = img.width;
        it->second.height = img.height;
    }
}

// Sets run before the size check and frees after it, so a framebuffer of zero size skips the
// drawing but still keeps the texture map in step with the toolkit.
void Renderer::paint(const FrameOutput& frame, int fb_width, int fb_height, bool clear) {
    Gl& g = *gl_;
    for (const ImageSet& s : frame.textures_delta.set) apply(s);
    if (fb_width > 0 && fb_height > 0) {
        const float ppp = frame.pixels_per_point;
        g.Viewport(0, 0, fb_width, fb_height);
        g.Disable(GL_FRAMEBUFFER_SRGB);
        g.Disable(GL_CULL_FACE);
        g.Disable(GL_DEPTH_TEST);
        g.Enable(GL_BLEND);
        g.BlendEquation(GL_FUNC_ADD);
        // Alpha comes to src·(1 − dst) + dst, the same coverage as source over: 0.5 over 0.5 gives
        // 0.25 + 0.5 = 0.75.
        g.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE);
        if (clear) {
            // Clear obeys the scissor test, so a box left enabled would limit the clearing to its
            // area.
            g.Disable(GL_SCISSOR_TEST);
            g.ClearColor(0, 0, 0, 0);
            g.Clear(GL_COLOR_BUFFER_BIT);
        }
        g.Enable(GL_SCISSOR_TEST);
        g.UseProgram(g.program);
        // Vertex positions are in points, so the screen size is too: 400 pixels at 2 pixels per
        // point become 200.
        g.Uniform2f(g.screen_loc, float(fb_width) / ppp, float(fb_height) / ppp);
        g.Uniform1i(g.sampler_loc, 0);
        g.ActiveTexture(GL_TEXTURE0);
        g.BindVertexArray(g.vao);
        g.BindBuffer(GL_ARRAY_BUFFER, g.vbo);
        // The element buffer binding belongs to the bound vertex array, so it must follow
        // BindVertexArray.
        g.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
        for (const DrawListView& list : frame.draw_lists) {
            g.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.vertices.size_bytes()), list.vertices.data(),
                         GL_STREAM_DRAW);
            g.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list.indices.size_bytes()),
                         list.indices.data(), GL_STREAM_DRAW);
            for (const DrawCommand& cmd : list.commands) {
                auto tex = g.textures.find(cmd.texture);
                if (tex == g.textures.end()) continue;  // a texture never sent: nothing to sample
                // GL counts y from the bottom of the framebuffer.
                float min_x = (cmd.clip.min.x - frame.display_pos.x) * ppp;
                float min_y = (cmd.clip.min.y - frame.display_pos.y) * ppp;
                float max_x = (cmd.clip.max.x - frame.display_pos.x) * ppp;
                float max_y = (cmd.clip.max.y - frame.display_pos.y) * ppp;
                if (max_x <= min_x || max_y <= min_y) continue;
                // The box starts at the framebuffer height minus the clip's bottom edge: height
                // 120 with a clip from 10 to 40 pixels gives y = 80 and a height of 30.
                g.Scissor(static_cast<GLint>(min_x), static_cast<GLint>(float(fb_height) - max_y),
                          static_cast<GLsizei>(max_x - min_x), static_cast<GLsizei>(max_y - min_y));
                g.BindTexture(GL_TEXTURE_2D, tex->second.name);
                // Indices are 16 bits wide and GL wants a byte offset, so idx_offset 6 becomes 12.
                // The base vertex is added to each index after it is read, which lets a command
                // reach vertices past 65535.
                g.DrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(cmd.elem_count), GL_UNSIGNED_SHORT,
                                         reinterpret_cast<void*>(std::uintptr_t{cmd.idx_offset} * sizeof(std::uint16_t)),
                                         static_cast<GLint>(cmd.vtx_offset));
            }
        }
        g.Disable(GL_SCISSOR_TEST);
        g.BindVertexArray(0);
    }
    // Frees wait until the draws are issued, because this frame's commands may still name these
    // textures; unknown ids are passed over.
    for (const TextureId& id : frame.textures_delta.free) {
        auto it = g.textures.find(id);
        if (it == g.textures.end()) continue;
        g.DeleteTextures(1, &it->second.name);
        g.textures.erase(it);
    }
}

std::vector<std::uint8_t> Renderer::read_pixels(int w, int h) const {
    if (w <= 0 || h <= 0) return {};
    std::vector<std::uint8_t> rows(std::size_t(w) * std::size_t(h) * 4);
    gl_->PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl_->ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL's first row is the bottom one.
    std::vector<std::uint8_t> out(rows.size());
    std::size_t stride = std::size_t(w) * 4;
    // Copies rows in reverse: with h = 3, output row 0 comes from GL row 2 and output row 2 from
    // GL row 0.
    for (int y = 0; y < h; ++y)
        std::memcpy(out.data() + std::size_t(y) * stride, rows.data() + std::size_t(h - 1 - y) * stride, stride);
    return out;
}

std::vector<std::uint8_t> Renderer::read_pixels_png(int w, int h) const {
    std::vector<std::uint8_t> pixels = read_pixels(w, h);
    std::vector<std::uint8_t> png;
    if (pixels.empty()) return png;
    // The encoder takes a plain function pointer, so the lambda captures nothing and reaches the
    // output vector through ctx. If the callback never runs, png stays empty.
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(ctx);
            auto* bytes = static_cast<std::uint8_t*>(data);
            out->insert(out->end(), bytes, bytes + size);
        },
        &png, w, h, 4, pixels.data(), w * 4);
    return png;
}

}  // namespace gui::gl
