// Child processes on pipes: what they write and how they end, and no descriptor left behind when a
// start fails half-way.
#include "interfaces/base/subprocess.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "interfaces/base/sanitizers.h"
#include "interfaces/base/unique_fd.h"

namespace pelto {
namespace {

TEST(RunCapture, OutputErrorAndStatus) {
  struct Case {
    const char* script;
    int status;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"printf out; printf err >&2", 0, "out", "err"},
      {"printf \"$PELTO_TEST_VALUE\"; exit 3", 3, "given", ""},
      {"printf \"${HOME-unset}\"", 0, "unset", ""},
      {"kill -TERM $$", 128 + 15, "", ""},
  };
  for (const auto& c : cases) {
    auto r = run_capture({"/bin/sh", "-c", c.script}, {"PELTO_TEST_VALUE=given", "HOME="});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->status, c.status) << c.script;
    EXPECT_EQ(r->out, c.out) << c.script;
    EXPECT_EQ(r->err, c.err) << c.script;
  }
}

TEST(RunCapture, AProgramThatCannotStartIsAnError) {
  auto r = run_capture({"/no/such/program"});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().display().find("/no/such/program"), std::string::npos) << r.error().display();
  EXPECT_FALSE(run_capture({}));
}

// The descriptor numbers in use below 1024, probed one by one (listing /proc would take one more).
std::vector<int> open_descriptors() {
  std::vector<int> open;
  for (int fd = 0; fd < 1024; ++fd)
    if (::fcntl(fd, F_GETFD) >= 0) open.push_back(fd);
  return open;
}

// Run in a forked child: the descriptor limit leaves room for the first pipe only, so the start
// fails at the second; afterwards exactly the descriptors of before are open.
void second_pipe_fails() {
  auto before = open_descriptors();
  int free_seen = 0, limit = 0;
  for (int fd = 0; free_seen < 2; ++fd, limit = fd)
    if (::fcntl(fd, F_GETFD) < 0) ++free_seen;
  rlimit lim{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) std::_Exit(10);
  auto r = run_capture({"/bin/true"});
  if (r) std::_Exit(11);
  if (r.error().display().find("standard error") == std::string::npos) std::_Exit(12);
  if (open_descriptors() != before) std::_Exit(13);
  std::_Exit(0);
}

TEST(RunCaptureDeathTest, TheFirstPipeIsClosedWhenTheSecondFails) {
  // The sanitizers' runtime needs descriptors of its own that the limit takes away.
  if (kUnderAddressSanitizer) GTEST_SKIP() << "the descriptor limit leaves the sanitizer runtime none";
  EXPECT_EXIT(second_pipe_fails(), ::testing::ExitedWithCode(0), "");
}

TEST(UniqueFd, ClosesOnceAndHandsOver) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto is_open = [](int fd) { return ::fcntl(fd, F_GETFD) >= 0; };
  {
    UniqueFd read_end(fds[0]);
    UniqueFd moved(std::move(read_end));
    EXPECT_FALSE(read_end.valid());
    EXPECT_EQ(moved.get(), fds[0]);
    UniqueFd assigned;
    assigned = std::move(moved);
    EXPECT_TRUE(is_open(fds[0]));
    assigned = UniqueFd(fds[1]);  // the old descriptor goes, the new one is held
    EXPECT_FALSE(is_open(fds[0]));
    EXPECT_TRUE(is_open(fds[1]));
  }
  EXPECT_FALSE(is_open(fds[1]));

  ASSERT_EQ(::pipe(fds), 0);
  int kept;
  {
    UniqueFd first(fds[0]);
    kept = first.release();
    EXPECT_FALSE(first.valid());
    UniqueFd second(fds[1]);
    second.reset();
    EXPECT_FALSE(second.valid());
    EXPECT_FALSE(is_open(fds[1]));
  }
  EXPECT_TRUE(is_open(kept)) << "a released descriptor is the caller's";
  ::close(kept);
}

}  // namespace
}  // namespace pelto
