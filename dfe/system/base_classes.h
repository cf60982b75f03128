#pragma once

// Base classes of the fiscal-document code: the owning object list, the component base with
// owner and free notifications, HTTP header and byte-string lists, named typed values, the
// main-thread dispatcher and a timer running on its own thread.

#include <algorithm>
#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace orv {

// ---- Main-thread dispatcher ----

// Hands work to the program's main thread. The shell implements it over its event loop.
class MainThreadDispatcher {
 public:
  virtual ~MainThreadDispatcher() = default;
  // Queues the work for the main thread and returns at once.
  virtual void Post(std::function<void()> work) = 0;
  // Runs the work on the main thread and returns when it has run.
  virtual void Invoke(std::function<void()> work) = 0;
};

// Runs the work at once on the calling thread, for programs without an event loop.
class InlineDispatcher final : public MainThreadDispatcher {
 public:
  void Post(std::function<void()> work) override { work(); }
  void Invoke(std::function<void()> work) override { work(); }
};

// ---- Owning object list ----

namespace detail {
template <class T>
concept Cloneable = requires(const T& item) {
  { item.Clone() } -> std::convertible_to<std::unique_ptr<T>>;
};
}  // namespace detail

// A list that owns its items: removing, clearing or destroying the list frees them. Copying and
// Assign copy the items (through Clone() when the item type has one, else its copy constructor), so
// two lists never share an object.
template <class T>
class TOrvObjectList {
 public:
  // Returns -1, 0 or 1 (any negative or positive value is read by its sign).
  using Comparer = std::function<int(const T&, const T&)>;

  TOrvObjectList() = default;
  TOrvObjectList(const TOrvObjectList& other)
      : fIsSorted(other.fIsSorted), items_(CopyItems(other)) {}
  TOrvObjectList& operator=(const TOrvObjectList& other) {
    Assign(other);
    return *this;
  }
  TOrvObjectList(TOrvObjectList&&) noexcept = default;
  TOrvObjectList& operator=(TOrvObjectList&&) noexcept = default;
  virtual ~TOrvObjectList() = default;

  // Appends the item and returns its index. A null item is refused.
  int Add(std::unique_ptr<T> item) {
    RequireItem(item);
    items_.push_back(std::move(item));
    fIsSorted = false;
    return Count() - 1;
  }

  // Creates an item in place, appends it and returns it.
  template <class... Args>
  T& New(Args&&... args) {
    return Items(Add(std::make_unique<T>(std::forward<Args>(args)...)));
  }

  void Insert(int index, std::unique_ptr<T> item) {
    RequireItem(item);
    if (index < 0 || index > Count()) ThrowIndex(index);
    items_.insert(items_.begin() + index, std::move(item));
    fIsSorted = false;
  }

  // Frees every item.
  virtual void Clear() { items_.clear(); }

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }

  T& Items(int index) { return *items_[Checked(index)]; }
  const T& Items(int index) const { return *items_[Checked(index)]; }
  T& operator[](int index) { return Items(index); }
  const T& operator[](int index) const { return Items(index); }
  T& First() { return Items(0); }
  T& Last() { return Items(Count() - 1); }

  // Replaces the item at the index, freeing the old one.
  void SetItem(int index, std::unique_ptr<T> item) {
    RequireItem(item);
    items_[Checked(index)] = std::move(item);
    fIsSorted = false;
  }

  // Removes and frees the item.
  void Delete(int index) { items_.erase(items_.begin() + Checked(index)); }

  // Removes the item and hands it to the caller.
  std::unique_ptr<T> Extract(int index) {
    auto item = std::move(items_[Checked(index)]);
    items_.erase(items_.begin() + index);
    return item;
  }

  // Index of that very object, -1 when it is not in the list.
  int IndexOf(const T* item) const {
    for (int i = 0; i < Count(); ++i)
      if (items_[i].get() == item) return i;
    return -1;
  }

  // Removes and frees that object; returns its former index or -1.
  int Remove(const T* item) {
    const int index = IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
  }

  void Exchange(int a, int b) {
    std::swap(items_[Checked(a)], items_[Checked(b)]);
    fIsSorted = false;
  }

  // Both indexes must name items of the list; nothing moves otherwise.
  void Move(int from, int to) {
    Checked(from);
    Checked(to);
    auto item = Extract(from);
    Insert(to, std::move(item));
  }

  // Stable sort by the comparer; the list counts as sorted until the next Add or Insert.
  void Sort(const Comparer& comparer) {
    std::stable_sort(items_.begin(), items_.end(),
                     [&comparer](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
                       return comparer(*a, *b) < 0;
                     });
    fIsSorted = true;
  }

  // Binary search of a sorted list: the index of the first item comparing equal; when there is
  // none, the insertion index with nearest, else -1. Raises std::runtime_error on a list that was
  // not sorted by Sort.
  int FindObject(const T& item, const Comparer& comparer, bool nearest) const {
    if (!fIsSorted)
      throw std::runtime_error("Lista de Objetos não foi ordenada por chamada ao método \"Sort\"");
    int lo = 0, hi = Count() - 1, result = -1;
    while (result == -1 && hi >= lo) {
      const int mid = lo + (hi - lo) / 2;
      const int c = comparer(item, *items_[mid]);
      if (c < 0) {
        hi = mid - 1;
      } else if (c > 0) {
        lo = mid + 1;
      } else {
        result = mid;
        while (result > lo && comparer(item, *items_[result - 1]) == 0) --result;
      }
    }
    return (result == -1 && nearest) ? lo : result;
  }

  // Replaces the items by copies of the source's items, in order.
  void Assign(const TOrvObjectList& source) {
    if (&source == this) return;
    auto copies = CopyItems(source);
    Clear();
    items_ = std::move(copies);
    if (!items_.empty()) fIsSorted = false;
  }

  bool IsSorted() const { return fIsSorted; }

  // Iteration yields the items themselves.
  template <class Base, class Ref>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = std::remove_reference_t<Ref>*;
    using reference = Ref;
    Iterator() = default;
    explicit Iterator(Base it) : it_(it) {}
    Ref operator*() const { return **it_; }
    pointer operator->() const { return it_->get(); }
    Iterator& operator++() {
      ++it_;
      return *this;
    }
    Iterator operator++(int) { return Iterator(it_++); }
    bool operator==(const Iterator& other) const { return it_ == other.it_; }

   private:
    Base it_{};
  };
  using iterator = Iterator<typename std::vector<std::unique_ptr<T>>::iterator, T&>;
  using const_iterator =
      Iterator<typename std::vector<std::unique_ptr<T>>::const_iterator, const T&>;
  iterator begin() { return iterator(items_.begin()); }
  iterator end() { return iterator(items_.end()); }
  const_iterator begin() const { return const_iterator(items_.begin()); }
  const_iterator end() const { return const_iterator(items_.end()); }

 protected:
  bool fIsSorted = false;

 private:
  static std::unique_ptr<T> CopyItem(const T& item) {
    if constexpr (detail::Cloneable<T>) {
      return item.Clone();
    } else {
      // A copy through the base class would slice items of a derived class.
      static_assert(!std::is_polymorphic_v<T>, "items of a class hierarchy need a Clone()");
      return std::make_unique<T>(item);
    }
  }
  static std::vector<std::unique_ptr<T>> CopyItems(const TOrvObjectList& source) {
    std::vector<std::unique_ptr<T>> copies;
    copies.reserve(source.items_.size());
    for (const auto& item : source.items_) copies.push_back(CopyItem(*item));
    return copies;
  }
  static void RequireItem(const std::unique_ptr<T>& item) {
    if (!item) throw std::invalid_argument("TOrvObjectList: null item");
  }
  [[noreturn]] static void ThrowIndex(int index) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }
  std::size_t Checked(int index) const {
    if (index < 0 || index >= Count()) ThrowIndex(index);
    return static_cast<std::size_t>(index);
  }

  std::vector<std::unique_ptr<T>> items_;
};

// ---- Component base ----

enum class TOrvAboutInfo : std::uint8_t { OrvAbout };
enum class TOperation : std::uint8_t { opInsert, opRemove };

// Components form an ownership tree: an owner holds its children and destroys them with itself.
// Components linked by FreeNotification are told (Notification with opRemove) when the other one
// is destroyed, so they can drop their reference to it.
class TOrvComponent {
 public:
  TOrvComponent() = default;
  explicit TOrvComponent(std::string name) : name_(std::move(name)) {}
  TOrvComponent(const TOrvComponent&) = delete;
  TOrvComponent& operator=(const TOrvComponent&) = delete;
  virtual ~TOrvComponent();

  TOrvComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Design-time information only.
  TOrvAboutInfo AboutOrv() const { return TOrvAboutInfo::OrvAbout; }
  void SetAboutOrv(TOrvAboutInfo) {}

  // Takes ownership of the child (which must not have an owner) and returns it.
  template <class T>
  requires std::derived_from<T, TOrvComponent> T& InsertComponent(std::unique_ptr<T> child) {
    T* result = child.get();
    Adopt(std::move(child));
    return *result;
  }
  // Gives a child back to the caller, without an owner. Raises std::invalid_argument when the
  // component is not a child of this one.
  std::unique_ptr<TOrvComponent> RemoveComponent(TOrvComponent& child);

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TOrvComponent& Components(int index) const;
  // The child of that name (ASCII case ignored), or nullptr.
  TOrvComponent* FindComponent(std::string_view name) const;

  // Links the two components: each is told when the other is destroyed.
  void FreeNotification(TOrvComponent& other);
  void RemoveFreeNotification(TOrvComponent& other);

 protected:
  // Told about children inserted or removed (forwarded to all children) and about linked
  // components being destroyed. Overrides must call the base.
  virtual void Notification(TOrvComponent& component, TOperation operation);

 private:
  void Adopt(std::unique_ptr<TOrvComponent> child);
  void Unlink(TOrvComponent& other);

  TOrvComponent* owner_ = nullptr;
  std::string name_;
  std::vector<std::unique_ptr<TOrvComponent>> components_;
  std::vector<TOrvComponent*> freeNotifies_;
};

// ---- Header and byte-string lists ----

// HTTP header lines "name: value".
class THttpHeader {
 public:
  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& Strings(int index) const { return lines_.at(static_cast<std::size_t>(index)); }
  const std::vector<std::string>& Lines() const { return lines_; }
  int Add(std::string line);
  void Insert(int index, std::string line);
  void Delete(int index);
  void Clear() { lines_.clear(); }
  // Every line followed by CR LF.
  std::string Text() const;

  // Index of the first line of that header name (ASCII case ignored; the name must be followed by
  // ":" in the line, so "Accept" does not find "Accept-Charset"); -1 when none.
  int GetHeaderIndex(std::string_view header) const;
  // The text after the first ":" of the line, trimmed; empty for a bad index or a line without ":".
  std::string GetHeaderValue(int index) const;
  std::string GetHeaderValue(std::string_view header) const;
  // Sets "header: value", replacing the line of that header or appending; returns its index.
  int AddHeader(std::string_view header, std::string_view value);

 private:
  std::vector<std::string> lines_;
};

// List of byte strings.
class TAnsiStringList {
 public:
  void Clear() { items_.clear(); }
  int Add(std::string bytes);
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& GetItem(int index) const { return items_.at(static_cast<std::size_t>(index)); }
  void SetItem(int index, std::string bytes) {
    items_.at(static_cast<std::size_t>(index)) = std::move(bytes);
  }
  // All items joined with no separator.
  std::string Text() const;

 private:
  std::vector<std::string> items_;
};

// ---- Named typed values ----

enum class TOrvInformacaoTipo : std::uint8_t {
  tiString,
  tiAnsiString,
  tiBoolean,
  tiInteger,
  tiInt64,
  tiFloat,
  tiDate,
  tiTime,
  tiDateTime
};

// A named value kept as text; each typed setter records the type. Getters never raise: a text
// that does not convert gives 0 or false.
class TOrvInformacao {
 public:
  const std::string& Nome() const { return nome_; }
  void SetNome(std::string nome) { nome_ = std::move(nome); }
  TOrvInformacaoTipo Tipo() const { return tipo_; }
  int FloatDecimalDigits() const { return floatDecimalDigits_; }
  void SetFloatDecimalDigits(int digits);

  const std::string& AsString() const { return info_; }
  void SetAsString(std::string value);
  // Bytes below 32, above 127 and the backslash are kept as "\xHH".
  std::string AsBinary() const;
  void SetAsBinary(std::string_view bytes);
  bool AsBoolean() const { return info_ == "1"; }
  void SetAsBoolean(bool value);
  int AsInteger() const;
  void SetAsInteger(int value);
  std::int64_t AsInt64() const;
  void SetAsInt64(std::int64_t value);
  // Kept as the integer of value x 10^FloatDecimalDigits, at least three digits ("005").
  double AsFloat() const;
  void SetAsFloat(double value);
  // "DDMMYYYY"; a six-digit "DDMMYY" reads in the clock's century.
  TDateTime AsDate(const Clock& clock = SystemClock()) const;
  void SetAsDate(TDateTime value);
  // "HHNNSS".
  TDateTime AsTime() const;
  void SetAsTime(TDateTime value);
  // "DDMMHHNNSS" in the clock's current year.
  TDateTime AsTimeStamp(const Clock& clock = SystemClock()) const;
  void SetAsTimeStamp(TDateTime value);
  // "YYYYMMDDHHNNSS".
  TDateTime AsTimeStampSQL() const;
  void SetAsTimeStampSQL(TDateTime value);

 private:
  void Store(std::string text, TOrvInformacaoTipo tipo);

  int floatDecimalDigits_ = 2;
  std::string info_;
  std::string nome_;
  TOrvInformacaoTipo tipo_ = TOrvInformacaoTipo::tiString;
};

// Owning list of named values, looked up by name with ASCII case ignored.
class TOrvInformacoes : public TOrvObjectList<TOrvInformacao> {
 public:
  TOrvInformacao& AddField(std::string_view name, std::string_view value = {});
  TOrvInformacao* FindFieldByName(std::string_view name);
  const TOrvInformacao* FindFieldByName(std::string_view name) const;
  // Raises std::runtime_error "Campo \"name\" não encontrado." when there is none.
  TOrvInformacao& FieldByName(std::string_view name);
  TOrvInformacao& Fields(std::string_view name) { return FieldByName(name); }
  bool FieldExists(std::string_view name) const { return FindFieldByName(name) != nullptr; }

  // One "name=value" line per item (LF line ends); loading clears the list and adds every line
  // holding "=" through AddField. Raise std::runtime_error when the file cannot be written or read.
  void SaveToFile(const std::string& fileName) const;
  void LoadFromFile(const std::string& fileName);
};

// ---- Timer on its own thread ----

// Fires OnTimer every Interval milliseconds while enabled; the handler runs through the
// dispatcher's Post (on the main thread for a real dispatcher), one tick at a time: the next
// interval starts after the handler has run. Destroying the timer stops the thread; a tick already
// posted but not yet run is dropped. The dispatcher must outlive the timer.
class TOrvThreadTimer {
 public:
  using TNotifyEvent = std::function<void(TOrvThreadTimer& sender)>;

  explicit TOrvThreadTimer(MainThreadDispatcher& dispatcher);
  TOrvThreadTimer(const TOrvThreadTimer&) = delete;
  TOrvThreadTimer& operator=(const TOrvThreadTimer&) = delete;
  ~TOrvThreadTimer();

  bool Enabled() const;
  // A change wakes the thread: a disabled timer goes idle, an enabled one restarts its interval.
  void SetEnabled(bool value);
  int Interval() const;
  // Applies from the next interval on; 0 or less disables the timer.
  void SetInterval(int milliseconds);
  void SetOnTimer(TNotifyEvent handler);

 private:
  struct State;
  void Execute();

  MainThreadDispatcher& dispatcher_;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace orv
