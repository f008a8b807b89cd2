/*
 * Loads Vulkan entry points at run time and uses them to bring up, and later tear down, an
 * instance and a compute-capable device. VulkanContext::create wraps build: a false result or an
 * exception leads to release. In build, the inventory's choice becomes group, device and queue
 * family indices, the family is published through QueueFamilyIndices, and createLogicalDevice
 * reads it back. Calls go through the single function table in the context, to which the device
 * only points, so loader, instance and device entry points must be filled in that order.
 */
#include "korvel/core/gpu/vulkan_context.h"

#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include "hl/log.h"
#include "korvel/core/gpu/vulkan_inventory.h"
#include "korvel_sdk/vulkan_info.h"

namespace hl::korvel {

// A full build calls this three times: before vkCreateInstance, after the instance-level load and
// after the device-level load. Each load overwrites the fields of its own list, so a replacement
// set earlier has to be set again. On the first call, most of the table is still null.
void (*VulkanContext::adjustFunctions)(VulkanFunctions& vk) = nullptr;

namespace {

// Guards the shared indices for both get and set. A function-local static is constructed on first
// use, so it does not depend on the initialization order of other globals.
std::mutex& queueFamilyMutex() {
    static std::mutex m;
    return m;
}

QueueFamilyIndices& queueFamilies() {
    static QueueFamilyIndices indices;
    return indices;
}

template <class Fn, class Get>
bool take(Fn& fn, Get get, const char* name) {
    fn = reinterpret_cast<Fn>(get(name));
    return fn != nullptr;
}

// Expands against the local names vk, get and complete. For CreateBuffer it yields complete =
// take(vk.CreateBuffer, get, "vkCreateBuffer") && complete. The call to take stands first so that
// one missing entry point does not stop the remaining ones from being looked up.
#define KORVEL_VK_LOAD(name) complete = take(vk.name, get, "vk" #name) && complete;

/// False when the loader lacks one of the instance-level entry points.
bool loadInstanceFunctions(VulkanFunctions& vk, VkInstance instance) {
    const auto get = [&](const char* name) { return vk.GetInstanceProcAddr(instance, name); };
    bool complete = true;
    KORVEL_VK_INSTANCE_FUNCTIONS(KORVEL_VK_LOAD)
    return complete;
}

bool loadDeviceFunctions(VulkanFunctions& vk, VkDevice device) {
    // GetDeviceProcAddr is itself an instance-level entry point, so loadInstanceFunctions must
    // have succeeded first.
    const auto get = [&](const char* name) { return vk.GetDeviceProcAddr(device, name); };
    bool complete = true;
    KORVEL_VK_DEVICE_FUNCTIONS(KORVEL_VK_LOAD)
    if (VulkanContext::adjustFunctions != nullptr) VulkanContext::adjustFunctions(vk);
    // Tells whether the driver offered every entry point; completeness is settled before the hook
    // runs, so replacements do not change it.
    return complete;
}

#undef KORVEL_VK_LOAD

}  // namespace

bool checkVkResult(VkResult result, const char* text) {
    if (result == VK_SUCCESS) return true;
    hl::logWarning("%s", text);
    return false;
}

// Returns a copy made under the lock, so callers never hold a reference to the shared value.
QueueFamilyIndices QueueFamilyIndices::get() {
    std::lock_guard<std::mutex> lock(queueFamilyMutex());
    return queueFamilies();
}

void QueueFamilyIndices::set(const QueueFamilyIndices& indices) {
    std::lock_guard<std::mutex> lock(queueFamilyMutex());
    queueFamilies() = indices;
}

bool checkDeviceExtensionSupport(const VulkanFunctions& vk, VkPhysicalDevice physicalDevice,
                                 const std::vector<const char*>& names) {
    uint32_t count = 0;
    vk.EnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> offered(count);
    vk.EnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, offered.data());
    // The second call may deliver fewer entries than the first announced, so the surplus is cut
    // off.
    offered.resize(count);
    // Offered names are struck from the set and success means that nothing remains. Duplicates in
    // names collapse, and an empty list is always satisfied.
    std::set<std::string> missing(names.begin(), names.end());
    for (const VkExtensionProperties& e : offered) missing.erase(e.extensionName);
    return missing.empty();
}

bool createInstance(const VulkanFunctions& vk, const VkInstanceCreateInfo& info,
                    VkInstance& instance) {
    if (vk.CreateInstance(&info, nullptr, &instance) != VK_SUCCESS) {
        hl::logError("vkCreateInstance failed.");
        instance = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

VkShaderModule createShaderModule(const VulkanFunctions& vk, VkDevice device,
                                  const std::vector<uint8_t>& code) {
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // The size is in bytes although the code pointer is to 32-bit words; Vulkan requires a
    // multiple of 4, which the caller must provide.
    info.codeSize = code.size();
    info.pCode = reinterpret_cast<const uint32_t*>(code.data());
    VkShaderModule module = VK_NULL_HANDLE;
    // Empty code is rejected before the driver is called.
    if (code.empty() || vk.CreateShaderModule(device, &info, nullptr, &module) != VK_SUCCESS) {
        throw std::runtime_error("Failed to create shader module!");
    }
    return module;
}

// ---- The device ----

bool VulkanDevice::createLogicalDevice(VkPhysicalDevice physicalDevice,
                                       const VkPhysicalDeviceFeatures& features,
                                       const std::vector<const char*>& extensions,
                                       bool atomicFloat) {
    const QueueFamilyIndices indices = QueueFamilyIndices::get();
    graphicsFamily = indices.graphics;
    computeFamily = indices.compute;
    // A set, because Vulkan wants each family at most once among the queue requests. With graphics
    // and compute both on family 0, one queue is requested; with 0 and 1, two.
    const std::set<uint32_t> families = {graphicsFamily.value(), computeFamily.value()};

    // Declared outside the loop because each request keeps a pointer to it until CreateDevice has
    // run.
    const float priority = 1.0f;
    std::vector<VkDeviceQueueCreateInfo> queues;
    for (const uint32_t family : families) {
        VkDeviceQueueCreateInfo q{};
        q.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        q.queueFamilyIndex = family;
        q.queueCount = 1;
        q.pQueuePriorities = &priority;
        queues.push_back(q);
    }
    VkPhysicalDeviceShaderAtomicFloatFeaturesEXT atomics{};
    atomics.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_ATOMIC_FLOAT_FEATURES_EXT;
    atomics.shaderBufferFloat32AtomicAdd = VK_TRUE;
    VkDeviceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    // The atomic-float features are chained only when the caller also enables their extension.
    info.pNext = atomicFloat ? &atomics : nullptr;
    info.queueCreateInfoCount = static_cast<uint32_t>(queues.size());
    info.pQueueCreateInfos = queues.data();
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    info.pEnabledFeatures = &features;
    if (vk->CreateDevice(physicalDevice, &info, nullptr, &device) != VK_SUCCESS) {
        hl::logError("Failed to create logical device!");
        // A null handle keeps a later release from destroying a device that was never created.
        device = VK_NULL_HANDLE;
        return false;
    }
    if (!loadDeviceFunctions(*vk, device)) {
        hl::logError("Failed to create logical device!");
        // No pool or command buffer exists yet, so DestroyDevice is the one entry point release
        // will call. It is fetched again directly, past any replacement by adjustFunctions.
        vk->DestroyDevice = reinterpret_cast<PFN_vkDestroyDevice>(
            vk->GetDeviceProcAddr(device, "vkDestroyDevice"));
        release();
        return false;
    }
    // Cached for findMemoryType, which finds no type at all until this has run.
    vk->GetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);
    createCommandPool();
    if (commandPool != VK_NULL_HANDLE) {
        VkCommandBufferAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        alloc.commandPool = commandPool;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        if (!checkVkResult(vk->AllocateCommandBuffers(device, &alloc, &commandBuffer),
                           "Failed to allocate command buffers!")) {
            commandBuffer = VK_NULL_HANDLE;
        }
    }
    // Nothing may record into a missing pool or buffer: such a device is no use.
    if (commandPool == VK_NULL_HANDLE || commandBuffer == VK_NULL_HANDLE) {
        release();
        return false;
    }
    return true;
}

// The reset flag allows a command buffer from this pool to be recorded again. The family is the
// one createLogicalDevice stored, so that must happen first; value() throws if it is empty.
// Command buffers from the pool may be submitted only to queues of this family.
void VulkanDevice::createCommandPool() {
    VkCommandPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    info.queueFamilyIndex = computeFamily.value();
    if (!checkVkResult(vk->CreateCommandPool(device, &info, nullptr, &commandPool),
                       "Failed to create command pool!")) {
        commandPool = VK_NULL_HANDLE;
    }
}

uint32_t VulkanDevice::findMemoryType(uint32_t typeFilter, VkMemoryPropertyFlags properties,
                                      bool* found) const {
    for (uint32_t i = 0; i < memoryProperties.memoryTypeCount && i < 32; ++i) {
        // Bit i of the filter stands for memory type i, and the shift below brings the next bit
        // into place. With filter 6 (binary 110), type 0 is skipped and types 1 and 2 are
        // candidates. A type with more properties than requested also matches.
        if ((typeFilter & 1u) &&
            (memoryProperties.memoryTypes[i].propertyFlags & properties) == properties) {
            if (found != nullptr) *found = true;
            return i;
        }
        typeFilter >>= 1;
    }
    if (found == nullptr) throw std::runtime_error("Could not find a matching memory type");
    *found = false;
    return 0;
}

// Records into a temporary command buffer, leaving the device's long-lived one untouched. Offsets
// are zero in both buffers, so each must hold at least size bytes. The pool must belong to the
// family of the queue. Failures are logged but not returned to the caller.
void VulkanDevice::copyBuffer(VkBuffer src, VkBuffer dst, uint64_t size, VkCommandPool pool,
                              VkQueue queue, VkDevice dev, bool /*wait*/) const {
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer commands = VK_NULL_HANDLE;
    if (vk->AllocateCommandBuffers(dev, &alloc, &commands) != VK_SUCCESS) {
        hl::logWarning("Failed to allocate command buffers!");
        return;
    }
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vk->BeginCommandBuffer(commands, &begin);
    VkBufferCopy region{};
    region.size = size;
    vk->CmdCopyBuffer(commands, src, dst, 1, &region);
    vk->EndCommandBuffer(commands);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    checkVkResult(vk->QueueSubmit(queue, 1, &submit, VK_NULL_HANDLE), "Failed to submit queue!");
    // The command buffer may not be freed while it is pending, so the queue is drained first.
    vk->QueueWaitIdle(queue);
    vk->FreeCommandBuffers(dev, pool, 1, &commands);
}

void VulkanDevice::release() {
    if (device != VK_NULL_HANDLE) {
        if (commandBuffer != VK_NULL_HANDLE) {
            vk->FreeCommandBuffers(device, commandPool, 1, &commandBuffer);
        }
        if (commandPool != VK_NULL_HANDLE) vk->DestroyCommandPool(device, commandPool, nullptr);
        vk->DestroyDevice(device, nullptr);
    }
    // Resetting the record also clears its table pointer, which the context sets only once, in its
    // constructor. It is therefore saved and put back, so that the device can be created again.
    VulkanFunctions* table = vk;
    *this = VulkanDevice();
    vk = table;
}

// ---- The context ----

std::vector<hl::String> VulkanContext::requiredInstanceExtensions() {
    std::vector<hl::String> names;
    for (const hl::String& name : korvel_sdk::requiredGlfwExtensions()) names.push_back(name);
    return names;
}

// Looks up the stored indices among the groups this instance reports, with an absent index
// counting as 0. With two groups, group 1 and device 0 select the first device of the second
// group, while group 2 is out of range and yields a null handle, which build treats as failure.
void VulkanContext::pickPhysicalDevice() {
    uint32_t count = 0;
    vk.EnumeratePhysicalDeviceGroups(instance, &count, nullptr);
    std::vector<VkPhysicalDeviceGroupProperties> groups(count);
    for (VkPhysicalDeviceGroupProperties& g : groups) {
        // Vulkan requires the structure type to be set in each element before the call that fills
        // them.
        g.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GROUP_PROPERTIES;
    }
    vk.EnumeratePhysicalDeviceGroups(instance, &count, groups.data());
    groups.resize(count);
    const uint32_t g = groupIndex.value_or(0);
    const uint32_t d = deviceIndex.value_or(0);
    physicalDevice = g < groups.size() && d < groups[g].physicalDeviceCount
                         ? groups[g].physicalDevices[d]
                         : VK_NULL_HANDLE;
}

// Starts from a released context, so calling it again rebuilds everything. The shared families are
// emptied too, so that an attempt cannot pick up those of an earlier one.
bool VulkanContext::create() {
    release();
    QueueFamilyIndices::set({});
    try {
        if (build()) return true;
    } catch (const std::exception& e) {
        hl::logError("%s", e.what());
    }
    release();
    return false;
}

bool VulkanContext::build() {
    if (!korvel_sdk::loadVulkanLoader(true)) return false;
    const korvel_sdk::VulkanInfo inventory;
    if (!inventory.hasGraphicsQueue()) return false;
    const korvel_sdk::DeviceGroup group = inventory.bestGroup();
    const korvel_sdk::PhysicalDevice best = group.bestDevice();
    const korvel_sdk::QueueFamily family = best.graphicsQueue();
    // Scored: a discrete GPU, or a CPU device when the opt-in allows one.
    const korvel_sdk::impl::PhysicalDevice* chosen = korvel_sdk::impl::self(best);
    if (!group.index() || !best.index() || !family.index() || chosen == nullptr ||
        !chosen->scored) {
        return false;
    }
    // Only indices are carried over from the inventory, because a VkPhysicalDevice handle is valid
    // only with the instance that enumerated it.
    groupIndex = group.index();
    deviceIndex = best.index();
    graphicsFamily = family.index();
    // Must precede createLogicalDevice, which reads these values. Using one family for both roles
    // leads to a single queue.
    QueueFamilyIndices::set({graphicsFamily, graphicsFamily});

    // Assigned in place, so the device's pointer to this table stays valid. The old table is no
    // longer needed, since create has already released what was made with it.
    vk = VulkanFunctions();
    vk.GetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(
        korvel_sdk::vulkanLoaderSymbol("vkGetInstanceProcAddr"));
    if (vk.GetInstanceProcAddr == nullptr) return false;
    // Looked up with a null instance, as none exists yet; Vulkan allows that for vkCreateInstance.
    vk.CreateInstance = reinterpret_cast<PFN_vkCreateInstance>(
        vk.GetInstanceProcAddr(VK_NULL_HANDLE, "vkCreateInstance"));
    if (vk.CreateInstance == nullptr) return false;

    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "Vulkan App";
    app.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    app.pEngineName = "No Engine";
    app.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    // Device groups, which pickPhysicalDevice enumerates, are core Vulkan only from 1.1 on.
    app.apiVersion = VK_API_VERSION_1_2;
    // Owns the strings that the pointer list below refers to, so it must live until the instance
    // is created.
    const std::vector<hl::String> names = requiredInstanceExtensions();
    std::vector<const char*> extensions;
    for (const hl::String& n : names) extensions.push_back(n.buf());
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    info.ppEnabledExtensionNames = extensions.empty() ? nullptr : extensions.data();
    if (adjustFunctions != nullptr) adjustFunctions(vk);
    if (!createInstance(vk, info, instance)) return false;
    if (!loadInstanceFunctions(vk, instance)) return false;
    if (adjustFunctions != nullptr) adjustFunctions(vk);

    pickPhysicalDevice();
    if (physicalDevice == VK_NULL_HANDLE) return false;
    VkPhysicalDeviceProperties properties{};
    vk.GetPhysicalDeviceProperties(physicalDevice, &properties);
    for (size_t k = 0; k < 3; ++k) {
        maxGroupCounts[k] = properties.limits.maxComputeWorkGroupCount[k];
    }
    VkPhysicalDeviceFeatures features{};
    vk.GetPhysicalDeviceFeatures(physicalDevice, &features);
    std::vector<const char*> deviceExtensions;
    // Decides both whether the extension is enabled and whether its feature structure is chained,
    // keeping the two in step.
    atomicFloatSupported =
        checkDeviceExtensionSupport(vk, physicalDevice, {"VK_EXT_shader_atomic_float"});
    if (atomicFloatSupported) deviceExtensions.push_back("VK_EXT_shader_atomic_float");
    if (!device.createLogicalDevice(physicalDevice, features, deviceExtensions,
                                    atomicFloatSupported)) {
        return false;
    }
    // Index 0 is the only queue requested from this family. The queue belongs to the device and
    // needs no destruction of its own.
    vk.GetDeviceQueue(device.device, graphicsFamily.value_or(0), 0, &computeQueue);
    return true;
}

// The device goes before the instance it was created from. DestroyInstance is checked because
// build can fail after creating the instance but before that entry point was found. Handles are
// cleared, so a second call, such as the destructor's, destroys nothing twice.
void VulkanContext::release() {
    device.release();
    if (instance != VK_NULL_HANDLE && vk.DestroyInstance != nullptr) {
        vk.DestroyInstance(instance, nullptr);
    }
    instance = VK_NULL_HANDLE;
    physicalDevice = VK_NULL_HANDLE;
    computeQueue = VK_NULL_HANDLE;
    atomicFloatSupported = false;
    maxGroupCounts = kLeastGroupCounts;
    groupIndex.reset();
    deviceIndex.reset();
    graphicsFamily.reset();
}

}  // namespace hl::korvel
