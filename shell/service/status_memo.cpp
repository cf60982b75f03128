#include "shell/service/status_memo.h"

#include <array>

#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"

namespace orv {

std::span<const std::string_view> StatusMemo::LinhasIniciais() {
  static constexpr std::array<std::string_view, 5> kLinhas = {"Status ", "da ", "Sincroniz", "a",
                                                              "ção"};
  return kLinhas;
}

void StatusMemo::Add(std::string line) {
  if (line.size() > kMaxLineBytes) line = BoundedText(line, kMaxLineBytes);
  std::lock_guard lock(mutex_);
  if (retentor_ == std::this_thread::get_id()) {
    if (descartando_) return;
    retidas_.push_back(std::move(line));
    if (retidas_.size() > kMaxLines) retidas_.pop_front();
    return;
  }
  for (const auto& [number, listener] : listeners_) listener(line);
  lines_.push_back(std::move(line));
  if (lines_.size() > kMaxLines) lines_.pop_front();
}

int StatusMemo::AddListener(Listener listener) {
  std::lock_guard lock(mutex_);
  for (const std::string& line : lines_) listener(line);
  listeners_.emplace_back(nextListener_, std::move(listener));
  return nextListener_++;
}

void StatusMemo::RemoveListener(int number) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [number](const auto& entry) { return entry.first == number; });
}

std::vector<std::string> StatusMemo::Lines() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

StatusMemo::Retencao::Retencao(StatusMemo& memo) : memo_(memo) {
  std::lock_guard lock(memo_.mutex_);
  memo_.retentor_ = std::this_thread::get_id();
  memo_.descartando_ = false;
}

StatusMemo::Retencao::~Retencao() {
  std::deque<std::string> retidas;
  {
    std::lock_guard lock(memo_.mutex_);
    memo_.retentor_.reset();
    retidas.swap(memo_.retidas_);
  }
  try {
    for (std::string& linha : retidas) memo_.Add(std::move(linha));
  } catch (...) {
    // A listener that fails loses the rest, as it would have lost them one by one.
  }
}

void StatusMemo::Retencao::Descarta() {
  std::lock_guard lock(memo_.mutex_);
  memo_.descartando_ = true;
  memo_.retidas_.clear();
}

StatusMemo::Listener LinhaComHora(std::ostream& out, const Clock& clock) {
  return [&out, &clock](const std::string& line) {
    // Each line of the text on a line of its own with the time; blank ones (the window's
    // separators) left out.
    std::string_view rest = line;
    while (!rest.empty()) {
      const std::size_t end = rest.find_first_of("\r\n");
      const std::string_view part = rest.substr(0, end);
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
      if (TrimmedView(part).empty()) continue;
      out << FormatDateTime("dd/mm/yyyy hh:nn:ss", clock.Now()) << ' ' << part << std::endl;
    }
  };
}

}  // namespace orv
