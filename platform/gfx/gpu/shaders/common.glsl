// Shared by every GPU shader. Vulkan builds define QUARNEL_VULKAN; GLSL ES gets the same text after
// its own version line. Positions are physical pixels, y down.
#ifdef QUARNEL_VULKAN
#define VARYING(n) layout(location = n)
#define BINDING(n) layout(set = 0, binding = n)
layout(push_constant) uniform Frame {
  vec2 viewport;
  float srgb; // 1 when the target encodes linear values to sRGB
  float pad;
} frame;
#define VIEWPORT frame.viewport
#define SRGB_TARGET (frame.srgb > 0.5)
#define Y_SIGN 1.0
#define VERTEX_INDEX gl_VertexIndex
#else
#define VARYING(n)
#define BINDING(n)
uniform vec2 u_viewport;
uniform float u_srgb;
#define VIEWPORT u_viewport
#define SRGB_TARGET (u_srgb > 0.5)
#define Y_SIGN -1.0
#define VERTEX_INDEX gl_VertexID
#endif

vec4 to_clip(vec2 p) {
  vec2 n = p / VIEWPORT * 2.0 - 1.0;
  return vec4(n.x, n.y * Y_SIGN, 0.0, 1.0);
}

vec3 to_linear(vec3 c) {
  vec3 low = c / 12.92;
  vec3 high = pow((c + 0.055) / 1.055, vec3(2.4));
  return mix(low, high, step(vec3(0.04045), c));
}

// A straight-alpha sRGB colour, premultiplied in the space the target blends in.
vec4 prepare(vec4 c) {
  vec3 rgb = SRGB_TARGET ? to_linear(clamp(c.rgb, 0.0, 1.0)) : c.rgb;
  return vec4(rgb * c.a, c.a);
}

// Signed distance to a rounded rectangle (x, y, w, h) with radii tl, tr, br, bl.
float rounded_distance(vec2 p, vec4 rect, vec4 radii) {
  vec2 half_size = rect.zw * 0.5;
  vec2 q = p - (rect.xy + half_size);
  float r = q.x < 0.0 ? (q.y < 0.0 ? radii.x : radii.w) : (q.y < 0.0 ? radii.y : radii.z);
  vec2 d = abs(q) - half_size + vec2(r);
  return min(max(d.x, d.y), 0.0) + length(max(d, vec2(0.0))) - r;
}

// Area coverage of a pixel centre at signed distance d from an edge.
float coverage(float d) { return clamp(0.5 - d, 0.0, 1.0); }
