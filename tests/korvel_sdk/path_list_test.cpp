/*
 * Pins how a list of pieces joins into one path: backslashes turn into forward slashes, blank
 * pieces drop out, and a doubled slash survives only at the very front.
 */
#include <gtest/gtest.h>

#include <string>

#include "hl/path.h"
#include "hl/string_vector.h"

namespace {

std::string s(const hl::String& x) { return std::string(x.buf(), x.len()); }

TEST(PathList, JoinList) {
    EXPECT_EQ(s(hl::Path::join(hl::StringVector{"//", "server", "share"})), "//server/share");
    EXPECT_EQ(s(hl::Path::join(hl::StringVector{"\\\\?\\", "C:\\x"})), "//?/C:/x");
    EXPECT_EQ(s(hl::Path::join(hl::StringVector{"/a/", "", "b\\", "c.txt"})), "/a/b/c.txt");
    EXPECT_EQ(s(hl::Path::join(hl::StringVector{"", " ", ""})), "");
    EXPECT_EQ(s(hl::Path::join(hl::StringVector())), "");
}

}  // namespace
