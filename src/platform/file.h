// Files read and written piece by piece, for contents too large to hold in
// memory. Paths are UTF-8; error messages name the operation and the path,
// as in fs.h ("write /x/frpc.tmp: no space left on device").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace platform {

// A new file being written (and read back). Closed (without an error) when
// it goes.
class OutFile {
 public:
  OutFile() = default;
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  // How open() treats the path.
  enum class Open {
    // A new file, which must not exist yet, with `mode` (less the umask;
    // ignored where the system has no permission bits). A symbolic link at
    // the path is not followed. Other processes may read it or remove it
    // meanwhile.
    kNew,
    // The file created with `mode` (less the umask), or the one there (or
    // where a link there leads) emptied. Written only: readAt fails.
    kTruncate,
    // A new file as kNew, with exactly `mode` whatever the umask; on
    // Windows a mode that gives nothing to group and others (0600) gives
    // it an access list of its own (see replaceFile). No one else may open
    // it meanwhile.
    kReplacement,
  };
  base::Err open(const std::string& path, int mode, Open how);
  // open(path, mode, Open::kNew).
  base::Err create(const std::string& path, int mode) { return open(path, mode, Open::kNew); }
  base::Err write(std::string_view bytes);
  // Waits until what was written has reached the disk.
  base::Err sync();
  // Reads back exactly n bytes at `offset` of what this object wrote,
  // through the same handle: what was checked on the way in is what is
  // read, whatever happens at the path meanwhile. Fewer is an error.
  base::Err readAt(std::uint64_t offset, char* dst, size_t n);
  // Closes the file; the error of a write the system put off shows here.
  base::Err close();

 private:
  std::intptr_t handle_ = -1;
  std::string path_;
};

// A file read in order or at any position.
class InFile {
 public:
  InFile() = default;
  ~InFile();
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;

  base::Err open(const std::string& path);
  // The size when it was opened.
  std::uint64_t size() const { return size_; }
  // Reads the next bytes, at most n; 0 at the end of the file.
  base::Result<size_t> read(char* dst, size_t n);
  // Reads exactly n bytes at `offset`; fewer is an error.
  base::Err readAt(std::uint64_t offset, char* dst, size_t n);

 private:
  std::intptr_t handle_ = -1;
  std::uint64_t size_ = 0;
  std::string path_;
};

// Each system's part of replaceFile (whole_file.cpp): the name of the
// temporary file written next to `path`, made unique by `unique`, and the
// rename of that file over `path` ("rename <path>: ..." when it fails).
std::string replacementName(const std::string& path, const std::string& unique);
base::Err moveOver(const std::string& from, const std::string& path);

}  // namespace platform

namespace platform {

// Removes the directory if it is empty; false when it is not removed.
bool removeEmptyDir(const std::string& path);

// A file that is only wanted if all goes well: removed when this object goes
// unless keep() was called first, and removed too if an interrupt or
// termination request ends the process meanwhile (signals.h). Declare it
// before the OutFile that writes it, so that the file is closed first.
class TempFile {
 public:
  explicit TempFile(std::string path);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  // The file is no longer removed: it was renamed or is wanted after all.
  void keep();

 private:
  std::string path_;
  int slot_;
  bool kept_ = false;
};

}  // namespace platform
