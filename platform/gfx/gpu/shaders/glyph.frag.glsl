VARYING(0) in vec2 v_uv;
VARYING(1) flat in vec4 v_color;
VARYING(2) flat in float v_kind;
BINDING(0) uniform sampler2D coverage_atlas;
BINDING(1) uniform sampler2D color_atlas;
layout(location = 0) out vec4 o_color;
void main() {
  if (v_kind > 0.5) {
    // Premultiplied sRGB texels; linearised straight, then premultiplied again.
    vec4 t = texture(color_atlas, v_uv / vec2(textureSize(color_atlas, 0)));
    vec4 straight = t.a > 0.0 ? vec4(t.rgb / t.a, t.a) : vec4(0.0);
    o_color = prepare(straight) * v_color.a;
  } else {
    float a = texture(coverage_atlas, v_uv / vec2(textureSize(coverage_atlas, 0))).r;
    o_color = prepare(v_color) * a;
  }
}
