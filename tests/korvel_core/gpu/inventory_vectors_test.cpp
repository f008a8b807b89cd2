#include <gtest/gtest.h>

#include "korvel/core/gpu/vulkan_inventory.h"

namespace {

using hl::korvel_sdk::DeviceGroup;
using hl::korvel_sdk::DeviceGroupVector;

DeviceGroup group(uint32_t i) {
    VkPhysicalDeviceGroupProperties props{};
    return new hl::korvel_sdk::impl::DeviceGroup(i, props, hl::korvel_sdk::impl::VulkanCalls{});
}

/// Every inventory vector offers the same operations.
template <class V, class X>
void useEveryOperation(V v, X x) {
    V copy(v), list{x, x}, counted(2, x);
    copy = list;
    v << x;
    v.push_back(x);
    v.insert(0, x);
    (void)v[0], (void)v.front(), (void)v.back(), (void)v.size(), (void)v.capacity(),
        (void)v.empty(), (void)v.data(), (void)v.cdata(), (void)v.begin(), (void)v.end();
    (void)v.find(x), (void)v.contains(x), (void)v.dup(), (void)v.erase(x), (void)v.erase_at(0);
    v.push_back(x);
    (void)v.extract(0);
    v.pop_back(), v.reserve(4), v.resize(2, x), v.clear();
}
[[maybe_unused]] void allFiveVectors() {
    using namespace hl::korvel_sdk;
    useEveryOperation(DeviceGroupVector(), DeviceGroup());
    useEveryOperation(PhysicalDeviceVector(), PhysicalDevice());
    useEveryOperation(QueueFamilyVector(), QueueFamily());
    useEveryOperation(ExtensionPropertyVector(), ExtensionProperty());
    useEveryOperation(LayerPropertyVector(), LayerProperty());
}

TEST(InventoryVectors, SharingCapacityAndIdentity) {
    const DeviceGroup a = group(0), b = group(1), c = group(2);

    DeviceGroupVector v;
    std::vector<uint64_t> capacities;
    for (int i = 0; i < 5; ++i) {
        v.push_back(i == 2 ? b : a);
        capacities.push_back(v.capacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint64_t>{2, 2, 4, 4, 8}));

    // Copies share; dup shares only the elements.
    DeviceGroupVector shared = v;
    DeviceGroupVector moved = std::move(shared);
    moved.push_back(c);
    EXPECT_EQ(v.size(), 6u);
    DeviceGroupVector own = v.dup();
    EXPECT_EQ(own.capacity(), 6u);
    own.push_back(c);
    EXPECT_EQ(v.size(), 6u);
    EXPECT_EQ(own[2], v[2]);

    // erase removes every occurrence of the object and keeps the order of the rest.
    EXPECT_EQ(v.erase(a), 4u);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], b);
    EXPECT_EQ(v[1], c);
    EXPECT_EQ(v.capacity(), 8u);  // removal never shrinks
    EXPECT_FALSE(v.erase_at(v.size()));
    EXPECT_EQ(v.size(), 2u);

    // Identity, not contents: another group with the same index is not found.
    EXPECT_EQ(v.find(group(1)), -1);
    EXPECT_TRUE(v.contains(b));

    // reserve can shrink and drop; resize fills with the value.
    DeviceGroupVector r;
    for (int i = 0; i < 5; ++i) r.push_back(a);
    r.reserve(3);
    EXPECT_EQ(r.size(), 3u);
    EXPECT_EQ(r.capacity(), 3u);
    v.reserve(6);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v.capacity(), 6u);
    v.reserve(8);
    v.resize(6, a);
    ASSERT_EQ(v.size(), 6u);
    for (uint64_t i = 2; i < 6; ++i) EXPECT_EQ(v[i], a);

    DeviceGroupVector empty;
    empty.pop_back();
    EXPECT_EQ(empty.size(), 0u);
}

}  // namespace
