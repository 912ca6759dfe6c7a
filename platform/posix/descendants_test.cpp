/*
 * Checks the walk over process entries on made-up tables, where each relation is known, and then
 * the reading of /proc on this process and a forked child.
 */
#include "platform/posix/descendants.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace quillox {
namespace {

TEST(LivingDescendants, FollowsEveryGenerationButTheZombies) {
  // 10 ran 11 and 12; 11 ran 13, which ended; 13's child 14 lives on; 20 is another's.
  const std::vector<ProcessEntry> processes = {
      {10, 1, false}, {11, 10, false}, {12, 10, false}, {13, 11, true},
      {14, 13, false}, {20, 1, false}, {21, 20, false},
  };
  // The walk takes 11 and 12, then 13, which is followed but not listed, and through it 14.
  EXPECT_EQ(std::vector<pid_t>({11, 12, 14}), LivingDescendants(10, processes));
  EXPECT_EQ(std::vector<pid_t>({14}), LivingDescendants(13, processes));
  EXPECT_TRUE(LivingDescendants(12, processes).empty());
  EXPECT_EQ(std::vector<pid_t>({13}), EndedChildren(11, processes));
  // 13 is a grandchild of 10, and only direct children count.
  EXPECT_TRUE(EndedChildren(10, processes).empty());
  // Entries read while processes come and go may make a loop: it ends all the same.
  const std::vector<ProcessEntry> loop = {{30, 31, false}, {31, 30, false}};
  EXPECT_EQ(std::vector<pid_t>({31}), LivingDescendants(30, loop));
}

TEST(ListProcesses, FindsThisProcessAndAChildOfIt) {
  const pid_t child = fork();
  // The child just waits, so it is still alive when the processes are listed.
  if (child == 0) {
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  const std::vector<ProcessEntry> processes = ListProcesses();
  const auto own = std::find_if(processes.begin(), processes.end(),
                                [](const ProcessEntry& entry) { return entry.pid == getpid(); });
  ASSERT_NE(own, processes.end());
  EXPECT_EQ(getppid(), own->parent);
  const std::vector<pid_t> living = LivingDescendants(getpid(), processes);
  EXPECT_NE(living.end(), std::find(living.begin(), living.end(), child));
  // Killing alone would leave a zombie; waitpid collects it.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace quillox
