/*
 * Tests the file helpers of common/files.hpp against real files in temporary folders: existence
 * checks, reading text, writing files, NewFile temporaries and creating folders. Each test sets up
 * its files with write_test_file, symlink, link, chmod or chown, then checks both the result or
 * its exact error text and what the folder holds afterwards, through entries_of, read_test_file
 * and inode numbers. Error texts are compared whole, including the "(os error N)" suffix. Two
 * tests change the process umask and set it back, and one forks a child so that only the child
 * runs under a limited address space.
 */
#include "common/files.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <regex>

#include "common/text.hpp"
#include "support/file_size_limit.hpp"
#include "support/result.hpp"
#include "support/temp_folder.hpp"

namespace dsf {
namespace {

using testing::entries_of;
using testing::TempFolder;
using testing::value_of;
using testing::read_test_file;
using testing::write_test_file;

// Uses lstat, so a symlink reports its own mode rather than its target's; the 07777 mask drops the
// file type bits. On failure the zeroed status gives 0.
mode_t permissions_of(const std::string& path) {
  struct stat status{};
  ::lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

// Follows links with stat; a path that does not exist leaves the zeroed status, so 0 comes back,
// which the in-place writing test reads as nothing being there.
ino_t inode_of(const std::string& path) {
  struct stat status{};
  ::stat(path.c_str(), &status);
  return status.st_ino;
}

TEST(PathExists, FollowsLinksAndTreatsEveryFailureAsAbsent) {
  TempFolder dir;
  write_test_file(dir / "file", "x");
  ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
  EXPECT_TRUE(path_exists(dir / "file"));
  EXPECT_TRUE(path_exists(dir.path()));
  // A dangling link counts as absent because existence is checked through the link.
  EXPECT_FALSE(path_exists(dir / "dangling"));
  EXPECT_FALSE(path_exists(dir / "missing"));
  EXPECT_FALSE(path_exists(""));
  // The trailing NUL byte would cut the C string short; the file before it exists, yet the answer
  // must still be absent.
  EXPECT_FALSE(path_exists(std::string(dir / "file") + std::string(1, '\0')));
}

TEST(RequireExisting, SaysDoesNotExistOnlyForAnAbsentPathAndTheRealReasonOtherwise) {
  TempFolder dir;
  write_test_file(dir / "file", "x");
  ASSERT_EQ(::symlink("missing", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
  // 256 letters plus ".py" is longer than Linux's 255-byte name limit, which gives ENAMETOOLONG,
  // error 36.
  const std::string long_name = dir / (std::string(256, 'n') + ".py");
  struct Case {
    std::string path;
    std::string message;  // empty: the path exists
  };
  for (const auto& [path, message] : {
           Case{dir / "file", ""},
           Case{dir.path(), ""},
           Case{dir / "missing", dir / "missing does not exist."},
           Case{dir / "dangling", dir / "dangling does not exist."},
           Case{dir / "file/below", dir / "file/below does not exist."},  // ENOTDIR
           Case{"", " does not exist."},
           Case{dir / "loop", dir / "loop: Too many levels of symbolic links (os error 40)"},
           Case{dir / "loop/a.py", dir / "loop/a.py: Too many levels of symbolic links (os error 40)"},
           Case{long_name, long_name + ": File name too long (os error 36)"},
       }) {
    Status found = require_existing(path);
    EXPECT_EQ(found ? "" : found.error().display(), message) << path;
    EXPECT_EQ(path_exists(path), message.empty()) << path;
  }
}

TEST(ReadTextFile, ReadsWholeValidTextAndReportsEachFailure) {
  TempFolder dir;
  std::string big(100000, 'a');
  // The two-byte é at the very end must come back whole after 100000 ASCII bytes.
  big += "é";
  write_test_file(dir / "big", big);
  EXPECT_EQ(value_of(read_text_file(dir / "big")), big);
  write_test_file(dir / "empty", "");
  EXPECT_EQ(value_of(read_text_file(dir / "empty")), "");

  // One invalid byte after a valid first line rejects the whole file.
  write_test_file(dir / "bad", "ok\n\xFF\n");
  EXPECT_EQ(read_text_file(dir / "bad").error().display(), "stream did not contain valid UTF-8");
  EXPECT_EQ(read_text_file(dir / "missing").error().display(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_text_file(dir.path()).error().display(), "Is a directory (os error 21)");
  EXPECT_EQ(read_text_file(std::string("a\0b", 3)).error().display(), "file name contained an unexpected NUL byte");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool address_space_is_limitable = false;  // the sanitizers reserve shadow memory
#else
constexpr bool address_space_is_limitable = true;
#endif

TEST(ReadTextFile, ReportsOutOfMemoryWhenTheContentHasNoRoom) {
  if (!address_space_is_limitable) GTEST_SKIP() << "address space cannot be limited under this sanitizer";
  TempFolder dir;
  {
    // A sparse file far larger than the address space the reading process is given.
    FILE* huge = std::fopen((dir / "huge").c_str(), "w");
    ASSERT_NE(huge, nullptr);
    // 16 << 30 is 16 GiB; ftruncate makes a sparse file, so nothing is written to disk.
    ASSERT_EQ(::ftruncate(fileno(huge), off_t{16} << 30), 0);
    std::fclose(huge);
  }
  // The limit is set in a child so the test process keeps its address space. Exit codes: 0 means
  // the expected "out of memory", 1 any other result, 2 that setrlimit failed.
  pid_t pid = ::fork();
  if (pid == 0) {
    // 2 << 30 is 2 GiB, far less than the 16 GiB content the read would need.
    const rlimit limit{rlim_t{2} << 30, rlim_t{2} << 30};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
    auto text = read_text_file(dir / "huge");
    ::_exit(!text && text.error().display() == "out of memory" ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(WriteFile, CreatesOrTruncatesWithTheMaskApplied) {
  TempFolder dir;
  // Umask 022 clears the group and other write bits, which the 0644 check at the end relies on.
  // The second, shorter write checks that no tail of "long content" survives.
  mode_t old_mask = ::umask(022);
  ASSERT_TRUE(write_file(dir / "f", "long content"));
  ASSERT_TRUE(write_file(dir / "f", "short"));
  ::umask(old_mask);
  EXPECT_EQ(read_test_file(dir / "f"), "short");
  EXPECT_EQ(permissions_of(dir / "f"), 0644u);
}

TEST(WriteFile, ReportsAFullDeviceAndBadPaths) {
  // Every write to /dev/full fails with ENOSPC, error 28. The empty path only has to fail.
  EXPECT_EQ(write_file("/dev/full", "x").error().display(), "No space left on device (os error 28)");
  EXPECT_EQ(write_file(std::string("out\0x", 5), "x").error().display(), "file name contained an unexpected NUL byte");
  EXPECT_FALSE(write_file("", "x"));
}

// A file with one link that the test itself owns is replaced by a new file: the inode changes, the
// old mode carries over, and no temporary is left beside it.
TEST(WriteFile, ReplacesALoneFileOfOursWholeWithItsPermissions) {
  TempFolder dir;
  for (mode_t mode : {0600u, 0755u}) {
    write_test_file(dir / "f", "old content");
    ASSERT_EQ(::chmod((dir / "f").c_str(), mode), 0);
    ino_t old_inode = inode_of(dir / "f");
    ASSERT_TRUE(write_file(dir / "f", "new"));
    EXPECT_EQ(read_test_file(dir / "f"), "new");
    EXPECT_EQ(permissions_of(dir / "f"), mode);
    EXPECT_NE(inode_of(dir / "f"), old_inode);
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"f"});
  }
}

// Under the size limit the 1000-byte write fails with EFBIG, error 27; the 500 old bytes stay and
// no temporary remains.
TEST(WriteFile, AWriteCutShortLeavesTheOldFileAndNoOther) {
  TempFolder dir;
  const std::string old_text(500, 'x');
  write_test_file(dir / "f", old_text);
  std::string failure = testing::under_file_size_limit(64, [&] {
    Status written = write_file(dir / "f", std::string(1000, 'y'));
    return written ? std::string("written") : written.error().display();
  });
  EXPECT_EQ(failure, "File too large (os error 27)");
  EXPECT_EQ(read_test_file(dir / "f"), old_text);
  EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{"f"});
}

// Cases where replacing would break something: a second hard link, a symlink, a file owned by
// another user and a path with no room for a temporary name. Each is written in place, keeping its
// inode, as seen through shown_at.
TEST(WriteFile, WritesInPlaceWhatItMustNotReplace) {
  TempFolder dir;
  write_test_file(dir / "linked", "old");
  ASSERT_EQ(::link((dir / "linked").c_str(), (dir / "second-name").c_str()), 0);
  write_test_file(dir / "target", "old");
  ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
  write_test_file(dir / "theirs", "old");
  const bool can_give_away = ::chown((dir / "theirs").c_str(), 65534, 65534) == 0;  // as root only
  // The path fits within PATH_MAX; its temporary beside it would not.
  std::string long_path = dir.path() + "/";
  while (long_path.size() < PATH_MAX - 3) long_path += "./";
  // The "./" steps keep the path resolving to dir/f while its length stays just under PATH_MAX.
  long_path += "f";
  struct Case {
    std::string path;
    std::string shown_at;  // where the new bytes show, as the same file
  };
  for (const auto& [path, shown_at] : {
           Case{dir / "linked", dir / "second-name"},
           Case{dir / "link", dir / "target"},
           Case{can_give_away ? dir / "theirs" : "", dir / "theirs"},
           Case{long_path, dir / "f"},
       }) {
    if (path.empty()) continue;
    ino_t old_inode = inode_of(shown_at);
    ASSERT_TRUE(write_file(path, "new")) << path;
    EXPECT_EQ(read_test_file(shown_at), "new") << path;
    // dir/f does not exist before the long-path case, so only its content is checked.
    if (old_inode != 0) {  // 0: nothing was there
      EXPECT_EQ(inode_of(shown_at), old_inode) << path;
    }
  }
  struct stat status{};
  ASSERT_EQ(::lstat((dir / "link").c_str(), &status), 0);
  EXPECT_TRUE(S_ISLNK(status.st_mode));
  ASSERT_EQ(::stat((dir / "theirs").c_str(), &status), 0);
  if (can_give_away) {
    EXPECT_EQ(status.st_uid, 65534u);
  }
  EXPECT_EQ(entries_of(dir.path()),
            (std::vector<std::string>{"f", "link", "linked", "second-name", "target", "theirs"}));
  // /dev/null is not a regular file and is written in place.
  EXPECT_TRUE(write_file("/dev/null", "x"));
}

TEST(NewFile, IsCreatedExclusivelyAndRemovedUnlessKept) {
  TempFolder dir;
  mode_t old_mask = ::umask(022);
  {
    // The file is kept after keep(); "dropped" is never kept and is gone once its NewFile leaves
    // the scope.
    auto kept = NewFile::create(dir / "kept", 0666);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->path(), dir / "kept");
    ASSERT_TRUE(kept->write("first "));
    ASSERT_TRUE(kept->write("second"));
    kept->keep();
    ASSERT_TRUE(NewFile::create(dir / "dropped", 0600));
  }
  ::umask(old_mask);
  EXPECT_EQ(read_test_file(dir / "kept"), "first second");
  // The 0666 asked for, less the umask 022, gives 0644.
  EXPECT_EQ(permissions_of(dir / "kept"), 0644u);
  EXPECT_FALSE(path_exists(dir / "dropped"));

  // Anything already at the name is refused and left as it was.
  ASSERT_EQ(::symlink("target", (dir / "dangling").c_str()), 0);
  for (const char* name : {"kept", "dangling"}) {
    auto refused = NewFile::create(dir / name, 0600);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(EngineError(refused.error()).display(), "File exists (os error 17)");
  }
  EXPECT_EQ(read_test_file(dir / "kept"), "first second");
  EXPECT_FALSE(path_exists(dir / "target"));
  EXPECT_EQ(EngineError(NewFile::create(std::string("a\0b", 3), 0600).error()).display(),
            "file name contained an unexpected NUL byte");
}

TEST(NewFile, IsMadeBesideItsTargetUnderAHiddenTemporaryName) {
  TempFolder dir;
  std::string long_name;
  while (long_name.size() < 300) long_name += "é";
  for (const std::string& name : {std::string("out.py.js"), long_name}) {
    auto file = NewFile::create_beside(dir / name, 0666);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->path().starts_with(dir.path() + "/"));
    std::string made = file->path().substr(dir.path().size() + 1);
    EXPECT_LE(made.size(), std::size_t{NAME_MAX});
    std::smatch parts;
    // The expected name is "." + a leading part of the target name + "." + 16 hex digits + ".tmp";
    // the cut must fall between characters, so the part stays valid UTF-8.
    ASSERT_TRUE(std::regex_match(made, parts, std::regex(R"(\.(.+)\.[0-9a-f]{16}\.tmp)"))) << made;
    EXPECT_TRUE(name.starts_with(parts[1].str()) && is_valid_utf8(parts[1].str())) << made;
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{made});
    // Closed, it is still removed when dropped.
    ASSERT_TRUE(file->write("x"));
    ASSERT_TRUE(file->close());
  }
  EXPECT_TRUE(entries_of(dir.path()).empty());
  // Two temporaries for the same target get different names.
  auto first = NewFile::create_beside(dir / "f", 0666);
  auto second = NewFile::create_beside(dir / "f", 0666);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->path(), second->path());
}

TEST(NewFile, LeavesWhatTookItsNameAlone) {
  TempFolder dir;
  {
    // After its name is taken by another file or by a symlink, dropping the NewFile must remove
    // neither.
    auto moved = NewFile::create(dir / "file", 0600);
    ASSERT_TRUE(moved);
    ASSERT_EQ(::rename((dir / "file").c_str(), (dir / "aside").c_str()), 0);
    write_test_file(dir / "file", "someone else's");
    auto replaced_by_link = NewFile::create(dir / "link", 0600);
    ASSERT_TRUE(replaced_by_link);
    ASSERT_EQ(::unlink((dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink("aside", (dir / "link").c_str()), 0);
  }
  EXPECT_EQ(read_test_file(dir / "file"), "someone else's");
  EXPECT_TRUE(path_exists(dir / "aside"));
  char target[16] = {};
  // 5 is the length of "aside": the link planted in place of the file is still there.
  EXPECT_EQ(::readlink((dir / "link").c_str(), target, sizeof target - 1), 5);
}

// rename_over replaces a symlink itself rather than writing through it: the victim outside is
// untouched, and nothing is created where the dangling link points.
TEST(NewFile, RenamesOverAFileOrALinkButNotAFolder) {
  TempFolder outside, dir;
  write_test_file(outside / "victim", "untouched");
  ASSERT_EQ(::symlink((outside / "victim").c_str(), (dir / "to-victim").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "planted").c_str(), (dir / "dangling").c_str()), 0);
  write_test_file(dir / "file", "old");
  for (const char* target : {"to-victim", "dangling", "file"}) {
    auto file = NewFile::create(dir / "new", 0600);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("new"));
    ASSERT_TRUE(file->rename_over(dir / target)) << target;
    struct stat status{};
    ASSERT_EQ(::lstat((dir / target).c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << target;
    EXPECT_EQ(read_test_file(dir / target), "new");
  }
  EXPECT_EQ(read_test_file(outside / "victim"), "untouched");
  EXPECT_FALSE(path_exists(outside / "planted"));

  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0777), 0);
  {
    auto file = NewFile::create(dir / "new", 0600);
    ASSERT_TRUE(file);
    // A folder cannot be renamed over (EISDIR); a path with a NUL byte fails before any system
    // call can use it.
    EXPECT_EQ(testing::failure_of(file->rename_over(dir / "folder")), "Is a directory (os error 21)");
    EXPECT_EQ(testing::failure_of(file->rename_over(std::string("a\0b", 3))),
              "file name contained an unexpected NUL byte");
  }
  EXPECT_FALSE(path_exists(dir / "new"));  // the failed rename left it to be removed
  EXPECT_TRUE(path_exists(dir / "folder"));
}

// create_folders makes every missing ancestor; a trailing slash, "." and ".." parts, an existing
// folder and the empty path all succeed.
TEST(CreateFolders, MakesMissingAncestorsAndAcceptsExistingFolders) {
  TempFolder dir;
  ASSERT_TRUE(create_folders(dir / "deep/a/b"));
  EXPECT_TRUE(path_exists(dir / "deep/a/b"));
  EXPECT_TRUE(create_folders(dir / "deep/a/b/"));
  EXPECT_TRUE(create_folders(dir / "deep/./a/../a"));
  EXPECT_TRUE(create_folders(""));

  write_test_file(dir / "file", "");
  // A file in the way gives EEXIST, and a path below a file gives ENOTDIR.
  EXPECT_EQ(create_folders(dir / "file").error().display(), "File exists (os error 17)");
  EXPECT_EQ(create_folders(dir / "file/sub").error().display(), "Not a directory (os error 20)");
}

}  // namespace
}  // namespace dsf
