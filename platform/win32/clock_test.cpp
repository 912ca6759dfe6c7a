#include <gtest/gtest.h>

#include <chrono>

#include "platform/local_time.h"
#include "platform/win32/win32_util.h"
#include "tests/support/test_files.h"

namespace quillox {
namespace {

using testing::MicrosecondsSince;

TEST(PauseMilliseconds, LastsAtLeastTheTimeEitherWay) {
  // Wine takes the high-resolution timer; Windows before 1803 refuses it.
  for (const PauseMethod method :
       {PauseMethod::kHighResolutionTimer, PauseMethod::kRaisedResolution}) {
    SCOPED_TRACE(method == PauseMethod::kHighResolutionTimer ? "timer" : "raised resolution");
    PreparePauses(method);
    for (int i = 0; i < 50; ++i) {
      const auto start = std::chrono::steady_clock::now();
      PauseMilliseconds(1);
      EXPECT_GE(MicrosecondsSince(start), 1000);
    }
    EndPauses();
  }
}

}  // namespace
}  // namespace quillox
