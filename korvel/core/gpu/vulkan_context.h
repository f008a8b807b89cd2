#pragma once

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "hl/string.h"

namespace hl::korvel {

/// The entry points the render core's Vulkan layer calls. Nothing links the loader: they come
/// from its vkGetInstanceProcAddr and vkGetDeviceProcAddr at run time.
#define KORVEL_VK_INSTANCE_FUNCTIONS(X)                                                    \
    X(DestroyInstance) X(EnumeratePhysicalDeviceGroups) X(GetPhysicalDeviceFeatures)        \
    X(EnumerateDeviceExtensionProperties) X(CreateDevice) X(GetPhysicalDeviceMemoryProperties) \
    X(GetDeviceProcAddr) X(GetPhysicalDeviceProperties)
#define KORVEL_VK_DEVICE_FUNCTIONS(X)                                                          \
    X(DestroyDevice) X(GetDeviceQueue) X(CreateCommandPool) X(DestroyCommandPool)              \
    X(AllocateCommandBuffers) X(FreeCommandBuffers) X(BeginCommandBuffer) X(EndCommandBuffer)  \
    X(CmdCopyBuffer) X(QueueSubmit) X(QueueWaitIdle) X(CreateBuffer) X(DestroyBuffer)          \
    X(GetBufferMemoryRequirements) X(AllocateMemory) X(FreeMemory) X(BindBufferMemory)         \
    X(MapMemory) X(UnmapMemory) X(CreateShaderModule) X(DestroyShaderModule)                   \
    X(CreateDescriptorSetLayout) X(DestroyDescriptorSetLayout) X(CreateDescriptorPool)         \
    X(DestroyDescriptorPool) X(AllocateDescriptorSets) X(UpdateDescriptorSets)                 \
    X(CreatePipelineLayout) X(DestroyPipelineLayout) X(CreatePipelineCache)                    \
    X(DestroyPipelineCache) X(CreateComputePipelines) X(DestroyPipeline) X(CreateFence)        \
    X(DestroyFence) X(ResetFences) X(WaitForFences) X(CmdPushConstants) X(CmdBindPipeline)     \
    X(CmdBindDescriptorSets) X(CmdDispatch)

struct VulkanFunctions {
    PFN_vkGetInstanceProcAddr GetInstanceProcAddr = nullptr;
    PFN_vkCreateInstance CreateInstance = nullptr;
#define KORVEL_VK_FIELD(name) PFN_vk##name name = nullptr;
    KORVEL_VK_INSTANCE_FUNCTIONS(KORVEL_VK_FIELD)
    KORVEL_VK_DEVICE_FUNCTIONS(KORVEL_VK_FIELD)
#undef KORVEL_VK_FIELD
};

/// True for VK_SUCCESS; otherwise logs `text` as a warning and answers false.
bool checkVkResult(VkResult result, const char* text);

/// The process-wide queue families that context creation chooses and device creation reads.
struct QueueFamilyIndices {
    std::optional<uint32_t> graphics;
    std::optional<uint32_t> compute;

    static QueueFamilyIndices get();
    static void set(const QueueFamilyIndices& indices);
};

/// Whether `physicalDevice` offers every extension in `names`.
bool checkDeviceExtensionSupport(const VulkanFunctions& vk, VkPhysicalDevice physicalDevice,
                                 const std::vector<const char*>& names);
/// vkCreateInstance into `instance`; false (and a null handle) after "vkCreateInstance failed.".
bool createInstance(const VulkanFunctions& vk, const VkInstanceCreateInfo& info,
                    VkInstance& instance);
/// Throws std::runtime_error "Failed to create shader module!" when the driver refuses the code.
VkShaderModule createShaderModule(const VulkanFunctions& vk, VkDevice device,
                                  const std::vector<uint8_t>& code);

/// The logical device, its command pool and the one command buffer every program records into.
struct VulkanDevice {
    std::optional<uint32_t> graphicsFamily;
    std::optional<uint32_t> computeFamily;
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    VkDevice device = VK_NULL_HANDLE;
    VkCommandPool commandPool = VK_NULL_HANDLE;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    /// Not owned: the context's table, filled with the device's entry points on creation.
    VulkanFunctions* vk = nullptr;

    /// Creates the device on the process-wide queue families (throws std::bad_optional_access
    /// when one is absent), then its pool and command buffer. False after "Failed to create
    /// logical device!" or when the pool or the command buffer could not be made.
    bool createLogicalDevice(VkPhysicalDevice physicalDevice, const VkPhysicalDeviceFeatures& features,
                             const std::vector<const char*>& extensions, bool atomicFloat);
    void createCommandPool();
    /// The first memory type in `typeFilter` with all of `properties`. Without `found`, a
    /// missing type throws std::runtime_error "Could not find a matching memory type".
    uint32_t findMemoryType(uint32_t typeFilter, VkMemoryPropertyFlags properties,
                            bool* found = nullptr) const;
    /// One-shot copy of `size` bytes on `queue`; always waits for the queue (`wait` is kept
    /// for the callers' form: a copy that did not wait would free a buffer still in flight).
    void copyBuffer(VkBuffer src, VkBuffer dst, uint64_t size, VkCommandPool pool, VkQueue queue,
                    VkDevice dev, bool wait) const;
    /// Command buffer, pool and device, in that order; the record is fresh afterwards.
    void release();
};

/// The render core's own Vulkan instance and device: compute only, one queue, one command
/// buffer. Used from the driver thread only.
struct VulkanContext {
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VulkanDevice device;
    VkInstance instance = VK_NULL_HANDLE;
    VkQueue computeQueue = VK_NULL_HANDLE;
    bool atomicFloatSupported = false;
    /// The least `maxComputeWorkGroupCount` that every device takes.
    static constexpr std::array<uint32_t, 3> kLeastGroupCounts{65535, 65535, 65535};
    /// The chosen device's `maxComputeWorkGroupCount` (the least one before a device is chosen).
    std::array<uint32_t, 3> maxGroupCounts = kLeastGroupCounts;
    std::optional<uint32_t> groupIndex;
    std::optional<uint32_t> deviceIndex;
    std::optional<uint32_t> graphicsFamily;
    VulkanFunctions vk;

    VulkanContext() { device.vk = &vk; }
    VulkanContext(const VulkanContext&) = delete;
    VulkanContext& operator=(const VulkanContext&) = delete;
    ~VulkanContext() { release(); }

    /// Builds instance, device, pool, command buffer and queue on the inventory's best device,
    /// which must be a discrete GPU (or a CPU device with KORVEL_VULKAN_ALLOW_CPU=1). False when
    /// the context cannot be used (an exception of the steps is logged as an error); then nothing
    /// is left alive.
    bool create();
    /// The instance extensions GLFW's surface probe found required (none before a probe).
    static std::vector<hl::String> requiredInstanceExtensions();
    /// Device [deviceIndex] of group [groupIndex] of this context's instance.
    void pickPhysicalDevice();
    /// Everything `create` made, in reverse order; the context is fresh again.
    void release();

    /// `create` without its clean-up; may throw.
    bool build();

    /// Tests only: called with the loaded entry points of each new instance and device, so that
    /// a test can stand in for one of them.
    static void (*adjustFunctions)(VulkanFunctions& vk);
};

}  // namespace hl::korvel
