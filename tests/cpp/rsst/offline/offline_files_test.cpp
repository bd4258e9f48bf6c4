// The offline routines' files: a write that fails is noted for the caller, one that succeeds and
// a file only read are not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rsst/m_rsst.h"
#include "rsst/offline/offline_files.h"
#include "rsst/offline/offline_test_util.h"

namespace {

using bpt::offline::takeFailedWrites;

TEST(OfflineFiles, FailedWritesAreNotedOnceAndInOrder) {
    offline_test::ScratchDirectory l_dir;
    takeFailedWrites();
    M_RSST l_engine;
    offline_test::writeFile("values.txt", "1\n2\n");
    offline_test::stderrOf([&] {
        l_engine.addSeparator("values.txt");  // written
        l_engine.addSeparator("/dev/full");   // the write fails at the close
        l_engine.calcStat("values.txt", "/dev/full");
        const bpt::offline::TextFile l_read("values.txt", "r");  // read only: nothing to note
    });
    EXPECT_EQ(offline_test::readFile("values.txt"), "1\n2\n-1000000000.000000\n");
    EXPECT_EQ(takeFailedWrites(), (std::vector<std::string>{"/dev/full", "/dev/full"}));
    EXPECT_TRUE(takeFailedWrites().empty());
}

}  // namespace
