/*
 * Runs a private cupsd from files written under the given folder and adds its queue through
 * lpadmin. The constructor does the work in an order that matters: folders and permissions, the
 * two configuration files, the process, and the queue last, since lpadmin talks to the running
 * server through its socket.
 */
#include "tests/support/print_service.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace orv::test {

PrintService::PrintService(const TempDir& dir) : root_(dir.File("cups")) {
  for (const char* sub : {"", "/spool", "/spool/tmp", "/cache", "/state", "/log", "/saida"}) {
    std::filesystem::create_directories(root_ + sub);
  }
  // The filters run as the print service's own user: they need to reach the folders.
  ::chmod(dir.Folder().c_str(), 0711);
  ::chmod((root_ + "/saida").c_str(), 0777);
  socket_ = root_ + "/cups.sock";
  WriteFile(root_ + "/cupsd.conf", "Listen " + socket_ +
                                       "\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                                       "<Location />\n  Order allow,deny\n  Allow all\n"
                                       "</Location>\n<Policy default>\n  <Limit All>\n"
                                       "    Order deny,allow\n  </Limit>\n</Policy>\n");
  // FileDevice Yes lets a queue have a file: URI as its device, which cupsd otherwise refuses.
  WriteFile(root_ + "/cups-files.conf",
            "FileDevice Yes\nServerRoot " + root_ + "\nRequestRoot " + root_ + "/spool\nCacheDir " +
                root_ + "/cache\nStateDir " + root_ + "/state\nErrorLog " + root_ +
                "/log/error_log\nAccessLog " + root_ + "/log/access_log\nPageLog " + root_ +
                "/log/page_log\nTempDir " + root_ + "/spool/tmp\n");
  // -f keeps cupsd in the foreground, so the child held here is the server itself and not a parent
  // that has already exited.
  cupsd_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/sbin/cupsd", "-f", "-c", root_ + "/cupsd.conf", "-s",
                               root_ + "/cups-files.conf"},
      ChildProcess::Output::kInherit);
  if (!WaitUntil([&] { return std::filesystem::exists(socket_); }, kCeiling)) {
    throw std::runtime_error("cupsd did not start: " + Log());
  }
  // After -p, -E enables the queue and makes it accept jobs; the second lpadmin runs only if the
  // first succeeded.
  RunCommand("CUPS_SERVER=" + ShellQuote(socket_) + " lpadmin -p Impressora -E -v " +
             ShellQuote("file://" + Output()) +
             " -P /usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd 2>/dev/null" +
             " && CUPS_SERVER=" + ShellQuote(socket_) + " lpadmin -d Impressora");
}

std::string PrintService::Log() const {
  return ReadFile(root_ + "/log/error_log");
}

}  // namespace orv::test
