#include "common/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <format>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>

#include "common/interrupt.hpp"
#include "common/os_random.hpp"
#include "common/paths.hpp"
#include "common/text.hpp"

namespace dsf {
namespace {

// The C library needs a NUL-terminated copy; a NUL inside the text is refused before it.
std::expected<std::string, IoError> c_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return std::unexpected(IoError::nul_in_path());
  return std::string(path);
}

bool is_folder(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Room for a file's content that cannot be had is a failure of the read, not of the process.
// The new bytes are left as they are: the read overwrites them.
bool resize_for_reading(std::string& text, std::size_t size) {
  try {
    text.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

Status write_all(const FileDescriptor& file, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = retry_on_eintr([&] { return ::write(file.get(), bytes.data(), bytes.size()); });
    if (written < 0) return std::unexpected(IoError::from_errno(errno));
    if (written == 0) return std::unexpected(IoError::write_zero());
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status write_in_place(const std::string& path, std::string_view bytes) {
  int fd = retry_on_eintr([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); });
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  FileDescriptor file(fd);
  return write_all(file, bytes);
}

// "a/", "." and ".." name a folder, if anything; written in place, they fail as they always did.
bool ends_in_plain_name(std::string_view path) {
  std::string_view last = path.substr(path.rfind('/') + 1);  // the whole path when it has no "/"
  return !last.empty() && last != "." && last != "..";
}

struct OutputPlan {
  bool replace = false;
  std::optional<mode_t> permissions;  // of the file that the new one replaces
};

OutputPlan plan_output(const std::string& path) {
  if (!ends_in_plain_name(path)) return {};
  struct stat status;
  // Any other failure to look is met again, with its own error, by the write in place.
  if (::lstat(path.c_str(), &status) != 0) return {.replace = errno == ENOENT, .permissions = std::nullopt};
  // A file of another user would change owner, and a sticky folder would refuse the rename; one
  // that may not be written keeps refusing the write.
  if (S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_uid == ::geteuid() &&
      ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) {
    return {.replace = true, .permissions = status.st_mode & 0777};
  }
  return {};
}

// A folder that refuses new files may still hold a writable output, and a path near PATH_MAX
// may fit where its longer temporary one does not.
bool calls_for_writing_in_place(const IoError& error) {
  return error.category() == IoError::Category::Os &&
         (error.os_error() == EACCES || error.os_error() == EPERM || error.os_error() == ENAMETOOLONG);
}

Status fill_and_rename(NewFile& file, const std::string& path, std::string_view bytes,
                       std::optional<mode_t> permissions) {
  // Before the bytes go in, so that they are never readable beyond what the old file allowed.
  if (permissions) {
    if (Status set = file.set_permissions(*permissions); !set) return set;
  }
  if (Status written = file.write(bytes); !written) return written;
  if (Status closed = file.close(); !closed) return closed;
  return file.rename_over(path);
}

// ".<name>.<16 hex>.tmp", with <name> cut short before a UTF-8 continuation byte when the whole
// would pass NAME_MAX.
std::expected<std::string, IoError> temporary_name(std::string_view name) {
  constexpr std::size_t random_bytes = 8;
  constexpr std::size_t room = NAME_MAX - (2 + 2 * random_bytes + 4);  // two ".", the digits, ".tmp"
  std::array<std::byte, random_bytes> bytes;
  // The one failure of the source that comes back is its interrupted wait.
  if (Status filled = fill_os_random(bytes); !filled) return std::unexpected(IoError::interrupted());
  if (name.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut);
  }
  std::string text = std::format(".{}.", name);
  for (std::byte byte : bytes) std::format_to(std::back_inserter(text), "{:02x}", std::to_integer<unsigned>(byte));
  text += ".tmp";
  return text;
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void FileDescriptor::reset() {
  if (fd_ >= 0) {
    ::close(fd_);  // the descriptor is gone even when close reports an error
    fd_ = -1;
  }
}

std::expected<bool, IoError> probe_path(std::string_view path) {
  auto name = c_path(path);
  if (!name) return false;  // no such name can be on the file system
  struct stat status;
  if (::stat(name->c_str(), &status) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return std::unexpected(IoError::from_errno(errno));
}

bool path_exists(std::string_view path) {
  auto found = probe_path(path);
  return found && *found;
}

Status require_existing(std::string_view path) {
  auto found = probe_path(path);
  if (!found) {
    return std::unexpected(make_message_error(std::format("{}: {}", path, EngineError(found.error()).display())));
  }
  if (!*found) return std::unexpected(make_message_error(std::format("{} does not exist.", path)));
  return {};
}

Result<FileDescriptor> open_for_reading(std::string_view path) {
  auto name = c_path(path);
  if (!name) return std::unexpected(name.error());
  int fd = retry_on_eintr([&] { return ::open(name->c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  return FileDescriptor(fd);
}

Result<std::size_t> read_some(const FileDescriptor& file, char* buffer, std::size_t size) {
  ssize_t got = retry_on_eintr([&] { return ::read(file.get(), buffer, size); });
  if (got < 0) return std::unexpected(IoError::from_errno(errno));
  return static_cast<std::size_t>(got);
}

Result<std::string> read_text_file(std::string_view path) {
  auto file = open_for_reading(path);
  if (!file) return std::unexpected(std::move(file.error()));

  // Size the text once from the file's status; a file that grows meanwhile still reads whole.
  struct stat status;
  std::size_t expected = 0;
  if (::fstat(file->get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    expected = static_cast<std::size_t>(status.st_size);
  }
  std::string text;
  // One spare byte shows the end without a second pass.
  if (!resize_for_reading(text, expected + 1)) return std::unexpected(IoError::out_of_memory());
  std::size_t filled = 0;
  for (;;) {
    if (filled == text.size() && !resize_for_reading(text, text.size() + text.size() / 2 + 8192)) {
      return std::unexpected(IoError::out_of_memory());
    }
    auto got = read_some(*file, text.data() + filled, text.size() - filled);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) break;
    filled += *got;
  }
  text.resize(filled);
  if (!is_valid_utf8(text)) return std::unexpected(IoError::invalid_utf8());
  return text;
}

Status write_file(std::string_view path, std::string_view bytes) {
  auto name = c_path(path);
  if (!name) return std::unexpected(name.error());
  if (OutputPlan plan = plan_output(*name); plan.replace) {
    auto file = NewFile::create_beside(*name, 0666);
    if (file) return fill_and_rename(*file, *name, bytes, plan.permissions);
    if (!calls_for_writing_in_place(file.error())) return std::unexpected(std::move(file.error()));
  }
  return write_in_place(*name, bytes);
}

Status replace_file(std::string_view path, std::string_view bytes) {
  auto name = c_path(path);
  if (!name) return std::unexpected(name.error());
  auto file = NewFile::create_beside(*name, 0666);
  if (!file) return std::unexpected(std::move(file.error()));
  return fill_and_rename(*file, *name, bytes, std::nullopt);
}

std::expected<NewFile, IoError> NewFile::create(std::string path, mode_t permissions) {
  auto name = c_path(path);
  if (!name) return std::unexpected(name.error());
  int fd = retry_on_eintr(
      [&] { return ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions); });
  if (fd < 0) return std::unexpected(IoError::from_errno(errno));
  FileDescriptor file(fd);
  struct stat status;
  if (::fstat(file.get(), &status) != 0) {
    int error = errno;
    // A descriptor just opened fails fstat only in theory, and its name is still this call's.
    ::unlink(name->c_str());
    return std::unexpected(IoError::from_errno(error));
  }
  return NewFile(std::move(path), std::move(file), status.st_dev, status.st_ino);
}

std::expected<NewFile, IoError> NewFile::create_beside(std::string_view target, mode_t permissions) {
  std::size_t folder_end = target.rfind('/') + 1;  // 0 without a "/"
  for (int attempt = 0;; ++attempt) {
    auto name = temporary_name(target.substr(folder_end));
    if (!name) return std::unexpected(name.error());
    auto file = create(std::string(target.substr(0, folder_end)) + *name, permissions);
    if (file || file.error().category() != IoError::Category::Os || file.error().os_error() != EEXIST ||
        attempt == 8) {
      return file;
    }
  }
}

NewFile::~NewFile() {
  if (kept_) return;
  file_.reset();
  // Whatever took the name since the file was made is someone else's and stays.
  struct stat there;
  if (::lstat(path_.c_str(), &there) == 0 && there.st_dev == device_ && there.st_ino == inode_) {
    ::unlink(path_.c_str());
  }
}

Status NewFile::write(std::string_view bytes) const { return write_all(file_, bytes); }

Status NewFile::set_permissions(mode_t mode) const {
  if (::fchmod(file_.get(), mode & 0777) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

Status NewFile::close() {
  // The descriptor is gone whatever close answers, EINTR included, so it is never tried again.
  if (::close(file_.release()) != 0) return std::unexpected(IoError::from_errno(errno));
  return {};
}

Status NewFile::rename_over(std::string_view target) {
  auto name = c_path(target);
  if (!name) return std::unexpected(name.error());
  if (::rename(path_.c_str(), name->c_str()) != 0) return std::unexpected(IoError::from_errno(errno));
  kept_ = true;
  return {};
}

Status create_folders(std::string_view path) {
  if (path.empty()) return {};
  auto name = c_path(path);
  if (!name) return std::unexpected(name.error());
  if (::mkdir(name->c_str(), 0777) == 0) return {};
  int error = errno;
  if (error == ENOENT) {
    // Make the missing ancestors first, then this folder.
    if (auto parent = path_parent(path); parent && !parent->empty() && *parent != path) {
      if (auto made = create_folders(*parent); !made) return made;
    }
    if (::mkdir(name->c_str(), 0777) == 0) return {};
    error = errno;
  }
  if (is_folder(*name)) return {};
  return std::unexpected(IoError::from_errno(error));
}

}  // namespace dsf
