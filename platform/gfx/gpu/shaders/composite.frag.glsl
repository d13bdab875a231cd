// The resolved mesh layer, premultiplied in the target's blending space, laid over the frame
// pixel for pixel.
#ifdef QUARNEL_VULKAN
layout(set = 1, binding = 0) uniform sampler2D layer_image;
#else
uniform sampler2D layer_image;
#endif
layout(location = 0) out vec4 o_color;
void main() { o_color = texelFetch(layer_image, ivec2(gl_FragCoord.xy), 0); }
