// Files written whole under a temporary name, and the leftovers of killed
// writers cleared without touching those of live ones.
#include "common/replace_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testkit/testkit.h"

namespace console {
namespace {

using testkit::file_exists;
using testkit::read_file;
using testkit::write_file;

// The number of a process that has ended (and been waited for).
pid_t ended_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

TEST(ReplacementFile, TheEarlierFileStaysUntilTheNewOneIsComplete) {
  testkit::TempDir dir;
  const std::string path = dir.file("out.bin");
  write_file(path, "earlier");
  {
    ReplacementFile file;
    ASSERT_TRUE(file.open(path));
    ASSERT_FALSE(file.in_place());
    ASSERT_TRUE(write_fully(file.fd(), "new", 3));
    EXPECT_EQ(read_file(path), "earlier");
    // Gone without commit: the earlier file stays, no temporary file.
  }
  EXPECT_EQ(read_file(path), "earlier");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  ReplacementFile file;
  ASSERT_TRUE(file.open(path));
  ASSERT_TRUE(write_fully(file.fd(), "new", 3));
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(read_file(path), "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A folder of the name is refused, and left alone.
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder")));
  ReplacementFile folder;
  EXPECT_FALSE(folder.open(dir.file("folder")));
  EXPECT_EQ(folder.error(), EISDIR);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder")));
}

TEST(ReplacementFile, OnlyTheLeftoversOfEndedWritersAreRemoved) {
  testkit::TempDir dir;
  const std::string dead = std::to_string(ended_process());
  const std::string kept[] = {
      ".out.patch.1-0.tmp",            // a live process (init)
      "out.patch." + dead + "-0.tmp",  // not a temporary name
      ".other." + dead + "-0.tmp",     // another file's
      ".out.patch." + dead + ".tmp",   // not a temporary name
  };
  for (const std::string& name : kept) write_file(dir.file(name), "x");
  const std::string left = ".out.patch." + dead + "-3.tmp";
  write_file(dir.file(left), "x");
  // This process's own, locked while written.
  std::string own;
  UniqueFd fd = create_temporary(dir.file("out.patch"), &own, nullptr);
  ASSERT_TRUE(fd.valid());

  remove_stale_temporaries({dir.file("out.patch"), dir.file("out.class")});
  EXPECT_FALSE(file_exists(dir.file(left)));
  EXPECT_TRUE(file_exists(own));
  for (const std::string& name : kept) EXPECT_TRUE(file_exists(dir.file(name))) << name;
}

}  // namespace
}  // namespace console
