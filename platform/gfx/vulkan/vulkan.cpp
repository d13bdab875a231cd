/*
 * Implements the GPU back end on Vulkan, from instance to presented frame. A layer creates the
 * instance with the X11 or Wayland surface extensions; the instance picks an adapter with a
 * graphics queue that can present to a probe surface; the adapter checks limits and makes the
 * device with its shared pool, layouts and sampler. RendererState builds the plan's pipelines and
 * glyph atlases, VulkanSurface owns the swapchain, per-frame objects and mesh layer, and present
 * records, submits and presents one frame with both. Each object holds its parent's state by
 * shared_ptr, so devices and instances outlive what was made from them.
 */
#include "platform/gfx/vulkan/vulkan.hpp"

#include <X11/Xlib.h>
#include <vulkan/vulkan.h>
#include <wayland-client.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <variant>
#include <vector>

#include "platform/gfx/gpu/batch.hpp"

namespace quarnel::gfx::vulkan {
namespace {

using gpu::DrawStep;
using gpu::Pipeline;

// SPIR-V words of each pipeline's vertex and fragment shaders, filled in by the included files;
// sizeof gives the byte count that shader() passes to vkCreateShaderModule.
const std::uint32_t quad_vert[] = {
#include "quad.vert.spv.inc"
};
const std::uint32_t quad_frag[] = {
#include "quad.frag.spv.inc"
};
const std::uint32_t gradient_vert[] = {
#include "gradient.vert.spv.inc"
};
const std::uint32_t gradient_frag[] = {
#include "gradient.frag.spv.inc"
};
const std::uint32_t glyph_vert[] = {
#include "glyph.vert.spv.inc"
};
const std::uint32_t glyph_frag[] = {
#include "glyph.frag.spv.inc"
};
const std::uint32_t mesh_vert[] = {
#include "mesh.vert.spv.inc"
};
const std::uint32_t mesh_frag[] = {
#include "mesh.frag.spv.inc"
};
// The composite shaders take no vertex buffer: present draws them with three vertices over the
// area of a mesh run.
const std::uint32_t composite_vert[] = {
#include "composite.vert.spv.inc"
};
const std::uint32_t composite_frag[] = {
#include "composite.frag.spv.inc"
};

// Turns a VkResult into text for error messages: the listed results by name, any other by its
// number.
std::string result_text(VkResult r) {
  switch (r) {
  case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
  case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
  case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
  case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
  case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
  case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
  case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
  case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
  case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
  default: return "VkResult " + std::to_string(static_cast<int>(r));
  }
}

// The platform's consistency failures (a surface or renderer of the other back end): no
// input causes them, so they stop the program.
[[noreturn]] void inconsistent(const char* what) {
  // Printed before aborting, since an abort carries no message of its own.
  std::fprintf(stderr, "vulkan back end: %s\n", what);
  std::abort();
}

// For these formats the attachment encodes linear values on write. present converts the clear
// colour to linear for them, and the srgb push constant tells the shaders.
bool is_srgb(VkFormat f) {
  switch (f) {
  case VK_FORMAT_R8_SRGB: case VK_FORMAT_R8G8_SRGB: case VK_FORMAT_R8G8B8_SRGB:
  case VK_FORMAT_B8G8R8_SRGB: case VK_FORMAT_R8G8B8A8_SRGB: case VK_FORMAT_B8G8R8A8_SRGB:
  case VK_FORMAT_A8B8G8R8_SRGB_PACK32: return true;
  default: return false;
  }
}

// Readable names for four common swapchain formats, reported with the surface capabilities; any
// other format appears as its number.
std::string format_name(VkFormat f) {
  switch (f) {
  case VK_FORMAT_B8G8R8A8_SRGB: return "B8G8R8A8_SRGB";
  case VK_FORMAT_B8G8R8A8_UNORM: return "B8G8R8A8_UNORM";
  case VK_FORMAT_R8G8B8A8_SRGB: return "R8G8B8A8_SRGB";
  case VK_FORMAT_R8G8B8A8_UNORM: return "R8G8B8A8_UNORM";
  default: return "VkFormat " + std::to_string(static_cast<int>(f));
  }
}

VKAPI_ATTR VkBool32 VKAPI_CALL on_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                VkDebugUtilsMessageTypeFlagsEXT,
                                                const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                void* user) {
  // user is the address of InstanceState::options, given as pUserData when the messenger was made,
  // and lives as long as the instance.
  const auto* options = static_cast<const LayerOptions*>(user);
  // Only warnings and errors are requested from the messenger; the flag tells the receiver which
  // of the two this is.
  if (options->on_message)
    options->on_message((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0,
                        data && data->pMessage ? data->pMessage : "");
  // VK_FALSE lets the Vulkan call that produced the message go on.
  return VK_FALSE;
}

// A fault injected by a test in place of the call's own result.
VkResult injected(const LayerOptions& options, const char* call) {
  // Callers make the real Vulkan call only when this returns VK_SUCCESS, so a failure chosen by
  // the test replaces the call entirely.
  return options.fail && options.fail(call) ? VK_ERROR_INITIALIZATION_FAILED : VK_SUCCESS;
}

// Shared by the instance, its surfaces, adapters and devices, so the VkInstance is destroyed only
// after all of them.
struct InstanceState {
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  LayerOptions options; // the messenger points at it
  // Set when the instance is created: which surface extensions were enabled. make_surface refuses
  // a window of a kind whose flag is false.
  bool xlib = false, wayland = false;

  InstanceState() = default;
  InstanceState(const InstanceState&) = delete;
  InstanceState& operator=(const InstanceState&) = delete;
  // The messenger goes first, while its instance still exists. Its destroy function is an
  // extension function, reached through vkGetInstanceProcAddr.
  ~InstanceState() {
    if (messenger != VK_NULL_HANDLE) {
      auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
          vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
      if (destroy) destroy(instance, messenger, nullptr);
    }
    if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
  }
};

// A VkSurfaceKHR of the instance, destroyed with it.
class SurfaceHandle {
public:
  // Takes a share of the instance, so vkDestroySurfaceKHR in the destructor always has a live
  // instance.
  SurfaceHandle(std::shared_ptr<InstanceState> instance, VkSurfaceKHR surface)
      : instance_(std::move(instance)), surface_(surface) {}
  ~SurfaceHandle() { vkDestroySurfaceKHR(instance_->instance, surface_, nullptr); }
  SurfaceHandle(const SurfaceHandle&) = delete;
  SurfaceHandle& operator=(const SurfaceHandle&) = delete;
  VkSurfaceKHR get() const { return surface_; }

private:
  std::shared_ptr<InstanceState> instance_;
  VkSurfaceKHR surface_;
};

std::expected<std::unique_ptr<SurfaceHandle>, std::string>
make_surface(const std::shared_ptr<InstanceState>& instance, const winsys::NativeHandles& handles) {
  // r starts as an error, so native handles of neither kind fail with
  // VK_ERROR_EXTENSION_NOT_PRESENT.
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkResult r = VK_ERROR_EXTENSION_NOT_PRESENT;
  // The create call of either display kind, unless a test fails it first.
  const auto create = [&](const char* call, auto create_fn, const auto& info) {
    r = injected(instance->options, call);
    if (r == VK_SUCCESS) r = create_fn(instance->instance, &info, nullptr, &surface);
  };
  // An X11 window needs both the xlib extension on the instance and a real display and window.
  if (const auto* x11 = std::get_if<winsys::X11Handles>(&handles)) {
    if (!instance->xlib) return std::unexpected(std::string("no VK_KHR_xlib_surface"));
    if (x11->display == nullptr || x11->window == 0) return std::unexpected(std::string("no X11 window"));
    VkXlibSurfaceCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
    info.dpy = x11->display;
    info.window = x11->window;
    create("vkCreateXlibSurfaceKHR", vkCreateXlibSurfaceKHR, info);
  } else if (const auto* wl = std::get_if<winsys::WaylandHandles>(&handles)) {
    if (!instance->wayland) return std::unexpected(std::string("no VK_KHR_wayland_surface"));
    if (wl->display == nullptr || wl->surface == nullptr) return std::unexpected(std::string("no Wayland surface"));
    VkWaylandSurfaceCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_WAYLAND_SURFACE_CREATE_INFO_KHR;
    info.display = wl->display;
    info.surface = wl->surface;
    create("vkCreateWaylandSurfaceKHR", vkCreateWaylandSurfaceKHR, info);
  }
  // Covers an injected failure, a failed create call and handles of neither kind.
  if (r != VK_SUCCESS) return std::unexpected("surface: " + result_text(r));
  return std::make_unique<SurfaceHandle>(instance, surface);
}

// A surface used only to ask about presentation support and surface capabilities before any device
// exists; it owns its handle.
class ProbeSurface final : public gpu::ProbeSurface {
public:
  explicit ProbeSurface(std::unique_ptr<SurfaceHandle> handle) : handle(std::move(handle)) {}
  std::unique_ptr<SurfaceHandle> handle;
};

// ---- device ------------------------------------------------------------------------

struct Buffer {
  // A buffer in host-visible, coherent memory, mapped for its whole life. Writes through mapped
  // need no flush, and a size of 0 means no buffer.
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
  VkDeviceSize size = 0;
};

// A device-local, one-sample-per-mip, one-layer 2D image with a colour view.
struct Image {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  bool initialised = false; // moved out of the undefined layout
};

// What one logical device shares with its renderer and surfaces: queue, command pool, layouts,
// sampler and render passes. The passes are made on first use and then fixed to one format.
struct DeviceState {
  std::shared_ptr<InstanceState> instance;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  // The queue family chosen by the adapter for both graphics and presenting.
  std::uint32_t family = 0;
  VkPhysicalDeviceMemoryProperties memory{};
  VkCommandPool pool = VK_NULL_HANDLE;
  VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;       // set 0: the glyph atlases
  VkDescriptorSetLayout layer_set_layout = VK_NULL_HANDLE; // set 1: a resolved mesh layer
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkSampler sampler = VK_NULL_HANDLE;
  // Filled from framebufferColorSampleCounts; prepare intersects it with what the surface format
  // supports.
  VkSampleCountFlags sample_counts = VK_SAMPLE_COUNT_1_BIT; // colour attachments can have these
  VkRenderPass render_pass = VK_NULL_HANDLE; // clears the frame
  VkRenderPass load_pass = VK_NULL_HANDLE;   // keeps it, after a mesh layer; compatible with render_pass
  VkFormat render_pass_format = VK_FORMAT_UNDEFINED;
  VkRenderPass layer_pass = VK_NULL_HANDLE; // meshes at layer_samples, resolved for sampling
  VkSampleCountFlagBits layer_samples = VK_SAMPLE_COUNT_1_BIT;

  DeviceState() = default;
  DeviceState(const DeviceState&) = delete;
  DeviceState& operator=(const DeviceState&) = delete;
  // Waiting first ensures no submitted work still uses what is destroyed next. The shared instance
  // is released after the body, so the device is always destroyed before it.
  ~DeviceState() {
    if (device == VK_NULL_HANDLE) return;
    vkDeviceWaitIdle(device);
    for (VkRenderPass pass : {render_pass, load_pass, layer_pass})
      if (pass) vkDestroyRenderPass(device, pass, nullptr);
    if (sampler) vkDestroySampler(device, sampler, nullptr);
    if (layout) vkDestroyPipelineLayout(device, layout, nullptr);
    if (set_layout) vkDestroyDescriptorSetLayout(device, set_layout, nullptr);
    if (layer_set_layout) vkDestroyDescriptorSetLayout(device, layer_set_layout, nullptr);
    // Destroying the pool also frees any command buffers still allocated from it.
    if (pool) vkDestroyCommandPool(device, pool, nullptr);
    vkDestroyDevice(device, nullptr);
  }

  // Returns the first memory type that is allowed by the resource's bit mask and has every
  // requested flag. Example: bits 0b0110 consider only types 1 and 2.
  std::optional<std::uint32_t> memory_type(std::uint32_t bits, VkMemoryPropertyFlags flags) const {
    for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i)
      if ((bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & flags) == flags) return i;
    return std::nullopt;
  }

  // A pool with one set of `layout`, its bindings 0.. the views through the sampler.
  bool make_sampler_set(VkDescriptorSetLayout layout, std::span<const VkImageView> views, VkDescriptorPool& pool,
                        VkDescriptorSet& set) {
    // The pool holds exactly one set and one descriptor per view. After a failure the pool stays
    // in `pool` for the caller to destroy.
    const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, std::uint32_t(views.size())};
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    info.maxSets = 1;
    info.poolSizeCount = 1;
    info.pPoolSizes = &size;
    if (vkCreateDescriptorPool(device, &info, nullptr, &pool) != VK_SUCCESS) return false;
    VkDescriptorSetAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    alloc.descriptorPool = pool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &layout;
    if (vkAllocateDescriptorSets(device, &alloc, &set) != VK_SUCCESS) return false;
    std::vector<VkDescriptorImageInfo> images;
    for (const VkImageView view : views) images.push_back({sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.dstBinding = 0;
    // One write of n descriptors starting at binding 0 fills binding 0 and rolls over into the
    // following single-descriptor bindings, one view each.
    write.descriptorCount = std::uint32_t(images.size());
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = images.data();
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
    return true;
  }

  bool make_buffer(Buffer& b, VkDeviceSize size, VkBufferUsageFlags usage) {
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(device, &info, nullptr, &b.buffer) != VK_SUCCESS) return false;
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device, b.buffer, &req);
    // Host-visible and coherent, so the CPU writes vertex and staging data through the mapping
    // with no flushes.
    const auto type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                          VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = type.value_or(0);
    // With no suitable type, the allocation is not attempted.
    if (!type || vkAllocateMemory(device, &alloc, nullptr, &b.memory) != VK_SUCCESS) {
      free_buffer(b);
      return false;
    }
    vkBindBufferMemory(device, b.buffer, b.memory, 0);
    if (vkMapMemory(device, b.memory, 0, size, 0, &b.mapped) != VK_SUCCESS) {
      free_buffer(b);
      return false;
    }
    // The size is set only on success, so a failed buffer keeps size 0 and present tries to make
    // it again on the next frame.
    b.size = size;
    return true;
  }
  void free_buffer(Buffer& b) {
    if (b.memory) vkFreeMemory(device, b.memory, nullptr); // unmaps
    if (b.buffer) vkDestroyBuffer(device, b.buffer, nullptr);
    // Resetting to an empty Buffer makes a second free do nothing and lets make_buffer reuse the
    // struct.
    b = Buffer{};
  }

  // Optimal tiling and an undefined initial layout: the image holds nothing until a render pass or
  // a copy with a layout transition writes it.
  bool make_image(Image& image, VkFormat format, VkExtent2D extent, VkImageUsageFlags usage,
                  VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT) {
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {extent.width, extent.height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = samples;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(device, &info, nullptr, &image.image) != VK_SUCCESS) return false;
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device, image.image, &req);
    // Device-local memory: the CPU never maps images, it fills them through the staging buffer.
    const auto type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkMemoryAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = type.value_or(0);
    if (!type || vkAllocateMemory(device, &alloc, nullptr, &image.memory) != VK_SUCCESS) return false;
    vkBindImageMemory(device, image.image, image.memory, 0);
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = image.image;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return vkCreateImageView(device, &view, nullptr, &image.view) == VK_SUCCESS;
  }
  void free_image(Image& image) {
    if (image.view) vkDestroyImageView(device, image.view, nullptr);
    if (image.image) vkDestroyImage(device, image.image, nullptr);
    if (image.memory) vkFreeMemory(device, image.memory, nullptr);
    image = Image{};
  }

  // The frame's render passes: one clears the image, the other keeps what is there (after
  // a mesh layer). They differ only in load operation and initial layout, which render-pass
  // compatibility ignores, so every pipeline and framebuffer serves both. The frame ends in
  // the presentation layout either way.
  VkRenderPass pass_for(VkFormat format) {
    // The passes are made for the first format only; a second format would need other pipelines
    // and framebuffers, so it stops the program.
    if (render_pass != VK_NULL_HANDLE) {
      if (format != render_pass_format) inconsistent("a second surface format");
      return render_pass;
    }
    // The first turn makes the clearing render_pass, the second the keeping load_pass.
    for (const bool keep : {false, true}) {
      VkAttachmentDescription color{};
      color.format = format;
      color.samples = VK_SAMPLE_COUNT_1_BIT;
      color.loadOp = keep ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR;
      color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
      color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
      color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
      // The keeping pass expects the image as the clearing pass left it, in the presentation
      // layout, and so needs no transition from undefined.
      color.initialLayout = keep ? VK_IMAGE_LAYOUT_PRESENT_SRC_KHR : VK_IMAGE_LAYOUT_UNDEFINED;
      color.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
      const VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
      VkSubpassDescription subpass{};
      subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
      subpass.colorAttachmentCount = 1;
      subpass.pColorAttachments = &ref;
      // In: after earlier drawing into the image (a frame before, or this frame before a
      // mesh layer). Out: the final layout change is ordered before the next pass's writes.
      const VkSubpassDependency dependencies[2] = {
          {VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
           VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, 0},
          {0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, 0, 0}};
      VkRenderPassCreateInfo info{};
      info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
      info.attachmentCount = 1;
      info.pAttachments = &color;
      info.subpassCount = 1;
      info.pSubpasses = &subpass;
      info.dependencyCount = 2;
      info.pDependencies = dependencies;
      if (vkCreateRenderPass(device, &info, nullptr, keep ? &load_pass : &render_pass) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    }
    // The format is recorded only after both passes exist, so a failed attempt leaves render_pass
    // null and the next call tries again.
    render_pass_format = format;
    return render_pass;
  }

  // The mesh layer's pass: meshes drawn at `samples` into a cleared multisampled image,
  // resolved into a one-sample image that the frame's pass then samples.
  VkRenderPass layer_pass_for(VkFormat format, VkSampleCountFlagBits samples) {
    if (layer_pass != VK_NULL_HANDLE) {
      // Like the frame passes, the layer pass is fixed to one format and one sample count per
      // device.
      if (samples != layer_samples || format != render_pass_format) inconsistent("a second mesh layer format");
      return layer_pass;
    }
    VkAttachmentDescription attachments[2]{};
    for (VkAttachmentDescription& a : attachments) {
      a.format = format;
      a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
      a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
      // Both attachments start undefined: each layer pass clears or overwrites them, and their old
      // contents are never needed.
      a.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    }
    attachments[0].samples = samples;
    attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    // The multisampled samples are not stored; only their resolve is kept, so the memory can stay
    // transient.
    attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachments[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    attachments[1].samples = VK_SAMPLE_COUNT_1_BIT;
    // The resolve writes every pixel of the render area, so the resolved image is not loaded.
    attachments[1].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    // The resolved image ends ready for sampling, which the composite pipeline does right after in
    // the load pass.
    attachments[1].finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    const VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference resolve{1, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &color;
    subpass.pResolveAttachments = &resolve;
    // In: after the previous layer was drawn and read. Out: the resolve is done before the
    // frame's pass samples it.
    const VkSubpassDependency dependencies[2] = {
        {VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
         VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, 0},
        {0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
         VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, 0}};
    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = 2;
    info.pAttachments = attachments;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = 2;
    info.pDependencies = dependencies;
    if (vkCreateRenderPass(device, &info, nullptr, &layer_pass) != VK_SUCCESS) return VK_NULL_HANDLE;
    layer_samples = samples;
    return layer_pass;
  }
};

// Pushed once per frame to both shader stages. The pipeline layout's push range is
// sizeof(PushConstants), which vkCmdPushConstants matches.
struct PushConstants {
  float viewport[2];
  // 1 when the swapchain format is sRGB, else 0, as a float for the shaders.
  float srgb;
  // Pads the block to 16 bytes.
  float pad;
};

// make_pipeline checks both modules and makes no pipeline unless both exist.
VkShaderModule shader(VkDevice device, const std::uint32_t* code, std::size_t bytes) {
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  info.codeSize = bytes;
  info.pCode = code;
  VkShaderModule module = VK_NULL_HANDLE;
  vkCreateShaderModule(device, &info, nullptr, &module);
  return module;
}

struct PipelineSource {
  const std::uint32_t* vert;
  std::size_t vert_bytes;
  const std::uint32_t* frag;
  std::size_t frag_bytes;
  // Bytes from one vertex to the next in the vertex buffer.
  std::uint32_t stride;
  std::vector<std::pair<VkFormat, std::uint32_t>> attributes; // format, offset; none: no vertex buffer
};

// Lays a resolved mesh layer over the frame.
const PipelineSource composite_source{composite_vert, sizeof composite_vert, composite_frag, sizeof composite_frag,
                                      0, {}};

// Chooses shaders and vertex layout per pipeline; each attribute's location is its index in the
// list, and all read binding 0.
PipelineSource source_for(Pipeline p) {
  constexpr VkFormat v2 = VK_FORMAT_R32G32_SFLOAT, v4 = VK_FORMAT_R32G32B32A32_SFLOAT;
  switch (p) {
  case Pipeline::SolidQuad: {
    using V = gpu::QuadVertex;
    return {quad_vert, sizeof quad_vert, quad_frag, sizeof quad_frag, sizeof(V),
            {{v2, offsetof(V, position)}, {v4, offsetof(V, rect)}, {v4, offsetof(V, radii)},
             {v4, offsetof(V, color)}, {v4, offsetof(V, border_color)}, {v4, offsetof(V, params)}}};
  }
  // Gradient quads and gradient meshes share shaders and vertex layout; prepare builds them
  // against different render passes and sample counts.
  case Pipeline::GradientQuad:
  case Pipeline::GradientMesh: {
    using V = gpu::GradientVertex;
    PipelineSource s{gradient_vert, sizeof gradient_vert, gradient_frag, sizeof gradient_frag, sizeof(V),
                     {{v2, offsetof(V, position)}, {v4, offsetof(V, rect)}, {v4, offsetof(V, radii)},
                      {v4, offsetof(V, points)}, {v4, offsetof(V, offsets)},
                      {v4, offsetof(V, offsets) + 16}}};
    for (std::uint32_t i = 0; i < gpu::max_gradient_stops; ++i)
      s.attributes.push_back({v4, std::uint32_t(offsetof(V, colors) + 16 * i)});
    s.attributes.push_back({v4, offsetof(V, params)});
    return s;
  }
  case Pipeline::Glyph: {
    using V = gpu::GlyphVertex;
    return {glyph_vert, sizeof glyph_vert, glyph_frag, sizeof glyph_frag, sizeof(V),
            {{v2, offsetof(V, position)}, {v2, offsetof(V, uv)}, {v4, offsetof(V, color)},
             {v4, offsetof(V, kind)}}};
  }
  case Pipeline::SolidMesh: {
    using V = gpu::MeshVertex;
    return {mesh_vert, sizeof mesh_vert, mesh_frag, sizeof mesh_frag, sizeof(V),
            {{v2, offsetof(V, position)}, {v4, offsetof(V, color)}}};
  }
  }
  return {};
}

VkPipeline make_pipeline(DeviceState& d, const PipelineSource& s, VkRenderPass pass,
                         VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT) {
  VkShaderModule vert = shader(d.device, s.vert, s.vert_bytes);
  VkShaderModule frag = shader(d.device, s.frag, s.frag_bytes);
  VkPipeline pipeline = VK_NULL_HANDLE;
  // Without both shader modules the pipeline stays null, which prepare reports as failure.
  if (vert && frag) {
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT, vert, "main", nullptr};
    stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT, frag, "main", nullptr};
    VkVertexInputBindingDescription binding{0, s.stride, VK_VERTEX_INPUT_RATE_VERTEX};
    std::vector<VkVertexInputAttributeDescription> attributes;
    for (std::uint32_t i = 0; i < s.attributes.size(); ++i)
      attributes.push_back({i, 0, s.attributes[i].first, s.attributes[i].second});
    VkPipelineVertexInputStateCreateInfo input{};
    input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    // A source without attributes, like the composite one, gets no vertex binding, and present
    // binds no vertex buffer for it.
    input.vertexBindingDescriptionCount = attributes.empty() ? 0 : 1;
    input.pVertexBindingDescriptions = &binding;
    input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
    input.pVertexAttributeDescriptions = attributes.data();
    VkPipelineInputAssemblyStateCreateInfo assembly{};
    assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{};
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{};
    raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // No culling: vertices arrive in either winding and must all draw.
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{};
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    // Must equal the sample count of the pass's colour attachment: layer_samples for meshes in the
    // layer pass, 1 for everything else.
    multisample.rasterizationSamples = samples;
    VkPipelineColorBlendAttachmentState blend{};
    blend.blendEnable = VK_TRUE; // premultiplied "over"
    // The source factor ONE means the shaders' output is already multiplied by its alpha.
    blend.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.colorBlendOp = VK_BLEND_OP_ADD;
    blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alphaBlendOp = VK_BLEND_OP_ADD;
    blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                           VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blending{};
    blending.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    blending.attachmentCount = 1;
    blending.pAttachments = &blend;
    // Viewport and scissor are set while recording, so pipelines survive swapchain resizes and
    // each draw can have its own scissor.
    const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;
    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &blending;
    info.pDynamicState = &dynamic;
    info.layout = d.layout;
    info.renderPass = pass;
    if (vkCreateGraphicsPipelines(d.device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) != VK_SUCCESS)
      pipeline = VK_NULL_HANDLE;
  }
  // Modules are no longer needed once the pipeline is made, and are destroyed even when it failed.
  if (vert) vkDestroyShaderModule(d.device, vert, nullptr);
  if (frag) vkDestroyShaderModule(d.device, frag, nullptr);
  return pipeline;
}

// Side of both glyph atlas images in pixels. The staging buffer holds both atlases whole: 1 byte
// per coverage pixel plus 4 per colour pixel, 5 in all.
constexpr std::uint32_t atlas_size = 1024;

// The renderer's machinery: pipelines, the two glyph atlases and their descriptor set.
class RendererState final : public BackendRenderer {
public:
  // The coverage atlas has 1 byte per pixel and the colour atlas 4, matching the R8 and RGBA8
  // images made in prepare_text.
  explicit RendererState(std::shared_ptr<DeviceState> device)
      : d(std::move(device)), coverage(atlas_size, 1), color(atlas_size, 4) {}
  ~RendererState() override {
    // Waiting first ensures no frame still uses the pipelines, atlas images or staging buffer
    // freed below.
    vkDeviceWaitIdle(d->device);
    for (VkPipeline p : pipelines)
      if (p) vkDestroyPipeline(d->device, p, nullptr);
    if (composite) vkDestroyPipeline(d->device, composite, nullptr);
    if (descriptor_pool) vkDestroyDescriptorPool(d->device, descriptor_pool, nullptr);
    d->free_image(coverage_image);
    d->free_image(color_image);
    d->free_buffer(staging);
  }

  bool prepare(const gpu::RendererPlan& plan, VkFormat format) {
    // Kept for the renderer's own use; present checks the surface format again for the clear
    // colour and push constants.
    srgb = is_srgb(format);
    const VkRenderPass pass = d->pass_for(format);
    if (!pass) return false;
    // Meshes go into a multisampled layer only when the plan resolves one and the device
    // can draw this format at more than one sample.
    VkImageFormatProperties properties{};
    // Without a successful query, counts stays 0.
    VkSampleCountFlags counts = 0;
    if (vkGetPhysicalDeviceImageFormatProperties(d->physical, format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
                                                 VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                                     VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                                                 0, &properties) == VK_SUCCESS)
      counts = properties.sampleCounts & d->sample_counts;
    // Only a plan with a Resolve step draws meshes in a layer. If usable_sample_count gives one
    // sample, layered() stays false and meshes are built against the frame pass.
    if (plan.has(DrawStep::Resolve))
      layer_samples = static_cast<VkSampleCountFlagBits>(gpu::usable_sample_count(plan.sample_count, counts));
    VkRenderPass mesh_pass = pass;
    // mesh_pass becomes the layer pass only when layered; a null layer pass fails the whole
    // prepare.
    if (layered() && !(mesh_pass = d->layer_pass_for(format, layer_samples))) return false;
    const auto build = [&](Pipeline p) {
      const bool mesh = gpu::draws_mesh(p);
      // Mesh pipelines target the layer pass at layer_samples, all others the frame's clearing
      // pass, which the load pass is compatible with.
      pipelines[std::size_t(p)] = make_pipeline(*d, source_for(p), mesh ? mesh_pass : pass,
                                                mesh ? layer_samples : VK_SAMPLE_COUNT_1_BIT);
      return pipelines[std::size_t(p)] != VK_NULL_HANDLE;
    };
    for (DrawStep step : plan.steps) {
      bool ok = true;
      switch (step) {
      case DrawStep::Text: ok = prepare_text() && build(Pipeline::Glyph); break;
      case DrawStep::SolidQuads: ok = build(Pipeline::SolidQuad); break;
      case DrawStep::GradientQuads: ok = build(Pipeline::GradientQuad); break;
      case DrawStep::Resolve:
        // The composite pipeline is needed only when meshes really go into a layer.
        if (layered()) ok = (composite = make_pipeline(*d, composite_source, pass)) != VK_NULL_HANDLE;
        break;
      case DrawStep::SolidMeshes: ok = build(Pipeline::SolidMesh); break;
      case DrawStep::GradientMeshes: ok = build(Pipeline::GradientMesh); break;
      }
      // The first failure ends prepare. Pipelines already made stay in the array and are destroyed
      // with the renderer.
      if (!ok) return false;
    }
    return true;
  }

  // Meshes are drawn at layer_samples into a layer of their own, resolved and laid over
  // the frame.
  bool layered() const { return layer_samples != VK_SAMPLE_COUNT_1_BIT; }

  bool prepare_text() {
    constexpr VkImageUsageFlags usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // Both images can be written by copies and read by shaders; the staging buffer takes both
    // atlases whole.
    if (!d->make_image(coverage_image, VK_FORMAT_R8_UNORM, {atlas_size, atlas_size}, usage) ||
        !d->make_image(color_image, VK_FORMAT_R8G8B8A8_UNORM, {atlas_size, atlas_size}, usage) ||
        !d->make_buffer(staging, VkDeviceSize(atlas_size) * atlas_size * 5, VK_BUFFER_USAGE_TRANSFER_SRC_BIT))
      return false;
    // Binding 0 is the coverage atlas and binding 1 the colour atlas, matching set_layout.
    const VkImageView views[] = {coverage_image.view, color_image.view};
    return d->make_sampler_set(d->set_layout, views, descriptor_pool, set);
  }

  // Records the copies of the atlases' changed rows. The caller has made sure that no
  // frame in flight reads them.
  void record_uploads(VkCommandBuffer cmd) {
    // Bytes of staging already filled this frame; the second atlas's rows follow the first's.
    VkDeviceSize staged = 0;
    for (auto [atlas, image] : {std::pair{&coverage, &coverage_image}, std::pair{&color, &color_image}}) {
      // take_dirty yields the range of changed rows, from first up to end.
      const auto [first, end] = atlas->take_dirty();
      // Nothing changed and the image already holds the atlas: no copy and no barriers.
      if (first == end && image->initialised) continue;
      // The first upload copies all rows, because an image not yet written has no contents to
      // keep. Example: rows 40 to 56 of a written coverage image copy 16 rows of 1024 bytes.
      const std::uint32_t y0 = image->initialised ? first : 0, y1 = image->initialised ? end : atlas_size;
      const VkDeviceSize row = VkDeviceSize(atlas_size) * atlas->bytes_per_pixel();
      // Both full atlases fit in staging, so the packed rows never run past its end.
      std::memcpy(static_cast<std::uint8_t*>(staging.mapped) + staged, atlas->pixels().data() + row * y0,
                  row * (y1 - y0));
      VkImageMemoryBarrier barrier{};
      barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
      // The first transition starts from undefined, which discards nothing of value because all
      // rows are copied next.
      barrier.oldLayout = image->initialised ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED;
      barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
      barrier.srcAccessMask = image->initialised ? VK_ACCESS_SHADER_READ_BIT : 0;
      barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
      barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      barrier.image = image->image;
      barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      // TOP_OF_PIPE covers the first upload, when no earlier shader read exists to wait for.
      vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                           VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
      VkBufferImageCopy copy{};
      copy.bufferOffset = staged;
      copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      copy.imageOffset = {0, std::int32_t(y0), 0};
      copy.imageExtent = {atlas_size, y1 - y0, 1};
      vkCmdCopyBufferToImage(cmd, staging.buffer, image->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
      // After the copy, the same barrier is turned around to hand the image back to fragment
      // shaders.
      barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
      barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
      barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
      vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                           nullptr, 0, nullptr, 1, &barrier);
      // Marked only after the copy is recorded, so later frames copy only dirty rows.
      image->initialised = true;
      staged += row * (y1 - y0);
    }
  }

  bool atlases_dirty() const {
    // Also true while either image has never been filled, so the first frame with text uploads
    // both atlases.
    return coverage.dirty() || color.dirty() || !coverage_image.initialised || !color_image.initialised;
  }

  std::shared_ptr<DeviceState> d;
  // Indexed by Pipeline value; pipelines outside the plan stay null, and present skips draws for
  // them.
  std::array<VkPipeline, gpu::pipeline_count> pipelines{};
  VkPipeline composite = VK_NULL_HANDLE; // lays the mesh layer over the frame
  // Set by prepare from the plan and the device; one sample means meshes draw in the frame pass.
  VkSampleCountFlagBits layer_samples = VK_SAMPLE_COUNT_1_BIT;
  gpu::GlyphAtlas coverage;
  gpu::GlyphAtlas color;
  Image coverage_image, color_image;
  Buffer staging;
  VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  bool srgb = false;
  // Kept across frames and filled anew by build_batch at each present.
  gpu::FrameBatch batch;
};

// Two sets of command buffer, fence, acquire semaphore and vertex buffer, used in turn, so one
// frame can be recorded while the other runs.
constexpr std::size_t frames_in_flight = 2;

class VulkanSurface final : public Surface {
public:
  VulkanSurface(std::shared_ptr<DeviceState> device, std::unique_ptr<SurfaceHandle> handle,
                std::shared_ptr<winsys::Window> window, gpu::SurfaceSetup setup)
      : d(std::move(device)), window(std::move(window)), handle(std::move(handle)), setup(std::move(setup)) {}
  // Waiting first ensures no submitted frame still uses the objects destroyed below.
  ~VulkanSurface() override {
    vkDeviceWaitIdle(d->device);
    release_swapchain_images();
    if (swapchain) vkDestroySwapchainKHR(d->device, swapchain, nullptr);
    for (Frame& f : frames) {
      if (f.fence) vkDestroyFence(d->device, f.fence, nullptr);
      if (f.acquired) vkDestroySemaphore(d->device, f.acquired, nullptr);
      if (f.cmd) vkFreeCommandBuffers(d->device, d->pool, 1, &f.cmd);
      d->free_buffer(f.vertices);
    }
  }
  BackendKind kind() const override { return BackendKind::Gpu; }

  // Fences start signalled, so the first wait on each frame slot returns at once.
  bool make_frames() {
    for (Frame& f : frames) {
      VkCommandBufferAllocateInfo alloc{};
      alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
      alloc.commandPool = d->pool;
      alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
      alloc.commandBufferCount = 1;
      VkFenceCreateInfo fence{};
      fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
      fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
      VkSemaphoreCreateInfo sem{};
      sem.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
      if (vkAllocateCommandBuffers(d->device, &alloc, &f.cmd) != VK_SUCCESS ||
          vkCreateFence(d->device, &fence, nullptr, &f.fence) != VK_SUCCESS ||
          vkCreateSemaphore(d->device, &sem, nullptr, &f.acquired) != VK_SUCCESS)
        return false;
    }
    return true;
  }

  // The mesh layer's images, framebuffer and descriptor set, made on the first frame that
  // draws meshes into a layer and again when the size or the sample count changed. The
  // caller has made sure that no frame in flight uses them.
  bool make_layer(VkExtent2D size, VkSampleCountFlagBits samples) {
    // An existing layer of the same size and sample count is kept as it is.
    if (layer.framebuffer && layer.extent.width == size.width && layer.extent.height == size.height &&
        layer.samples == samples)
      return true;
    // Only replacing a layer needs the wait; the first one has nothing in use.
    if (layer.framebuffer) vkDeviceWaitIdle(d->device);
    release_layer();
    const auto format = static_cast<VkFormat>(setup.format.native);
    const VkRenderPass pass = d->layer_pass_for(format, samples);
    if (!pass ||
        !d->make_image(layer.multisampled, format, size,
                       VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT, samples) ||
        !d->make_image(layer.resolved, format, size, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT))
      return release_layer(), false;
    const VkImageView views[2] = {layer.multisampled.view, layer.resolved.view};
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = pass;
    fb.attachmentCount = 2;
    fb.pAttachments = views;
    fb.width = size.width;
    fb.height = size.height;
    fb.layers = 1;
    if (vkCreateFramebuffer(d->device, &fb, nullptr, &layer.framebuffer) != VK_SUCCESS ||
        !d->make_sampler_set(d->layer_set_layout, std::span(&layer.resolved.view, 1), layer.pool, layer.set))
      return release_layer(), false;
    layer.extent = size;
    layer.samples = samples;
    return true;
  }

  void release_layer() {
    // The set has no separate free.
    if (layer.pool) vkDestroyDescriptorPool(d->device, layer.pool, nullptr); // frees the set
    if (layer.framebuffer) vkDestroyFramebuffer(d->device, layer.framebuffer, nullptr);
    d->free_image(layer.multisampled);
    d->free_image(layer.resolved);
    layer = Layer{};
  }

  void release_swapchain_images() {
    // The layer's size follows the swapchain extent, so it goes with the swapchain images.
    release_layer();
    for (VkFramebuffer fb : framebuffers) vkDestroyFramebuffer(d->device, fb, nullptr);
    for (VkImageView v : views) vkDestroyImageView(d->device, v, nullptr);
    for (VkSemaphore s : rendered) vkDestroySemaphore(d->device, s, nullptr);
    framebuffers.clear();
    views.clear();
    rendered.clear();
  }

  // Makes (or remakes) the swapchain; false leaves the surface unconfigured.
  bool configure(std::uint32_t width, std::uint32_t height) {
    // The old framebuffers, views and semaphores may still be used by frames in flight.
    vkDeviceWaitIdle(d->device);
    release_swapchain_images();
    // The old swapchain is passed as oldSwapchain and destroyed afterwards, whether or not the new
    // one is made.
    VkSwapchainKHR old = swapchain;
    swapchain = VK_NULL_HANDLE;
    const auto fail = [&] {
      if (old) vkDestroySwapchainKHR(d->device, old, nullptr);
      return false;
    };
    // A zero size gives no swapchain; present then reports Outdated until a later configure
    // succeeds.
    if (width == 0 || height == 0) return fail();
    VkSurfaceCapabilitiesKHR caps;
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(d->physical, handle->get(), &caps) != VK_SUCCESS) return fail();
    extent = caps.currentExtent;
    // A current extent of 0xFFFFFFFF means the swapchain sets the surface's size, so the requested
    // size is clamped to the allowed range. Example: width 5000 with a maximum of 4096 gives 4096.
    if (extent.width == 0xFFFFFFFFu) {
      extent.width = std::clamp(width, caps.minImageExtent.width, caps.maxImageExtent.width);
      extent.height = std::clamp(height, caps.minImageExtent.height, caps.maxImageExtent.height);
    }
    if (extent.width == 0 || extent.height == 0) return fail();
    // One image on screen, up to max_frame_latency being drawn.
    std::uint32_t count = std::max(caps.minImageCount, setup.max_frame_latency + 1);
    // A maxImageCount of 0 means no upper limit. Example: minimum 2 with max_frame_latency 2 asks
    // for 3 images.
    if (caps.maxImageCount != 0) count = std::min(count, caps.maxImageCount);
    VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // Post-multiplied alpha only when asked for and supported; otherwise the first supported mode
    // of the list below.
    if (setup.alpha_mode == gpu::AlphaMode::PostMultiplied &&
        (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR)) {
      alpha = VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR;
    } else {
      // Automatic: the window is opaque, so opaque first.
      for (VkCompositeAlphaFlagBitsKHR a : {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
                                            VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                                            VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR})
        if (caps.supportedCompositeAlpha & a) {
          alpha = a;
          break;
        }
    }
    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = handle->get();
    info.minImageCount = count;
    info.imageFormat = static_cast<VkFormat>(setup.format.native);
    info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Identity if the surface supports it, else whatever transform the surface has now.
    info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                            ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                            : caps.currentTransform;
    info.compositeAlpha = alpha;
    // FIFO is the one present mode every Vulkan surface must support.
    info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    info.clipped = VK_TRUE;
    info.oldSwapchain = old;
    const VkResult r = vkCreateSwapchainKHR(d->device, &info, nullptr, &swapchain);
    if (old) vkDestroySwapchainKHR(d->device, old, nullptr);
    if (r != VK_SUCCESS) {
      swapchain = VK_NULL_HANDLE;
      return false;
    }
    std::uint32_t n = 0;
    // The usual two calls: one for the count, one to fill the array.
    vkGetSwapchainImagesKHR(d->device, swapchain, &n, nullptr);
    std::vector<VkImage> images(n);
    vkGetSwapchainImagesKHR(d->device, swapchain, &n, images.data());
    // The same render pass for every swapchain image; a format other than the first one stops the
    // program.
    const VkRenderPass pass = d->pass_for(info.imageFormat);
    for (VkImage image : images) {
      VkImageViewCreateInfo view{};
      view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
      view.image = image;
      view.viewType = VK_IMAGE_VIEW_TYPE_2D;
      view.format = info.imageFormat;
      view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      VkImageView v = VK_NULL_HANDLE;
      vkCreateImageView(d->device, &view, nullptr, &v);
      views.push_back(v);
      VkFramebufferCreateInfo fb{};
      fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
      fb.renderPass = pass;
      fb.attachmentCount = 1;
      fb.pAttachments = &v;
      fb.width = extent.width;
      fb.height = extent.height;
      fb.layers = 1;
      VkFramebuffer f = VK_NULL_HANDLE;
      vkCreateFramebuffer(d->device, &fb, nullptr, &f);
      framebuffers.push_back(f);
      VkSemaphoreCreateInfo sem{};
      sem.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
      VkSemaphore s = VK_NULL_HANDLE;
      vkCreateSemaphore(d->device, &sem, nullptr, &s);
      // One semaphore per image, signalled by the submit and waited on by its present; the image's
      // present can still be waiting while the other frame slot submits.
      rendered.push_back(s);
    }
    return true;
  }

  // The multisampled image meshes are drawn into and its one-sample resolve, with the framebuffer
  // and descriptor set that present uses for compositing.
  struct Layer {
    Image multisampled, resolved;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkExtent2D extent{};
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
  };

  // Per frame slot: the command buffer recorded at each present, the fence its submit signals, the
  // semaphore the acquire signals, and a vertex buffer that only grows.
  struct Frame {
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkSemaphore acquired = VK_NULL_HANDLE;
    Buffer vertices;
  };

  std::shared_ptr<DeviceState> d;
  std::shared_ptr<winsys::Window> window; // declared first: the native window outlives the surface
  std::unique_ptr<SurfaceHandle> handle;
  gpu::SurfaceSetup setup;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  VkExtent2D extent{};
  std::vector<VkImageView> views;
  std::vector<VkFramebuffer> framebuffers;
  std::vector<VkSemaphore> rendered; // one per swapchain image
  std::array<Frame, frames_in_flight> frames;
  // The slot of the next present, advanced after each successful submit.
  std::size_t frame = 0;
  Layer layer; // one for every frame in flight: the queue runs their passes in order
};

// Maps results to the caller's error kinds; anything not listed, such as a lost device or surface,
// becomes Lost.
PresentError present_error(VkResult r) {
  switch (r) {
  case VK_ERROR_OUT_OF_DATE_KHR: return PresentError::Outdated;
  case VK_TIMEOUT:
  case VK_NOT_READY: return PresentError::Timeout;
  case VK_ERROR_OUT_OF_HOST_MEMORY:
  case VK_ERROR_OUT_OF_DEVICE_MEMORY: return PresentError::OutOfMemory;
  default: return PresentError::Lost;
  }
}

// The standard sRGB decoding curve. Example: 0.5 gives ((0.5 + 0.055) / 1.055)^2.4, about 0.214.
float srgb_to_linear(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

class VulkanDevice final : public gpu::Device {
public:
  explicit VulkanDevice(std::shared_ptr<DeviceState> d) : d_(std::move(d)) {}

  void prepare_renderer(Renderer& renderer, const gpu::RendererPlan& plan, const gpu::SurfaceSetup& setup) override {
    // The state shares the device, so the renderer can outlive this VulkanDevice object.
    auto state = std::make_unique<RendererState>(d_);
    // Without its pipelines the renderer cannot draw at all; the device has failed.
    if (!state->prepare(plan, static_cast<VkFormat>(setup.format.native)))
      inconsistent("the renderer's pipelines could not be made");
    renderer.set_backend(std::move(state));
  }

  std::unique_ptr<Surface> create_surface(std::shared_ptr<winsys::Window> window, std::uint32_t width,
                                          std::uint32_t height, const gpu::SurfaceSetup& setup) override {
    // Every check here stops the program instead of returning an error, because the interface
    // returns a surface with no error case.
    if (!window) inconsistent("a surface without a window");
    auto handle = make_surface(d_->instance, window->native_handles());
    if (!handle) inconsistent("the window's surface could not be made");
    // Asked before any swapchain is made on it, as Vulkan requires; the window is the one
    // the adapter was chosen for, so the answer is yes.
    VkBool32 supported = VK_FALSE;
    // Vulkan requires the question before a swapchain is made; the answer is not used.
    vkGetPhysicalDeviceSurfaceSupportKHR(d_->physical, d_->family, (*handle)->get(), &supported);
    (void)supported;
    auto surface = std::make_unique<VulkanSurface>(d_, std::move(*handle), std::move(window), setup);
    if (!surface->make_frames()) inconsistent("per-frame objects could not be made");
    // With a zero size no swapchain is made until configure_surface.
    if (width != 0 && height != 0) surface->configure(width, height);
    return surface;
  }

  void configure_surface(Surface& surface, std::uint32_t width, std::uint32_t height) override {
    // The surface must have come from this back end; anything else is a program error.
    auto* s = dynamic_cast<VulkanSurface*>(&surface);
    if (!s) inconsistent("a surface of another back end");
    s->configure(width, height);
  }

  std::expected<void, PresentError> present(Renderer& renderer, Surface& surface, const Viewport& viewport,
                                            Color background) override {
    auto* s = dynamic_cast<VulkanSurface*>(&surface);
    auto* r = dynamic_cast<RendererState*>(renderer.backend());
    if (!s || !r) inconsistent("a surface or renderer of another back end");
    // No swapchain: Outdated asks the caller to configure the surface.
    if (!s->swapchain) return std::unexpected(PresentError::Outdated);
    // Before an image is acquired: a failure here must not leave one unpresented.
    if (r->layered() && !s->make_layer(s->extent, r->layer_samples)) return std::unexpected(PresentError::OutOfMemory);
    VulkanSurface::Frame& f = s->frames[s->frame];
    constexpr std::uint64_t timeout = 2'000'000'000; // ns
    // Waits until this slot's previous submit has finished, up to two seconds, so its command
    // buffer, vertex buffer and fence can be reused.
    VkResult res = vkWaitForFences(d_->device, 1, &f.fence, VK_TRUE, timeout);
    if (res != VK_SUCCESS) return std::unexpected(present_error(res));

    std::uint32_t index = 0;
    // The acquire signals f.acquired, which the submit waits on before writing the image. A
    // suboptimal image is still drawn and presented.
    res = vkAcquireNextImageKHR(d_->device, s->swapchain, timeout, f.acquired, VK_NULL_HANDLE, &index);
    if (res != VK_SUCCESS && res != VK_SUBOPTIMAL_KHR) return std::unexpected(present_error(res));

    gpu::FrameBatch& batch = r->batch;
    // A scale that is not finite or not positive falls back to 1.
    const double scale = std::isfinite(viewport.scale) && viewport.scale > 0 ? viewport.scale : 1.0;
    // Both atlases are given to build_batch; atlases_dirty below decides whether their images are
    // updated this frame.
    gpu::build_batch(renderer.fonts(), renderer.commands(), scale, s->extent.width, s->extent.height,
                     r->coverage, r->color, batch);

    // Vertex arrays, one after the other in the frame's buffer.
    std::array<VkDeviceSize, gpu::pipeline_count> offsets{};
    VkDeviceSize total = 0;
    const auto place = [&](Pipeline p, std::size_t bytes) {
      offsets[std::size_t(p)] = total;
      // Each array starts at a multiple of 256 bytes. Example: 1000 bytes of quads take 1024, and
      // the gradients start there.
      total += (bytes + 255) / 256 * 256;
    };
    place(Pipeline::SolidQuad, batch.quads.size() * sizeof(gpu::QuadVertex));
    place(Pipeline::GradientQuad, batch.gradients.size() * sizeof(gpu::GradientVertex));
    place(Pipeline::Glyph, batch.glyphs.size() * sizeof(gpu::GlyphVertex));
    place(Pipeline::SolidMesh, batch.meshes.size() * sizeof(gpu::MeshVertex));
    place(Pipeline::GradientMesh, batch.gradient_meshes.size() * sizeof(gpu::GradientVertex));
    // The buffer only grows; the fence wait above ensures the GPU no longer reads the old one.
    if (total > f.vertices.size) {
      d_->free_buffer(f.vertices);
      // Twice the need, at least 65536 bytes, so small growth does not remake the buffer each
      // frame. Example: 40000 bytes make an 80000-byte buffer.
      if (!d_->make_buffer(f.vertices, std::max<VkDeviceSize>(total * 2, 1 << 16), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)) {
        // The acquired image must still be handed back: present nothing drawn is not
        // possible without a submit, so report memory exhaustion after a bare clear.
        total = 0;
      }
    }
    // No copies when no buffer could be made; the frame is then cleared and presented with no
    // draws.
    const auto copy = [&](Pipeline p, const auto& v) {
      if (!v.empty() && total != 0)
        std::memcpy(static_cast<std::uint8_t*>(f.vertices.mapped) + offsets[std::size_t(p)], v.data(),
                    v.size() * sizeof(v[0]));
    };
    copy(Pipeline::SolidQuad, batch.quads);
    copy(Pipeline::GradientQuad, batch.gradients);
    copy(Pipeline::Glyph, batch.glyphs);
    copy(Pipeline::SolidMesh, batch.meshes);
    copy(Pipeline::GradientMesh, batch.gradient_meshes);

    // Only a renderer that prepared text has a descriptor set and atlas images to upload to.
    const bool upload = r->set != VK_NULL_HANDLE && r->atlases_dirty();
    // Frames in flight may sample the atlases: let them finish before they change.
    if (upload) vkQueueWaitIdle(d_->queue);

    // The pool was made with the reset flag, so each slot reuses its own command buffer.
    vkResetCommandBuffer(f.cmd, 0);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(f.cmd, &begin);
    if (upload) r->record_uploads(f.cmd);

    VkClearValue clear{};
    // Checked against the surface's own format, which decides how the attachment stores colours.
    const bool srgb = is_srgb(static_cast<VkFormat>(s->setup.format.native));
    // Clear values are linear; for sRGB formats the channels are decoded so the stored colour is
    // the requested one.
    const auto channel = [&](float c) { return srgb ? srgb_to_linear(c) : std::clamp(c, 0.0f, 1.0f); };
    // Alpha is 1: the window is opaque.
    clear.color = {{channel(background.r), channel(background.g), channel(background.b), 1.0f}};
    const auto begin_pass = [&](VkRenderPass render_pass, VkFramebuffer framebuffer, VkRect2D area,
                                const VkClearValue* clear_value) {
      VkRenderPassBeginInfo pass{};
      pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
      pass.renderPass = render_pass;
      pass.framebuffer = framebuffer;
      pass.renderArea = area;
      pass.clearValueCount = clear_value ? 1 : 0;
      pass.pClearValues = clear_value;
      vkCmdBeginRenderPass(f.cmd, &pass, VK_SUBPASS_CONTENTS_INLINE);
    };
    const VkRect2D whole{{0, 0}, s->extent};
    // The clearing pass over the whole image, into the framebuffer of the acquired image.
    begin_pass(d_->render_pass, s->framebuffers[index], whole, &clear);
    const VkViewport vp{0, 0, float(s->extent.width), float(s->extent.height), 0, 1};
    vkCmdSetViewport(f.cmd, 0, 1, &vp);
    // Pushed once; push constants stay in force for the rest of the command buffer, across render
    // passes.
    const PushConstants push{{float(s->extent.width), float(s->extent.height)}, srgb ? 1.0f : 0.0f, 0.0f};
    vkCmdPushConstants(f.cmd, d_->layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof push, &push);
    // Set 0, the atlases, stays bound across passes; set 1 is bound only for compositing.
    if (r->set) vkCmdBindDescriptorSets(f.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, d_->layout, 0, 1, &r->set, 0, nullptr);
    // The pipeline currently bound, so that consecutive draws of one pipeline skip rebinding.
    std::size_t bound = gpu::pipeline_count; // none
    const auto set_scissor = [&](const gpu::Scissor& sc) {
      const VkRect2D rect{{sc.x, sc.y}, {sc.width, sc.height}};
      vkCmdSetScissor(f.cmd, 0, 1, &rect);
    };
    const auto draw_one = [&](const gpu::Draw& draw) {
      const VkPipeline pipeline = r->pipelines[std::size_t(draw.pipeline)];
      // A draw for a pipeline the plan did not build is skipped.
      if (!pipeline) return;
      if (bound != std::size_t(draw.pipeline)) {
        vkCmdBindPipeline(f.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        const VkDeviceSize offset = offsets[std::size_t(draw.pipeline)];
        // Each pipeline's array is bound at its own offset, so draw.first counts vertices from the
        // start of that array.
        vkCmdBindVertexBuffers(f.cmd, 0, 1, &f.vertices.buffer, &offset);
        bound = std::size_t(draw.pipeline);
      }
      set_scissor(draw.scissor);
      vkCmdDraw(f.cmd, draw.count, 1, draw.first, 0);
    };
    // Each run of meshes: drawn into the multisampled layer, resolved, then laid over the
    // frame where they can have drawn, in their place in the order.
    const std::span<const gpu::Draw> draws = total == 0 ? std::span<const gpu::Draw>{} : batch.draws;
    // For each run of meshes: end the frame pass, clear the layer within the run's area and draw
    // the meshes there, then reopen the frame with the load pass and composite the resolved layer
    // with one triangle clipped to that area.
    gpu::walk_draws(draws, r->layered(), draw_one, [&](std::span<const gpu::Draw> meshes, const gpu::Scissor& area) {
      vkCmdEndRenderPass(f.cmd);
      const VkClearValue transparent_clear{};
      begin_pass(d_->layer_pass, s->layer.framebuffer, {{area.x, area.y}, {area.width, area.height}},
                 &transparent_clear);
      for (const gpu::Draw& mesh : meshes) draw_one(mesh);
      vkCmdEndRenderPass(f.cmd);
      begin_pass(d_->load_pass, s->framebuffers[index], whole, nullptr);
      vkCmdBindPipeline(f.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, r->composite);
      vkCmdBindDescriptorSets(f.cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, d_->layout, 1, 1, &s->layer.set, 0, nullptr);
      // The composite replaced the bound pipeline, so the next ordinary draw must bind again.
      bound = gpu::pipeline_count;
      set_scissor(area);
      vkCmdDraw(f.cmd, 3, 1, 0, 0);
    });
    vkCmdEndRenderPass(f.cmd);
    vkEndCommandBuffer(f.cmd);

    // Reset only right before the submit that signals it again, so the early returns above leave
    // the fence signalled and the next wait cannot hang.
    vkResetFences(d_->device, 1, &f.fence);
    // Only colour output waits for the acquired image; work before that stage can start earlier.
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &f.acquired;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &f.cmd;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &s->rendered[index];
    res = vkQueueSubmit(d_->queue, 1, &submit, f.fence);
    if (res != VK_SUCCESS) return std::unexpected(present_error(res));
    // The slot advances only after a successful submit.
    s->frame = (s->frame + 1) % frames_in_flight;

    VkPresentInfoKHR present{};

    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &s->rendered[index];
    present.swapchainCount = 1;
    present.pSwapchains = &s->swapchain;
    present.pImageIndices = &index;
    res = vkQueuePresentKHR(d_->queue, &present);
    // The bare clear has already been presented, so the image was handed back; the lost draws are
    // reported as memory exhaustion.
    if (total == 0 && !batch.draws.empty()) return std::unexpected(PresentError::OutOfMemory);
    // A suboptimal present still showed the frame and counts as success.
    if (res != VK_SUCCESS && res != VK_SUBOPTIMAL_KHR) return std::unexpected(present_error(res));
    return {};
  }

private:
  std::shared_ptr<DeviceState> d_;
};

// ---- adapter and instance ---------------------------------------------------------

gpu::DeviceType device_type(VkPhysicalDeviceType t) {
  // Maps Vulkan's device types to the back end's; any other value is Other.
  switch (t) {
  case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return gpu::DeviceType::Integrated;
  case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return gpu::DeviceType::Discrete;
  case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return gpu::DeviceType::Virtual;
  case VK_PHYSICAL_DEVICE_TYPE_CPU: return gpu::DeviceType::Cpu;
  default: return gpu::DeviceType::Other;
  }
}

// The limits a device must offer: the usual defaults, or the reduced (downlevel) ones.
std::optional<std::string> unmet_limits(const VkPhysicalDeviceLimits& l, const gpu::LimitsRequest& want) {
  // Returns the reason of the first limit the device does not meet. Default requests need larger
  // images and more samplers than reduced ones: a device with 4096-pixel 2D images passes a
  // reduced request and fails a default one.
  const bool def = want.kind == gpu::LimitsKind::Default;
  if (l.maxBoundDescriptorSets < want.max_bind_groups) return "too few descriptor sets";
  if (l.maxImageDimension2D < (def ? 8192u : 2048u)) return "2D images too small";
  if (l.maxVertexInputAttributes < 16) return "too few vertex attributes";
  if (l.maxPushConstantsSize < 128) return "too little push-constant space";
  if (l.maxSamplerAllocationCount < (def ? 4000u : 1u)) return "too few samplers";
  if (l.maxFragmentInputComponents < 60) return "too few fragment inputs";
  return std::nullopt;
}

class VulkanAdapter final : public gpu::Adapter {
public:
  VulkanAdapter(std::shared_ptr<InstanceState> instance, VkPhysicalDevice physical, std::uint32_t family)
      : instance_(std::move(instance)), physical_(physical), family_(family) {
    // Read once; name, type and limits come from this copy.
    vkGetPhysicalDeviceProperties(physical_, &properties_);
  }
  std::string name() const override { return properties_.deviceName; }
  gpu::DeviceType type() const override { return device_type(properties_.deviceType); }

  // Reports only formats in the sRGB non-linear colour space, the one configure asks for, so any
  // listed format can be chosen for the swapchain.
  gpu::SurfaceCapabilities capabilities(const gpu::ProbeSurface& probe) override {
    const auto* p = dynamic_cast<const ProbeSurface*>(&probe);
    if (!p) inconsistent("a probe surface of another layer");
    const VkSurfaceKHR surface = p->handle->get();
    gpu::SurfaceCapabilities out;
    std::uint32_t n = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface, &n, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(n);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface, &n, formats.data());
    // The second call can report fewer formats than the first.
    formats.resize(n);
    for (const VkSurfaceFormatKHR& f : formats)
      if (f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR && f.format != VK_FORMAT_UNDEFINED)
        out.formats.push_back({std::uint32_t(f.format), is_srgb(f.format), format_name(f.format)});
    VkSurfaceCapabilitiesKHR caps{};
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_, surface, &caps) == VK_SUCCESS) {
      const std::pair<VkCompositeAlphaFlagBitsKHR, gpu::CompositeAlpha> modes[] = {
          {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, gpu::CompositeAlpha::Opaque},
          {VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, gpu::CompositeAlpha::PreMultiplied},
          {VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, gpu::CompositeAlpha::PostMultiplied},
          {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, gpu::CompositeAlpha::Inherit}};
      // The composite alpha modes the surface supports, in the fixed order of the table.
      for (const auto& [bit, mode] : modes)
        if (caps.supportedCompositeAlpha & bit) out.alpha_modes.push_back(mode);
    }
    return out;
  }

  std::expected<std::unique_ptr<gpu::Device>, std::string> request_device(const gpu::LimitsRequest& limits) override {
    // Limits are checked before anything is created.
    if (const auto unmet = unmet_limits(properties_.limits, limits)) return std::unexpected(*unmet);
    auto d = std::make_shared<DeviceState>();
    d->instance = instance_;
    d->physical = physical_;
    d->family = family_;
    // The sample counts colour framebuffers can have; prepare intersects them with what the
    // surface format allows.
    d->sample_counts = properties_.limits.framebufferColorSampleCounts;
    vkGetPhysicalDeviceMemoryProperties(physical_, &d->memory);
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue{};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = family_;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    // Only the swapchain extension: devices are used solely to present to windows.
    const char* extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue;
    info.enabledExtensionCount = 1;
    info.ppEnabledExtensionNames = extensions;
    const LayerOptions& options = instance_->options;
    VkResult r = injected(options, "vkCreateDevice");
    if (r == VK_SUCCESS) r = vkCreateDevice(physical_, &info, nullptr, &d->device);
    if (r != VK_SUCCESS) {
      // Kept null, so DeviceState's destructor skips the device.
      d->device = VK_NULL_HANDLE;
      return std::unexpected("vkCreateDevice: " + result_text(r));
    }
    // From here an early return drops d, whose destructor destroys what was made so far.
    vkGetDeviceQueue(d->device, family_, 0, &d->queue);

    VkCommandPoolCreateInfo pool{};

    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool.queueFamilyIndex = family_;
    if ((r = injected(options, "vkCreateCommandPool")) != VK_SUCCESS || (r = vkCreateCommandPool(d->device, &pool, nullptr, &d->pool)) != VK_SUCCESS)
      return std::unexpected("command pool: " + result_text(r));
    // Set 0 holds two fragment-stage image samplers: binding 0 for the coverage atlas, binding 1
    // for the colour atlas.
    VkDescriptorSetLayoutBinding bindings[2]{};
    for (std::uint32_t i = 0; i < 2; ++i) {
      bindings[i].binding = i;
      bindings[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
      bindings[i].descriptorCount = 1;
      bindings[i].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    }
    VkDescriptorSetLayoutCreateInfo set{};
    set.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    set.bindingCount = 2;
    set.pBindings = bindings;
    if ((r = injected(options, "vkCreateDescriptorSetLayout")) != VK_SUCCESS || (r = vkCreateDescriptorSetLayout(d->device, &set, nullptr, &d->set_layout)) != VK_SUCCESS)
      return std::unexpected("descriptor set layout: " + result_text(r));
    // The same description, cut to binding 0, makes the one-image layout of set 1.
    set.bindingCount = 1; // the mesh layer: one image
    if ((r = injected(options, "vkCreateDescriptorSetLayout")) != VK_SUCCESS || (r = vkCreateDescriptorSetLayout(d->device, &set, nullptr, &d->layer_set_layout)) != VK_SUCCESS)
      return std::unexpected("descriptor set layout: " + result_text(r));
    // Covers the whole PushConstants block for both stages, matching what present pushes.
    const VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(PushConstants)};
    // Set 0 holds the atlases and set 1 the mesh layer, matching the set numbers used when binding
    // in present.
    const VkDescriptorSetLayout set_layouts[2] = {d->set_layout, d->layer_set_layout};
    VkPipelineLayoutCreateInfo layout{};
    layout.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layout.setLayoutCount = 2;
    layout.pSetLayouts = set_layouts;
    layout.pushConstantRangeCount = 1;
    layout.pPushConstantRanges = &range;
    if ((r = injected(options, "vkCreatePipelineLayout")) != VK_SUCCESS || (r = vkCreatePipelineLayout(d->device, &layout, nullptr, &d->layout)) != VK_SUCCESS)
      return std::unexpected("pipeline layout: " + result_text(r));
    VkSamplerCreateInfo sampler{};
    sampler.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    sampler.magFilter = sampler.minFilter = VK_FILTER_NEAREST; // glyphs sit on whole pixels
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    if ((r = injected(options, "vkCreateSampler")) != VK_SUCCESS || (r = vkCreateSampler(d->device, &sampler, nullptr, &d->sampler)) != VK_SUCCESS)
      return std::unexpected("sampler: " + result_text(r));
    return std::make_unique<VulkanDevice>(std::move(d));
  }

private:
  std::shared_ptr<InstanceState> instance_;
  VkPhysicalDevice physical_;
  std::uint32_t family_;
  VkPhysicalDeviceProperties properties_{};
};

class VulkanInstance final : public gpu::Instance {
public:
  explicit VulkanInstance(std::shared_ptr<InstanceState> state) : state_(std::move(state)) {}

  std::expected<std::unique_ptr<gpu::ProbeSurface>, std::string> create_surface(const winsys::Window& window) override {
    // The probe owns the surface and its share of the instance.
    auto handle = make_surface(state_, window.native_handles());
    if (!handle) return std::unexpected(handle.error());
    return std::make_unique<ProbeSurface>(std::move(*handle));
  }

  std::expected<std::unique_ptr<gpu::Adapter>, std::string>
  request_adapter(gpu::PowerPreference power, const gpu::ProbeSurface* compatible) override {
    // Null when there is no probe or it belongs to another back end; devices are then not checked
    // for presentation.
    const auto* probe = dynamic_cast<const ProbeSurface*>(compatible);
    std::uint32_t n = 0;
    vkEnumeratePhysicalDevices(state_->instance, &n, nullptr);
    std::vector<VkPhysicalDevice> devices(n);
    vkEnumeratePhysicalDevices(state_->instance, &n, devices.data());
    devices.resize(n);
    std::vector<std::pair<VkPhysicalDevice, std::uint32_t>> usable;
    std::vector<gpu::DeviceType> types;
    std::string rejected;
    for (VkPhysicalDevice device : devices) {
      VkPhysicalDeviceProperties props;
      vkGetPhysicalDeviceProperties(device, &props);
      std::uint32_t count = 0;
      vkGetPhysicalDeviceQueueFamilyProperties(device, &count, nullptr);
      std::vector<VkQueueFamilyProperties> families(count);
      vkGetPhysicalDeviceQueueFamilyProperties(device, &count, families.data());
      std::optional<std::uint32_t> family;
      // The first graphics family that can present to the probe, or the first graphics family when
      // there is no probe.
      for (std::uint32_t i = 0; i < count && !family; ++i) {
        if (!(families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
        // Starts true, so without a probe any graphics family is taken.
        VkBool32 present = VK_TRUE;
        if (probe) vkGetPhysicalDeviceSurfaceSupportKHR(device, i, probe->handle->get(), &present);
        if (present) family = i;
      }
      if (!family) {
        // Rejected devices are listed by name, joined by commas, for the error message.
        rejected += std::string(rejected.empty() ? "" : ", ") + props.deviceName + " cannot present to the surface";
        continue;
      }
      usable.push_back({device, *family});
      types.push_back(device_type(props.deviceType));
    }
    // With no device at all the message says so; otherwise it lists why each device was rejected.
    if (usable.empty())
      return std::unexpected(devices.empty() ? std::string("no physical device") : rejected);
    // rank_adapters orders indices into types by the power preference; usable and types are
    // parallel, so the same index picks the device and its family.
    const std::size_t best = gpu::rank_adapters(types, power).front();
    return std::make_unique<VulkanAdapter>(state_, usable[best].first, usable[best].second);
  }

private:
  std::shared_ptr<InstanceState> state_;
};

class VulkanLayer final : public gpu::Layer {
public:
  explicit VulkanLayer(LayerOptions options) : options_(std::move(options)) {}
  gpu::Api api() const override { return gpu::Api::Vulkan; }

  std::expected<std::unique_ptr<gpu::Instance>, std::string> create_instance() override {
    std::uint32_t n = 0;
    // A failing extension query is taken as a missing loader.
    if (vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr) != VK_SUCCESS)
      return std::unexpected(std::string("no Vulkan loader"));
    std::vector<VkExtensionProperties> available(n);
    vkEnumerateInstanceExtensionProperties(nullptr, &n, available.data());
    const auto has = [&](const char* name) {
      return std::any_of(available.begin(), available.end(),
                         [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
    };
    auto state = std::make_shared<InstanceState>();
    state->options = options_;
    std::vector<const char*> extensions;
    if (!has(VK_KHR_SURFACE_EXTENSION_NAME)) return std::unexpected(std::string("no VK_KHR_surface"));
    extensions.push_back(VK_KHR_SURFACE_EXTENSION_NAME);
    // No display backend named: both surface extensions are enabled where available.
    const bool want_xlib = !options_.display || *options_.display == winsys::Backend::X11;
    const bool want_wayland = !options_.display || *options_.display == winsys::Backend::Wayland;
    if ((state->xlib = want_xlib && has(VK_KHR_XLIB_SURFACE_EXTENSION_NAME)))
      extensions.push_back(VK_KHR_XLIB_SURFACE_EXTENSION_NAME);
    if ((state->wayland = want_wayland && has(VK_KHR_WAYLAND_SURFACE_EXTENSION_NAME)))
      extensions.push_back(VK_KHR_WAYLAND_SURFACE_EXTENSION_NAME);
    const char* validation = "VK_LAYER_KHRONOS_validation";
    // The debug messenger needs both validation requested and the debug-utils extension available.
    const bool debug = options_.validation && has(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    if (debug) extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);

    VkApplicationInfo app{};

    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "quarnel";
    // Instance created for Vulkan 1.1.
    app.apiVersion = VK_API_VERSION_1_1;
    VkDebugUtilsMessengerCreateInfoEXT messenger{};
    messenger.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    messenger.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                            VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messenger.pfnUserCallback = on_debug_message;
    // Points into the heap-allocated InstanceState, which cannot be copied, so the address stays
    // valid while the messenger exists.
    messenger.pUserData = &state->options;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    if (options_.validation) {
      info.enabledLayerCount = 1;
      info.ppEnabledLayerNames = &validation;
      // Chained into instance creation, so messages from creating and destroying the instance are
      // also delivered.
      if (debug) info.pNext = &messenger;
    }
    VkResult r = injected(options_, "vkCreateInstance");
    // On an injected failure the real call is not made.
    if (r == VK_SUCCESS) r = vkCreateInstance(&info, nullptr, &state->instance);
    if (r != VK_SUCCESS) {
      // Kept null, so InstanceState's destructor skips the instance.
      state->instance = VK_NULL_HANDLE;
      return std::unexpected("vkCreateInstance: " + result_text(r));
    }
    if (debug) {
      auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
          vkGetInstanceProcAddr(state->instance, "vkCreateDebugUtilsMessengerEXT"));
      // If the create function is not found, the messenger stays null and the destructor skips it.
      if (create) create(state->instance, &messenger, nullptr, &state->messenger);
    }
    return std::make_unique<VulkanInstance>(std::move(state));
  }

private:
  LayerOptions options_;
};

} // namespace

std::unique_ptr<gpu::Layer> make_layer(LayerOptions options) {
  // The layer keeps its options; each instance it creates copies them into its own state.
  return std::make_unique<VulkanLayer>(std::move(options));
}

} // namespace quarnel::gfx::vulkan
