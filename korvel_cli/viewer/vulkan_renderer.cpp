/*
 * Draws the GUI's geometry through one Vulkan pipeline and owns what that needs: layouts,
 * pipeline, font texture and a vertex and index buffer pair per frame index. Init stores the
 * device handles in a shared renderer record, builds the layouts, then the pipeline, then the font
 * texture, each step using the one before. Each render call copies all draw lists into that
 * frame's buffers, sets the common state and records one indexed draw per visible command. The
 * memory helpers here serve the texture code too, which in turn gets its descriptor sets from this
 * renderer. Shutdown returns the record to its empty state, and later calls test its handles
 * before doing work.
 */
#include "korvel_cli/viewer/vulkan_renderer.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "korvel_cli/viewer/resources.h"
#include "korvel_cli/viewer/vulkan_texture.h"
#include "korvel_cli/viewer/vulkan_window.h"

namespace hl::korvel_gui {

namespace {

// Geometry storage for one frame index. A null buffer with size 0 means nothing is reserved yet,
// which is the state a newly resized slot starts in. Separate slots let the CPU write one frame
// while the GPU still reads another.
struct FrameBuffers {
    VkBuffer vertex = VK_NULL_HANDLE;
    VkDeviceMemory vertexMemory = VK_NULL_HANDLE;
    VkDeviceSize vertexSize = 0;
    VkBuffer index = VK_NULL_HANDLE;
    VkDeviceMemory indexMemory = VK_NULL_HANDLE;
    VkDeviceSize indexSize = 0;
};

// Handles the renderer works with. The device, physical device and pool are borrowed from
// VulkanState and are not destroyed here; the layouts, pipeline, font and frame buffers are owned
// and go in guiRendererShutdown.
struct Renderer {
    VkDevice device = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    // Also the sign that textures can be registered: guiAddTexture refuses while this is null.
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VulkanTexture font;
    // Indexed by the caller's frameIndex and grown on demand in guiRendererRender.
    std::vector<FrameBuffers> frames;
};

Renderer g_renderer;
// Raised after a successful allocation and lowered after a real free, so it returns to zero once
// every block from allocateDeviceMemory has been given back.
std::atomic<int64_t> g_liveAllocations{0};

// Wraps embedded SPIR-V in a shader module that the caller must destroy. SPIR-V is a stream of
// 32-bit words, so an empty resource or a length such as 10 bytes is refused before Vulkan sees
// it, with no message printed.
VkShaderModule shaderModule(VkDevice device, const Resource& spirv) {
    if (spirv.size() == 0 || spirv.size() % 4 != 0) return VK_NULL_HANDLE;
    // The embedded bytes need not be aligned for 32-bit words.
    std::vector<uint32_t> words(spirv.size() / 4);
    std::memcpy(words.data(), spirv.data(), spirv.size());
    auto info = vkStruct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    // codeSize counts bytes although pCode points to words: 8 words are passed as 32.
    info.codeSize = spirv.size();
    info.pCode = words.data();
    VkShaderModule module = VK_NULL_HANDLE;
    // The result is only reported here; createPipeline judges success by the handle.
    checkVkResult(vk.vkCreateShaderModule(device, &info, nullptr, &module));
    return module;
}

// Describes what the shaders can reach: one combined image and sampler at set 0, binding 0 in the
// fragment stage, and 16 bytes of push constants in the vertex stage. If the second creation
// fails, the set layout stays in r for guiRendererShutdown to destroy.
bool createLayouts(Renderer& r) {
    VkDescriptorSetLayoutBinding binding{};
    binding.binding = 0;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    auto set = vkStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    set.bindingCount = 1;
    set.pBindings = &binding;
    if (!checkVkResult(vk.vkCreateDescriptorSetLayout(r.device, &set, nullptr, &r.setLayout)))
        return false;
    // Scale and offset, two vec2.
    VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, 4 * sizeof(float)};
    auto layout = vkStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    layout.setLayoutCount = 1;
    layout.pSetLayouts = &r.setLayout;
    layout.pushConstantRangeCount = 1;
    layout.pPushConstantRanges = &push;
    return checkVkResult(vk.vkCreatePipelineLayout(r.device, &layout, nullptr, &r.pipelineLayout));
}

// Builds the pipeline for subpass 0 of renderPass; createLayouts must have succeeded first, since
// the pipeline layout is baked in. The create info points at many locals of this block, so they
// must all stay alive until vkCreateGraphicsPipelines returns.
bool createPipeline(Renderer& r, VkRenderPass renderPass) {
    VkShaderModule vert = shaderModule(r.device, gui_vert_spv());
    VkShaderModule frag = shaderModule(r.device, gui_frag_spv());
    bool ok = vert && frag;
    if (ok) {
        VkPipelineShaderStageCreateInfo stages[2] = {
            vkStruct<VkPipelineShaderStageCreateInfo>(
                VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO),
            vkStruct<VkPipelineShaderStageCreateInfo>(
                VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO)};
        stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
        stages[0].module = vert;
        stages[0].pName = "main";
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].module = frag;
        stages[1].pName = "main";

        // Stride and offsets come from ImDrawVert itself, so a changed member order still matches.
        // Locations 0, 1 and 2 must agree with the vertex shader's inputs.
        VkVertexInputBindingDescription binding{0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
        VkVertexInputAttributeDescription attributes[3] = {
            {0, 0, VK_FORMAT_R32G32_SFLOAT, uint32_t(offsetof(ImDrawVert, pos))},
            {1, 0, VK_FORMAT_R32G32_SFLOAT, uint32_t(offsetof(ImDrawVert, uv))},
            {2, 0, VK_FORMAT_R8G8B8A8_UNORM, uint32_t(offsetof(ImDrawVert, col))}};
        auto input = vkStruct<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
        input.vertexBindingDescriptionCount = 1;
        input.pVertexBindingDescriptions = &binding;
        input.vertexAttributeDescriptionCount = 3;
        input.pVertexAttributeDescriptions = attributes;
        auto assembly = vkStruct<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
        assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        auto viewport = vkStruct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
        // Only the counts are given; the rectangles are dynamic state and must be set in the
        // command buffer before any draw.
        viewport.viewportCount = 1;
        viewport.scissorCount = 1;
        auto raster = vkStruct<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
        raster.polygonMode = VK_POLYGON_MODE_FILL;
        // GUI triangles come in either winding, so culling would make some of them vanish.
        raster.cullMode = VK_CULL_MODE_NONE;
        raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
        raster.lineWidth = 1.0f;
        auto multisample = vkStruct<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
        multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
        VkPipelineColorBlendAttachmentState blend{};
        // Colours are not premultiplied: a source of 1.0 with alpha 0.25 over 0.2 gives 0.25 + 0.2
        // * 0.75 = 0.4.
        blend.blendEnable = VK_TRUE;
        blend.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        blend.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        blend.colorBlendOp = VK_BLEND_OP_ADD;
        // Alpha accumulates as coverage instead of being multiplied by itself: alpha 0.5 over an
        // opaque target gives 0.5 + 1 * 0.5 = 1, so the target stays opaque.
        blend.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        blend.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        blend.alphaBlendOp = VK_BLEND_OP_ADD;
        blend.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                               VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
        auto blending = vkStruct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
        blending.attachmentCount = 1;
        blending.pAttachments = &blend;
        // Left zeroed, which turns depth and stencil tests off; draw order alone decides what is
        // on top.
        auto depth = vkStruct<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
        const VkDynamicState dynamics[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
        auto dynamic = vkStruct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
        dynamic.dynamicStateCount = 2;
        dynamic.pDynamicStates = dynamics;

        auto info = vkStruct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
        info.stageCount = 2;
        info.pStages = stages;
        info.pVertexInputState = &input;
        info.pInputAssemblyState = &assembly;
        info.pViewportState = &viewport;
        info.pRasterizationState = &raster;
        info.pMultisampleState = &multisample;
        info.pDepthStencilState = &depth;
        info.pColorBlendState = &blending;
        info.pDynamicState = &dynamic;
        info.layout = r.pipelineLayout;
        info.renderPass = renderPass;
        info.subpass = 0;
        ok = checkVkResult(vk.vkCreateGraphicsPipelines(r.device, VK_NULL_HANDLE, 1, &info,
                                                        nullptr, &r.pipeline));
    }
    // A pipeline does not need its modules once creation has returned, so they go on success and
    // on failure alike, including when just one of the two was made.
    if (vert) vk.vkDestroyShaderModule(r.device, vert, nullptr);
    if (frag) vk.vkDestroyShaderModule(r.device, frag, nullptr);
    return ok;
}

// Frees one buffer with its memory and resets all three values, so it can be called again or on an
// empty slot. The GPU must no longer be using the buffer.
void destroyBuffer(VkBuffer& buffer, VkDeviceMemory& memory, VkDeviceSize& size) {
    if (buffer) vk.vkDestroyBuffer(g_renderer.device, buffer, nullptr);
    freeDeviceMemory(&memory);
    buffer = VK_NULL_HANDLE;
    size = 0;
}

// Grows a host-visible buffer to hold at least `needed` bytes.
bool reserveBuffer(VkBuffer& buffer, VkDeviceMemory& memory, VkDeviceSize& size,
                   VkDeviceSize needed, VkBufferUsageFlags usage) {
    // The common case once sizes settle: the buffer is reused and never shrinks.
    if (buffer && size >= needed) return true;
    // The old contents are dropped, not copied, because uploadGeometry rewrites everything each
    // frame. The caller must make sure that the GPU has finished with this frame index before
    // rendering to it again.
    destroyBuffer(buffer, memory, size);
    auto info = vkStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = needed;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!checkVkResult(vk.vkCreateBuffer(g_renderer.device, &info, nullptr, &buffer))) {
        buffer = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements req{};
    vk.vkGetBufferMemoryRequirements(g_renderer.device, buffer, &req);
    if (!allocateDeviceMemory(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, &memory) ||
        !checkVkResult(vk.vkBindBufferMemory(g_renderer.device, buffer, memory, 0))) {
        // Undoes the half-built buffer, so the slot is empty again and the next frame can retry.
        destroyBuffer(buffer, memory, size);
        return false;
    }
    size = req.size;
    return true;
}

// Copies every draw list into the frame's two buffers, back to back in list order.
// guiRendererRender walks the lists in the same order to compute its offsets, so the two loops
// must stay in step.
bool uploadGeometry(ImDrawData* d, FrameBuffers& f) {
    // Widened before multiplying, so large counts do not overflow int. With a 20-byte vertex, 1000
    // vertices need 20000 bytes.
    const VkDeviceSize vertexBytes = VkDeviceSize(d->TotalVtxCount) * sizeof(ImDrawVert);
    const VkDeviceSize indexBytes = VkDeviceSize(d->TotalIdxCount) * sizeof(ImDrawIdx);
    if (!reserveBuffer(f.vertex, f.vertexMemory, f.vertexSize, vertexBytes,
                       VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) ||
        !reserveBuffer(f.index, f.indexMemory, f.indexSize, indexBytes,
                       VK_BUFFER_USAGE_INDEX_BUFFER_BIT))
        return false;
    void* vertices = nullptr;
    void* indices = nullptr;
    VkDevice device = g_renderer.device;
    if (!checkVkResult(vk.vkMapMemory(device, f.vertexMemory, 0, f.vertexSize, 0, &vertices)))
        return false;
    if (!checkVkResult(vk.vkMapMemory(device, f.indexMemory, 0, f.indexSize, 0, &indices))) {
        // The vertex memory is already mapped here and would otherwise stay mapped, making the
        // next map of it invalid.
        vk.vkUnmapMemory(device, f.vertexMemory);
        return false;
    }
    auto* v = static_cast<ImDrawVert*>(vertices);
    auto* i = static_cast<ImDrawIdx*>(indices);
    for (int n = 0; n < d->CmdListsCount; ++n) {
        const ImDrawList* list = d->CmdLists[n];
        std::memcpy(v, list->VtxBuffer.Data, size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        std::memcpy(i, list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        // Pointer steps are in elements, not bytes: after a list of 100 vertices the next one
        // starts at vertex 100.
        v += list->VtxBuffer.Size;
        i += list->IdxBuffer.Size;
    }
    // Memory was requested as host visible but not as coherent, so the writes must be flushed for
    // the device to see them. VK_WHOLE_SIZE avoids having to round the range to the device's atom
    // size, and the flush must come before the unmap.
    VkMappedMemoryRange ranges[2] = {
        vkStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE),
        vkStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE)};
    ranges[0].memory = f.vertexMemory;
    ranges[0].size = VK_WHOLE_SIZE;
    ranges[1].memory = f.indexMemory;
    ranges[1].size = VK_WHOLE_SIZE;
    const bool ok = checkVkResult(vk.vkFlushMappedMemoryRanges(device, 2, ranges));
    vk.vkUnmapMemory(device, f.vertexMemory);
    vk.vkUnmapMemory(device, f.indexMemory);
    return ok;
}

// Records the state shared by all draws. It runs at the start of a frame and again when a draw
// list asks for a reset, since a user callback may have bound something else. Scissor and
// descriptor set are left out because each draw sets its own.
void setRenderState(ImDrawData* d, VkCommandBuffer cmd, FrameBuffers& f, int fbWidth,
                    int fbHeight) {
    vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, g_renderer.pipeline);
    // Without vertices uploadGeometry was skipped, and the slot may hold no buffers to bind.
    if (d->TotalVtxCount > 0) {
        const VkDeviceSize offset = 0;
        vk.vkCmdBindVertexBuffers(cmd, 0, 1, &f.vertex, &offset);
        // ImDrawIdx is a build-time choice of the GUI library, so the index type follows its size.
        vk.vkCmdBindIndexBuffer(cmd, f.index, 0,
                                sizeof(ImDrawIdx) == 2 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
    }
    const VkViewport viewport{0, 0, float(fbWidth), float(fbHeight), 0, 1};
    vk.vkCmdSetViewport(cmd, 0, 1, &viewport);
    // GUI pixels to clip space: x' = x * 2 / width - 1 - 2 * displayX / width.
    float transform[4];
    // With a display 800 wide at x = 100, the scale is 0.0025 and the offset -1.25, so x = 100
    // maps to -1 and x = 900 to 1. The caller has already rejected a zero-sized framebuffer, so
    // the divisor is not zero. Vulkan's clip space has y pointing down like the GUI's, so y needs
    // no flip.
    transform[0] = 2.0f / d->DisplaySize.x;
    transform[1] = 2.0f / d->DisplaySize.y;
    transform[2] = -1.0f - d->DisplayPos.x * transform[0];
    transform[3] = -1.0f - d->DisplayPos.y * transform[1];
    vk.vkCmdPushConstants(cmd, g_renderer.pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT, 0,
                          sizeof(transform), transform);
}

}  // namespace

// Picks the lowest-numbered memory type that the resource allows and that has all wanted
// properties. If memoryTypeBits is binary 110 and only type 2 of those is host visible, a
// host-visible request gets type 2.
bool allocateDeviceMemory(const VkMemoryRequirements& req, VkMemoryPropertyFlags properties,
                          VkDeviceMemory* memory) {
    *memory = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties props{};
    vk.vkGetPhysicalDeviceMemoryProperties(vulkanState().physicalDevice, &props);
    // All bits set stands for "not found"; the loop condition tests it too, so the search stops at
    // the first match.
    uint32_t type = ~0u;
    for (uint32_t i = 0; i < props.memoryTypeCount && type == ~0u; ++i)
        if ((req.memoryTypeBits & (1u << i)) &&
            (props.memoryTypes[i].propertyFlags & properties) == properties)
            type = i;
    if (type == ~0u) return false;
    auto info = vkStruct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    info.allocationSize = req.size;
    info.memoryTypeIndex = type;
    if (!checkVkResult(vk.vkAllocateMemory(vulkanState().device, &info, nullptr, memory))) {
        *memory = VK_NULL_HANDLE;
        return false;
    }
    g_liveAllocations.fetch_add(1);
    return true;
}

// Does nothing for a null handle, and nulls the handle after freeing, so a repeated call neither
// frees nor counts twice. The device in vulkanState() must still exist.
void freeDeviceMemory(VkDeviceMemory* memory) {
    if (!*memory) return;
    vk.vkFreeMemory(vulkanState().device, *memory, nullptr);
    *memory = VK_NULL_HANDLE;
    g_liveAllocations.fetch_sub(1);
}

int64_t liveDeviceAllocations() { return g_liveAllocations.load(); }

// Binds an image view and sampler to a new descriptor set whose handle serves as the GUI texture
// id. Needs the set layout, so it fails until guiRendererInit has got past createLayouts. The
// layout argument must be the one the image is in when it is drawn.
VkDescriptorSet guiAddTexture(VkSampler sampler, VkImageView view, VkImageLayout layout) {
    Renderer& r = g_renderer;
    if (!r.device || !r.setLayout) return VK_NULL_HANDLE;
    auto alloc = vkStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    alloc.descriptorPool = r.pool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &r.setLayout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (!checkVkResult(vk.vkAllocateDescriptorSets(r.device, &alloc, &set))) return VK_NULL_HANDLE;
    VkDescriptorImageInfo image{sampler, view, layout};
    // The zeroed dstBinding selects binding 0, the one declared in createLayouts.
    auto write = vkStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    write.dstSet = set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    vk.vkUpdateDescriptorSets(r.device, 1, &write, 0, nullptr);
    return set;
}

// Does nothing for a null set or after guiRendererShutdown has cleared the device. Freeing single
// sets requires a pool created with the free-descriptor-set flag, and no pending command buffer
// may still use the set.
void guiRemoveTexture(VkDescriptorSet set) {
    if (g_renderer.device && set) vk.vkFreeDescriptorSets(g_renderer.device, g_renderer.pool, 1, &set);
}

bool guiRendererInit(VulkanState& state, VkRenderPass renderPass) {
    Renderer& r = g_renderer;
    // Stored before anything can fail, so guiRendererShutdown can clean up after a partial init.
    // The texture and memory helpers read vulkanState() instead, so state must refer to the same
    // device.
    r.device = state.device;
    r.physicalDevice = state.physicalDevice;
    r.pool = state.descriptorPool;
    ImGuiIO& io = ImGui::GetIO();
    io.BackendRendererName = "korvel_vulkan";
    // Tells the GUI library that VtxOffset is honoured, which lets one list exceed 65536 vertices
    // with 16-bit indices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    if (!createLayouts(r) || !createPipeline(r, renderPass)) return false;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // The pixel memory belongs to the font atlas, so it is not freed here.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // The upload takes a command pool from the main window's frames, so those must exist before
    // init.
    if (!createVulkanTexture(r.font, pixels, width, height, 4)) return false;
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(uintptr_t(r.font.descriptorSet)));
    return true;
}

// Also works after a failed init, as each handle is tested. A second call returns at once because
// the device has been cleared.
void guiRendererShutdown() {
    Renderer& r = g_renderer;
    if (!r.device) return;
    // Must precede the reset below: the font's descriptor set is freed through g_renderer's device
    // and pool.
    releaseVulkanTexture(r.font);
    for (FrameBuffers& f : r.frames) {
        destroyBuffer(f.vertex, f.vertexMemory, f.vertexSize);
        destroyBuffer(f.index, f.indexMemory, f.indexSize);
    }
    if (r.pipeline) vk.vkDestroyPipeline(r.device, r.pipeline, nullptr);
    if (r.pipelineLayout) vk.vkDestroyPipelineLayout(r.device, r.pipelineLayout, nullptr);
    if (r.setLayout) vk.vkDestroyDescriptorSetLayout(r.device, r.setLayout, nullptr);
    // The GUI context may already be gone, and GetIO needs one.
    if (ImGui::GetCurrentContext()) {
        ImGui::GetIO().Fonts->SetTexID(nullptr);
        ImGui::GetIO().BackendRendererName = nullptr;
    }
    r = Renderer{};
}

void guiRendererRender(ImDrawData* d, VkCommandBuffer cmd, uint32_t frameIndex) {
    // Display size is in GUI units: 800 at a scale of 2 gives 1600 framebuffer pixels. A minimized
    // window gives zero, and nothing is recorded.
    const int fbWidth = int(d->DisplaySize.x * d->FramebufferScale.x);
    const int fbHeight = int(d->DisplaySize.y * d->FramebufferScale.y);
    if (fbWidth <= 0 || fbHeight <= 0 || !g_renderer.pipeline) return;
    // Index 2 on an empty vector grows it to three empty slots. The reference below is taken
    // afterwards because growing may move the elements.
    if (frameIndex >= g_renderer.frames.size()) g_renderer.frames.resize(frameIndex + 1);
    FrameBuffers& f = g_renderer.frames[frameIndex];
    if (d->TotalVtxCount > 0 && !uploadGeometry(d, f)) return;
    setRenderState(d, cmd, f, fbWidth, fbHeight);

    const ImVec2 clipOffset = d->DisplayPos;
    const ImVec2 clipScale = d->FramebufferScale;
    // Each list numbers its vertices and indices from zero, so these hold where the current list
    // starts in the shared buffers.
    int vertexBase = 0, indexBase = 0;
    for (int n = 0; n < d->CmdListsCount; ++n) {
        const ImDrawList* list = d->CmdLists[n];
        for (const ImDrawCmd& c : list->CmdBuffer) {
            if (c.UserCallback) {
                // This value is a marker, not a function that can be called, so it has to be
                // recognised before the general case.
                if (c.UserCallback == ImDrawCallback_ResetRenderState)
                    setRenderState(d, cmd, f, fbWidth, fbHeight);
                else
                    c.UserCallback(list, &c);
                continue;
            }
            // The clip rectangle in framebuffer pixels, inside the framebuffer.
            ImVec2 lo((c.ClipRect.x - clipOffset.x) * clipScale.x,
                      (c.ClipRect.y - clipOffset.y) * clipScale.y);
            ImVec2 hi((c.ClipRect.z - clipOffset.x) * clipScale.x,
                      (c.ClipRect.w - clipOffset.y) * clipScale.y);
            // With offset 0, scale 2 and a clip rectangle from (-5, 10) to (50, 60), the corners
            // become (-10, 20) and (100, 120); clamping gives offset (0, 20) and extent 100 by
            // 100. Vulkan forbids negative scissor offsets.
            lo.x = lo.x < 0 ? 0 : lo.x;
            lo.y = lo.y < 0 ? 0 : lo.y;
            hi.x = hi.x > float(fbWidth) ? float(fbWidth) : hi.x;
            hi.y = hi.y > float(fbHeight) ? float(fbHeight) : hi.y;
            // Catches empty rectangles and those wholly outside the framebuffer, and keeps the
            // unsigned extent below from being computed from a negative difference.
            if (hi.x <= lo.x || hi.y <= lo.y) continue;
            const VkRect2D scissor{{int32_t(lo.x), int32_t(lo.y)},
                                   {uint32_t(hi.x - lo.x), uint32_t(hi.y - lo.y)}};
            vk.vkCmdSetScissor(cmd, 0, 1, &scissor);
            // The texture id is the descriptor set handle itself, as returned by guiAddTexture.
            VkDescriptorSet set = VkDescriptorSet(c.TextureId);
            vk.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS,
                                       g_renderer.pipelineLayout, 0, 1, &set, 0, nullptr);
            // If the first list has 100 vertices and 150 indices, a command of the second with
            // IdxOffset 30 and VtxOffset 0 starts at index 180 and adds 100 to each index value.
            vk.vkCmdDrawIndexed(cmd, c.ElemCount, 1, c.IdxOffset + uint32_t(indexBase),
                                int32_t(c.VtxOffset) + vertexBase, 0);
        }
        // Advanced after the list's commands, including skipped ones, to match the packing in
        // uploadGeometry.
        vertexBase += list->VtxBuffer.Size;
        indexBase += list->IdxBuffer.Size;
    }
}

}  // namespace hl::korvel_gui
