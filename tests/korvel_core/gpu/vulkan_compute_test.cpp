/*
 * Tests the Vulkan code from buffer flags up to a finished dispatch. The first tests call plain
 * functions and need no device. The others run in a forked child through runOnCpuVulkan, so the
 * environment variables, the function hook and the Seen values they change end with that child. A
 * dispatch test creates a context, then buffers and a program on it, binds, updates the set,
 * dispatches, downloads and compares, and releases all of it while the context still lives. Seen
 * sits between the code and the driver and records some of the arguments passed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "../runtime/log_capture.h"
#include "gpu_child.h"
#include "korvel/core/gpu/compute_program.h"
#include "korvel/core/gpu/gpu_buffer.h"
#include "korvel/core/gpu/vulkan_context.h"

namespace {

using hl::korvel::bufferUsage;
using hl::korvel::ComputeProgram;
using hl::korvel::DescriptorLayout;
using hl::korvel::fittedGroupCounts;
using hl::korvel::GpuBuffer;
using hl::korvel::GpuBufferMirror;
using hl::korvel::groupCounts;
using hl::korvel::QueueFamilyIndices;
using hl::korvel::VulkanContext;
using hl::korvel::VulkanDevice;
using hl::korvel::VulkanFunctions;
using hl::korvel::WorkGroupSize;

// True as soon as one message has this type and exactly this text; other messages do not matter.
bool logged(const korvel_test::LogCapture& log, hl::LogType type, const std::string& text) {
    for (const auto& m : log.messages()) {
        if (m.type == type && m.text == text) return true;
    }
    return false;
}

// A file that cannot be opened gives an empty vector and no error, because the iterators meet the
// end at once. A caller that wants a clear failure has to check for empty.
std::vector<uint8_t> testShader(const char* name) {
    std::ifstream in(std::string(KORVEL_TEST_SPV_DIR) + "/" + name + ".spv", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the device creation and the programs asked of the driver, seen through stand-ins.
struct Seen {
    static inline PFN_vkCreateDevice createDevice = nullptr;
    static inline PFN_vkCreateCommandPool createPool = nullptr;
    static inline PFN_vkCreatePipelineLayout createLayout = nullptr;
    static inline PFN_vkCmdPushConstants pushConstants = nullptr;
    // These hold the values of the latest call, so read them right after the step they belong to.
    // pushes below is a running count instead, which a test sets to 0 before the dispatch it
    // watches.
    static inline uint32_t queueInfos = 0, queueFamily = 0, poolFamily = 0, pushRanges = 0;
    static inline uint32_t pushes = 0;
    static inline bool atomicChained = false;
    // While set, pool() reports a lack of memory without calling the driver. It stays set until
    // the test clears it, so it would also fail contexts created later in the same child.
    static inline bool failPool = false;

    static VKAPI_ATTR VkResult VKAPI_CALL device(VkPhysicalDevice p, const VkDeviceCreateInfo* info,
                                                 const VkAllocationCallbacks* a, VkDevice* out) {
        queueInfos = info->queueCreateInfoCount;
        queueFamily = info->pQueueCreateInfos[0].queueFamilyIndex;
        const auto* next = static_cast<const VkBaseInStructure*>(info->pNext);
        // Only the head of the pNext chain is looked at, so the float atomics structure counts
        // only when it comes first. sType has to be compared before the cast, since it alone tells
        // which structure the pointer leads to.
        atomicChained =
            next && next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_ATOMIC_FLOAT_FEATURES_EXT &&
            reinterpret_cast<const VkPhysicalDeviceShaderAtomicFloatFeaturesEXT*>(next)
                ->shaderBufferFloat32AtomicAdd;
        return createDevice(p, info, a, out);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL pool(VkDevice d, const VkCommandPoolCreateInfo* info,
                                               const VkAllocationCallbacks* a, VkCommandPool* out) {
        // Noted before the forced failure, so the family is known in both cases.
        poolFamily = info->queueFamilyIndex;
        if (failPool) return VK_ERROR_OUT_OF_HOST_MEMORY;
        return createPool(d, info, a, out);
    }
    static VKAPI_ATTR VkResult VKAPI_CALL layout(VkDevice d, const VkPipelineLayoutCreateInfo* info,
                                                 const VkAllocationCallbacks* a,
                                                 VkPipelineLayout* out) {
        pushRanges = info->pushConstantRangeCount;
        return createLayout(d, info, a, out);
    }
    static VKAPI_ATTR void VKAPI_CALL push(VkCommandBuffer c, VkPipelineLayout l, VkShaderStageFlags s,
                                           uint32_t o, uint32_t n, const void* v) {
        ++pushes;
        pushConstants(c, l, s, o, n, v);
    }
    static void adjust(VulkanFunctions& vk) {
        if (vk.CreateDevice && vk.CreateDevice != &device) {
            createDevice = vk.CreateDevice;
            vk.CreateDevice = &device;
        }
        if (vk.CreateCommandPool && vk.CreateCommandPool != &pool) {
            createPool = vk.CreateCommandPool;
            vk.CreateCommandPool = &pool;
        }
        if (vk.CreatePipelineLayout && vk.CreatePipelineLayout != &layout) {
            createLayout = vk.CreatePipelineLayout;
            vk.CreatePipelineLayout = &layout;
        }
        if (vk.CmdPushConstants && vk.CmdPushConstants != &push) {
            pushConstants = vk.CmdPushConstants;
            vk.CmdPushConstants = &push;
        }
    }
};

// ---- Without a device ----

TEST(GpuBuffers, FlagsGiveTheirUsage) {
    // Combined flags give the union of their usages: 12 is 4 | 8, so 0x3 | 0x20 = 0x23, and 18 is
    // 2 | 16, so 0x2 | 0x10 = 0x12. In Vulkan's bits 0x1 is transfer source, 0x2 transfer
    // destination, 0x10 uniform buffer and 0x20 storage buffer.
    const struct {
        uint32_t flags;
        VkBufferUsageFlags usage;
    } cases[] = {{1, 0x2}, {2, 0x2}, {4, 0x3}, {8, 0x20}, {16, 0x10}, {12, 0x23}, {18, 0x12}};
    for (const auto& c : cases) EXPECT_EQ(bufferUsage(c.flags), c.usage) << c.flags;
}

TEST(VulkanDeviceMemory, FindMemoryTypeTakesTheFirstTypeWithEveryProperty) {
    VulkanDevice d;
    d.memoryProperties.memoryTypeCount = 3;
    d.memoryProperties.memoryTypes[0].propertyFlags = 1;   // device local
    d.memoryProperties.memoryTypes[1].propertyFlags = 6;   // host visible, coherent
    d.memoryProperties.memoryTypes[2].propertyFlags = 15;  // all four
    // Bit i of the filter admits type i. Filter 0x6 bars type 0, so property 1 is first met by
    // type 2. Filter 0x3 with 14 fails because neither 1 nor 6 contains all of 14. Filter 0x8
    // names a type beyond the count of 3 and finds nothing, though no property is asked for. A
    // miss returns 0, which is also a valid index, so only the found flag tells them apart.
    const struct {
        uint32_t filter;
        VkMemoryPropertyFlags properties;
        bool found;
        uint32_t type;
    } cases[] = {
        {0x7, 1, true, 0}, {0x6, 1, true, 2},  {0x7, 6, true, 1},  {0x4, 6, true, 2},
        {0x3, 14, false, 0}, {0x7, 0x20, false, 0}, {0x0, 0, false, 0}, {0x8, 0, false, 0},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected answer, so a call that leaves it unwritten fails.
        bool found = !c.found;
        EXPECT_EQ(d.findMemoryType(c.filter, c.properties, &found), c.type) << c.filter;
        EXPECT_EQ(found, c.found) << c.filter << " " << c.properties;
    }
    try {
        // Without the found pointer a miss throws instead of returning 0.
        d.findMemoryType(0x3, 14);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not find a matching memory type");
    }
}

TEST(DescriptorLayouts, PoolSizesMergeByTypeForEverySet) {
    DescriptorLayout layout;
    for (uint32_t b = 0; b < 11; ++b) layout.addComputeBinding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, b);
    layout.addComputeBinding(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, 11);
    EXPECT_EQ(layout.bindings[11].stageFlags, VkShaderStageFlags(VK_SHADER_STAGE_COMPUTE_BIT));
    for (const uint32_t sets : {1u, 3u}) {
        // Twelve bindings shrink to one entry per descriptor type, scaled by the sets: for 3 sets,
        // 33 storage and 3 uniform descriptors.
        const std::vector<VkDescriptorPoolSize> sizes = layout.poolSizes(sets);
        ASSERT_EQ(sizes.size(), 2u);
        EXPECT_EQ(sizes[0].type, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
        EXPECT_EQ(sizes[0].descriptorCount, 11 * sets);
        EXPECT_EQ(sizes[1].type, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
        EXPECT_EQ(sizes[1].descriptorCount, sets);
    }
}

TEST(ComputePrograms, GroupCountsAreWholeCeilings) {
    // The fourth value selects what is divided. With 1 it is the third value, so 129 over 128
    // rounds up to 2 groups. With 2 it is the first two, so 17 x 16 over 16 x 16 gives 2 x 1. The
    // 3 in the last case yields no groups.
    const WorkGroupSize line{1, 1, 128, 1}, tile{16, 16, 1, 2};
    using G = std::array<uint32_t, 3>;
    EXPECT_EQ(groupCounts({1, 1, 0, 1}, line), (G{0, 1, 1}));
    EXPECT_EQ(groupCounts({1, 1, 129, 1}, line), (G{2, 1, 1}));
    EXPECT_EQ(groupCounts({1, 1, 128, 1}, line), (G{1, 1, 1}));
    EXPECT_EQ(groupCounts({17, 16, 1, 2}, tile), (G{2, 1, 1}));
    // Above 2^24 a float quotient would drop the last group.
    EXPECT_EQ(groupCounts({1, 1, (1u << 24) + 1, 1}, {1, 1, 1, 1}), (G{(1u << 24) + 1, 1, 1}));
    EXPECT_EQ(groupCounts({1, 1, (1u << 24) + 1, 1}, line), (G{131073, 1, 1}));
    // The usual way of rounding up would add 127 first, wrap around in 32 bits and end at 0
    // groups. The right ceiling is 2^32 / 128 = 2^25.
    EXPECT_EQ(groupCounts({1, 1, 0xFFFFFFFFu, 1}, line), (G{0x2000000u, 1, 1}));
    EXPECT_EQ(groupCounts({4, 4, 4, 3}, tile), (G{0, 0, 0}));
}

TEST(ComputePrograms, LinesLongerThanTheDeviceTakesFoldIntoRows) {
    const WorkGroupSize line{1, 1, 128, 1}, tile{16, 16, 1, 2};
    using G = std::array<uint32_t, 3>;
    const G least{65535, 65535, 65535};
    // The expected folds take as few rows as the x limit permits and then the shortest row that
    // holds the line: 7 groups at a limit of 3 need 3 rows, each of ceil(7 / 3) = 3. The longest
    // line has 2^25 groups. At 65535 per row that means 513 rows of 65409, and their 33554817
    // groups of 128 pass 2^32. At 2^15 per row it is exactly 1024 rows, so the last index is 2^32
    // - 1.
    const struct {
        WorkGroupSize size, group;
        G limits, want;
    } cases[] = {
        {{1, 1, 129, 1}, line, least, {2, 1, 1}},
        {{1, 1, 65535 * 128, 1}, line, least, {65535, 1, 1}},
        // One group more than a row takes: two rows of half the line.
        {{1, 1, 65535 * 128 + 1, 1}, line, least, {32768, 2, 1}},
        {{1, 1, 7 * 128, 1}, line, {3, 3, 3}, {3, 3, 1}},
        {{1, 1, 7 * 128, 1}, line, {3, 2, 3}, {0, 0, 0}},  // rows beyond the limit
        // Every index of the longest line fits 32 bits only when the rows come out even.
        {{1, 1, 0xFFFFFFFFu, 1}, line, least, {0, 0, 0}},
        {{1, 1, 0xFFFFFFFFu, 1}, line, {1u << 15, 1u << 15, 1}, {1u << 15, 1u << 10, 1}},
        // Tiles are not folded: their shaders read x and y as pixel coordinates.
        {{17, 16, 1, 2}, tile, least, {2, 1, 1}},
        {{17, 16, 1, 2}, tile, {1, 65535, 65535}, {0, 0, 0}},
        {{4, 4, 4, 3}, tile, least, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fittedGroupCounts(c.size, c.group, c.limits), c.want)
            << c.size.x << " x " << c.size.y << " length " << c.size.length;
    }
}

// ---- On Mesa's CPU device ----

TEST(VulkanContextCpu, CreatesOneQueueOnTheGraphicsFamilyWithFloatAtomics) {
    korvel_test::runOnCpuVulkan([] {
        // The hook has to be in place before create(), because the device and the command pool are
        // made in there.
        VulkanContext::adjustFunctions = &Seen::adjust;
        VulkanContext c;
        ASSERT_TRUE(c.create());
        EXPECT_TRUE(c.atomicFloatSupported);
        EXPECT_TRUE(Seen::atomicChained);
        ASSERT_TRUE(c.graphicsFamily.has_value());
        EXPECT_EQ(Seen::queueInfos, 1u);
        EXPECT_EQ(Seen::queueFamily, *c.graphicsFamily);
        EXPECT_EQ(Seen::poolFamily, *c.graphicsFamily);
        // get() is given no context, so this checks that its own choice of families agrees with
        // the one made by c.
        const QueueFamilyIndices indices = QueueFamilyIndices::get();
        EXPECT_EQ(indices.graphics, c.graphicsFamily);
        EXPECT_EQ(indices.compute, c.graphicsFamily);
        EXPECT_EQ(c.device.computeFamily, c.graphicsFamily);
        EXPECT_NE(c.instance, VK_NULL_HANDLE);
        EXPECT_NE(c.device.commandBuffer, VK_NULL_HANDLE);
        EXPECT_NE(c.computeQueue, VK_NULL_HANDLE);

        // Extension support as a table.
        EXPECT_TRUE(checkDeviceExtensionSupport(c.vk, c.physicalDevice, {}));
        EXPECT_TRUE(checkDeviceExtensionSupport(c.vk, c.physicalDevice,
                                                {"VK_EXT_shader_atomic_float", "VK_KHR_maintenance1"}));
        // One unknown name refuses the whole list, even next to a supported one.
        EXPECT_FALSE(checkDeviceExtensionSupport(
            c.vk, c.physicalDevice, {"VK_EXT_shader_atomic_float", "VK_KORVEL_not_an_extension"}));

        // Created again on the same context: everything of the first is released.
        ASSERT_TRUE(c.create());
        // These checks see only the handles. An object still alive when its device is destroyed is
        // reported by the validation layer, and runOnCpuVulkan fails on such a report.
        c.release();
        EXPECT_EQ(c.instance, VK_NULL_HANDLE);
        EXPECT_EQ(c.device.device, VK_NULL_HANDLE);
        EXPECT_FALSE(c.groupIndex.has_value());
    });
}

TEST(VulkanContextCpu, FailuresLeaveNothingBehind) {
    korvel_test::runOnCpuVulkan([] {
        {
            // Without the opt-in, Mesa's CPU device is not taken.
            unsetenv("KORVEL_VULKAN_ALLOW_CPU");
            VulkanContext c;
            EXPECT_FALSE(c.create());
            EXPECT_EQ(c.instance, VK_NULL_HANDLE);
            EXPECT_EQ(c.device.device, VK_NULL_HANDLE);
            // Set again for the blocks below, which create contexts on the same CPU device.
            setenv("KORVEL_VULKAN_ALLOW_CPU", "1", 1);
        }
        {
            // A command pool that cannot be made fails the context (nothing could record).
            korvel_test::LogCapture log;
            VulkanContext::adjustFunctions = &Seen::adjust;
            Seen::failPool = true;
            VulkanContext c;
            // By the time the pool is asked for, the instance and the device exist, so create()
            // has to undo both before it returns false.
            EXPECT_FALSE(c.create());
            // Cleared before the next block, whose create() must succeed with the same hook still
            // installed.
            Seen::failPool = false;
            EXPECT_TRUE(logged(log, hl::LogType::Warning, "Failed to create command pool!"));
            EXPECT_EQ(c.instance, VK_NULL_HANDLE);
            EXPECT_EQ(c.device.device, VK_NULL_HANDLE);
            EXPECT_EQ(c.device.commandPool, VK_NULL_HANDLE);
        }
        {
            // A shader that is no SPIR-V throws its text.
            VulkanContext c;
            ASSERT_TRUE(c.create());
            try {
                hl::korvel::createShaderModule(c.vk, c.device.device, {});
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Failed to create shader module!");
            }
        }
    });
}

TEST(GpuBuffersCpu, FillMirrorAndAllocationFailures) {
    korvel_test::runOnCpuVulkan([] {
        VulkanContext c;
        ASSERT_TRUE(c.create());
        GpuBufferMirror m;
        ASSERT_TRUE(GpuBufferMirror::create(m, &c, 1000003, 4));
        // No flags were passed, and the mirror ends up with 12. The resulting usage 0x23 lets the
        // device buffer be copied from, copied to and bound as storage.
        EXPECT_EQ(m.flags, 12u);
        EXPECT_EQ(m.device.usage, VkBufferUsageFlags(0x23));
        float* staging = static_cast<float*>(m.staging.mapped);
        ASSERT_NE(staging, nullptr);

        // fill() changes the device buffer only; the staging side shows it after download().
        // Checking the first and the last element catches a fill or copy that stops short.
        m.device.fill(0xDEADBEEFu);
        m.download();
        EXPECT_EQ(reinterpret_cast<uint32_t*>(staging)[0], 0xDEADBEEFu);
        EXPECT_EQ(reinterpret_cast<uint32_t*>(staging)[1000002], 0xDEADBEEFu);
        m.device.fillFloat(-2.5f);
        m.download();
        EXPECT_EQ(staging[0], -2.5f);
        EXPECT_EQ(staging[1000002], -2.5f);

        // i stays below 2^24, so i * 0.5 is exact in a float and the values can be compared
        // without a tolerance.
        for (uint32_t i = 0; i < m.count; ++i) staging[i] = float(i) * 0.5f;
        m.upload();
        // Clearing the staging side between upload and download proves that the values read below
        // came back from the device.
        std::memset(staging, 0, m.staging.bytes());
        m.download();
        uint32_t wrong = 0;
        // Counting the mismatches gives one failure line at most instead of up to a million.
        for (uint32_t i = 0; i < m.count; ++i) wrong += staging[i] != float(i) * 0.5f;
        EXPECT_EQ(wrong, 0u);
        m.release();
        EXPECT_EQ(m.staging.buffer, VK_NULL_HANDLE);
        EXPECT_EQ(m.staging.mapped, nullptr);

        {
            korvel_test::LogCapture log;
            GpuBuffer b;
            // In Vulkan a buffer is made before memory can be chosen for it, so when no memory is
            // found the buffer has to be destroyed as well. Both handles are therefore checked.
            EXPECT_FALSE(GpuBuffer::create(b, &c, 16, 12, VK_MEMORY_PROPERTY_PROTECTED_BIT));
            EXPECT_TRUE(logged(log, hl::LogType::Warning, "Unable to allocate enough GPU memory."));
            EXPECT_EQ(b.buffer, VK_NULL_HANDLE);
            EXPECT_EQ(b.memory, VK_NULL_HANDLE);
        }
        {
            // No memory type is host cached any more: the staging side fails, the device side
            // is still made.
            const VkPhysicalDeviceMemoryProperties kept = c.device.memoryProperties;
            // This edits the context's own copy of the memory table, the one findMemoryType()
            // searches; the driver's table stays as it is.
            for (uint32_t t = 0; t < c.device.memoryProperties.memoryTypeCount; ++t) {
                c.device.memoryProperties.memoryTypes[t].propertyFlags &=
                    ~VkMemoryPropertyFlags(VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
            }
            GpuBufferMirror half;
            EXPECT_FALSE(GpuBufferMirror::create(half, &c, 64, 4));
            // Put back at once, so that nothing done later with this context sees the altered
            // table.
            c.device.memoryProperties = kept;
            EXPECT_EQ(half.staging.buffer, VK_NULL_HANDLE);
            EXPECT_EQ(half.staging.mapped, nullptr);
            EXPECT_NE(half.device.buffer, VK_NULL_HANDLE);
            // create() returned false, yet the device buffer exists and belongs to the mirror, so
            // the caller still has to release it.
            half.release();
        }
    });
}

TEST(ComputeProgramsCpu, DispatchEndToEndWithAndWithoutPush) {
    korvel_test::runOnCpuVulkan([] {
        VulkanContext::adjustFunctions = &Seen::adjust;
        VulkanContext c;
        ASSERT_TRUE(c.create());
        const std::vector<uint8_t> copy = testShader("copy_words");
        const std::vector<uint8_t> ones = testShader("fill_ones");
        ASSERT_FALSE(copy.empty());
        ASSERT_FALSE(ones.empty());

        GpuBufferMirror src, dst;
        ASSERT_TRUE(GpuBufferMirror::create(src, &c, 300, 4));
        ASSERT_TRUE(GpuBufferMirror::create(dst, &c, 300, 4));
        uint32_t* in = static_cast<uint32_t*>(src.staging.mapped);
        for (uint32_t i = 0; i < 300; ++i) in[i] = i * 3;
        src.upload();
        dst.device.fill(0);

        auto program = hl::korvel::newComputeProgram12(&c, {1, 1, 128, 1}, &copy);
        // Bindings are declared before create(), where the pipeline layout is made.
        program->addStorageBindings(2);
        ASSERT_TRUE(program->create());
        EXPECT_EQ(Seen::pushRanges, 1u);
        // The group size reaches the shader as specialization constants: the line gives {128, 1},
        // the 16 x 16 tile further down {16, 16}.
        EXPECT_EQ(program->specializationData, (std::array<uint32_t, 2>{128, 1}));
        // Twice, so that the set, the command buffer and the fence are used again.
        for (const uint32_t add : {5u, 7u}) {
            program->bind(0, src.device);
            program->bind(1, dst.device);
            program->updateSet();
            // An empty list shows that updateSet() used up both bind() calls, so the second round
            // starts with its own writes only.
            EXPECT_EQ(program->pendingWrites.size, 0u);
            // The first word is the number of elements to copy and the second is added to each.
            // 129 elements take two groups of 128, so the second group also covers words 129 to
            // 255 and has to leave them alone. In the first round out[128] is 384 + 5 = 389.
            const uint32_t push[3] = {129, add, 0};
            Seen::pushes = 0;
            program->dispatch({1, 1, 129, 1}, true, push);
            EXPECT_EQ(Seen::pushes, 1u);
            EXPECT_EQ(program->lastGroups, (std::array<uint32_t, 3>{2, 1, 1}));
            dst.download();
            const uint32_t* out = static_cast<uint32_t*>(dst.staging.mapped);
            EXPECT_EQ(out[0], add);
            EXPECT_EQ(out[128], 128 * 3 + add);
            EXPECT_EQ(out[129], 0u);  // beyond the count: untouched
        }

        // The 0 at the end leaves the layout without a push constant range, so dispatch() gets
        // null and must not record a push.
        ComputeProgram plain(&c, {16, 16, 1, 2}, &ones, 0);
        plain.addStorageBindings(1);
        ASSERT_TRUE(plain.create());
        EXPECT_EQ(Seen::pushRanges, 0u);
        EXPECT_EQ(plain.specializationData, (std::array<uint32_t, 2>{16, 16}));
        dst.device.fill(0);
        plain.bind(0, dst.device);
        plain.updateSet();
        Seen::pushes = 0;
        plain.dispatch({17, 16, 1, 2}, true, nullptr);  // 2 x 1 groups of 256
        EXPECT_EQ(Seen::pushes, 0u);
        EXPECT_EQ(plain.lastGroups, (std::array<uint32_t, 3>{2, 1, 1}));
        dst.download();
        // Word 299 lies in the second group, which covers words 256 to 511, so a 1 here shows that
        // both groups ran.
        EXPECT_EQ(static_cast<uint32_t*>(dst.staging.mapped)[299], 1u);

        // The programs and buffers were made on c, so they go before c is destroyed at the end of
        // the lambda.
        program.reset();
        plain.release();
        src.release();
        dst.release();
    });
}

// A line of one group more than the device takes along x still reaches every word once.
TEST(ComputeProgramsCpu, ALineBeyondTheGroupLimitReachesEveryWord) {
    // This test fills and compares millions of words, so it is given 300 seconds instead of the
    // default 120.
    korvel_test::runOnCpuVulkan(
        [] {
            VulkanContext c;
            ASSERT_TRUE(c.create());
            const uint32_t limit = c.maxGroupCounts[0];
            ASSERT_GE(limit, VulkanContext::kLeastGroupCounts[0]);
            // About 8.4 M words at the least limit; a device taking more is held to it.
            c.maxGroupCounts[0] = VulkanContext::kLeastGroupCounts[0];
            // 128 * 65535 + 1 = 8388481 words need 65536 groups, one more than a row takes, which
            // folds into 2 rows of 32768.
            const uint32_t words = 128 * c.maxGroupCounts[0] + 1;
            const std::vector<uint8_t> ones = testShader("fill_ones");
            GpuBufferMirror dst;
            ASSERT_TRUE(GpuBufferMirror::create(dst, &c, words, 4));
            dst.device.fill(0);
            ComputeProgram program(&c, {1, 1, 128, 1}, &ones, 0);
            program.addStorageBindings(1);
            ASSERT_TRUE(program.create());
            program.bind(0, dst.device);
            program.updateSet();
            program.dispatch({1, 1, words, 1}, true, nullptr);
            EXPECT_EQ(program.lastGroups, (std::array<uint32_t, 3>{32768, 2, 1}));
            dst.download();
            const uint32_t* out = static_cast<const uint32_t*>(dst.staging.mapped);
            uint32_t missed = 0;
            for (uint32_t i = 0; i < words; ++i) missed += out[i] != 1u;
            EXPECT_EQ(missed, 0u);
            // The last word is the only one in its group, so it would be the first to go missing
            // if the count were rounded down.
            EXPECT_EQ(out[words - 1], 1u);

            // Rows the device cannot take either: nothing runs, one warning says why.
            c.maxGroupCounts = {2, 1, 1};
            // Wipes the ones of the first dispatch, so that a 0 in the buffer afterwards proves
            // that nothing ran.
            dst.device.fill(0);
            korvel_test::LogCapture log;
            program.dispatch({1, 1, 3 * 128, 1}, true, nullptr);
            EXPECT_EQ(program.lastGroups, (std::array<uint32_t, 3>{0, 0, 0}));
            EXPECT_TRUE(logged(log, hl::LogType::Warning,
                               "A dispatch of 3 x 1 groups is more than the GPU takes."));
            dst.download();
            // out still points into the staging mapping, which download() has just filled again.
            EXPECT_EQ(out[0], 0u);
            program.release();
            dst.release();
        },
        300);
}

}  // namespace
