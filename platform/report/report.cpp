/*
 * Keeps one report's inputs and its prepared pages, and hands them to the template reader, the
 * preparer and the renderers. A loader fills the template, Prepare turns template, data sets,
 * variables and functions into pages, and the exports read those pages alone, so changed data
 * shows only after another Prepare. ApplyMargins edits prepared pages and therefore belongs
 * between Prepare and an export. The text engine and the image cache are members, so successive
 * preparations share them.
 */
#include "platform/report/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/durable_file.h"
#include "platform/report/text.h"

namespace orv::report {

Report::Report(const ValueFormatter& formatter, const Clock& clock)
    : formatter_(formatter), clock_(clock), text_(std::make_unique<TextEngine>()) {}

Report::~Report() = default;

void Report::LoadFromFile(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) throw ReportError("template " + path + " not readable: " + ec.message());
  // Tested before the buffer is allocated, so an oversized file is not read into memory.
  if (size > kMaxTemplateBytes) {
    throw TemplateError("template refused: " + path + " is larger than " +
                        std::to_string(kMaxTemplateBytes) + " bytes");
  }
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    throw ReportError("template " + path + " not readable");
  }
  LoadFromText(bytes);
}

void Report::LoadFromText(std::string_view xml) {
  // ReadTemplate throws before the assignment, which is what keeps the previous template on error.
  // Pages already prepared are not touched.
  template_ = ReadTemplate(xml);
}

void Report::Clear() {
  template_.reset();
  pages_.clear();
  variables_.clear();
  functions_.Clear();
  dataSets_.clear();
  images_.Clear();
}

void Report::BindDataSet(const DataSet& dataSet) {
  // Names are compared without case and the address is stored in place: binding "Items" after
  // "items" takes over the position of the old one.
  for (auto& bound : dataSets_) {
    if (EqualsNoCase(bound->UserName(), dataSet.UserName())) {
      bound = &dataSet;
      return;
    }
  }
  dataSets_.push_back(&dataSet);
}

void Report::SetVariable(std::string_view name, Value value) {
  for (auto& v : variables_) {
    if (EqualsNoCase(v.name, name)) {
      v.value = std::move(value);
      // An entry holds either a value or an expression, so setting one clears the other.
      v.expression.reset();
      return;
    }
  }
  variables_.push_back({std::string(name), std::move(value), std::nullopt});
}

void Report::SetVariableExpression(std::string_view name, std::string_view expression) {
  // Parsed before the list is touched: if parsing throws, the earlier definition stays.
  Expression parsed = Expression::Parse(expression);
  for (auto& v : variables_) {
    if (EqualsNoCase(v.name, name)) {
      v.value.reset();
      v.expression = std::move(parsed);
      return;
    }
  }
  variables_.push_back({std::string(name), std::nullopt, std::move(parsed)});
}

ReportObject* Report::FindObject(std::string_view name) {
  if (!template_) return nullptr;
  // With duplicate names the first in template order wins, a band ahead of its own views.
  for (auto& page : template_->pages) {
    for (auto& band : page->bands) {
      if (EqualsNoCase(band->name, name)) return band.get();
      for (auto& o : band->objects) {
        if (EqualsNoCase(o->name, name)) return o.get();
      }
    }
  }
  return nullptr;
}

bool Report::Prepare(bool clearPrevious) {
  if (!template_) throw ReportError("no template loaded");
  // New pages collect in a local list and reach pages_ only after PrepareTemplate returns, so an
  // exception cannot leave a half-filled result.
  std::vector<PreparedPage> pages;
  PrepareInputs in{*template_, dataSets_,  variables_,
                   functions_, formatter_, std::floor(clock_.Now()),
                   hook_,      *text_,     images_};
  int added = PrepareTemplate(in, pages);
  if (clearPrevious) pages_.clear();
  for (auto& p : pages) pages_.push_back(std::move(p));
  return added > 0;
}

void Report::ApplyMargins(const Margins& m) {
  for (auto& page : pages_) {
    if (m.left > 0) page.margins.left = m.left;
    if (m.top > 0) page.margins.top = m.top;
    if (m.right > 0) page.margins.right = m.right;
    if (m.bottom > 0) page.margins.bottom = m.bottom;
  }
}

std::string Report::ExportPdf(const PdfMetadata& metadata) const {
  return RenderPdf(pages_, metadata);
}

std::string Report::ExportPdf(const PdfMetadata& metadata, const SheetLayout& sheets) const {
  return RenderPdf(pages_, metadata, sheets);
}

void Report::ExportPdfToFile(const std::string& path, const PdfMetadata& metadata) const {
  WriteFileAtomically(path, ExportPdf(metadata));
}

std::string Report::ExportPng(std::size_t page, double dpi) const {
  // The index counts from 0 and the message from 1: index 3 with three pages reports "page 4 does
  // not exist (3 prepared)".
  if (page >= pages_.size()) {
    throw ReportError("page " + std::to_string(page + 1) + " does not exist (" +
                      std::to_string(pages_.size()) + " prepared)");
  }
  return RenderPng(pages_[page], dpi);
}

void Report::ExportPngToFile(std::size_t page, const std::string& path, double dpi) const {
  WriteFileAtomically(path, ExportPng(page, dpi));
}

void WriteFileAtomically(const std::string& path, std::string_view bytes) {
  namespace fs = std::filesystem;
  fs::path target(path);
  std::error_code ec;
  // A bare file name such as "out.pdf" has an empty parent path, so there is no folder to create.
  if (target.has_parent_path()) {
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw ReportError("folder of " + path + " not created: " + ec.message());
  }
  try {
    DurableFile file(path);
    file.Write(bytes);
    file.Commit();
  } catch (const std::system_error& e) {
    throw ReportError(path + " not written: " + e.code().message());
  }
}

}  // namespace orv::report
