VARYING(0) in vec2 v_position;
VARYING(1) flat in vec4 v_rect;
VARYING(2) flat in vec4 v_radii;
VARYING(3) flat in vec4 v_points;
VARYING(4) flat in vec4 v_offsets0;
VARYING(5) flat in vec4 v_offsets1;
VARYING(6) flat in vec4 v_color0;
VARYING(7) flat in vec4 v_color1;
VARYING(8) flat in vec4 v_color2;
VARYING(9) flat in vec4 v_color3;
VARYING(10) flat in vec4 v_color4;
VARYING(11) flat in vec4 v_color5;
VARYING(12) flat in vec4 v_color6;
VARYING(13) flat in vec4 v_color7;
VARYING(14) flat in vec4 v_params;
layout(location = 0) out vec4 o_color;

vec4 stop_color(int i) {
  if (i == 0) return v_color0;
  if (i == 1) return v_color1;
  if (i == 2) return v_color2;
  if (i == 3) return v_color3;
  if (i == 4) return v_color4;
  if (i == 5) return v_color5;
  if (i == 6) return v_color6;
  return v_color7;
}
float stop_offset(int i) { return i < 4 ? v_offsets0[i] : v_offsets1[i - 4]; }
vec4 premultiplied(vec4 c) { return vec4(c.rgb * c.a, c.a); }

void main() {
  int count = int(v_params.x + 0.5);
  if (count == 0) discard;
  vec2 start = v_points.xy;
  vec2 dir = v_points.zw - start;
  float length2 = dot(dir, dir);
  float t = length2 > 0.0 ? dot(v_position - start, dir) / length2 : 0.0;
  // A gradient with more stops than a vertex holds comes in slices, each shading its range.
  if (t <= v_params.z || t > v_params.w) discard;
  // Interpolated premultiplied, outside the stops the end colours hold.
  vec4 c = premultiplied(stop_color(0));
  if (t > stop_offset(0)) {
    c = premultiplied(stop_color(count - 1));
    for (int i = 1; i < 8; ++i) {
      if (i >= count) break;
      float a = stop_offset(i - 1), b = stop_offset(i);
      if (t <= b) {
        float f = b > a ? (t - a) / (b - a) : 1.0;
        c = mix(premultiplied(stop_color(i - 1)), premultiplied(stop_color(i)), f);
        break;
      }
    }
  }
  vec4 straight = c.a > 0.0 ? vec4(c.rgb / c.a, c.a) : vec4(0.0);
  float shape = v_params.y > 0.5 ? 1.0 : coverage(rounded_distance(v_position, v_rect, v_radii));
  o_color = prepare(straight) * shape;
}
