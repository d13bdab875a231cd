layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec4 a_kind;
VARYING(0) out vec2 v_uv;
VARYING(1) flat out vec4 v_color;
VARYING(2) flat out float v_kind;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  v_kind = a_kind.x;
  gl_Position = to_clip(a_position);
}
