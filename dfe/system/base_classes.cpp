/*
 * Implements the component tree and its removal notices, the HTTP header and byte-string lists,
 * the named values kept as text, and the timer thread. A component owns its children and keeps
 * links to other components, and it walks both lists when it goes away. Typed setters of a named
 * value turn it into text, and the getters parse that text again at each call. The timer's thread
 * waits out the interval, posts a tick and sleeps until the tick reports back; both sides meet in
 * a state block that a posted tick keeps alive after the timer.
 */
#include "dfe/system/base_classes.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"

namespace orv {

// ---- TOrvComponent ----

TOrvComponent::~TOrvComponent() {
  // Linked components first, so that they drop their references before anything else goes.
  while (!freeNotifies_.empty()) {
    // The link is popped before the other component is called, so the list is already consistent
    // if that component's Notification changes links again.
    TOrvComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    other->Unlink(*this);
    other->Notification(*this, TOperation::opRemove);
  }
  // Children from the last to the first; each leaves the list before it is destroyed.
  while (!components_.empty()) {
    // The child's own destructor may call Notification on this component, which walks components_;
    // the child has left the list by then, so the walk cannot reach a half-destroyed object.
    std::unique_ptr<TOrvComponent> child = std::move(components_.back());
    components_.pop_back();
    child->owner_ = nullptr;
    child.reset();
  }
}

void TOrvComponent::Adopt(std::unique_ptr<TOrvComponent> child) {
  if (!child) throw std::invalid_argument("TOrvComponent: null component");
  if (child->owner_ != nullptr)
    throw std::invalid_argument("TOrvComponent: component has an owner");
  // The owner is set and the child stored before the notice goes out, so an override of
  // Notification already sees the finished tree.
  child->owner_ = this;
  components_.push_back(std::move(child));
  Notification(*components_.back(), TOperation::opInsert);
}

std::unique_ptr<TOrvComponent> TOrvComponent::RemoveComponent(TOrvComponent& child) {
  for (auto it = components_.begin(); it != components_.end(); ++it) {
    if (it->get() != &child) continue;
    // Ownership moves out before the erase, which would otherwise destroy the child along with its
    // slot.
    std::unique_ptr<TOrvComponent> result = std::move(*it);
    components_.erase(it);
    result->owner_ = nullptr;
    Notification(*result, TOperation::opRemove);
    return result;
  }
  throw std::invalid_argument("TOrvComponent: not a child of this component");
}

TOrvComponent& TOrvComponent::Components(int index) const {
  // A negative index turns into a huge unsigned number, so at() raises std::out_of_range for it
  // just as for one past the end.
  return *components_.at(static_cast<std::size_t>(index));
}

TOrvComponent* TOrvComponent::FindComponent(std::string_view name) const {
  // Components without a name hold an empty one, so an empty search would otherwise find the first
  // unnamed child.
  if (name.empty()) return nullptr;
  for (const auto& child : components_)
    if (SameTextAscii(child->name_, name)) return child.get();
  return nullptr;
}

// Records the link on both sides, since either component may be destroyed first. A link to itself
// is ignored, and a pair already listed here is not added twice.
void TOrvComponent::FreeNotification(TOrvComponent& other) {
  if (&other == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), &other) == freeNotifies_.end()) {
    freeNotifies_.push_back(&other);
    other.freeNotifies_.push_back(this);
  }
}

void TOrvComponent::RemoveFreeNotification(TOrvComponent& other) {
  Unlink(other);
  other.Unlink(*this);
}

void TOrvComponent::Unlink(TOrvComponent& other) {
  std::erase(freeNotifies_, &other);
}

// Passes the notice down through the children, skipping the component it is about. When the call
// comes from that component's destructor its derived part is already gone, so an override may
// compare its address but must not use derived members.
void TOrvComponent::Notification(TOrvComponent& component, TOperation operation) {
  if (operation == TOperation::opRemove) Unlink(component);
  for (const auto& child : components_)
    if (child.get() != &component) child->Notification(component, operation);
}

// ---- THttpHeader ----

int THttpHeader::Add(std::string line) {
  lines_.push_back(std::move(line));
  return Count() - 1;
}

void THttpHeader::Insert(int index, std::string line) {
  // An index equal to Count() is accepted and appends; Delete, in contrast, needs an existing
  // line.
  if (index < 0 || index > Count()) throw std::out_of_range("THttpHeader: bad index");
  lines_.insert(lines_.begin() + index, std::move(line));
}

void THttpHeader::Delete(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("THttpHeader: bad index");
  lines_.erase(lines_.begin() + index);
}

std::string THttpHeader::Text() const {
  std::string text;
  for (const std::string& line : lines_) text += line + "\r\n";
  return text;
}

int THttpHeader::GetHeaderIndex(std::string_view header) const {
  // The name may be given with or without its colon: "Host:" and "Host" search alike.
  if (header.ends_with(':')) header.remove_suffix(1);
  if (header.empty()) return -1;
  for (int i = 0; i < Count(); ++i) {
    const std::string_view line = lines_[static_cast<std::size_t>(i)];
    if (line.size() <= header.size() || !SameTextAscii(line.substr(0, header.size()), header))
      continue;
    // Blanks between the name and the colon are allowed, so "Host : x" is found as "Host"; any
    // other character there means a longer name.
    const std::size_t colon = line.find_first_not_of(" \t", header.size());
    if (colon != std::string_view::npos && line[colon] == ':') return i;
  }
  return -1;
}

std::string THttpHeader::GetHeaderValue(int index) const {
  if (index < 0 || index >= Count()) return {};
  const std::string& line = lines_[static_cast<std::size_t>(index)];
  // Only the first colon separates, so "Host: abc:80" gives "abc:80".
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos) return {};
  return Trim(std::string_view(line).substr(colon + 1));
}

std::string THttpHeader::GetHeaderValue(std::string_view header) const {
  // A missing header yields index -1, which the overload by index answers with an empty text.
  return GetHeaderValue(GetHeaderIndex(header));
}

int THttpHeader::AddHeader(std::string_view header, std::string_view value) {
  std::string line(header);
  line += ": ";
  line += value;
  const int index = GetHeaderIndex(header);
  if (index < 0) return Add(std::move(line));
  // The new line takes the place of the first match, keeping the order of the headers; further
  // lines of the same name stay as they are.
  lines_[static_cast<std::size_t>(index)] = std::move(line);
  return index;
}

// ---- TAnsiStringList ----

int TAnsiStringList::Add(std::string bytes) {
  items_.push_back(std::move(bytes));
  return Count() - 1;
}

std::string TAnsiStringList::Text() const {
  std::string text;
  for (const std::string& item : items_) text += item;
  return text;
}

// ---- TOrvInformacao ----

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Digit fields of a text by 1-based position; an absent field counts 0, one that is not a
// number makes the whole reading invalid.
class DigitFields {
 public:
  explicit DigitFields(std::string digits) : digits_(std::move(digits)) {}
  // An invalid field clears valid_ for good, so callers read all their fields first and ask
  // Valid() once afterwards.
  int Field(int index, int count) {
    const std::string part = Copy(digits_, index, count);
    if (part.empty()) return 0;
    std::int64_t value = 0;
    if (!TryStrToInt64(part, value)) valid_ = false;
    return static_cast<int>(value);
  }
  bool Valid() const { return valid_; }

 private:
  std::string digits_;
  bool valid_ = true;
};

// Joins the whole days of the date and the day fraction of the time. Any part out of range, such
// as month 13, makes the whole result 0, the same value an empty text gives.
TDateTime EncodeOrZero(int year, int month, int day, int hour, int minute, int second) {
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, 0, time))
    return 0;
  return date + time;
}

}  // namespace

void TOrvInformacao::Store(std::string text, TOrvInformacaoTipo tipo) {
  info_ = std::move(text);
  tipo_ = tipo;
}

void TOrvInformacao::SetFloatDecimalDigits(int digits) {
  // The most negative int has no positive counterpart: it stands for the largest one.
  floatDecimalDigits_ = digits == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max()
                                                                  : std::abs(digits);
}

void TOrvInformacao::SetAsString(std::string value) {
  Store(std::move(value), TOrvInformacaoTipo::tiString);
}

// Escapes what is not plain ASCII, for instance a line feed as "\x0A". The backslash becomes
// "\x5C", so that bytes which happen to spell an escape come back unchanged from AsBinary.
void TOrvInformacao::SetAsBinary(std::string_view bytes) {
  std::string text;
  for (char c : bytes) {
    // Where char is signed, bytes from 128 up would be negative, and %02X would print more than
    // two digits and overrun the buffer's room for them.
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b > 127 || c == '\\') {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", b);
      text += escape;
    } else {
      text += c;
    }
  }
  Store(std::move(text), TOrvInformacaoTipo::tiAnsiString);
}

// Reverses SetAsBinary. A backslash not followed by "x" and two hex digits is copied as it stands.
std::string TOrvInformacao::AsBinary() const {
  std::string bytes;
  for (std::size_t i = 0; i < info_.size(); ++i) {
    if (info_[i] == '\\' && i + 3 < info_.size() && info_[i + 1] == 'x') {
      const int high = HexValue(info_[i + 2]), low = HexValue(info_[i + 3]);
      if (high >= 0 && low >= 0) {
        bytes += static_cast<char>(high * 16 + low);
        // With the loop's own increment this passes the four characters of the escape.
        i += 3;
        continue;
      }
    }
    bytes += info_[i];
  }
  return bytes;
}

void TOrvInformacao::SetAsBoolean(bool value) {
  Store(value ? "1" : "0", TOrvInformacaoTipo::tiBoolean);
}

int TOrvInformacao::AsInteger() const {
  const std::int64_t value = AsInt64();
  // A number beyond 32 bits gives 0 instead of a truncated value: "3000000000" reads as 0 here but
  // in full through AsInt64.
  return (value < INT32_MIN || value > INT32_MAX) ? 0 : static_cast<int>(value);
}

void TOrvInformacao::SetAsInteger(int value) {
  // Zero is kept as an empty text, which reads back as 0, so a zero and an unset value look the
  // same.
  Store(value == 0 ? "" : std::to_string(value), TOrvInformacaoTipo::tiInteger);
}

std::int64_t TOrvInformacao::AsInt64() const {
  std::int64_t value = 0;
  return TryStrToInt64(Trim(info_), value) ? value : 0;
}

void TOrvInformacao::SetAsInt64(std::int64_t value) {
  Store(value == 0 ? "" : std::to_string(value), TOrvInformacaoTipo::tiInt64);
}

double TOrvInformacao::AsFloat() const {
  std::string text = Trim(info_);
  // Separators are dropped, so the decimal places come from FloatDecimalDigits alone: with 2, both
  // "1234" and "12,34" read as 12.34. Changing that setting later changes how a stored text reads.
  std::erase_if(text, [](char c) { return c == ',' || c == '.'; });
  double value = 0;
  if (!TryStrToFloat(text, value)) return 0;
  return value / std::pow(10.0, floatDecimalDigits_);
}

void TOrvInformacao::SetAsFloat(double value) {
  if (value == 0) {
    Store("", TOrvInformacaoTipo::tiFloat);
    return;
  }
  std::string digits = FloatToImpliedDecimals(floatDecimalDigits_, value);
  const bool negative = !digits.empty() && digits[0] == '-';
  // The sign is taken off before padding so that the zeros go between it and the digits: "-5"
  // becomes "-005".
  if (negative) digits.erase(0, 1);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  Store((negative ? "-" : "") + digits, TOrvInformacaoTipo::tiFloat);
}

TDateTime TOrvInformacao::AsDate(const Clock& clock) const {
  std::string digits = KeepDigits(info_);
  // Puts the first two digits of the current year before the two-digit year: in 2024, "250324"
  // becomes "25032024".
  if (digits.size() == 6) digits.insert(4, ZeroFillInteger(YearOf(clock.Now()), 4).substr(0, 2));
  DigitFields f(digits);
  const int day = f.Field(1, 2), month = f.Field(3, 2), year = f.Field(5, 4);
  return f.Valid() ? EncodeOrZero(year, month, day, 0, 0, 0) : 0;
}

void TOrvInformacao::SetAsDate(TDateTime value) {
  Store(value == 0 ? "" : FormatDateTime("ddmmyyyy", value), TOrvInformacaoTipo::tiDate);
}

TDateTime TOrvInformacao::AsTime() const {
  DigitFields f(KeepDigits(info_));
  const int hour = f.Field(1, 2), minute = f.Field(3, 2), second = f.Field(5, 2);
  // 30 December 1899 is day zero of TDateTime, so the date adds nothing and the result is the bare
  // time of day.
  return f.Valid() ? EncodeOrZero(1899, 12, 30, hour, minute, second) : 0;
}

void TOrvInformacao::SetAsTime(TDateTime value) {
  Store(value == 0 ? "" : FormatDateTime("hhnnss", value), TOrvInformacaoTipo::tiTime);
}

TDateTime TOrvInformacao::AsTimeStamp(const Clock& clock) const {
  DigitFields f(KeepDigits(info_));
  const int day = f.Field(1, 2), month = f.Field(3, 2);
  const int hour = f.Field(5, 2), minute = f.Field(7, 2), second = f.Field(9, 2);
  return f.Valid() ? EncodeOrZero(YearOf(clock.Now()), month, day, hour, minute, second) : 0;
}

// The year is not stored: a value from another year comes back from AsTimeStamp in the clock's
// current one.
void TOrvInformacao::SetAsTimeStamp(TDateTime value) {
  Store(value == 0 ? "" : FormatDateTime("ddmmhhnnss", value), TOrvInformacaoTipo::tiDateTime);
}

TDateTime TOrvInformacao::AsTimeStampSQL() const {
  DigitFields f(KeepDigits(info_));
  const int year = f.Field(1, 4), month = f.Field(5, 2), day = f.Field(7, 2);
  const int hour = f.Field(9, 2), minute = f.Field(11, 2), second = f.Field(13, 2);
  return f.Valid() ? EncodeOrZero(year, month, day, hour, minute, second) : 0;
}

// Records the same type as SetAsTimeStamp although the digits are ordered differently, so Tipo()
// alone does not tell which getter fits the text.
void TOrvInformacao::SetAsTimeStampSQL(TDateTime value) {
  Store(value == 0 ? "" : FormatDateTime("yyyymmddhhnnss", value), TOrvInformacaoTipo::tiDateTime);
}

// ---- TOrvInformacoes ----

TOrvInformacao& TOrvInformacoes::AddField(std::string_view name, std::string_view value) {
  TOrvInformacao* item = FindFieldByName(name);
  if (item == nullptr) {
    item = &New();
    item->SetNome(std::string(name));
  }
  item->SetAsString(std::string(value));
  return *item;
}

TOrvInformacao* TOrvInformacoes::FindFieldByName(std::string_view name) {
  for (TOrvInformacao& item : *this)
    if (SameTextAscii(item.Nome(), name)) return &item;
  return nullptr;
}

const TOrvInformacao* TOrvInformacoes::FindFieldByName(std::string_view name) const {
  for (const TOrvInformacao& item : *this)
    if (SameTextAscii(item.Nome(), name)) return &item;
  return nullptr;
}

TOrvInformacao& TOrvInformacoes::FieldByName(std::string_view name) {
  if (TOrvInformacao* item = FindFieldByName(name)) return *item;
  throw std::runtime_error("Campo \"" + std::string(name) + "\" não encontrado.");
}

void TOrvInformacoes::SaveToFile(const std::string& fileName) const {
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  for (const TOrvInformacao& item : *this) out << item.Nome() << '=' << item.AsString() << '\n';
  // Buffered output may fail only when it is flushed, so the stream is tested after that.
  out.flush();
  if (!out) throw std::runtime_error("Não foi possível gravar o arquivo \"" + fileName + "\"");
}

void TOrvInformacoes::LoadFromFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw std::runtime_error("Não foi possível ler o arquivo \"" + fileName + "\"");
  // The list is cleared only once the file is open; a file that cannot be opened leaves the old
  // items in place.
  Clear();
  std::string line;
  while (std::getline(in, line)) {
    if (line.ends_with('\r')) line.pop_back();
    // Splits at the first "=", so "a=b=c" gives the name "a" and the value "b=c". A name that
    // repeats keeps its last value, and every loaded field has the string type.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    AddField(std::string_view(line).substr(0, equals), std::string_view(line).substr(equals + 1));
  }
}

// ---- TOrvThreadTimer ----

// Shared with the ticks posted to the dispatcher, which may run after the timer is gone.
struct TOrvThreadTimer::State {
  // Guards the plain fields below. Where both locks are needed, running is taken first and this
  // one second, in ticks and in the destructor alike.
  std::mutex mutex;
  std::condition_variable wake;
  bool enabled = false;
  int interval = 100;
  bool terminated = false;
  bool alive = true;  // false once the timer is being destroyed: pending ticks do nothing
  // Set by the timer thread before it posts and cleared when the tick ends; the next interval
  // waits for that.
  bool tickPending = false;
  std::uint64_t generation = 0;  // bumped whenever Enabled changes, restarting the interval
  TNotifyEvent onTimer;
  TOrvThreadTimer* owner = nullptr;
  // Held while a tick runs, so that destruction waits for a running handler (recursive: the
  // handler itself may destroy the timer).
  std::recursive_mutex running;

  void RunTick() {
    std::lock_guard runningLock(running);
    // Reports the end of the tick on every way out, including an early return or an exception from
    // the handler; otherwise Execute would keep waiting for it.
    struct Done {
      State& state;
      ~Done() {
        {
          std::lock_guard lock(state.mutex);
          state.tickPending = false;
        }
        state.wake.notify_all();
      }
    } done{*this};
    TNotifyEvent handler;
    TOrvThreadTimer* sender = nullptr;
    {
      std::lock_guard lock(mutex);
      if (!alive || !enabled) return;
      // The handler is copied under the lock and called without it, so it may itself call
      // SetEnabled, SetInterval or SetOnTimer, which lock the same mutex.
      handler = onTimer;
      sender = owner;
    }
    if (handler) handler(*sender);
  }
};

TOrvThreadTimer::TOrvThreadTimer(MainThreadDispatcher& dispatcher)
    : dispatcher_(dispatcher), state_(std::make_shared<State>()) {
  // Must precede the thread's start, since a tick hands this pointer to the handler.
  state_->owner = this;
  thread_ = std::thread([this] { Execute(); });
}

TOrvThreadTimer::~TOrvThreadTimer() {
  {
    // Waits for a handler running on another thread. Both locks are released before the join,
    // because the timer thread needs the mutex to leave its wait, and running too when the
    // dispatcher runs ticks on that thread.
    std::lock_guard runningLock(state_->running);
    std::lock_guard lock(state_->mutex);
    state_->alive = false;
    state_->enabled = false;
    state_->terminated = true;
    state_->owner = nullptr;
  }
  state_->wake.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Holds the mutex except while waiting or posting, so the settings it reads in each round belong
// together.
void TOrvThreadTimer::Execute() {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  while (!s.terminated) {
    if (!s.enabled) {
      // The condition is checked before sleeping, so a change made before the wait begins is not
      // missed.
      s.wake.wait(lock, [&s] { return s.terminated || s.enabled; });
      continue;
    }
    const std::uint64_t generation = s.generation;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.interval);
    // Returns false only when the deadline passes with nothing changed, which is the moment to
    // fire.
    if (s.wake.wait_until(lock, deadline,
                          [&s, generation] { return s.terminated || s.generation != generation; }))
      continue;  // terminated, or Enabled changed: start over
    if (!s.onTimer) continue;
    s.tickPending = true;
    // An inline dispatcher runs the tick inside Post, and the tick locks this mutex.
    lock.unlock();
    // The tick captures the shared state rather than the timer, so it can run after the timer is
    // destroyed and find alive false.
    dispatcher_.Post([state = state_] { state->RunTick(); });
    lock.lock();
    s.wake.wait(lock, [&s] { return s.terminated || !s.tickPending; });
  }
}

bool TOrvThreadTimer::Enabled() const {
  std::lock_guard lock(state_->mutex);
  return state_->enabled;
}

void TOrvThreadTimer::SetEnabled(bool value) {
  {
    std::lock_guard lock(state_->mutex);
    // Setting the same value again does nothing and does not restart a running interval.
    if (state_->enabled == value) return;
    state_->enabled = value;
    ++state_->generation;
  }
  state_->wake.notify_all();
}

int TOrvThreadTimer::Interval() const {
  std::lock_guard lock(state_->mutex);
  return state_->interval;
}

// Leaves generation alone, so a wait in progress keeps its old deadline. SetEnabled is called
// after the lock is released because it takes the same mutex, which is not recursive.
void TOrvThreadTimer::SetInterval(int milliseconds) {
  {
    std::lock_guard lock(state_->mutex);
    state_->interval = milliseconds;
  }
  if (milliseconds <= 0) SetEnabled(false);
}

// A tick that has already copied the old handler still runs it; the new one is used from the next
// tick.
void TOrvThreadTimer::SetOnTimer(TNotifyEvent handler) {
  std::lock_guard lock(state_->mutex);
  state_->onTimer = std::move(handler);
}

}  // namespace orv
