// Whole-file operations over POSIX descriptors. Failures come back as IoError values that never
// name the path.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

#include "common/error.hpp"

namespace dsf {

// Owns one open file descriptor and closes it once.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();
  // Hands the descriptor over to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Whether the file status of the path (following links) can be obtained: false when the path
// is absent (ENOENT, ENOTDIR, a NUL character in it), the operating system's error when the
// request fails for any other reason (denied search, a link loop, an over-long name...).
std::expected<bool, IoError> probe_path(std::string_view path);

// probe_path, with a failed request counted as absence.
bool path_exists(std::string_view path);

// An input that must exist: "{path} does not exist." when it is absent, "{path}: {error}" when
// its status cannot be had, so that the message gives the real reason.
Status require_existing(std::string_view path);

// Opens for reading only.
Result<FileDescriptor> open_for_reading(std::string_view path);

// One read call into `buffer`, repeated on EINTR unless the call is to stop; the number of
// bytes read, 0 at the end.
Result<std::size_t> read_some(const FileDescriptor& file, char* buffer, std::size_t size);

// The whole file as UTF-8 text.
Result<std::string> read_text_file(std::string_view path);

// Writes all of `bytes` as the file at `path`: replaced whole or left as it was (replace_file)
// where the path names nothing or a regular file with a single link that this process's
// effective user owns and may write, whose permission bits pass on to the new file. Anything
// else is created or truncated (0666 less the mask) and written in place: a symbolic link (its
// target is written), a file with other links, a file of another user (a new file would change
// its owner), a FIFO or a device, a path that does not end in a plain name; so is an output
// whose folder refuses new files, or whose temporary file's path would be too long.
Status write_file(std::string_view path, std::string_view bytes);

// Writes all of `bytes` to a new file beside `path` (NewFile::create_beside, 0666 less the mask)
// and renames it over `path`, a link there included. On any failure the new file is removed and
// what stood at `path` is left as it was.
Status replace_file(std::string_view path, std::string_view bytes);

// A file that this call made new: created exclusively, so that nothing already there is opened
// and no link is followed. Dropped before `keep`, it is removed again, as long as its path
// still names it, so a failed call takes away what it made and only that.
class NewFile {
 public:
  // Fails with the creation's error: EEXIST for anything at the path, a link included.
  static std::expected<NewFile, IoError> create(std::string path, mode_t permissions);

  // A new file in the folder of `target`, named ".<name>.<16 random hex digits>.tmp" after the
  // target's last piece, so that no one can guess the name ahead; a name that is taken is tried
  // again with new digits, a few times. A long <name> is cut at a UTF-8 character boundary, so
  // that the whole name stays within NAME_MAX bytes.
  static std::expected<NewFile, IoError> create_beside(std::string_view target, mode_t permissions);

  NewFile(NewFile&& other) noexcept
      : path_(std::move(other.path_)),
        file_(std::move(other.file_)),
        device_(other.device_),
        inode_(other.inode_),
        kept_(std::exchange(other.kept_, true)) {}
  NewFile& operator=(NewFile&&) = delete;
  ~NewFile();

  const std::string& path() const { return path_; }

  // Writes all of `bytes` after what was written before.
  Status write(std::string_view bytes) const;

  // Sets the permission bits to mode & 0777.
  Status set_permissions(mode_t mode) const;

  // Closes the descriptor, with the error that some file systems report for a failed write only
  // here. The file is still removed when dropped unless kept.
  Status close();

  // Renames the file over `target`, which it replaces: a link there is replaced itself, its
  // target untouched. From then on the file is kept.
  Status rename_over(std::string_view target);

  void keep() { kept_ = true; }

 private:
  NewFile(std::string path, FileDescriptor file, dev_t device, ino_t inode)
      : path_(std::move(path)), file_(std::move(file)), device_(device), inode_(inode) {}

  std::string path_;
  FileDescriptor file_;
  // Who the file is, taken at creation: the check before removal must not need the descriptor.
  dev_t device_;
  ino_t inode_;
  bool kept_ = false;
};

// Creates the folder and every missing ancestor (0777 less the mask). An existing folder is no
// failure; the empty path creates nothing.
Status create_folders(std::string_view path);

}  // namespace dsf
