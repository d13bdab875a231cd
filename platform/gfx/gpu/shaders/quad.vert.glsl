layout(location = 0) in vec2 a_position;
layout(location = 1) in vec4 a_rect;
layout(location = 2) in vec4 a_radii;
layout(location = 3) in vec4 a_color;
layout(location = 4) in vec4 a_border_color;
layout(location = 5) in vec4 a_params;
VARYING(0) out vec2 v_position;
VARYING(1) flat out vec4 v_rect;
VARYING(2) flat out vec4 v_radii;
VARYING(3) flat out vec4 v_color;
VARYING(4) flat out vec4 v_border_color;
VARYING(5) flat out vec4 v_params;
void main() {
  v_position = a_position;
  v_rect = a_rect;
  v_radii = a_radii;
  v_color = a_color;
  v_border_color = a_border_color;
  v_params = a_params;
  gl_Position = to_clip(a_position);
}
