// The private temporary file in which phase -22 keeps the factor values
// while the recurrences work on the stored factor (iparam(36) = 2).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace velquor {

/// A private temporary file for the factor values: created exclusively
/// with mode 0600 in $TMPDIR (else /tmp) and unlinked at once, so that its
/// name can neither be taken over nor outlive the call; the descriptor is
/// closed by the destructor.  Values are written as unformatted sequential
/// records (4-byte length, data, 4-byte length), at most 1 GiB of data per
/// record.
class FactorFile {
 public:
  FactorFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = (dir != nullptr && dir[0] == '/') ? dir : "/tmp";
    path += "/velquor_inverse_XXXXXX";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ >= 0) ::unlink(name.data());
  }
  ~FactorFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  FactorFile(const FactorFile&) = delete;
  FactorFile& operator=(const FactorFile&) = delete;

  bool open() const { return fd_ >= 0; }

  /// Appends `bytes` bytes as records; false on any failure.
  bool write(const void* data, std::int64_t bytes) {
    const char* p = static_cast<const char*>(data);
    do {
      const std::int32_t len = static_cast<std::int32_t>(std::min<std::int64_t>(bytes, max_record));
      if (!put(&len, 4) || !put(p, len) || !put(&len, 4)) return false;
      p += len;
      bytes -= len;
    } while (bytes > 0);
    return true;
  }

  /// Reads the records written from offset `from` back into data.
  bool read(void* data, std::int64_t bytes, std::int64_t& from) const {
    char* p = static_cast<char*>(data);
    do {
      std::int32_t len = 0, tail = 0;
      const std::int32_t want = static_cast<std::int32_t>(std::min<std::int64_t>(bytes, max_record));
      if (!get(&len, 4, from) || len != want || !get(p, len, from + 4) || !get(&tail, 4, from + 4 + len) ||
          tail != len) {
        return false;
      }
      from += 8 + static_cast<std::int64_t>(len);
      p += len;
      bytes -= len;
    } while (bytes > 0);
    return true;
  }

 private:
  static constexpr std::int64_t max_record = std::int64_t{1} << 30;

  bool put(const void* data, std::int64_t bytes) {
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
      const ssize_t k = ::write(fd_, p, static_cast<std::size_t>(std::min<std::int64_t>(bytes, max_record)));
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return false;
      p += k;
      bytes -= k;
    }
    return true;
  }
  bool get(void* data, std::int64_t bytes, std::int64_t at) const {
    char* p = static_cast<char*>(data);
    while (bytes > 0) {
      const ssize_t k = ::pread(fd_, p, static_cast<std::size_t>(std::min<std::int64_t>(bytes, max_record)), at);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) return false;
      p += k;
      at += k;
      bytes -= k;
    }
    return true;
  }

  int fd_ = -1;
};

}  // namespace velquor
