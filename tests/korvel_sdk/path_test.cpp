/*
 * Pins what a path object derives from its text alone and what it learns by asking the file
 * system. The second constructor argument chooses between the two: with false no lookup is made
 * and the canonical form stays empty, with true the type, size, time, canonical form and error
 * come from the disk. The text-only tests use a table and the static helpers, while the fixture
 * tests work on a real file made afresh before each test and removed after it.
 */
#include "hl/path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "hl/os.h"

namespace {

std::string s(const hl::String& x) { return std::string(x.buf(), x.len()); }

// The comma goes between elements only, so an empty list gives an empty text and the two
// components of "out/..x.png" give "out,..x.png".
std::string joined(const hl::StringVector& v) {
    std::string out;
    for (uint64_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + s(v[i]);
    return out;
}

struct ParseRow {
    const char* input;
    const char* normalized;
    const char* components;
    const char* dir;
    const char* stem;
    const char* ext;
};

// Parsing by the text alone, Linux forms first, then Windows forms that still split.
TEST(Path, ParsesWithoutQuery) {
    // The last dot splits stem from extension, so "archive.tar.gz" gives "archive.tar" and "gz". A
    // dot that only leads the name does not split: ".hidden" is all stem, yet ".x.png" gives ".x"
    // and "png". A bare server and share is all folder, with no stem.
    const ParseRow rows[] = {
        {"/work//scene.final.ksx", "/work/scene.final.ksx", "work,scene.final.ksx", "/work",
         "scene.final", "ksx"},
        {"/scene.ksx", "/scene.ksx", "scene.ksx", "/", "scene", "ksx"},
        {"scene.ksx", "scene.ksx", "scene.ksx", "", "scene", "ksx"},
        {"\\tmp\\x.txt", "/tmp/x.txt", "tmp,x.txt", "/tmp", "x", "txt"},
        {"//server/share/maps/rock.png", "//server/share/maps/rock.png",
         "server,share,maps,rock.png", "//server/share/maps", "rock", "png"},
        {"\\\\server\\share", "//server/share", "server,share", "//server/share", "", ""},
        {"C:/Work//scene.final.ksx", "C:/Work/scene.final.ksx", "C:,Work,scene.final.ksx",
         "C:/Work", "scene.final", "ksx"},
        {"C:\\Textures\\wood.png", "C:/Textures/wood.png", "C:,Textures,wood.png", "C:/Textures",
         "wood", "png"},
        {"C:\\", "C:/", "C:", "C:", "", ""},
        {"archive.tar.gz", "archive.tar.gz", "archive.tar.gz", "", "archive.tar", "gz"},
        {".hidden", ".hidden", ".hidden", "", ".hidden", ""},
        {"out/.x.png", "out/.x.png", "out,.x.png", "out", ".x", "png"},
        {"out/..x.png", "out/..x.png", "out,..x.png", "out", "..x", "png"},
        {"out/..", "out/..", "out,..", "out", "..", ""},
        {"name.", "name.", "name.", "", "name", ""},
        {"  a//b\\\\c/ ", "a/b/c/", "a,b,c", "a/b", "c", ""},
        {"a/../b.txt", "a/../b.txt", "a,..,b.txt", "a/..", "b", "txt"},
        {"\\\\?\\C:\\long\\x.txt", "//?/C:/long/x.txt", "?,C:,long,x.txt", "//?/C:/long", "x",
         "txt"},
    };
    for (const ParseRow& r : rows) {
        SCOPED_TRACE(r.input);
        hl::Path p(r.input, false);
        // input() returns the text untouched, so the row with outer blanks must still have them
        // here although normalized() trims them.
        EXPECT_EQ(s(p.input()), r.input);
        EXPECT_EQ(s(p.normalized()), r.normalized);
        EXPECT_EQ(joined(p.components()), r.components);
        EXPECT_EQ(s(p.dir()), r.dir);
        EXPECT_EQ(s(p.file(false)), r.stem);
        EXPECT_EQ(s(p.ext(false)), r.ext);
        // Among these rows only the bare drive has a type that the text settles; even a server
        // share stays None until the disk is asked.
        EXPECT_EQ(p.type(),
                  std::string(r.input) == "C:\\" ? hl::PathType::Dir : hl::PathType::None);
        EXPECT_FALSE(p.statOK());
        EXPECT_TRUE(s(p.canonical()).empty());
    }
}

TEST(Path, UncServerShareAndRoots) {
    hl::Path deep("//server/share/maps/rock.png", false);
    EXPECT_TRUE(deep.isUnc());
    EXPECT_EQ(s(deep.server()), "server");
    EXPECT_EQ(s(deep.share()), "share");
    EXPECT_EQ(s(deep.root()), "//server/share");
    // Either kind of separator counts, also mixed and after a leading blank, but it takes two of
    // them: "/server" is an ordinary rooted path.
    EXPECT_TRUE(hl::Path::isUnc("\\/server"));
    EXPECT_TRUE(hl::Path::isUnc(" /\\server"));
    EXPECT_FALSE(hl::Path::isUnc("/server"));

    EXPECT_EQ(s(hl::Path::root("/a/b")), "/");
    EXPECT_EQ(s(hl::Path::root("C:\\a")), "C:/");
    EXPECT_EQ(s(hl::Path::root("a/b")), "");
    EXPECT_TRUE(hl::Path::isRoot("/"));
    EXPECT_TRUE(hl::Path::isRoot("C:\\"));
    EXPECT_FALSE(hl::Path::isRoot("/a"));
    EXPECT_TRUE(hl::Path::hasRoot("/a"));
    EXPECT_FALSE(hl::Path::hasRoot("a"));

    // Blank texts count as absolute by the static rule, and never as relative.
    EXPECT_TRUE(hl::Path::isAbs(""));
    EXPECT_FALSE(hl::Path::isRel("  "));
    EXPECT_TRUE(hl::Path::isRel("a/b"));
    EXPECT_TRUE(hl::Path::isAbs("/a"));
    EXPECT_TRUE(hl::Path::isAbs("C:\\a"));
}

TEST(Path, EmptyAndDriveWithoutQuery) {
    hl::Path empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.type(), hl::PathType::None);
    EXPECT_FALSE(empty.statOK());
    EXPECT_FALSE(empty.exists());
    EXPECT_FALSE(empty.isDir());
    EXPECT_FALSE(empty.isFile());
    EXPECT_TRUE(s(empty.normalized()).empty());

    // All three forms are folders by their text, even "D:name", whose trailing piece is not
    // reported as a file.
    for (const char* drive : {"C:", "C:\\", "D:name"}) {
        SCOPED_TRACE(drive);
        hl::Path p(drive, false);
        EXPECT_EQ(p.type(), hl::PathType::Dir);
        EXPECT_TRUE(p.isDir());
        EXPECT_FALSE(p.statOK());
        EXPECT_TRUE(s(p.file(false)).empty());
    }
    // A trailing separator does not make a folder by the text: the last piece is the stem.
    hl::Path folder("/a/b/", false);
    EXPECT_FALSE(folder.isDir());
    EXPECT_FALSE(folder.isFile());
    // Without a lookup an extension is what makes isFile() true: "README" fails and "x.txt"
    // passes, while type() is None for such names in the table above.
    EXPECT_FALSE(hl::Path("/a/README", false).isFile());
    EXPECT_TRUE(hl::Path("/a/x.txt", false).isFile());
    EXPECT_FALSE(hl::Path("/tmp", false).isAbs());  // no canonical form without the query
}

TEST(Path, JoinQuoteAndExtensions) {
    // A rooted second piece goes under the first, with one slash at the seam. The / operator of
    // std::filesystem would let a rooted "/b" replace "/a/" instead.
    EXPECT_EQ(s(hl::Path::join("/a/", "\\b")), "/a/b");
    EXPECT_EQ(s(hl::Path::join("", "b")), "b");
    EXPECT_EQ(s(hl::Path::join("a", "")), "a");
    EXPECT_EQ(s(hl::Path::join("C:\\a", "D:\\b")), "C:/a/D:/b");

    EXPECT_EQ(s(hl::Path::quote("a b", false)), "\"a b\"");
    // With true, text that already has its quotes keeps one pair and does not gain a second.
    EXPECT_EQ(s(hl::Path::quote("\"a b\"", true)), "\"a b\"");
    // Quotes of both kinds come off each end and need not balance: two characters go from the
    // front here, three from the back.
    EXPECT_EQ(s(hl::Path::unquote("'\"a b\"''")), "a b");
    // Longer than any small-string buffer, so a dangling view would read freed memory.
    EXPECT_EQ(s(hl::Path::unquote("\"/some/rather/long/folder/name/file.ksx\"")),
              "/some/rather/long/folder/name/file.ksx");

    EXPECT_EQ(s(hl::Path::changeExt("", "png")), ".png");
    EXPECT_EQ(s(hl::Path::changeExt("/a/b.txt", "png")), "/a/b.png");
    EXPECT_EQ(s(hl::Path::changeExt("/a/b", ".x")), "/a/b.x");
    // Only the last extension is replaced, so ".tar" stays; the rows above show that the new one
    // may come with or without its dot.
    EXPECT_EQ(s(hl::Path::changeExt("a.tar.gz", "zip")), "a.tar.zip");
    EXPECT_EQ(s(hl::Path::stripExt("/a/b.txt")), "/a/b");
    EXPECT_EQ(s(hl::Path::stripExt("b.txt")), "b");

    hl::Path png("/a/x.png", false);
    // The comparison ignores case, outer blanks and a leading dot. An empty extension matches only
    // a path that has none.
    EXPECT_TRUE(png.hasExt("PNG"));
    EXPECT_TRUE(png.hasExt(" .Png"));
    EXPECT_FALSE(png.hasExt("jpg"));
    EXPECT_FALSE(png.hasExt(""));
    EXPECT_TRUE(hl::Path("/a/x", false).hasExt(""));
    EXPECT_EQ(s(png.file(true)), "x.png");
    EXPECT_EQ(s(png.ext(true)), ".png");
    EXPECT_EQ(s(hl::Path("C:/a/b", false).toWin32()), "C:\\a\\b");
}

// Gives each test a real "sub/data.bin" of five bytes in a temporary folder.
class PathQuery : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folder.
        // Tests within one process reuse the name, which works because TearDown empties it in
        // between.
        dir = std::filesystem::temp_directory_path() / ("path_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "sub");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // it, so the size is already 5 when a test asks.
        std::ofstream(dir / "sub" / "data.bin") << "12345";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(PathQuery, FileFolderAndMissing) {
    const std::string file = (dir / "sub" / "data.bin").string();
    hl::Path f(file.c_str(), true);
    EXPECT_TRUE(f.statOK());
    EXPECT_TRUE(f.isFile());
    EXPECT_TRUE(f.exists());
    EXPECT_EQ(f.size(), 5u);
    EXPECT_GT(f.mtime(), 0u);
    EXPECT_TRUE(f.isAbs());
    EXPECT_TRUE(f.dirExists());
    EXPECT_EQ(s(f.canonical()), std::filesystem::canonical(file).string());

    hl::Path d((dir / "sub").string().c_str(), true);
    EXPECT_EQ(d.type(), hl::PathType::Dir);
    EXPECT_TRUE(d.isDir());
    EXPECT_EQ(d.size(), 0u);
    EXPECT_EQ(s(d.dir()), (dir / "sub").string());  // a found folder keeps all its pieces
    EXPECT_TRUE(s(d.file(true)).empty());

    // "." and ".." resolve in the canonical form; the normalised form keeps them.
    const std::string dotted = (dir / "sub" / ".." / "sub" / "." / "data.bin").string();
    hl::Path viaDots(dotted.c_str(), true);
    EXPECT_TRUE(viaDots.isFile());
    // A leading slash is not enough for an object made with a lookup: this text still contains "."
    // and "..", so it does not count as absolute, unlike f.
    EXPECT_FALSE(viaDots.isAbs());
    EXPECT_EQ(s(viaDots.canonical()), s(f.canonical()));

    // The folder "none" does not exist, so its ".." can only be cancelled in the text:
    // "none/../nothing.txt" becomes "nothing.txt" directly under the fixture's folder.
    const std::string missing = (dir / "none" / ".." / "nothing.txt").string();
    hl::Path m(missing.c_str(), true);
    EXPECT_FALSE(m.statOK());
    EXPECT_FALSE(m.exists());
    EXPECT_EQ(m.type(), hl::PathType::None);
    // A failed lookup stays readable on the object: the errno value, who made the call and a
    // message, whose wording is left open here.
    EXPECT_EQ(m.info().code, ENOENT);
    EXPECT_EQ(s(m.info().caller), "Path");
    EXPECT_FALSE(s(m.info().message).empty());
    // A missing path still gets an absolute, lexically resolved canonical form.
    EXPECT_EQ(s(m.canonical()), (std::filesystem::canonical(dir) / "nothing.txt").string());
    EXPECT_EQ(hl::Path::size(file.c_str()), 5u);
    EXPECT_TRUE(hl::Path::exists(file.c_str()));
    EXPECT_FALSE(hl::Path::exists(missing.c_str()));
}

TEST_F(PathQuery, RelativeCanonicalUsesCurrentFolder) {
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(s(hl::Path::canonical("x/../y.txt")), cwd + "/y.txt");
    // Empty text stays empty and does not turn into the current folder.
    EXPECT_EQ(s(hl::Path::canonical("")), "");
    // Windows forms are never looked up on this system; they only lose "." and "..".
    EXPECT_EQ(s(hl::Path::canonical("C:\\a\\.\\b\\..\\c")), "C:/a/c");
    // The long-path UNC prefix folds back into the plain "//server/share" form.
    EXPECT_EQ(s(hl::Path::canonical("\\\\?\\UNC\\srv\\share\\x")), "//srv/share/x");
    hl::Path rel("x.txt", true);
    EXPECT_TRUE(rel.isRel());
}

}  // namespace
