// Runs slurm_batch.sh: a one-node Slurm cluster started under the test's temporary
// folder, whose job array splits one list between facetor-convert runs by their task
// ids. Skipped where the daemons are not installed or cannot start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "test_support.h"

namespace facetor {
namespace {

TEST(SlurmBatch, AJobArraySplitsOneListBetweenItsTasks) {
    test::TempDir dir;
    // munged wants every folder above its socket open to all.
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    // The script sits beside this file.
    std::string script = __FILE__;
    script = script.substr(0, script.rfind('/') + 1) + "slurm_batch.sh";
    const std::string tool = std::string(FACETOR_BINARY_DIR) + "/tools/facetor-convert";
    std::string out;
    const int status = test::runCommand(
        "cd " + dir.path + " && bash " + script + " " + tool + " " + dir.path + "/cluster 2>&1",
        &out);
    if (status == 77) {
        GTEST_SKIP() << out;
    }
    EXPECT_EQ(status, 0) << out;
}

}  // namespace
}  // namespace facetor
