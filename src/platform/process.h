// Child processes: start one with the program's own standard output and
// error and no standard input, wait for it, interrupt or kill it; run a
// program to its end; find programs on the search path.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace platform {

// How a finished child ended: no error for exit status 0, otherwise an
// error "exit status N" (or the way it was ended, such as "signal: killed").
using ExitResult = base::Err;

// This process's id, for names of its own.
unsigned long processId();

// Where a started child's standard output and error go.
enum class ChildOutput {
  kOurs,   // our own standard output and error
  kPipes,  // pipes that the parent reads with Process::read
};

// One of a child's output streams.
enum class Stream { kOut, kErr };

class Process {
 public:
  // Starts `program` (a bare name is looked up on the search path) with
  // `args`. Standard input is the null device; output and error are ours.
  // The child is tied to this process: it is killed when we die, however
  // we die. (On Linux the tie is to the calling thread: start children
  // from the main thread.) Fails with "exec <program>: <reason>".
  static base::Result<std::unique_ptr<Process>> start(const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      ChildOutput output = ChildOutput::kOurs);
  ~Process();

  // Blocks until the child has ended and gives its exit result. Safe to
  // call from another thread than the one that calls interrupt() or kill().
  ExitResult wait();

  // Asks the child to stop (SIGINT). Windows has no such request for
  // another console process: there it fails.
  base::Err interrupt();

  // Ends the child by force.
  base::Err kill();

  // With ChildOutput::kPipes: blocks until the child writes to `stream` and
  // gives up to `size` of its bytes; 0 once the child (and whatever it
  // started) has closed it, or when it cannot be read. One thread per
  // stream; safe alongside the calls above.
  size_t read(Stream stream, char* buf, size_t size);

  struct Impl;

 private:
  explicit Process(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

enum class Output { kInherit, kDiscard };

// Runs `program` (looked up on PATH, with PATHEXT on Windows) with `args`
// until it ends. Standard input is the null device; output and error are
// ours or the null device. The error is the reason it could not be started
// (not found on the search path, not executable); the value is how it
// ended: no error when it exits with 0, otherwise "exit status N".
base::Result<ExitResult> runToEnd(const std::string& program, const std::vector<std::string>& args,
                                  Output output);

// Finds a program on the search path: the directories of PATH in order,
// never the current directory unless PATH names it. When PATH is not set at
// all, POSIX systems search /usr/local/bin:/usr/bin:/bin (as the C library
// does) and Windows searches nothing. On Windows a name without one of the
// extensions of PATHEXT is tried with each. Process::start and runToEnd
// both search this way. A name with a directory part is given back as it is.
base::Result<std::string> findProgram(const std::string& name);

// Runs `program` as runToEnd does and gives what it wrote to its standard
// output; its errors go to the null device. Fails as runToEnd does, and
// then the output is lost.
base::Result<std::string> runForOutput(const std::string& program,
                                       const std::vector<std::string>& args);

// The absolute path of the running executable with links resolved.
base::Result<std::string> executablePath();

}  // namespace platform
