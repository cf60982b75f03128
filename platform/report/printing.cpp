/*
 * Submits finished PDF bytes to a CUPS server as print jobs, lists that server's queues, and
 * provides a viewer for programs without a display. Print and Printers each open their own
 * connection from server_ and drop it on return or throw, so no connection is shared between
 * calls. A job goes through create, start document, write data and finish document, in that order.
 * Failures the code detects surface as ReportError, with CUPS's own message where there is one.
 */
#include "platform/report/printing.h"

#include <cups/cups.h>

#include <memory>
#include <string>

#include "platform/report/report_error.h"

namespace orv::report {

namespace {

// One connection to the printing service, closed when it goes out of scope.
class CupsConnection {
 public:
  explicit CupsConnection(const std::string& server) {
    if (server.empty()) {
      // CUPS_HTTP_DEFAULT is a null pointer, so this branch must return before the null check
      // below; own_ stays false and the library keeps its shared connection.
      http_ = CUPS_HTTP_DEFAULT;
      return;
    }
    if (!server.empty() && server.front() == '/') {
      // A leading slash means a Unix domain socket path, so the port is 0 and encryption is off.
      // Both connects block for up to 10000 ms.
      http_ = httpConnect2(server.c_str(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 10000,
                           nullptr);
    } else {
      std::string host = server;
      int port = ippPort();
      // "printhost:8631" splits into host "printhost" and port 8631; without a colon the CUPS
      // default port stays.
      if (auto colon = server.rfind(':'); colon != std::string::npos) {
        host = server.substr(0, colon);
        port = std::stoi(server.substr(colon + 1));
      }
      http_ = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                           10000, nullptr);
    }
    if (http_ == nullptr) throw ReportError("printing service " + server + " not reachable");
    own_ = true;
  }
  ~CupsConnection() {
    if (own_) httpClose(http_);
  }
  // A copy would close the same http_ twice.
  CupsConnection(const CupsConnection&) = delete;
  CupsConnection& operator=(const CupsConnection&) = delete;
  http_t* Get() const { return http_; }

 private:
  http_t* http_ = CUPS_HTTP_DEFAULT;
  bool own_ = false;
};

// CUPS keeps only the latest error, so read it before making another CUPS call.
std::string LastCupsError() {
  const char* text = cupsLastErrorString();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

int CupsPrintQueue::Print(std::string_view pdf, const PrintJob& job) {
  if (job.copies < 1) throw ReportError("print job without copies");
  CupsConnection connection(server_);
  std::string printer = job.printer;
  if (printer.empty()) {
    const char* fallback = cupsGetDefault2(connection.Get());
    if (fallback == nullptr) throw ReportError("no default printer: " + LastCupsError());
    printer = fallback;
  }
  // cupsAddOption allocates the array and copies the strings, so the temporary text may die here;
  // the array is freed once the job exists or was refused.
  cups_option_t* options = nullptr;
  int count = cupsAddOption("copies", std::to_string(job.copies).c_str(), 0, &options);
  const std::string title = job.title.empty() ? std::string("Documento") : job.title;
  int id = cupsCreateJob(connection.Get(), printer.c_str(), title.c_str(), count, options);
  cupsFreeOptions(count, options);
  // Job ids are positive; 0 means refusal, and there is nothing to cancel yet.
  if (id == 0) {
    throw ReportError("print job not accepted by the printer " + printer + ": " + LastCupsError());
  }
  if (cupsStartDocument(connection.Get(), printer.c_str(), id, title.c_str(), CUPS_FORMAT_PDF, 1) !=
          HTTP_STATUS_CONTINUE ||
      cupsWriteRequestData(connection.Get(), pdf.data(), pdf.size()) != HTTP_STATUS_CONTINUE ||
      cupsFinishDocument(connection.Get(), printer.c_str()) != IPP_STATUS_OK) {
    // Saved first, because the cancel request overwrites the last error. The cancel keeps a
    // half-sent job from lingering in the queue.
    const std::string error = LastCupsError();
    cupsCancelJob2(connection.Get(), printer.c_str(), id, 0);
    throw ReportError("print job " + std::to_string(id) + " not sent to the printer " + printer +
                      ": " + error);
  }
  return id;
}

std::vector<PrinterInfo> CupsPrintQueue::Printers() {
  CupsConnection connection(server_);
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  static const char* const kAttributes[] = {"printer-name", "printer-info"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                kAttributes);
  // cupsDoRequest frees the request itself, so only the response needs an owner.
  const std::unique_ptr<ipp_t, decltype(&ippDelete)> response(
      cupsDoRequest(connection.Get(), request, "/"), ippDelete);
  std::vector<PrinterInfo> printers;
  // A service without queues answers "not found".
  if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return printers;
  // Status codes up to IPP_STATUS_OK_CONFLICTING count as success.
  if (!response || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    throw ReportError("printers of the printing service not listed: " + LastCupsError());
  }
  // One group of attributes per queue; groups end at a separator.
  ipp_attribute_t* attr = ippFirstAttribute(response.get());
  while (attr != nullptr && printers.size() < kMaxPrinters) {
    if (ippGetGroupTag(attr) != IPP_TAG_PRINTER) {
      attr = ippNextAttribute(response.get());
      continue;
    }
    PrinterInfo printer;
    // Stops on the separator after this queue's group, which the outer loop then skips.
    for (; attr != nullptr && ippGetGroupTag(attr) == IPP_TAG_PRINTER;
         attr = ippNextAttribute(response.get())) {
      const char* name = ippGetName(attr);
      const char* value = ippGetString(attr, 0, nullptr);
      if (name == nullptr || value == nullptr) continue;
      if (std::string_view(name) == "printer-name") printer.name = value;
      if (std::string_view(name) == "printer-info") printer.description = value;
    }
    if (!printer.name.empty()) printers.push_back(std::move(printer));
  }
  if (const char* fallback = cupsGetDefault2(connection.Get())) {
    for (PrinterInfo& printer : printers) printer.isDefault = printer.name == fallback;
  }
  return printers;
}

void NoDisplayViewer::Preview(const Report&, const PreviewSettings&, PrintQueue&, const PrintJob&) {
  throw ReportError("report preview not supported: this program has no display");
}

bool NoDisplayViewer::ChoosePrinter(PrintQueue&, PrintJob&) {
  throw ReportError("printer dialog not supported: this program has no display");
}

}  // namespace orv::report
