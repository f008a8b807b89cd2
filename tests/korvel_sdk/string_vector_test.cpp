#include "hl/string_vector.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using hl::String;
using hl::StringVector;

std::vector<std::string> items(const StringVector& v) {
    std::vector<std::string> out;
    for (const String& s : v) out.emplace_back(s.buf());
    return out;
}

using Items = std::vector<std::string>;

TEST(StringVector, CopiesShareDupDoesNot) {
    StringVector a{"x"};
    StringVector copy = a;
    StringVector independent = a.dup();
    a.push_back("y");
    EXPECT_EQ(items(copy), (Items{"x", "y"}));
    EXPECT_EQ(items(independent), (Items{"x"}));
    StringVector other{"q"};
    StringVector otherCopy = other;
    a.swap(other);
    EXPECT_EQ(items(copy), (Items{"q"}));
    EXPECT_EQ(items(otherCopy), (Items{"x", "y"}));
}

// Sharing is counted: the list lives while any handle refers to it, and assigning over a
// handle gives up that handle's reference only.
TEST(StringVector, SharedListOutlivesTheOriginal) {
    StringVector copy;
    StringVector assigned{"old"};
    StringVector keepsOld = assigned;
    {
        StringVector original{"a", "b"};
        original.push_back(String("built ") + String("at run time"));
        copy = original;
        StringVector moved = std::move(original);
        assigned = moved;
    }
    EXPECT_EQ(items(copy), (Items{"a", "b", "built at run time"}));
    EXPECT_EQ(items(keepsOld), (Items{"old"}));
    const StringVector& same = copy;
    copy = same;
    copy.push_back("c");
    EXPECT_EQ(items(assigned), (Items{"a", "b", "built at run time", "c"}));
    assigned = StringVector();
    EXPECT_EQ(items(copy), (Items{"a", "b", "built at run time", "c"}));
}

TEST(StringVector, FromStorage) {
    hl::ds::Vector<String> storage{"a", "b"};
    StringVector v(storage);
    storage[0] = "changed";
    EXPECT_EQ(items(v), (Items{"a", "b"}));
}

TEST(StringVector, SizesAndRemoval) {
    StringVector v(3);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v.capacity(), 3u);
    for (const String& s : v) EXPECT_TRUE(s.isEmpty());
    v.resize(1);
    EXPECT_EQ(v.size(), 1u);
    v[0] = "a";
    v.resize(3);
    EXPECT_EQ(items(v), (Items{"a", "", ""}));

    StringVector one{"a"};
    one.pop_back();
    EXPECT_TRUE(one.empty());
    one.pop_back();
    EXPECT_TRUE(one.empty());

    StringVector two{"a", "b"};
    EXPECT_FALSE(two.erase_at(5));
    EXPECT_EQ(items(two), (Items{"a", "b"}));
    two.insert(0, "x");
    EXPECT_EQ(items(two), (Items{"x", "a", "b"}));
    two.insert(3, "y");
    EXPECT_EQ(items(two), (Items{"x", "a", "b", "y"}));
    EXPECT_EQ(two.extract(1), "a");
    EXPECT_EQ(items(two), (Items{"x", "b", "y"}));
    // The vacated slot no longer holds the removed text.
    EXPECT_TRUE(two.begin()[3].isEmpty());
}

TEST(StringVector, EraseAndFindWithCase) {
    StringVector v{"A", "b", "a", "A"};
    EXPECT_EQ(v.dup().erase("a", false), 1u);
    EXPECT_EQ(v.erase("a", true), 3u);
    EXPECT_EQ(items(v), (Items{"b"}));
    EXPECT_EQ(v.erase("zz", true), 0u);

    StringVector ab{"a", "b"};
    EXPECT_EQ(ab.find("B", false), -1);
    EXPECT_EQ(ab.find("B", true), 1);
    EXPECT_TRUE(ab.contains("A", true));
    EXPECT_FALSE(ab.contains("A", false));

    StringVector mixed{"k", "x", "k", "y", "K"};
    EXPECT_EQ(mixed.erase("k", true), 3u);
    EXPECT_EQ(items(mixed), (Items{"x", "y"}));
}

TEST(StringVector, Join) {
    EXPECT_EQ(StringVector({"a", "", "b"}).join(", "), "a, b");
    EXPECT_EQ(StringVector({"", "b"}).join(", "), ", b");
    EXPECT_EQ(StringVector({"a", "b", "c"}).join(""), "abc");
    EXPECT_TRUE(StringVector().join(", ").isEmpty());
    EXPECT_TRUE(StringVector({"", ""}).join(",").isEmpty());
}

TEST(StringVector, EqualityAndHash) {
    const StringVector ab{"a", "b"}, ba{"b", "a"};
    EXPECT_TRUE(ab.equalTo(ba, false, false));
    EXPECT_FALSE(ab.equalTo(ba, true, false));
    EXPECT_TRUE(StringVector({"a"}).equalTo(StringVector({"A"}), true, true));
    EXPECT_FALSE(StringVector({"a"}).equalTo(StringVector({"A"}), true, false));
    EXPECT_FALSE(ab.equalTo(StringVector({"a", "b", "b"}), false, false));
    EXPECT_TRUE(StringVector({"a", "a", "b"}).equalTo(StringVector({"a", "b", "b"}), false, false));

    EXPECT_EQ(StringVector().hash(), 0u);
    EXPECT_NE(ab.hash(), ba.hash());
    EXPECT_EQ(ab.hash(), ab.dup().hash());
    // h = h ^ ((h << 6) + e + 0x9E3779B9 + (h >> 2)) over the element hashes.
    const uint64_t ea = String("a").hash(), eb = String("b").hash();
    uint64_t h = 0;
    h ^= (h << 6) + ea + 0x9E3779B9ULL + (h >> 2);
    h ^= (h << 6) + eb + 0x9E3779B9ULL + (h >> 2);
    EXPECT_EQ(ab.hash(), h);
}

TEST(StringVector, SortOrders) {
    struct Case {
        Items input;
        bool ascending;
        bool natural;
        Items expected;
    };
    const Case cases[] = {
        {{"file10", "file2", "file1"}, true, true, {"file1", "file2", "file10"}},
        {{"file10", "file2", "file1"}, true, false, {"file1", "file10", "file2"}},
        {{"file10", "file2", "file1"}, false, false, {"file2", "file10", "file1"}},
        {{"file10", "file2", "file1"}, false, true, {"file10", "file2", "file1"}},
        {{"b", "A", "c"}, true, false, {"A", "b", "c"}},
        {{"img", "img3", "Img1", "img20", "a"}, true, true, {"a", "img", "Img1", "img3", "img20"}},
        {{}, true, true, {}},
    };
    for (const Case& c : cases) {
        StringVector v;
        for (const std::string& s : c.input) v.push_back(String(s.c_str()));
        const StringVector before = v.dup();
        EXPECT_EQ(items(v.sorted(c.ascending, c.natural)), c.expected);
        EXPECT_EQ(items(v), items(before));  // sorted leaves the source alone
        v.sort(c.ascending, c.natural);
        EXPECT_EQ(items(v), c.expected);
    }
}

// Natural order is not a strict weak order across case-differing bases; sorting such a list
// must still terminate with every element present.
TEST(StringVector, SortSurvivesInconsistentOrder) {
    StringVector v;
    const char* names[] = {"a2", "A10", "a10", "A2", "a", "A", "a1", "A01"};
    for (int r = 0; r < 40; ++r) v.push_back(names[r % 8]);
    v.sort(true, true);
    EXPECT_EQ(v.size(), 40u);
    for (const char* n : names) EXPECT_TRUE(v.contains(n, false)) << n;
}

}  // namespace
