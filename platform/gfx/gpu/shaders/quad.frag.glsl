VARYING(0) in vec2 v_position;
VARYING(1) flat in vec4 v_rect;
VARYING(2) flat in vec4 v_radii;
VARYING(3) flat in vec4 v_color;
VARYING(4) flat in vec4 v_border_color;
VARYING(5) flat in vec4 v_params;
layout(location = 0) out vec4 o_color;
void main() {
  float d = rounded_distance(v_position, v_rect, v_radii);
  if (v_params.z > 0.5) {
    // A box shadow: the share of blur layers covering this pixel, each adding alpha.
    float blur = v_params.y;
    float share = blur < 0.25 ? coverage(d) : clamp((blur - d) / (2.0 * blur), 0.0, 1.0);
    float alpha = share <= 0.0 ? 0.0 : 1.0 - pow(max(1.0 - v_color.a, 1e-6), share);
    o_color = prepare(vec4(v_color.rgb, alpha));
    return;
  }
  float outer = coverage(d);
  vec4 fill = prepare(v_color) * outer;
  float width = v_params.x;
  if (width > 0.0) {
    vec4 inner_rect = v_rect + vec4(width, width, -2.0 * width, -2.0 * width);
    float inner = 0.0;
    if (inner_rect.z > 0.0 && inner_rect.w > 0.0)
      inner = coverage(rounded_distance(v_position, inner_rect, max(v_radii - vec4(width), vec4(0.0))));
    vec4 border = prepare(v_border_color) * max(outer - inner, 0.0);
    fill = border + fill * (1.0 - border.a);
  }
  o_color = fill;
}
