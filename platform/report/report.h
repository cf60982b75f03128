#pragma once

// The report engine: loads a template, binds data sets, variables and functions, prepares pages
// (two passes when the template shows [TotalPages]) and writes them as PDF or PNG.
//
//   orv::report::Report report(formatter);
//   report.LoadFromFile("danfe.fr3");
//   report.BindDataSet(items);            // by its user name, case-insensitive
//   report.SetVariable("VORN_IDEMPRESA", Value::Number(1));
//   report.Functions().Add("function SONUMEROS(s: String) : String", "ORVALIA", call);
//   report.SetBeforePrint([&](ReportObject& sender) { ... });
//   if (report.Prepare()) report.ExportPdfToFile(path, metadata);
//
// One report serves one caller at a time; reports on different threads share nothing. Bound data
// sets are not owned: they must outlive their binding.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/report/data_set.h"
#include "platform/report/functions.h"
#include "platform/report/painter.h"
#include "platform/report/prepared_page.h"
#include "platform/report/preparer.h"
#include "platform/report/report_error.h"
#include "platform/report/report_objects.h"
#include "platform/report/value.h"
#include "platform/report/value_formatter.h"

namespace orv::report {

class Report {
 public:
  explicit Report(const ValueFormatter& formatter, const Clock& clock = SystemClock());
  ~Report();
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // ---- Template ----
  // The file (at most kMaxTemplateBytes) or the text replaces the template; on error the
  // previous template stays. Raise TemplateError (ReportError for an unreadable file).
  void LoadFromFile(const std::string& path);
  void LoadFromText(std::string_view xml);
  bool HasTemplate() const { return template_ != nullptr; }
  // Drops the template, the prepared pages, the variables, the functions and the data sets.
  void Clear();

  // ---- Data ----
  // Replaces a bound data set of the same user name.
  void BindDataSet(const DataSet& dataSet);
  void ClearDataSets() { dataSets_.clear(); }
  const std::vector<const DataSet*>& DataSets() const { return dataSets_; }

  // Caller's variables win over the template's defaults of the same name; [Page],
  // [TotalPages], [Line] and [Date] are the engine's own.
  void SetVariable(std::string_view name, Value value);
  // The expression ("'S'", "<Other> + 1") is evaluated where the variable is read.
  void SetVariableExpression(std::string_view name, std::string_view expression);
  void ClearVariables() { variables_.clear(); }
  FunctionRegistry& Functions() { return functions_; }

  // ---- Objects ----
  // Band or view of the template by name (case-insensitive), or nullptr. Changes last until the
  // template is loaded again.
  ReportObject* FindObject(std::string_view name);
  // Called before each band and each view is printed, with it as sender.
  void SetBeforePrint(BeforePrintHook hook) { hook_ = std::move(hook); }

  // ---- Preparation ----
  // Lays the template out; `clearPrevious` false appends the new pages (page numbers restart).
  // True when pages were produced. Raises ReportError; the pages prepared before stay then.
  bool Prepare(bool clearPrevious = true);
  const std::vector<PreparedPage>& Pages() const { return pages_; }
  std::size_t PageCount() const { return pages_.size(); }
  // Every margin above zero replaces that margin of every prepared page (millimetres).
  void ApplyMargins(const Margins& margins);
  void ClearPages() { pages_.clear(); }

  // ---- Output ----
  std::string ExportPdf(const PdfMetadata& metadata) const;
  // The pages laid on sheets as printing does.
  std::string ExportPdf(const PdfMetadata& metadata, const SheetLayout& sheets) const;
  // Creates the missing folders and writes through a temporary file renamed into place.
  void ExportPdfToFile(const std::string& path, const PdfMetadata& metadata) const;
  // One page (0-based) as PNG.
  std::string ExportPng(std::size_t page, double dpi = 96) const;
  void ExportPngToFile(std::size_t page, const std::string& path, double dpi = 96) const;

 private:
  const ValueFormatter& formatter_;
  const Clock& clock_;
  std::unique_ptr<Template> template_;
  std::vector<const DataSet*> dataSets_;
  std::vector<VariableEntry> variables_;
  FunctionRegistry functions_;
  BeforePrintHook hook_;
  std::unique_ptr<TextEngine> text_;
  ImageCache images_;  // by content, kept from one preparation to the next
  std::vector<PreparedPage> pages_;
};

// Writes bytes through a temporary file in the target's folder renamed over the target, creating
// missing folders; the file is owner-only. Raises ReportError naming the path.
void WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace orv::report
