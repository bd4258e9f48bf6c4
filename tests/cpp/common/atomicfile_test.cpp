/*
 * Runs writeAtomically on real files and judges it by three things: the text it returns, the
 * target's contents and the folder's listing. The caller passes a path and a callback that writes
 * to a FILE*; an empty result means success, other text names the problem, and an exception from
 * the callback comes through. The fixture gives each test its own folder, so a leftover temporary
 * file there shows up as an extra name.
 */
#include "common/atomicfile.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using bpt::files::writeAtomically;

// A fresh folder under the temporary directory, removed with what it holds.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char l_acTemplate[] = "/tmp/bpt-atomicfile-XXXXXX";
        ASSERT_NE(mkdtemp(l_acTemplate), nullptr);
        m_folder = l_acTemplate;
    }
    void TearDown() override {
        // unlink removes a symbolic link itself, not its target, but it does not remove
        // directories. A test that makes a subfolder must remove it, or the rmdir below fails and
        // the folder stays behind.
        for (const std::string& l_name : names()) unlink((m_folder + "/" + l_name).c_str());
        rmdir(m_folder.c_str());
    }
    std::string path(const std::string& name) const { return m_folder + "/" + name; }
    std::set<std::string> names() const {
        std::set<std::string> l_names;
        DIR* const l_pDir = opendir(m_folder.c_str());
        // TearDown also runs after a failed SetUp, when m_folder is still empty; opendir then
        // fails and there is nothing to unlink.
        if (l_pDir == nullptr) return l_names;
        while (const dirent* l_pEntry = readdir(l_pDir)) {
            const std::string l_name = l_pEntry->d_name;
            if (l_name != "." && l_name != "..") l_names.insert(l_name);
        }
        closedir(l_pDir);
        return l_names;
    }
    // A file that cannot be opened reads as an empty string, just like an empty one, so compare
    // with non-empty text to prove that a file exists.
    static std::string contents(const std::string& file) {
        std::ifstream l_in(file);
        std::stringstream l_text;
        l_text << l_in.rdbuf();
        return l_text.str();
    }
    static bool writes(std::FILE* file, const char* text) { return std::fputs(text, file) >= 0; }

    std::string m_folder;
};

TEST_F(AtomicFileTest, WritesAndReplacesKeepingTheOldFilesMode) {
    EXPECT_EQ(writeAtomically(path("a.txt"), [](std::FILE* f) { return writes(f, "first"); }), "");
    EXPECT_EQ(contents(path("a.txt")), "first");
    ASSERT_EQ(chmod(path("a.txt").c_str(), 0640), 0);
    EXPECT_EQ(writeAtomically(path("a.txt"), [](std::FILE* f) { return writes(f, "second"); }), "");
    EXPECT_EQ(contents(path("a.txt")), "second");
    struct stat l_stat {};
    ASSERT_EQ(stat(path("a.txt").c_str(), &l_stat), 0);
    // The mask drops the file type bits of st_mode and keeps the permissions with the setuid,
    // setgid and sticky bits.
    EXPECT_EQ(l_stat.st_mode & 07777, 0640u);
    EXPECT_EQ(names(), std::set<std::string>{"a.txt"});
}

// Giving up, by false or by an exception, leaves the old file whole and no temporary file.
TEST_F(AtomicFileTest, AFailedWriteLeavesTheTargetAsItWas) {
    ASSERT_EQ(writeAtomically(path("a.txt"), [](std::FILE* f) { return writes(f, "old"); }), "");
    // The text is written first and the callback then returns false, so the failure comes after
    // output has been produced.
    EXPECT_EQ(writeAtomically(path("a.txt"), [](std::FILE* f) { return writes(f, "half") && false; }),
              "the contents could not be written");
    EXPECT_THROW(writeAtomically(path("a.txt"),
                                 [](std::FILE* f) -> bool {
                                     writes(f, "half");
                                     throw std::runtime_error("disk full");
                                 }),
                 std::runtime_error);
    EXPECT_EQ(contents(path("a.txt")), "old");
    EXPECT_EQ(names(), std::set<std::string>{"a.txt"});
}

TEST_F(AtomicFileTest, LinksAndDirectoriesAreRefusedAndKept) {
    ASSERT_EQ(writeAtomically(path("victim.txt"), [](std::FILE* f) { return writes(f, "keep"); }), "");
    ASSERT_EQ(symlink(path("victim.txt").c_str(), path("link.txt").c_str()), 0);
    ASSERT_EQ(symlink(path("nothing").c_str(), path("dangling.txt").c_str()), 0);
    ASSERT_EQ(mkdir(path("folder.txt").c_str(), 0755), 0);
    const struct {
        const char* name;
        const char* problem;
    } l_cases[] = {{"link.txt", "is a symbolic link, which is not followed"},
                   {"dangling.txt", "is a symbolic link, which is not followed"},
                   {"folder.txt", "is a directory"}};
    for (const auto& l_case : l_cases) {
        SCOPED_TRACE(l_case.name);
        EXPECT_EQ(writeAtomically(path(l_case.name), [](std::FILE* f) { return writes(f, "x"); }), l_case.problem);
    }
    EXPECT_EQ(contents(path("victim.txt")), "keep");
    // TearDown cannot remove a directory. As rmdir takes only an empty one, the listing below also
    // shows that nothing was put inside it, and that the dangling link's target was not created.
    rmdir(path("folder.txt").c_str());
    EXPECT_EQ(names(), (std::set<std::string>{"dangling.txt", "link.txt", "victim.txt"}));
}

}  // namespace
