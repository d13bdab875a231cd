layout(location = 0) in vec2 a_position;
layout(location = 1) in vec4 a_color;
VARYING(0) out vec4 v_color;
void main() {
  v_color = a_color;
  gl_Position = to_clip(a_position);
}
