/*
 * Implements an OpenGL ES 3 drawing back end over EGL for X11 and Wayland windows. The layer
 * checks EGL's client extensions and makes an instance. The instance opens and initialises an EGL
 * display for a window, picks a config and returns a 1x1 probe surface. The adapter made from that
 * probe creates the context and checks GL limits. The device then builds renderer state (programs,
 * glyph atlas textures, an optional multisampled mesh layer) and window surfaces, and present
 * draws a built batch and swaps. One DisplayState per probe is shared by shared_ptr with
 * everything made from it, so the display and context live until the last user is gone.
 */
#include "platform/gfx/gles/gles.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <wayland-egl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/gfx/gpu/batch.hpp"

namespace quarnel::gfx::gles {
namespace {

using gpu::DrawStep;
using gpu::Pipeline;

// Shader bodies; compile puts a version and precision header and common_source in front of each
// one.
const char* const common_source =
#include "common.glsl.inc"
    ;
const char* const quad_vert =
#include "quad.vert.glsl.inc"
    ;
const char* const quad_frag =
#include "quad.frag.glsl.inc"
    ;
const char* const gradient_vert =
#include "gradient.vert.glsl.inc"
    ;
const char* const gradient_frag =
#include "gradient.frag.glsl.inc"
    ;
const char* const glyph_vert =
#include "glyph.vert.glsl.inc"
    ;
const char* const glyph_frag =
#include "glyph.frag.glsl.inc"
    ;
const char* const mesh_vert =
#include "mesh.vert.glsl.inc"
    ;
const char* const mesh_frag =
#include "mesh.frag.glsl.inc"
    ;
const char* const composite_vert =
#include "composite.vert.glsl.inc"
    ;
const char* const composite_frag =
#include "composite.frag.glsl.inc"
    ;

// Format codes of this layer.
constexpr std::uint32_t rgba8_unorm = 0, rgba8_srgb = 1;

// Ends the process; used where an object of another back end arrives, or where the renderer or
// surface cannot be built at all.
[[noreturn]] void inconsistent(const char* what) {
  std::fprintf(stderr, "gles back end: %s\n", what);
  std::abort();
}

// Finds name only as a whole space-separated token: a match counts when it starts the list or
// follows a space, and is followed by a space or the end. So a longer extension that begins with
// name does not count. A null list has no extensions.
bool has_extension(const char* list, const char* name) {
  if (!list) return false;
  const std::size_t n = std::strlen(name);
  // After a rejected match, the search resumes n bytes further on, past that occurrence.
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

// Appends the current EGL error code in hex to the message; eglGetError also clears that code, so
// this must be called right after the call that failed.
std::string egl_error(const char* what) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, " (EGL error 0x%04x)", eglGetError());
  return std::string(what) + buffer;
}

// A fault injected by a test in place of the call.
bool injected(const LayerOptions& options, const char* call) { return options.fail && options.fail(call); }

// One EGL display for the window's native display, with the config every surface uses.
struct DisplayState {
  // Kept here so that later calls on this display (context and window surfaces) can be made to
  // fail by a test as well.
  LayerOptions options;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  bool wayland = false;
  bool srgb_capable = false; // EGL_KHR_gl_colorspace
  // Created by the first request_device on this display and shared by every device and renderer
  // made from it.
  EGLContext context = EGL_NO_CONTEXT;

  DisplayState() = default;
  DisplayState(const DisplayState&) = delete;
  DisplayState& operator=(const DisplayState&) = delete;
  // Unbinds the context before destroying it and terminating the display. A display that was never
  // opened is skipped entirely, and so is one whose eglInitialize failed, because create_surface
  // resets that one to EGL_NO_DISPLAY.
  ~DisplayState() {
    if (display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    eglTerminate(display);
  }
};

// An EGL window surface on the window (and on Wayland its wl_egl_window).
struct WindowSurface {
  // Keeps the display, and with it the context, alive for as long as the surface exists.
  std::shared_ptr<DisplayState> display;
  EGLSurface surface = EGL_NO_SURFACE;
  wl_egl_window* egl_window = nullptr;

  WindowSurface() = default;
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;
  // If this surface is the current draw surface, the context is first rebound without a surface so
  // it keeps a valid binding. The EGL surface is then destroyed before the wl_egl_window it was
  // made on.
  ~WindowSurface() {
    if (surface != EGL_NO_SURFACE) {
      if (eglGetCurrentSurface(EGL_DRAW) == surface)
        eglMakeCurrent(display->display, EGL_NO_SURFACE, EGL_NO_SURFACE, display->context);
      eglDestroySurface(display->display, surface);
    }
    if (egl_window) wl_egl_window_destroy(egl_window);
  }
};

// Builds a window surface with the display's config. The colourspace attribute (sRGB or linear) is
// passed only when the display has the extension. X11 passes a pointer to the window id. Wayland
// passes a new wl_egl_window, with a zero width or height raised to 1. Either failure returns an
// error, and the partly built WindowSurface then releases what it holds.
std::expected<std::unique_ptr<WindowSurface>, std::string>
make_window_surface(const std::shared_ptr<DisplayState>& d, const winsys::NativeHandles& handles,
                    std::uint32_t width, std::uint32_t height, bool srgb) {
  auto s = std::make_unique<WindowSurface>();
  s->display = d;
  std::vector<EGLAttrib> attributes;
  if (d->srgb_capable) {
    attributes.push_back(EGL_GL_COLORSPACE_KHR);
    attributes.push_back(srgb ? EGL_GL_COLORSPACE_SRGB_KHR : EGL_GL_COLORSPACE_LINEAR_KHR);
  }
  // EGL_NONE ends the attribute list; without the extension the list holds only this terminator.
  attributes.push_back(EGL_NONE);
  unsigned long x11_window = 0;
  void* native = nullptr;
  if (const auto* x11 = std::get_if<winsys::X11Handles>(&handles)) {
    x11_window = x11->window;
    // The X11 platform call takes a pointer to the window id, so the id is copied into a local
    // that outlives the call.
    native = &x11_window;
  } else if (const auto* wl = std::get_if<winsys::WaylandHandles>(&handles)) {
    if (!injected(d->options, "wl_egl_window_create"))
      s->egl_window = wl_egl_window_create(wl->surface, int(std::max<std::uint32_t>(width, 1)),
                                           int(std::max<std::uint32_t>(height, 1)));
    if (!s->egl_window) return std::unexpected(std::string("wl_egl_window_create failed"));
    native = s->egl_window;
  }
  if (!injected(d->options, "eglCreatePlatformWindowSurface"))
    s->surface = eglCreatePlatformWindowSurface(d->display, d->config, native, attributes.data());
  if (s->surface == EGL_NO_SURFACE) return std::unexpected(egl_error("eglCreatePlatformWindowSurface"));
  return s;
}

// Wraps the 1x1 window surface made while probing; its display is what request_adapter passes on
// to the adapter.
class ProbeSurface final : public gpu::ProbeSurface {
public:
  explicit ProbeSurface(std::unique_ptr<WindowSurface> s) : surface(std::move(s)) {}
  std::unique_ptr<WindowSurface> surface;
};

// ---- drawing -----------------------------------------------------------------------

GLuint compile(GLenum stage, const char* body) {
  // Each stage gets the GLES 3.0 version line, high-precision defaults and the shared common
  // source in front of its body. A failed compile prints up to 1023 bytes of the log, deletes the
  // shader and returns 0, which make_program checks.
  const std::string source = std::string("#version 300 es\nprecision highp float;\nprecision highp int;\n") +
                             common_source + body;
  const char* text = source.c_str();
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "gles back end: shader: %s\n", log);
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// One GL program with its vertex array and vertex buffer. viewport and srgb are uniform locations
// and stay -1 when the program lacks them; GL ignores uniform calls at -1.
struct Program {
  GLuint program = 0;
  GLuint vao = 0;
  GLuint vbo = 0;
  GLint viewport = -1, srgb = -1;
};

// Texture units: the two glyph atlases, then the resolved mesh layer.
constexpr GLint layer_unit = 2;

// Links a vertex and a fragment shader. Any compile or link failure returns program 0 with no
// vertex array or buffer. On success it sets the sampler units once (coverage 0, colour 1, layer
// at layer_unit). It then describes attribute i as a float vector of `first` components at byte
// offset `second` in a vertex of `stride` bytes.
Program make_program(const char* vs, const char* fs, GLsizei stride,
                     const std::vector<std::pair<GLint, std::size_t>>& attributes) {
  Program p;
  const GLuint v = compile(GL_VERTEX_SHADER, vs), f = compile(GL_FRAGMENT_SHADER, fs);
  if (v && f) {
    p.program = glCreateProgram();
    glAttachShader(p.program, v);
    glAttachShader(p.program, f);
    glLinkProgram(p.program);
    GLint ok = 0;
    glGetProgramiv(p.program, GL_LINK_STATUS, &ok);
    if (!ok) {
      glDeleteProgram(p.program);
      p.program = 0;
    }
  }
  // Shaders can be deleted once linking is done, whether it worked or not.
  if (v) glDeleteShader(v);
  if (f) glDeleteShader(f);
  if (!p.program) return p;
  p.viewport = glGetUniformLocation(p.program, "u_viewport");
  p.srgb = glGetUniformLocation(p.program, "u_srgb");
  // glUniform1i acts on the program in use, so this program is bound first.
  glUseProgram(p.program);
  if (const GLint c = glGetUniformLocation(p.program, "coverage_atlas"); c >= 0) glUniform1i(c, 0);
  if (const GLint c = glGetUniformLocation(p.program, "color_atlas"); c >= 0) glUniform1i(c, 1);
  if (const GLint c = glGetUniformLocation(p.program, "layer_image"); c >= 0) glUniform1i(c, layer_unit);
  glGenVertexArrays(1, &p.vao);
  glGenBuffers(1, &p.vbo);
  glBindVertexArray(p.vao);
  glBindBuffer(GL_ARRAY_BUFFER, p.vbo);
  // List position i feeds vertex attribute location i, so the order of the list must match the
  // attribute locations in the shader.
  for (GLuint i = 0; i < attributes.size(); ++i) {
    glEnableVertexAttribArray(i);
    glVertexAttribPointer(i, attributes[i].first, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(attributes[i].second));
  }
  // Unbinds the vertex array so that later GL calls cannot change its recorded state.
  glBindVertexArray(0);
  return p;
}

// Picks each pipeline's shaders, vertex struct and attribute layout. Both gradient pipelines share
// one program. Their offsets field is read as two vec4 attributes (at offset and offset + 16), and
// each of the max_gradient_stops colours takes one vec4 of its own.
Program make_program(Pipeline which) {
  const char* vs = nullptr;
  const char* fs = nullptr;
  GLsizei stride = 0;
  std::vector<std::pair<GLint, std::size_t>> attributes; // components, offset
  switch (which) {
  case Pipeline::SolidQuad: {
    using V = gpu::QuadVertex;
    vs = quad_vert, fs = quad_frag, stride = sizeof(V);
    attributes = {{2, offsetof(V, position)}, {4, offsetof(V, rect)}, {4, offsetof(V, radii)},
                  {4, offsetof(V, color)}, {4, offsetof(V, border_color)}, {4, offsetof(V, params)}};
    break;
  }
  case Pipeline::GradientQuad:
  case Pipeline::GradientMesh: {
    using V = gpu::GradientVertex;
    vs = gradient_vert, fs = gradient_frag, stride = sizeof(V);
    attributes = {{2, offsetof(V, position)}, {4, offsetof(V, rect)}, {4, offsetof(V, radii)},
                  {4, offsetof(V, points)}, {4, offsetof(V, offsets)}, {4, offsetof(V, offsets) + 16}};
    for (std::size_t i = 0; i < gpu::max_gradient_stops; ++i) attributes.push_back({4, offsetof(V, colors) + 16 * i});
    attributes.push_back({4, offsetof(V, params)});
    break;
  }
  case Pipeline::Glyph: {
    using V = gpu::GlyphVertex;
    vs = glyph_vert, fs = glyph_frag, stride = sizeof(V);
    attributes = {{2, offsetof(V, position)}, {2, offsetof(V, uv)}, {4, offsetof(V, color)}, {4, offsetof(V, kind)}};
    break;
  }
  case Pipeline::SolidMesh: {
    using V = gpu::MeshVertex;
    vs = mesh_vert, fs = mesh_frag, stride = sizeof(V);
    attributes = {{2, offsetof(V, position)}, {4, offsetof(V, color)}};
    break;
  }
  }
  return make_program(vs, fs, stride, attributes);
}

// Edge length in pixels of both glyph atlases and their textures.
constexpr std::uint32_t atlas_size = 1024;

// The GL objects of one renderer on the shared context: a program slot per pipeline, the composite
// program, two glyph atlases mirrored into textures, and the optional multisampled mesh layer.
// batch is filled by build_batch at each present.
class RendererState final : public BackendRenderer {
public:
  explicit RendererState(std::shared_ptr<DisplayState> d) : d(std::move(d)), coverage(atlas_size, 1), color(atlas_size, 4) {}
  ~RendererState() override {
    if (!current()) return; // the context is gone with its objects
    for (Program* p : all_programs()) {
      if (p->program) glDeleteProgram(p->program);
      if (p->vao) glDeleteVertexArrays(1, &p->vao);
      if (p->vbo) glDeleteBuffers(1, &p->vbo);
    }
    // glDeleteTextures ignores the name 0, so atlases that were never made need no check.
    GLuint textures[] = {coverage_texture, color_texture};
    glDeleteTextures(2, textures);
    release_layer();
  }

  // Collects the composite program and every pipeline slot, built or not, so the destructor can
  // free them all.
  std::vector<Program*> all_programs() {
    std::vector<Program*> out{&composite};
    for (Program& p : programs) out.push_back(&p);
    return out;
  }

  // When the context is already current, any surface binding is left as it is; otherwise the
  // context is bound with no surface.
  bool current() const {
    return eglGetCurrentContext() == d->context ||
           eglMakeCurrent(d->display, EGL_NO_SURFACE, EGL_NO_SURFACE, d->context) == EGL_TRUE;
  }

  // Builds only what the plan's steps need and stops at the first failure. For a Resolve step it
  // first asks GL which sample counts the layer format supports as a renderbuffer. It ORs the
  // counts from 1 to 16 into a mask (2, 4 and 8 give 0b1110) and lets usable_sample_count choose
  // from it. This must run before the step loop, because Resolve builds the composite program only
  // when layered().
  bool prepare(const gpu::RendererPlan& plan, bool srgb_target) {
    if (!current()) return false;
    // The layer has the frame's format, so that it blends and resolves in the same space.
    layer_format = srgb_target ? GL_SRGB8_ALPHA8 : GL_RGBA8;
    if (plan.has(DrawStep::Resolve)) {
      GLint n = 0;
      glGetInternalformativ(GL_RENDERBUFFER, layer_format, GL_NUM_SAMPLE_COUNTS, 1, &n);
      // std::max stops a negative count from wrapping into a huge vector size.
      std::vector<GLint> counts(std::size_t(std::max(n, 0)));
      if (n > 0) glGetInternalformativ(GL_RENDERBUFFER, layer_format, GL_SAMPLES, n, counts.data());
      std::uint32_t supported = 0;
      for (GLint c : counts)
        if (c > 0 && c <= 16) supported |= std::uint32_t(c);
      layer_samples = gpu::usable_sample_count(plan.sample_count, supported);
    }
    for (DrawStep step : plan.steps) {
      const auto build = [&](Pipeline p) {
        programs[std::size_t(p)] = make_program(p);
        return programs[std::size_t(p)].program != 0;
      };
      bool ok = true;
      switch (step) {
      case DrawStep::Text: ok = prepare_text() && build(Pipeline::Glyph); break;
      case DrawStep::SolidQuads: ok = build(Pipeline::SolidQuad); break;
      case DrawStep::GradientQuads: ok = build(Pipeline::GradientQuad); break;
      case DrawStep::Resolve:
        // With one sample no layer is used, so no composite program is built and the step still
        // succeeds.
        if (layered()) ok = (composite = make_program(composite_vert, composite_frag, 0, {})).program != 0;
        break;
      case DrawStep::SolidMeshes: ok = build(Pipeline::SolidMesh); break;
      case DrawStep::GradientMeshes: ok = build(Pipeline::GradientMesh); break;
      }
      if (!ok) return false;
    }
    return true;
  }

  // Allocates both atlases as empty atlas_size textures, one channel for coverage and four for
  // colour, with nearest filtering and clamped edges. Any pending GL error fails the text step.
  bool prepare_text() {
    glGenTextures(1, &coverage_texture);
    glGenTextures(1, &color_texture);
    for (auto [texture, internal, format] : {std::tuple{coverage_texture, GL_R8, GL_RED},
                                             std::tuple{color_texture, GL_RGBA8, GL_RGBA}}) {
      glBindTexture(GL_TEXTURE_2D, texture);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      glTexImage2D(GL_TEXTURE_2D, 0, internal, atlas_size, atlas_size, 0, format, GL_UNSIGNED_BYTE, nullptr);
    }
    return glGetError() == GL_NO_ERROR;
  }

  // Copies only the dirty rows of each atlas, always full rows wide, into its texture. For
  // example, dirty rows 10..12 of the colour atlas start 10*1024*4 bytes into the pixels and make
  // a copy two rows tall. An empty range or an unmade texture is skipped.
  void upload() {
    // Rows are read with no padding between them.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (auto [atlas, texture, format] : {std::tuple{&coverage, coverage_texture, GL_RED},
                                          std::tuple{&color, color_texture, GL_RGBA}}) {
      const auto [first, end] = atlas->take_dirty();
      if (first == end || !texture) continue;
      glBindTexture(GL_TEXTURE_2D, texture);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, GLint(first), atlas_size, GLsizei(end - first), format, GL_UNSIGNED_BYTE,
                      atlas->pixels().data() + std::size_t(first) * atlas_size * atlas->bytes_per_pixel());
    }
  }

  // Meshes are drawn at layer_samples into a layer of their own, resolved and laid over
  // the frame.
  bool layered() const { return layer_samples > 1; }

  // The layer's multisampled renderbuffer and its resolve texture, each behind a
  // framebuffer, for a target of width x height; made again when the size changed.
  bool make_layer(std::uint32_t width, std::uint32_t height) {
    if (layer_fbo && layer_width == width && layer_height == height) return true;
    release_layer();
    glGenRenderbuffers(1, &layer_rbo);
    glBindRenderbuffer(GL_RENDERBUFFER, layer_rbo);
    // Uses the layer_samples and layer_format that prepare chose.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(layer_samples), layer_format, GLsizei(width),
                                     GLsizei(height));
    glGenFramebuffers(1, &layer_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, layer_fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, layer_rbo);
    // Completeness is recorded and building goes on, so both framebuffers exist when release_layer
    // cleans up after a failure.
    bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glGenTextures(1, &resolved_texture);
    // The resolve texture is bound on layer_unit, the unit make_program gave the composite
    // program's layer sampler.
    glActiveTexture(GL_TEXTURE0 + layer_unit);
    glBindTexture(GL_TEXTURE_2D, resolved_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The resolve target has the same format and size as the multisampled buffer, because GLES
    // requires this for a blit that resolves multisampling.
    glTexStorage2D(GL_TEXTURE_2D, 1, layer_format, GLsizei(width), GLsizei(height));
    glGenFramebuffers(1, &resolved_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, resolved_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolved_texture, 0);
    ok = ok && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Returns to the window's default framebuffer for the frame's own draws.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // After a failure layer_fbo is 0, so the next make_layer tries again instead of reusing the
    // layer.
    if (!ok) {
      release_layer();
      return false;
    }
    // The size is recorded only on success, because the reuse check compares it.
    layer_width = width;
    layer_height = height;
    return true;
  }

  // Deletes whichever parts exist and zeroes the names and the size. It therefore works on a
  // partly built or absent layer and can run twice in a row.
  void release_layer() {
    if (layer_fbo) glDeleteFramebuffers(1, &layer_fbo);
    if (resolved_fbo) glDeleteFramebuffers(1, &resolved_fbo);
    if (layer_rbo) glDeleteRenderbuffers(1, &layer_rbo);
    if (resolved_texture) glDeleteTextures(1, &resolved_texture);
    layer_fbo = resolved_fbo = layer_rbo = resolved_texture = 0;
    layer_width = layer_height = 0;
  }

  std::shared_ptr<DisplayState> d;
  // Indexed by Pipeline; a slot whose program is 0 was not built, and draws for it are skipped.
  std::array<Program, gpu::pipeline_count> programs{};
  Program composite; // lays the resolved layer over the frame
  gpu::GlyphAtlas coverage;
  gpu::GlyphAtlas color;
  GLuint coverage_texture = 0, color_texture = 0;
  GLenum layer_format = GL_RGBA8;
  // 1 means no layer, so meshes are drawn straight into the frame.
  std::uint32_t layer_samples = 1;
  GLuint layer_rbo = 0, layer_fbo = 0, resolved_texture = 0, resolved_fbo = 0;
  std::uint32_t layer_width = 0, layer_height = 0;
  gpu::FrameBatch batch;
};

// A window's presentable surface. A width or height of 0 means it has no usable size yet, and
// present then reports Outdated.
class GlesSurface final : public Surface {
public:
  GlesSurface(std::unique_ptr<WindowSurface> s, std::shared_ptr<winsys::Window> window, bool srgb)
      : window(std::move(window)), surface(std::move(s)), srgb(srgb) {}
  BackendKind kind() const override { return BackendKind::Gpu; }
  std::shared_ptr<winsys::Window> window; // declared first: the native window outlives the EGL surface
  std::unique_ptr<WindowSurface> surface;
  bool srgb;
  std::uint32_t width = 0, height = 0;
  // The swap interval applies to the surface current at the time, so it is set on the first
  // present, after this surface is made current.
  bool interval_set = false;
};

// Standard sRGB decoding after clamping to 0..1. For example, 0.5 gives ((0.5 + 0.055) /
// 1.055)^2.4 ≈ 0.214, while 0.04 falls on the linear segment and gives 0.04 / 12.92 ≈ 0.0031.
float srgb_to_linear(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Creates renderer state and window surfaces on the shared display and presents frames; an object
// from another back end aborts.
class GlesDevice final : public gpu::Device {
public:
  explicit GlesDevice(std::shared_ptr<DisplayState> d) : d_(std::move(d)) {}

  // Whether the target is sRGB comes from the setup's native format code. A failure to build the
  // programs aborts instead of returning an error.
  void prepare_renderer(Renderer& renderer, const gpu::RendererPlan& plan, const gpu::SurfaceSetup& setup) override {
    auto state = std::make_unique<RendererState>(d_);
    if (!state->prepare(plan, setup.format.native == rgba8_srgb)) inconsistent("the renderer's programs could not be made");
    renderer.set_backend(std::move(state));
  }

  // A zero width or height leaves the surface unconfigured until configure_surface gets a real
  // size.
  std::unique_ptr<Surface> create_surface(std::shared_ptr<winsys::Window> window, std::uint32_t width,
                                          std::uint32_t height, const gpu::SurfaceSetup& setup) override {
    if (!window) inconsistent("a surface without a window");
    const bool srgb = setup.format.native == rgba8_srgb;
    auto s = make_window_surface(d_, window->native_handles(), width, height, srgb);
    if (!s) inconsistent("the window's EGL surface could not be made");
    auto surface = std::make_unique<GlesSurface>(std::move(*s), std::move(window), srgb);
    if (width != 0 && height != 0) configure_surface(*surface, width, height);
    return surface;
  }

  // Records the size that present uses. On Wayland it also resizes the wl_egl_window, but only
  // when both dimensions are nonzero.
  void configure_surface(Surface& surface, std::uint32_t width, std::uint32_t height) override {
    auto* s = dynamic_cast<GlesSurface*>(&surface);
    if (!s) inconsistent("a surface of another back end");
    s->width = width;
    s->height = height;
    if (s->surface->egl_window && width && height) wl_egl_window_resize(s->surface->egl_window, int(width), int(height), 0, 0);
  }

  // Works in a fixed order: make this surface current, set the swap interval once, make sure the
  // mesh layer fits, build the batch and upload atlas changes, then clear, upload vertices, walk
  // the draws and swap. A zero size gives Outdated. Failing to make the surface current or to swap
  // gives Lost. A layer that cannot be made, or a GL out-of-memory error, gives OutOfMemory.
  std::expected<void, PresentError> present(Renderer& renderer, Surface& surface, const Viewport& viewport,
                                            Color background) override {
    auto* s = dynamic_cast<GlesSurface*>(&surface);
    auto* r = dynamic_cast<RendererState*>(renderer.backend());
    if (!s || !r) inconsistent("a surface or renderer of another back end");
    if (s->width == 0 || s->height == 0) return std::unexpected(PresentError::Outdated);
    if (!eglMakeCurrent(d_->display, s->surface->surface, s->surface->surface, d_->context))
      return std::unexpected(PresentError::Lost);
    if (!s->interval_set) {
      eglSwapInterval(d_->display, 1);
      s->interval_set = true;
    }
    const std::uint32_t w = s->width, h = s->height;
    if (r->layered() && !r->make_layer(w, h)) return std::unexpected(PresentError::OutOfMemory);
    // A NaN, infinite, zero or negative scale falls back to 1.
    const double scale = std::isfinite(viewport.scale) && viewport.scale > 0 ? viewport.scale : 1.0;
    gpu::build_batch(renderer.fonts(), renderer.commands(), scale, w, h, r->coverage, r->color, r->batch);
    // Runs after build_batch, which is handed the atlases and may change them.
    r->upload();

    glViewport(0, 0, GLsizei(w), GLsizei(h));
    // Scissoring is off so the clear covers the whole surface; it is switched back on before the
    // draws.
    glDisable(GL_SCISSOR_TEST);
    // On an sRGB surface the clear colour is treated as linear and encoded when stored, so each
    // channel is decoded first.
    const auto channel = [&](float c) { return s->srgb ? srgb_to_linear(c) : std::clamp(c, 0.0f, 1.0f); };
    // Alpha is forced to 1 because the window is opaque.
    glClearColor(channel(background.r), channel(background.g), channel(background.b), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); // premultiplied "over"
    glEnable(GL_SCISSOR_TEST);
    // The atlases go on units 0 and 1, the sampler units make_program fixed.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, r->coverage_texture);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, r->color_texture);

    // Replaces a pipeline's buffer with this frame's vertices; an unbuilt pipeline or an empty
    // list leaves its buffer untouched.
    const auto upload = [&](Pipeline p, const auto& v) {
      const Program& program = r->programs[std::size_t(p)];
      if (!program.program || v.empty()) return;
      glBindBuffer(GL_ARRAY_BUFFER, program.vbo);
      glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(v[0])), v.data(), GL_STREAM_DRAW);
    };
    upload(Pipeline::SolidQuad, r->batch.quads);
    upload(Pipeline::GradientQuad, r->batch.gradients);
    upload(Pipeline::Glyph, r->batch.glyphs);
    upload(Pipeline::SolidMesh, r->batch.meshes);
    upload(Pipeline::GradientMesh, r->batch.gradient_meshes);

    // Tracks the pipeline whose program is in use; pipeline_count means none, so the next draw
    // must bind its own.
    std::size_t bound = gpu::pipeline_count; // none
    // GL's window origin is the bottom-left corner.
    const auto scissor = [&](const gpu::Scissor& sc) {
      // Example: on a surface 600 pixels tall, a scissor at y 100 with height 50 becomes GL y 450.
      glScissor(sc.x, GLint(h) - sc.y - GLint(sc.height), GLsizei(sc.width), GLsizei(sc.height));
    };
    // Skips pipelines that were not built. It switches program, viewport, sRGB flag and vertex
    // array only when the pipeline changes, then sets the scissor and draws.
    const auto draw_one = [&](const gpu::Draw& draw) {
      const Program& program = r->programs[std::size_t(draw.pipeline)];
      if (!program.program) return;
      if (bound != std::size_t(draw.pipeline)) {
        glUseProgram(program.program);
        glUniform2f(program.viewport, float(w), float(h));
        glUniform1f(program.srgb, s->srgb ? 1.0f : 0.0f);
        glBindVertexArray(program.vao);
        bound = std::size_t(draw.pipeline);
      }
      scissor(draw.scissor);
      glDrawArrays(GL_TRIANGLES, GLint(draw.first), GLsizei(draw.count));
    };
    // Each run of meshes: drawn into the multisampled layer, resolved, then laid over the
    // frame where they can have drawn, in their place in the order.
    gpu::walk_draws(r->batch.draws, r->layered(), draw_one, [&](std::span<const gpu::Draw> meshes, const gpu::Scissor& area) {
      // Draws the run into the multisampled layer, which is cleared to transparent only inside the
      // run's area.
      glBindFramebuffer(GL_FRAMEBUFFER, r->layer_fbo);
      scissor(area);
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      for (const gpu::Draw& mesh : meshes) draw_one(mesh);
      // Resolves the area into the single-sample texture. Source and destination rectangles are
      // the same, as a multisample resolve requires.
      glBindFramebuffer(GL_READ_FRAMEBUFFER, r->layer_fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, r->resolved_fbo);
      scissor(area);
      const GLint x0 = area.x, y0 = GLint(h) - area.y - GLint(area.height);
      const GLint x1 = x0 + GLint(area.width), y1 = y0 + GLint(area.height);
      glBlitFramebuffer(x0, y0, x1, y1, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      // The composite draw goes to the window: three vertices with no attributes, the composite
      // program and the resolved texture. The scissor set from the area still limits it.
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glUseProgram(r->composite.program);
      glBindVertexArray(r->composite.vao);
      glActiveTexture(GL_TEXTURE0 + layer_unit);
      glBindTexture(GL_TEXTURE_2D, r->resolved_texture);
      // The composite program replaced the pipeline's program, so the next draw_one must bind
      // again.
      bound = gpu::pipeline_count;
      glDrawArrays(GL_TRIANGLES, 0, 3);
    });
    glBindVertexArray(0);
    // Reads the pending GL error before swapping; only GL_OUT_OF_MEMORY becomes a result, and only
    // after a successful swap.
    const GLenum error = glGetError();
    if (!eglSwapBuffers(d_->display, s->surface->surface)) return std::unexpected(PresentError::Lost);
    if (error == GL_OUT_OF_MEMORY) return std::unexpected(PresentError::OutOfMemory);
    return {};
  }

private:
  std::shared_ptr<DisplayState> d_;
};

// Describes the display's GL implementation and creates devices on its single shared context.
class GlesAdapter final : public gpu::Adapter {
public:
  explicit GlesAdapter(std::shared_ptr<DisplayState> d) : d_(std::move(d)) {}
  // The GL_RENDERER string once a device has been requested; before that, "EGL".
  std::string name() const override { return name_.empty() ? "EGL" : name_; }
  gpu::DeviceType type() const override { return type_; }

  // Lists the sRGB format first, and only when the display supports the colourspace extension.
  // Only opaque alpha is offered.
  gpu::SurfaceCapabilities capabilities(const gpu::ProbeSurface&) override {
    gpu::SurfaceCapabilities caps;
    if (d_->srgb_capable) caps.formats.push_back({rgba8_srgb, true, "RGBA8_SRGB"});
    caps.formats.push_back({rgba8_unorm, false, "RGBA8_UNORM"});
    caps.alpha_modes = {gpu::CompositeAlpha::Opaque};
    return caps;
  }

  // The first call creates a GLES 3.0 context on the display's config, makes it current without a
  // surface and reads the renderer name. A name that contains either software rasteriser string
  // marks the device type as Cpu. Every call then checks limits: a texture size of 8192 for
  // Default limits or 2048 otherwise, at least 16 vertex attributes and at least 15 varying
  // vectors.
  std::expected<std::unique_ptr<gpu::Device>, std::string> request_device(const gpu::LimitsRequest& limits) override {
    if (d_->context == EGL_NO_CONTEXT) {
      if (!eglBindAPI(EGL_OPENGL_ES_API)) return std::unexpected(egl_error("eglBindAPI"));
      const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
      if (!injected(d_->options, "eglCreateContext"))
        d_->context = eglCreateContext(d_->display, d_->config, EGL_NO_CONTEXT, attributes);
      if (d_->context == EGL_NO_CONTEXT) return std::unexpected(egl_error("eglCreateContext"));
      if (!eglMakeCurrent(d_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, d_->context))
        return std::unexpected(egl_error("eglMakeCurrent without a surface"));
      if (const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) {
        name_ = renderer;
        if (name_.find("llvmpipe") != std::string::npos || name_.find("softpipe") != std::string::npos)
          type_ = gpu::DeviceType::Cpu;
      }
    }
    // Bind groups do not exist in GLES: every request for 2 is met.
    GLint texture = 0, attributes = 0, varyings = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    glGetIntegerv(GL_MAX_VARYING_VECTORS, &varyings);
    const GLint want_texture = limits.kind == gpu::LimitsKind::Default ? 8192 : 2048;
    if (texture < want_texture) return std::unexpected(std::string("2D textures too small"));
    if (attributes < 16) return std::unexpected(std::string("too few vertex attributes"));
    if (varyings < 15) return std::unexpected(std::string("too few varyings"));
    return std::make_unique<GlesDevice>(d_);
  }

private:
  std::shared_ptr<DisplayState> d_;
  std::string name_;
  gpu::DeviceType type_ = gpu::DeviceType::Other;
};

class GlesInstance final : public gpu::Instance {
public:
  GlesInstance(bool x11, bool wayland, LayerOptions options)
      : x11_(x11), wayland_(wayland), options_(std::move(options)) {}

  // Opens a new EGL display for the window's native display, initialises it, records sRGB
  // capability, picks a config and makes a 1x1 probe surface. Each call makes its own
  // DisplayState.
  std::expected<std::unique_ptr<gpu::ProbeSurface>, std::string> create_surface(const winsys::Window& window) override {
    const winsys::NativeHandles handles = window.native_handles();
    auto d = std::make_shared<DisplayState>();
    d->options = options_;
    const bool fail_display = injected(options_, "eglGetPlatformDisplay");
    if (const auto* x11 = std::get_if<winsys::X11Handles>(&handles)) {
      if (!x11_) return std::unexpected(std::string("no EGL platform for X11"));
      if (!x11->display || !x11->window) return std::unexpected(std::string("no X11 window"));
      if (!fail_display) d->display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, x11->display, nullptr);
    } else if (const auto* wl = std::get_if<winsys::WaylandHandles>(&handles)) {
      if (!wayland_) return std::unexpected(std::string("no EGL platform for Wayland"));
      if (!wl->display || !wl->surface) return std::unexpected(std::string("no Wayland surface"));
      if (!fail_display) d->display = eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, wl->display, nullptr);
      d->wayland = true;
    }
    // Also reached when the handles are neither X11 nor Wayland, because the display then stays
    // EGL_NO_DISPLAY.
    if (d->display == EGL_NO_DISPLAY) return std::unexpected(egl_error("eglGetPlatformDisplay"));
    EGLint major = 0, minor = 0;
    if (injected(options_, "eglInitialize") || !eglInitialize(d->display, &major, &minor)) {
      // Reset so that the DisplayState destructor skips terminating a display whose initialisation
      // failed.
      d->display = EGL_NO_DISPLAY;
      return std::unexpected(egl_error("eglInitialize"));
    }
    d->srgb_capable = has_extension(eglQueryString(d->display, EGL_EXTENSIONS), "EGL_KHR_gl_colorspace");
    const EGLint want[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                           EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    EGLint count = 0;
    // The first call has no buffer and only counts matching configs. The second fills the vector,
    // and resize keeps only as many as were actually returned.
    eglChooseConfig(d->display, want, nullptr, 0, &count);
    std::vector<EGLConfig> configs(std::size_t(std::max(count, 0)));
    eglChooseConfig(d->display, want, configs.data(), count, &count);
    configs.resize(std::size_t(std::max(count, 0)));
    if (configs.empty()) return std::unexpected(std::string("no EGL config for GLES 3 windows"));
    // The window is opaque: a config without alpha matches its visual.
    d->config = configs.front();
    // Prefers the first config with no alpha and 8-bit red; if there is none, the first match
    // stays.
    for (EGLConfig c : configs) {
      EGLint alpha = 0, red = 0;
      eglGetConfigAttrib(d->display, c, EGL_ALPHA_SIZE, &alpha);
      eglGetConfigAttrib(d->display, c, EGL_RED_SIZE, &red);
      if (alpha == 0 && red == 8) {
        d->config = c;
        break;
      }
    }
    // A linear 1x1 surface; it shows that a window surface can be made, and it carries the
    // display.
    auto surface = make_window_surface(d, handles, 1, 1, false);
    if (!surface) return std::unexpected(surface.error());
    return std::make_unique<ProbeSurface>(std::move(*surface));
  }

  std::expected<std::unique_ptr<gpu::Adapter>, std::string>
  request_adapter(gpu::PowerPreference, const gpu::ProbeSurface* compatible) override {
    // An EGL display comes from the window's display: without a surface there is none.
    const auto* probe = dynamic_cast<const ProbeSurface*>(compatible);
    if (!probe) return std::unexpected(std::string("no EGL display without a window surface"));
    // The adapter shares the probe's DisplayState, so the display outlives the probe surface.
    return std::make_unique<GlesAdapter>(probe->surface->display);
  }

private:
  bool x11_, wayland_;
  LayerOptions options_;
};

class GlesLayer final : public gpu::Layer {
public:
  explicit GlesLayer(LayerOptions options) : options_(std::move(options)) {}
  gpu::Api api() const override { return gpu::Api::Gles; }
  // Reads the client extensions through EGL_NO_DISPLAY. An EGL without them, or without an X11 or
  // Wayland platform extension in either its KHR or EXT form, is refused.
  std::expected<std::unique_ptr<gpu::Instance>, std::string> create_instance() override {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!client) return std::unexpected(std::string("EGL without client extensions"));
    const bool x11 = has_extension(client, "EGL_KHR_platform_x11") || has_extension(client, "EGL_EXT_platform_x11");
    const bool wayland =
        has_extension(client, "EGL_KHR_platform_wayland") || has_extension(client, "EGL_EXT_platform_wayland");
    if (!x11 && !wayland) return std::unexpected(std::string("EGL has no X11 or Wayland platform"));
    return std::make_unique<GlesInstance>(x11, wayland, options_);
  }

private:
  LayerOptions options_;
};

} // namespace

// The options, test failure hook included, are copied into every instance and display made from
// this layer.
std::unique_ptr<gpu::Layer> make_layer(LayerOptions options) {
  return std::make_unique<GlesLayer>(std::move(options));
}

} // namespace quarnel::gfx::gles
