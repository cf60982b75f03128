#pragma once

// A print service of the test's own: configuration, spool and socket in a temporary folder, a
// queue "Impressora" (the default one) whose device is a file, with the PDF driver of the print
// filters. Stopped at destruction.

#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orv::test {

class PrintService {
 public:
  // The service's files under `dir`/cups. Raises std::runtime_error when it does not start.
  explicit PrintService(const TempDir& dir);
  // The domain socket, for CupsPrintQueue.
  const std::string& Socket() const { return socket_; }
  // The file the queue "Impressora" writes.
  std::string Output() const { return root_ + "/saida/impressora.pdf"; }
  // The service's error log.
  std::string Log() const;

 private:
  std::string root_;
  std::string socket_;
  std::unique_ptr<ChildProcess> cupsd_;
};

}  // namespace orv::test
