/*
 * Checks loading a library, looking up symbols and closing, against the running program itself, a
 * small test library and names that can't be found. The build supplies the library's path through
 * KORVEL_TEST_LIB, which is split into folder and file name for the search tests. After a failure
 * the tests read the current error at once, because later calls may replace it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "hl/os.h"

namespace {

using hl::String;
using hl::StringVector;

std::string str(const String& s) { return std::string(s.buf(), s.len()); }

const std::string kLibPath = KORVEL_TEST_LIB;
// Splits at the last slash: "/a/b/libx.so" gives the folder "/a/b" and the name "libx.so". These
// constants depend on kLibPath, so they must stay below it.
const std::string kLibDir = kLibPath.substr(0, kLibPath.rfind('/'));
const std::string kLibName = kLibPath.substr(kLibPath.rfind('/') + 1);

using AnswerFn = int (*)();

// Treats an unset variable as empty, since building a std::string from null is undefined.
std::string envOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// An empty name stands for the program's own module, and asking twice must give the same handle.
TEST(OsLibrary, OwnModuleFindsTheSdkSymbols) {
    void* self = hl::os::dlOpen("", {});
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(hl::os::dlOpen("", {}), self);

    // An exported SDK function, by its mangled name, through the handle and through null.
    const char* symbol = "_ZN2hl2os17clearCurrentErrorEv";
    // The mangled text encodes the namespaces, the name and the empty parameter list, so it has to
    // follow any change to this function's signature.
    void* expected = reinterpret_cast<void*>(&hl::os::clearCurrentError);
    EXPECT_EQ(hl::os::dlSym(symbol, self), expected);
    EXPECT_EQ(hl::os::dlSym(symbol, nullptr), expected);
    EXPECT_EQ(hl::os::currentErrorCode(), 0);

    // The own module and null are never released.
    EXPECT_TRUE(hl::os::dlClose(self));
    EXPECT_TRUE(hl::os::dlClose(nullptr));
    // The lookup still works after the close above, which reported success without releasing
    // anything.
    EXPECT_EQ(hl::os::dlSym(symbol, self), expected);
}

TEST(OsLibrary, LoadsATestLibraryAndFindsItsSymbol) {
    void* lib = hl::os::dlOpen(kLibPath.c_str(), {});
    ASSERT_NE(lib, nullptr) << str(hl::os::currentErrorMessage());
    auto answer = reinterpret_cast<AnswerFn>(hl::os::dlSym("korvelTestLibAnswer", lib));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);

    // A failed lookup returns null, and its message must contain the symbol that was asked for.
    EXPECT_EQ(hl::os::dlSym("noSuchSymbolHere", lib), nullptr);
    EXPECT_NE(hl::os::currentErrorCode(), 0);
    EXPECT_EQ(str(hl::os::currentErrorCaller()), "dlSym");
    EXPECT_NE(str(hl::os::currentErrorMessage()).find("noSuchSymbolHere"), std::string::npos);

    EXPECT_TRUE(hl::os::dlClose(lib));
}

// The bare file name isn't on the loader's path, so the load succeeds only through the second
// entry. The first entry doesn't exist and must be skipped, not end the search.
TEST(OsLibrary, SearchFoldersAreTriedWithoutTouchingThePaths) {
    const std::string path = envOrEmpty("PATH");
    const std::string ldPath = envOrEmpty("LD_LIBRARY_PATH");

    // A folder, and a file standing for its folder.
    for (const std::string& entry : {kLibDir, kLibPath}) {
        SCOPED_TRACE(entry);
        void* lib = hl::os::dlOpen(kLibName.c_str(),
                                   {String("/no/such/folder/first"), String(entry.c_str())});
        ASSERT_NE(lib, nullptr);
        // Missing folders are reported even though the load succeeded.
        EXPECT_EQ(str(hl::os::currentErrorMessage()),
                  "Success dlOpen search dirs not found: /no/such/folder/first");
        EXPECT_NE(hl::os::dlSym("korvelTestLibAnswer", lib), nullptr);
        hl::os::dlClose(lib);
    }
    // The folders must not leak into the process's own search variables, where they would affect
    // later loads and child programs.
    EXPECT_EQ(envOrEmpty("PATH"), path);
    EXPECT_EQ(envOrEmpty("LD_LIBRARY_PATH"), ldPath);
}

TEST(OsLibrary, FailedLoadReportsWhy) {
    EXPECT_EQ(hl::os::dlOpen(kLibName.c_str(), {}),
              nullptr);  // not on the loader's path
    EXPECT_NE(hl::os::currentErrorCode(), 0);
    EXPECT_EQ(str(hl::os::currentErrorCaller()), "dlOpen");
    EXPECT_NE(str(hl::os::currentErrorMessage()).find(kLibName), std::string::npos);

    EXPECT_EQ(hl::os::dlOpen("libkorvel_missing.so", {"/missing/a", "/missing/b"}), nullptr);
    // The loader's own text comes first and varies, so only the ending is compared. Missing
    // folders are listed in the order given, joined by a comma without a space.
    const std::string message = str(hl::os::currentErrorMessage());
    const std::string suffix = " dlOpen search dirs not found: /missing/a,/missing/b";
    ASSERT_GE(message.size(), suffix.size());
    EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix);
}

}  // namespace
