/*
 * Separates a memo's markup into plain text and byte ranges of style in a single pass. Recognized
 * tags change per-style depth counters, and the text between two changes becomes a run when some
 * style was on.
 */
#include "platform/report/html_text.h"

#include "platform/report/text.h"

namespace orv::report {

namespace {

struct Tag {
  const char* text;
  int style;  // 0 bold, 1 italic, 2 underline, 3 line break
  bool closing;
};
constexpr Tag kTags[] = {
    {"<b>", 0, false},  {"</b>", 0, true},   {"<i>", 1, false},
    {"</i>", 1, true},  {"<u>", 2, false},   {"</u>", 2, true},
    {"<br>", 3, false}, {"<br/>", 3, false}, {"<br />", 3, false},
};

}  // namespace

StyledText ParseHtmlSubset(std::string_view html) {
  StyledText out;
  // Counters instead of flags: in "<b>a<b>b</b>c</b>" the "c" is still bold.
  int depth[3] = {0, 0, 0};
  std::size_t runStart = 0;
  // Must run before a depth changes, as it records the text since the last change with the old
  // depths.
  auto closeRun = [&] {
    if (out.text.size() > runStart && (depth[0] || depth[1] || depth[2])) {
      out.runs.push_back({runStart, out.text.size(), depth[0] > 0, depth[1] > 0, depth[2] > 0});
    }
    runStart = out.text.size();
  };
  std::size_t pos = 0;
  while (pos < html.size()) {
    const Tag* found = nullptr;
    if (html[pos] == '<') {
      for (const auto& tag : kTags) {
        std::string_view t(tag.text);
        // A closing tag with nothing to close stays in the text as written.
        if (html.size() - pos >= t.size() && EqualsNoCase(html.substr(pos, t.size()), t) &&
            !(tag.closing && depth[tag.style] == 0)) {
          found = &tag;
          break;
        }
      }
    }
    if (found == nullptr) {
      out.text += html[pos++];
      continue;
    }
    pos += std::string_view(found->text).size();
    if (found->style == 3) {
      out.text += '\n';
      continue;
    }
    closeRun();
    depth[found->style] += found->closing ? -1 : 1;
  }
  closeRun();
  return out;
}

}  // namespace orv::report
