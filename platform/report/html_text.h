#pragma once

// The HTML subset of memos: <b> <i> <u> (with their closing tags) and <br>, in any letter case.
// Every other "<" or "&" is plain text; an opening tag without its closing tag lasts to the end.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orv::report {

struct StyledRun {
  std::size_t start = 0, end = 0;  // byte range of the plain text
  bool bold = false, italic = false, underline = false;
};

struct StyledText {
  std::string text;
  std::vector<StyledRun> runs;  // only the styled ranges, in order
};

StyledText ParseHtmlSubset(std::string_view html);

}  // namespace orv::report
