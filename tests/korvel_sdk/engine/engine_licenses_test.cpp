// The third-party notices compressed into the library: one section per linked library's
// package, each with the package's own copyright text.

#include <gtest/gtest.h>

#include <string>

#include "korvel_sdk/engine.h"

namespace {

TEST(EngineLicenses, NoticesOfTheLinkedLibrariesAreInflated) {
    const std::string text = hl::korvel_sdk::Engine::thirdPartyLicenseInfo().buf();
    ASSERT_GT(text.size(), 10000u);
    // A section per package of a library the build links or compiles in.
    for (const char* package : {"libembree3-3", "libtbb12", "libopenimageio2.4",
                                "libopencolorio2.1", "libzip4", "zlib1g", "libeigen3-dev",
                                "nlohmann-json3-dev", "libfmt-dev", "libutf8proc2"}) {
        EXPECT_NE(text.find("\n" + std::string(package) + "\n"), std::string::npos) << package;
    }
    // The packages' own texts, not just their names.
    EXPECT_NE(text.find("Apache License"), std::string::npos);
    EXPECT_NE(text.find("Copyright"), std::string::npos);
    // Inflated once: the same text every time.
    EXPECT_EQ(hl::korvel_sdk::Engine::thirdPartyLicenseInfo().buf(), text);
}

}  // namespace
