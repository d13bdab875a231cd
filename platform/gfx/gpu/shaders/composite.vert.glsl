// One triangle over the whole target; the scissor picks the layer's area.
void main() {
  int i = VERTEX_INDEX;
  gl_Position = vec4(float((i << 1) & 2) * 2.0 - 1.0, float(i & 2) * 2.0 - 1.0, 0.0, 1.0);
}
