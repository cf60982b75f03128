/*
 * Checks the base classes that the rest of the library builds on: an owning object list,
 * components with owners and notifications, header and byte lists, named typed values and a thread
 * timer. The list tests compare contents and a live instance counter, so a leaked or doubly freed
 * item shows as a wrong count. The component tests read a shared log whose order is part of the
 * expectation. The timer tests replace the main thread with a queue the test empties itself, which
 * lets a tick stay pending for as long as a test needs.
 */
#include "dfe/system/base_classes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dfe/time/date_time.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace orv {
namespace {

// ---- Owning object list ----

// Counts the live instances so that leaks and double frees of the list show up (ASan catches
// the latter as well).
struct Counted {
  // Shared by all the tests of the program, so a test that checks it sets it to 0 first.
  static inline int live = 0;
  explicit Counted(int v) : value(v) { ++live; }
  // Copies have to be counted as well, since their destructor lowers the count like any other.
  Counted(const Counted& other) : value(other.value) { ++live; }
  // Assignment creates no object, so the default one leaves the count right.
  Counted& operator=(const Counted&) = default;
  ~Counted() { --live; }
  int value;
};

// Gives -1, 0 or 1 by comparing instead of subtracting, which could overflow for values far apart.
int CompareCounted(const Counted& a, const Counted& b) {
  return a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
}

std::vector<int> Values(const TOrvObjectList<Counted>& list) {
  std::vector<int> values;
  for (const Counted& item : list) values.push_back(item.value);
  return values;
}

TOrvObjectList<Counted> MakeList(std::initializer_list<int> values) {
  TOrvObjectList<Counted> list;
  for (int v : values) list.Add(std::make_unique<Counted>(v));
  return list;
}

TEST(ObjectListTest, OwnsItsItems) {
  Counted::live = 0;
  {
    TOrvObjectList<Counted> list;
    EXPECT_EQ(list.Add(std::make_unique<Counted>(1)), 0);
    EXPECT_EQ(list.Add(std::make_unique<Counted>(2)), 1);
    EXPECT_EQ(list.New(3).value, 3);
    list.Insert(0, std::make_unique<Counted>(0));
    EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Counted::live, 4);

    // Removes the item with value 1 and frees it, so the count falls along with the contents.
    list.Delete(1);
    EXPECT_EQ(Values(list), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(Counted::live, 3);

    // Extract takes the item out without freeing it, which is why the count stays at 3 until the
    // new owner lets go.
    std::unique_ptr<Counted> taken = list.Extract(0);
    EXPECT_EQ(taken->value, 0);
    EXPECT_EQ(Values(list), (std::vector<int>{2, 3}));
    EXPECT_EQ(Counted::live, 3);  // the extracted item lives on with its new owner
    taken.reset();
    EXPECT_EQ(Counted::live, 2);

    const Counted* last = &list.Last();
    EXPECT_EQ(list.IndexOf(last), 1);
    EXPECT_EQ(list.Remove(last), 1);
    // The item is already freed here, so Remove may only compare the address and must not read
    // through it.
    EXPECT_EQ(list.Remove(last), -1);
    EXPECT_EQ(Counted::live, 1);

    // The old item is freed when the new one takes its place: one is created, one destroyed, and
    // the count stays 1.
    list.SetItem(0, std::make_unique<Counted>(9));
    EXPECT_EQ(Values(list), (std::vector<int>{9}));
    EXPECT_EQ(Counted::live, 1);

    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(Counted::live, 0);
    // These two are left in the list on purpose, to be freed by its destructor at the end of the
    // block.
    list.New(5);
    list.New(6);
  }
  EXPECT_EQ(Counted::live, 0);  // destroying the list frees the rest
}

TEST(ObjectListTest, RefusesBadIndexesAndNullItems) {
  TOrvObjectList<Counted> list = MakeList({1, 2});
  EXPECT_THROW(list.Items(2), std::out_of_range);
  EXPECT_THROW(list.Items(-1), std::out_of_range);
  EXPECT_THROW(list.Delete(2), std::out_of_range);
  EXPECT_THROW(list.Extract(5), std::out_of_range);
  // With two items the insert position 3 would leave a gap, so it is refused. The new item is then
  // freed by its unique_ptr.
  EXPECT_THROW(list.Insert(3, std::make_unique<Counted>(0)), std::out_of_range);
  EXPECT_THROW(list.Add(nullptr), std::invalid_argument);
  // None of the refused calls may have changed the list.
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2}));
}

TEST(ObjectListTest, MoveAndExchange) {
  Counted::live = 0;
  TOrvObjectList<Counted> list = MakeList({0, 1, 2, 3});
  // The target is the index the item has afterwards: moving 0 to 3 turns 0 1 2 3 into 1 2 3 0. The
  // next call brings it from 3 to 1, giving 1 0 2 3.
  list.Move(0, 3);
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, 0}));
  list.Move(3, 1);
  EXPECT_EQ(Values(list), (std::vector<int>{1, 0, 2, 3}));
  list.Exchange(0, 3);
  EXPECT_EQ(Values(list), (std::vector<int>{3, 0, 2, 1}));
  // A bad index moves nothing and loses no item.
  struct Row {
    int from, to;
  };
  // With four items the highest index is 3, so 4 and -1 are tried on either side. The count shows
  // that an item is not taken out before the target index is checked.
  for (const Row& r : {Row{0, 4}, Row{4, 0}, Row{-1, 0}, Row{0, -1}}) {
    EXPECT_THROW(list.Move(r.from, r.to), std::out_of_range) << r.from << " -> " << r.to;
    EXPECT_EQ(Values(list), (std::vector<int>{3, 0, 2, 1})) << r.from << " -> " << r.to;
    EXPECT_EQ(Counted::live, 4) << r.from << " -> " << r.to;
  }
}

// Two owning lists never share an object: Assign and copies duplicate the items.
TEST(ObjectListTest, AssignCopiesTheItems) {
  Counted::live = 0;
  {
    TOrvObjectList<Counted> source = MakeList({1, 2, 3});
    TOrvObjectList<Counted> target = MakeList({7});
    target.Assign(source);
    EXPECT_EQ(Values(target), (std::vector<int>{1, 2, 3}));
    // Three originals and three copies; the item 7 that the target held before has been freed.
    EXPECT_EQ(Counted::live, 6);
    for (int i = 0; i < 3; ++i) EXPECT_NE(&target.Items(i), &source.Items(i));
    // A change in the copy must not show in the source, which different addresses alone would not
    // prove for what the items contain.
    target.Items(0).value = 100;
    EXPECT_EQ(source.Items(0).value, 1);

    source.Clear();  // the target's items survive
    EXPECT_EQ(Values(target), (std::vector<int>{100, 2, 3}));

    TOrvObjectList<Counted> copy(target);
    TOrvObjectList<Counted> assigned;
    assigned = copy;
    copy.Delete(0);
    EXPECT_EQ(Values(assigned), (std::vector<int>{100, 2, 3}));

    // Clearing the target before reading the source would empty both here, since they are the same
    // list.
    assigned.Assign(assigned);  // assigning a list to itself keeps its items
    EXPECT_EQ(Values(assigned), (std::vector<int>{100, 2, 3}));

    TOrvObjectList<Counted> moved(std::move(assigned));
    EXPECT_EQ(Values(moved), (std::vector<int>{100, 2, 3}));
  }
  EXPECT_EQ(Counted::live, 0);
}

// Items of a class hierarchy are copied through Clone, keeping their own class.
struct Shape {
  // The list frees its items through Shape pointers, and deleting a derived object that way needs
  // a virtual destructor.
  virtual ~Shape() = default;
  // Shape is abstract and cannot be copied by its constructor; only the item itself knows which
  // class to create.
  virtual std::unique_ptr<Shape> Clone() const = 0;
  virtual std::string Name() const = 0;
};
struct Circle final : Shape {
  // Copies through the class's own copy constructor, so a further derived class would lose its
  // type here. The class is final, which rules that out.
  std::unique_ptr<Shape> Clone() const override { return std::make_unique<Circle>(*this); }
  std::string Name() const override { return "circle"; }
};
struct Square final : Shape {
  explicit Square(int s) : side(s) {}
  std::unique_ptr<Shape> Clone() const override { return std::make_unique<Square>(*this); }
  std::string Name() const override { return "square " + std::to_string(side); }
  int side;
};

TEST(ObjectListTest, AssignClonesPolymorphicItems) {
  TOrvObjectList<Shape> source;
  source.Add(std::make_unique<Circle>());
  source.Add(std::make_unique<Square>(4));
  TOrvObjectList<Shape> target;
  target.Assign(source);
  ASSERT_EQ(target.Count(), 2);
  EXPECT_EQ(target[0].Name(), "circle");
  EXPECT_EQ(target[1].Name(), "square 4");
  // The reference form of dynamic_cast throws if the copy is not a Square, so a clone of the wrong
  // class fails the test here.
  dynamic_cast<Square&>(target[1]).side = 5;
  EXPECT_EQ(source[1].Name(), "square 4");
}

TEST(ObjectListTest, SortedFlag) {
  TOrvObjectList<Counted> list = MakeList({3, 1, 2});
  EXPECT_FALSE(list.IsSorted());
  list.Sort(CompareCounted);
  EXPECT_TRUE(list.IsSorted());
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));

  list.Delete(0);  // removals keep the order
  EXPECT_TRUE(list.IsSorted());
  list.Assign(TOrvObjectList<Counted>());  // from an empty list: emptied, flag unchanged
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(list.IsSorted());
  list.Clear();
  EXPECT_TRUE(list.IsSorted());

  // Sorting again before each change sets the flag, so that each check below sees the effect of
  // one operation alone.
  list.Sort(CompareCounted);
  list.Assign(MakeList({1}));  // from a non-empty list: unsorted
  EXPECT_FALSE(list.IsSorted());
  list.Sort(CompareCounted);
  list.Add(std::make_unique<Counted>(0));
  EXPECT_FALSE(list.IsSorted());
  list.Sort(CompareCounted);
  // The list holds 0 and 1, and another 0 at the front leaves it in order. The flag is dropped all
  // the same: inserting does not look at the values.
  list.Insert(0, std::make_unique<Counted>(0));
  EXPECT_FALSE(list.IsSorted());
}

TEST(ObjectListTest, FindObject) {
  TOrvObjectList<Counted> list = MakeList({5, 3, 1, 3, 3, 7});
  try {
    // The search relies on the order, so an unsorted list must throw. If it does not, the next
    // line records the failure.
    list.FindObject(Counted(3), CompareCounted, false);
    ADD_FAILURE() << "an unsorted list was searched";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Lista de Objetos não foi ordenada por chamada ao método \"Sort\"");
  }
  list.Sort(CompareCounted);  // 1 3 3 3 5 7
  struct Row {
    int value;
    bool nearest;
    int expected;
  };
  // An exact search gives the first of several equal items, 1 for the value 3, and -1 when there
  // is none. The nearest search gives the first index whose item is not smaller: 4 is missing and
  // leads to index 4, where 5 stands. A value above all items gives 6, the item count, which is
  // not a valid index.
  const Row rows[] = {
      {3, false, 1}, {3, true, 1},   {1, false, 0}, {7, false, 5},  {5, false, 4},
      {0, true, 0},  {0, false, -1}, {4, true, 4},  {4, false, -1}, {9, true, 6},
  };
  for (const Row& row : rows)
    EXPECT_EQ(list.FindObject(Counted(row.value), CompareCounted, row.nearest), row.expected)
        << row.value << (row.nearest ? " nearest" : "");
  // Comparers answering with any negative or positive number work too.
  const auto byDifference = [](const Counted& a, const Counted& b) { return a.value - b.value; };
  EXPECT_EQ(list.FindObject(Counted(5), byDifference, false), 4);
  EXPECT_EQ(list.FindObject(Counted(6), byDifference, true), 5);

  // In an empty list the nearest position is 0, again equal to the count, so a caller must check
  // it before reading an item.
  TOrvObjectList<Counted> empty;
  empty.Sort(CompareCounted);
  EXPECT_EQ(empty.FindObject(Counted(1), CompareCounted, true), 0);
  EXPECT_EQ(empty.FindObject(Counted(1), CompareCounted, false), -1);
}

// ---- Components ----

class Probe : public TOrvComponent {
 public:
  // The log is held by reference and written even by the destructor, so it has to be declared
  // before the probes that use it.
  Probe(std::string name, std::vector<std::string>& log)
      : TOrvComponent(std::move(name)), log_(log) {}
  // Runs before the base class destructor, which is where the children go, so an owner's line
  // comes before those of its children.
  ~Probe() override { log_.push_back("destroy " + Name()); }
  Probe* link = nullptr;  // a reference to another component, cleared when it goes

 protected:
  void Notification(TOrvComponent& component, TOperation operation) override {
    TOrvComponent::Notification(component, operation);
    log_.push_back(Name() + (operation == TOperation::opInsert ? " insert " : " remove ") +
                   component.Name());
    // Only the component that goes is compared: a notice about another one must leave the link
    // alone.
    if (operation == TOperation::opRemove && link == &component) link = nullptr;
  }

 private:
  std::vector<std::string>& log_;
};

TEST(ComponentTest, OwnerDestroysItsChildren) {
  std::vector<std::string> log;
  {
    auto owner = std::make_unique<Probe>("owner", log);
    Probe& a = owner->InsertComponent(std::make_unique<Probe>("a", log));
    a.InsertComponent(std::make_unique<Probe>("a1", log));
    owner->InsertComponent(std::make_unique<Probe>("b", log));
    EXPECT_EQ(a.Owner(), owner.get());
    EXPECT_EQ(owner->ComponentCount(), 2);
    // The child is called "b", so finding it as "B" shows that case is ignored.
    EXPECT_EQ(owner->FindComponent("B"), &owner->Components(1));
    EXPECT_EQ(owner->FindComponent("a1"), nullptr);  // only direct children
    // Drops the insert notices, leaving the destruction order alone for the comparison.
    log.clear();
  }
  // Children go in reverse order of insertion, b before a, and a1 goes with its owner a.
  EXPECT_EQ(log,
            (std::vector<std::string>{"destroy owner", "destroy b", "destroy a", "destroy a1"}));
}

TEST(ComponentTest, RemoveComponentHandsOwnershipBack) {
  std::vector<std::string> log;
  Probe owner("owner", log);
  Probe& child = owner.InsertComponent(std::make_unique<Probe>("child", log));
  owner.InsertComponent(std::make_unique<Probe>("sibling", log));
  // A new child is announced to the children already there first and to the owner last. The new
  // child gets no notice about itself.
  EXPECT_EQ(log, (std::vector<std::string>{"owner insert child", "child insert sibling",
                                           "owner insert sibling"}));
  log.clear();
  // The result has to be kept: a discarded unique_ptr would destroy the child at once.
  std::unique_ptr<TOrvComponent> taken = owner.RemoveComponent(child);
  EXPECT_EQ(taken->Owner(), nullptr);
  EXPECT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"sibling remove child", "owner remove child"}));
  // The component no longer has this owner, so a second removal is refused instead of being
  // ignored.
  EXPECT_THROW(owner.RemoveComponent(*taken), std::invalid_argument);
  Probe other("other", log);
  EXPECT_THROW(other.InsertComponent(std::unique_ptr<Probe>()), std::invalid_argument);
}

// A report linked to a document component drops its reference when the document goes, however
// the document is destroyed; a link removed or a report destroyed first leaves nothing dangling.
TEST(ComponentTest, FreeNotificationsClearReferences) {
  std::vector<std::string> log;
  {
    auto document = std::make_unique<Probe>("document", log);
    Probe report("report", log);
    report.link = document.get();
    report.FreeNotification(*document);
    // The document has no owner here and is destroyed directly; the notice must reach the report
    // while it still exists.
    document.reset();
    EXPECT_EQ(report.link, nullptr);
  }
  {
    Probe owner("owner", log);
    Probe& document = owner.InsertComponent(std::make_unique<Probe>("document", log));
    auto report = std::make_unique<Probe>("report", log);
    report->link = &document;
    // Registered from the document's side this time, while the other blocks register from the
    // report's. The reference must be cleared in both cases, so the registration works in both
    // directions.
    document.FreeNotification(*report);
    // The document is taken from its owner and destroyed in the same statement, through the
    // returned unique_ptr.
    owner.RemoveComponent(document).reset();
    EXPECT_EQ(report->link, nullptr);
  }
  {
    auto owner = std::make_unique<Probe>("owner", log);
    Probe& document = owner->InsertComponent(std::make_unique<Probe>("document", log));
    Probe report("report", log);
    report.link = &document;
    report.FreeNotification(document);
    owner.reset();  // the owner destroys the document
    EXPECT_EQ(report.link, nullptr);
  }
  {
    Probe document("document", log);
    auto report = std::make_unique<Probe>("report", log);
    report->FreeNotification(document);
    // The report goes first, so its registration with the document has to go with it. Otherwise
    // the document's destructor would call into freed memory at the end of the block.
    report.reset();  // the document must not notify a destroyed report later
    auto unlinked = std::make_unique<Probe>("unlinked", log);
    unlinked->link = &document;
    unlinked->FreeNotification(document);
    // The link itself stays set; only the notice is cancelled.
    unlinked->RemoveFreeNotification(document);
    log.clear();
  }
  // The locals go in reverse order, unlinked before document. A notice still registered would add
  // a "remove" line to the log.
  EXPECT_EQ(log, (std::vector<std::string>{"destroy unlinked", "destroy document"}));
}

// ---- Header and byte-string lists ----

TEST(HttpHeaderTest, AddFindAndRead) {
  THttpHeader header;
  EXPECT_EQ(header.AddHeader("Accept-Charset", "utf-8"), 0);
  EXPECT_EQ(header.AddHeader("Content-Type", "text/xml"), 1);
  EXPECT_EQ(header.AddHeader("Accept", "*/*"), 2);  // not the Accept-Charset line
  // The name is found whatever its case, and the whole line is replaced in place. That is why the
  // text at the end shows "content-type" in small letters at the old position.
  EXPECT_EQ(header.AddHeader("content-type", "application/soap+xml"), 1);
  header.Add("Malformed line");
  // Goes to the front and shifts the others by one, so Content-Type moves from 1 to 2.
  header.Insert(0, "Host: example.test:8443");
  struct Row {
    const char* name;
    int index;
    const char* value;
  };
  // The value starts after the first colon, so Host keeps its port. A name may be given with its
  // trailing colon, but a mere beginning such as "Content" finds nothing.
  const Row rows[] = {
      {"Host", 0, "example.test:8443"},
      {"Accept-Charset", 1, "utf-8"},
      {"Content-Type", 2, "application/soap+xml"},
      {"CONTENT-TYPE:", 2, "application/soap+xml"},
      {"Accept", 3, "*/*"},
      {"Content", -1, ""},
      {"Malformed", -1, ""},
      {"", -1, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(header.GetHeaderIndex(row.name), row.index) << row.name;
    EXPECT_EQ(header.GetHeaderValue(row.name), row.value) << row.name;
  }
  EXPECT_EQ(header.GetHeaderValue(4), "");   // a line without ":"
  EXPECT_EQ(header.GetHeaderValue(99), "");  // outside the list
  EXPECT_EQ(header.GetHeaderValue(-1), "");
  EXPECT_EQ(header.Text(),
            "Host: example.test:8443\r\nAccept-Charset: utf-8\r\ncontent-type: "
            "application/soap+xml\r\nAccept: */*\r\nMalformed line\r\n");
}

TEST(AnsiStringListTest, KeepsBytes) {
  TAnsiStringList list;
  // The length is given explicitly, because the text would otherwise end at the zero byte and
  // become "a".
  EXPECT_EQ(list.Add(std::string("a\0b", 3)), 0);
  // These two bytes are not valid UTF-8, so a list that converted its text would damage them.
  EXPECT_EQ(list.Add("\xE7\xE3"), 1);
  list.SetItem(0, "x");
  EXPECT_EQ(list.Count(), 2);
  // The items are joined with nothing between them, unlike the header list, which ends each line
  // with CR LF.
  EXPECT_EQ(list.Text(), "x\xE7\xE3");
  list.Clear();
  EXPECT_EQ(list.Text(), "");
  EXPECT_THROW(list.GetItem(0), std::out_of_range);
}

// ---- Named typed values ----

TEST(InformacaoTest, TypedValues) {
  // A fixed time in 2025 supplies the year or century that some of the stored formats lack, so the
  // results do not depend on the day of the run.
  const FixedClock clock(EncodeDateTime(2025, 6, 1, 8, 0, 0));
  TOrvInformacao info;
  EXPECT_EQ(info.Tipo(), TOrvInformacaoTipo::tiString);

  struct FloatRow {
    int digits;
    double value;
    const char* stored;
    double read;
  };
  // The value is scaled by the number of digits, rounded and stored without a separator, padded to
  // three figures: 0.05 with two digits becomes 5 and then "005". Reading divides again, so
  // 123.456 comes back as 123.46. A negative digit count is taken as positive: -3 turns 1.0625
  // into 1062.5 and then "1063". Zero is stored as an empty text.
  const FloatRow floats[] = {
      {2, 0.05, "005", 0.05},        {2, 0, "", 0},
      {2, 123.456, "12346", 123.46}, {2, -0.05, "-005", -0.05},
      {-3, 1.0625, "1063", 1.063},   {0, 2.5, "003", 3},
  };
  for (const FloatRow& row : floats) {
    info.SetFloatDecimalDigits(row.digits);
    info.SetAsFloat(row.value);
    EXPECT_EQ(info.AsString(), row.stored) << row.value;
    EXPECT_DOUBLE_EQ(info.AsFloat(), row.read) << row.value;
    EXPECT_EQ(info.Tipo(), TOrvInformacaoTipo::tiFloat);
  }
  EXPECT_EQ(info.FloatDecimalDigits(), 0);
  // The lowest int has no positive counterpart, so changing its sign would overflow; the result is
  // the highest int instead.
  info.SetFloatDecimalDigits(std::numeric_limits<int>::min());
  EXPECT_EQ(info.FloatDecimalDigits(), std::numeric_limits<int>::max());
  info.SetAsString("1.234,5");  // separators are dropped before the digits are read
  info.SetFloatDecimalDigits(2);
  EXPECT_DOUBLE_EQ(info.AsFloat(), 12345.0 / 100);

  info.SetAsInteger(0);
  EXPECT_EQ(info.AsString(), "");
  info.SetAsInteger(-42);
  EXPECT_EQ(info.AsInteger(), -42);
  EXPECT_EQ(info.Tipo(), TOrvInformacaoTipo::tiInteger);
  // Nine thousand million does not fit in 32 bits. AsInteger then gives 0 and not a truncated
  // number.
  info.SetAsInt64(9000000000LL);
  EXPECT_EQ(info.AsInt64(), 9000000000LL);
  EXPECT_EQ(info.AsInteger(), 0);  // out of range of int
  // Blanks around a number are accepted, but a text that is only partly a whole number, like
  // "1.5", gives 0 and not 1.
  for (const char* text : {" 17 ", "x", "", "1.5"}) {
    info.SetAsString(text);
    EXPECT_EQ(info.AsInteger(), std::string(text) == " 17 " ? 17 : 0) << text;
  }

  info.SetAsBoolean(true);
  EXPECT_EQ(info.AsString(), "1");
  EXPECT_TRUE(info.AsBoolean());
  // The stored form of true is "1"; the word is not understood and reads as false.
  info.SetAsString("true");
  EXPECT_FALSE(info.AsBoolean());

  const TDateTime moment = EncodeDateTime(2024, 1, 31, 14, 5, 9);
  info.SetAsDate(moment);
  EXPECT_EQ(info.AsString(), "31012024");
  EXPECT_EQ(info.AsDate(), EncodeDate(2024, 1, 31));
  info.SetAsTime(moment);
  EXPECT_EQ(info.AsString(), "140509");
  EXPECT_EQ(FormatDateTime("hh:nn:ss", info.AsTime()), "14:05:09");
  info.SetAsTimeStamp(moment);
  // Day, month, hour, minute and second, without a year. The moment was in 2024, yet it reads back
  // as 2025 because the year comes from the clock.
  EXPECT_EQ(info.AsString(), "3101140509");
  EXPECT_EQ(info.AsTimeStamp(clock), EncodeDateTime(2025, 1, 31, 14, 5, 9));
  info.SetAsTimeStampSQL(moment);
  EXPECT_EQ(info.AsString(), "20240131140509");
  EXPECT_EQ(info.AsTimeStampSQL(), moment);
  EXPECT_EQ(info.Tipo(), TOrvInformacaoTipo::tiDateTime);
  // A zero date stands for no date and is stored as an empty text, as zero is for numbers.
  info.SetAsDate(0);
  EXPECT_EQ(info.AsString(), "");

  struct DateRow {
    const char* text;
    TDateTime date;
  };
  // Separators are dropped, so "31/01/2026" reads as eight digits. Day 32 and the four digit
  // "3101" are no dates and give 0.
  const DateRow dates[] = {
      {"310126", EncodeDate(2026, 1, 31)},  // the clock's century
      {"31/01/2026", EncodeDate(2026, 1, 31)}, {"320126", 0}, {"3101", 0}, {"", 0},
  };
  for (const DateRow& row : dates) {
    info.SetAsString(row.text);
    EXPECT_EQ(info.AsDate(clock), row.date) << row.text;
  }
  // Hour 25 and minute 60 are out of range; the result is 0 and no exception.
  for (const char* bad : {"250000", "126000", "xx"}) {
    info.SetAsString(bad);
    EXPECT_EQ(info.AsTime(), 0) << bad;
  }
  info.SetAsString("3101");  // time part missing: midnight
  EXPECT_EQ(info.AsTimeStamp(clock), EncodeDate(2025, 1, 31));
  info.SetAsString("20240131");
  EXPECT_EQ(info.AsTimeStampSQL(), EncodeDate(2024, 1, 31));
  // Month 13 makes the whole value invalid, so the result is 0 and not a date carried over into
  // the next year.
  info.SetAsString("20241331");
  EXPECT_EQ(info.AsTimeStampSQL(), 0);
}

TEST(InformacaoTest, BinaryRoundTripsEveryByte) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  bytes += "\\x41\\";  // text that looks like an escape must come back as written
  TOrvInformacao info;
  info.SetAsBinary(bytes);
  EXPECT_EQ(info.Tipo(), TOrvInformacaoTipo::tiAnsiString);
  for (char c : info.AsString()) {
    // Plain char may be signed, in which case bytes above 127 would compare as negative numbers.
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(b >= 32 && b <= 127) << static_cast<int>(b);
  }
  // Each of the first two bytes takes four characters, a backslash, an x and two hexadecimal
  // digits, which makes eight for both.
  EXPECT_EQ(info.AsString().substr(0, 8), "\\x00\\x01");
  EXPECT_EQ(info.AsBinary(), bytes);
}

TEST(InformacoesTest, FieldsByName) {
  TOrvInformacoes fields;
  fields.AddField("Nome", "Ana");
  fields.AddField("Idade");
  // A name already present updates that field and returns it, so the count stays 2 and the
  // reference points to the first item.
  TOrvInformacao& again = fields.AddField("NOME", "Bia");  // same field, case ignored
  EXPECT_EQ(fields.Count(), 2);
  EXPECT_EQ(&again, &fields.Items(0));
  EXPECT_EQ(fields.Fields("nome").AsString(), "Bia");
  EXPECT_TRUE(fields.FieldExists("idade"));
  EXPECT_FALSE(fields.FieldExists("Cidade"));
  // The two lookups differ for a missing name: this one answers with null, while FieldByName
  // throws and names the field.
  EXPECT_EQ(fields.FindFieldByName("Cidade"), nullptr);
  try {
    fields.FieldByName("Cidade");
    ADD_FAILURE() << "a missing field was found";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Campo \"Cidade\" não encontrado.");
  }
  fields.New().SetNome("Extra");
  EXPECT_EQ(fields.Count(), 3);
}

TEST(InformacoesTest, SaveAndLoad) {
  const test::TempDir dir;
  const std::string file = dir.File("fields.txt");
  TOrvInformacoes fields;
  fields.AddField("Nome", "José da Silva");
  // The value contains the separator, so loading has to split the line at the first "=" only.
  fields.AddField("Expr", "a=b");
  fields.AddField("Vazio", "");
  fields.SaveToFile(file);

  TOrvInformacoes loaded;
  // Loading replaces what the list held, so this field must be gone afterwards.
  loaded.AddField("Old", "gone");
  loaded.LoadFromFile(file);
  ASSERT_EQ(loaded.Count(), 3);
  EXPECT_FALSE(loaded.FieldExists("Old"));
  EXPECT_EQ(loaded.FieldByName("Nome").AsString(), "José da Silva");
  EXPECT_EQ(loaded.FieldByName("Expr").AsString(), "a=b");
  EXPECT_EQ(loaded.FieldByName("Vazio").AsString(), "");

  // A repeated name updates the first item; CR LF line ends are accepted.
  test::WriteFile(file, "A=1\r\nno separator\r\nB=2\r\na=3\r\n");
  // The line without "=" is skipped, and "a" counts as the name "A", whose value goes from 1 to 3.
  // Two fields remain.
  loaded.LoadFromFile(file);
  ASSERT_EQ(loaded.Count(), 2);
  EXPECT_EQ(loaded.FieldByName("A").AsString(), "3");
  EXPECT_EQ(loaded.FieldByName("B").AsString(), "2");

  EXPECT_THROW(loaded.LoadFromFile(dir.File("missing.txt")), std::runtime_error);
  EXPECT_EQ(loaded.Count(), 2);  // a failed load leaves the list as it was
  EXPECT_THROW(fields.SaveToFile(dir.File("no/such/dir.txt")), std::runtime_error);
}

// ---- Thread timer ----

// A main thread stand-in: posted work waits in a queue until the test runs it.
class QueueDispatcher final : public MainThreadDispatcher {
 public:
  void Post(std::function<void()> work) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
      // Keeps the highest length the queue ever had, since the length at the end would not show a
      // pile-up already worked off.
      maxQueued_ = std::max(maxQueued_, queue_.size());
    }
    // Sent after the lock is released, so the woken thread does not have to wait for the mutex at
    // once.
    changed_.notify_all();
  }
  void Invoke(std::function<void()> work) override { work(); }

  // Waits (at most the generous limit) until the queue holds work; false on time-out.
  bool WaitForWork() {
    std::unique_lock lock(mutex_);
    // The condition is tested before and after each wait, so work posted earlier is not missed and
    // a spurious wake-up does not end the wait.
    return changed_.wait_for(lock, test::kCeiling, [this] { return !queue_.empty(); });
  }
  // Runs what is queued now, on the calling thread.
  int RunQueued() {
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(mutex_);
      // The queue is emptied under the lock and run without it. Work that posts again would
      // otherwise lock a mutex this thread already holds. Work posted meanwhile waits for the next
      // call.
      work.swap(queue_);
    }
    for (auto& w : work) w();
    // Counts the work items run, even when a dropped tick did not reach its handler; the tests of
    // pending ticks depend on that.
    return static_cast<int>(work.size());
  }
  std::size_t MaxQueued() {
    std::lock_guard lock(mutex_);
    return maxQueued_;
  }
  std::size_t Queued() {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  std::size_t maxQueued_ = 0;
};

TEST(ThreadTimerTest, PropertiesAtStart) {
  QueueDispatcher dispatcher;
  TOrvThreadTimer timer(dispatcher);
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 100);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  timer.SetInterval(0);  // an interval of 0 stops the timer
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 0);
}

TEST(ThreadTimerTest, TicksRunOnTheDispatcherThreadOneAtATime) {
  QueueDispatcher dispatcher;
  TOrvThreadTimer timer(dispatcher);
  // A plain int is enough, because the handler runs inside RunQueued on the test's own thread.
  int ticks = 0;
  const TOrvThreadTimer* sender = nullptr;
  std::thread::id ranOn;
  timer.SetOnTimer([&](TOrvThreadTimer& t) {
    ++ticks;
    sender = &t;
    ranOn = std::this_thread::get_id();
  });
  timer.SetInterval(1);
  timer.SetEnabled(true);
  while (ticks < 5) {
    // Ends the test after the ceiling instead of letting the loop wait for ticks that do not come.
    ASSERT_TRUE(dispatcher.WaitForWork()) << "no tick after " << ticks;
    dispatcher.RunQueued();
  }
  EXPECT_EQ(sender, &timer);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  // At an interval of 1 ms several ticks would soon pile up if the timer posted without waiting
  // for the previous one to run.
  EXPECT_EQ(dispatcher.MaxQueued(), 1u);  // the next tick waits for the previous one
}

TEST(ThreadTimerTest, DestroyingWithATickPendingDropsTheTick) {
  QueueDispatcher dispatcher;
  std::atomic<int> ticks = 0;
  {
    TOrvThreadTimer timer(dispatcher);
    timer.SetOnTimer([&](TOrvThreadTimer&) { ++ticks; });
    timer.SetInterval(1);
    timer.SetEnabled(true);
    ASSERT_TRUE(dispatcher.WaitForWork());
  }
  // The posted work outlives the timer. It still runs, hence the 1, but must notice that the timer
  // is gone without touching it and skip the handler.
  EXPECT_EQ(dispatcher.RunQueued(), 1);
  EXPECT_EQ(ticks, 0);
}

TEST(ThreadTimerTest, DisablingWithATickPendingDropsTheTick) {
  QueueDispatcher dispatcher;
  TOrvThreadTimer timer(dispatcher);
  int ticks = 0;
  timer.SetOnTimer([&](TOrvThreadTimer&) { ++ticks; });
  timer.SetInterval(1);
  timer.SetEnabled(true);
  ASSERT_TRUE(dispatcher.WaitForWork());
  // Comes after the tick was posted, so the work has to look at the enabled state again when it
  // runs.
  timer.SetEnabled(false);
  EXPECT_EQ(dispatcher.RunQueued(), 1);
  EXPECT_EQ(ticks, 0);
}

TEST(ThreadTimerTest, DestroyingAnIdleOrWaitingTimerReturns) {
  QueueDispatcher dispatcher;
  { TOrvThreadTimer idle(dispatcher); }
  {
    TOrvThreadTimer waiting(dispatcher);
    waiting.SetOnTimer([](TOrvThreadTimer&) {});
    // One hour. The destructor has to wake the timer's thread, or the end of the block would wait
    // that long.
    waiting.SetInterval(3600 * 1000);
    waiting.SetEnabled(true);
  }
  EXPECT_EQ(dispatcher.Queued(), 0u);
}

TEST(ThreadTimerTest, HandlerMayDestroyItsTimer) {
  QueueDispatcher dispatcher;
  auto timer = std::make_unique<TOrvThreadTimer>(dispatcher);
  int ticks = 0;
  timer->SetOnTimer([&](TOrvThreadTimer&) {
    ++ticks;
    // Destroys the timer from within its own tick. Once the handler returns, the code that called
    // it must not use the timer any more.
    timer.reset();
  });
  timer->SetInterval(1);
  timer->SetEnabled(true);
  ASSERT_TRUE(dispatcher.WaitForWork());
  dispatcher.RunQueued();
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(timer, nullptr);
}

TEST(ThreadTimerTest, InlineDispatcherRunsTicksOnTheTimerThread) {
  // Runs the work where it is posted, so the handler below runs on the timer's thread and shares
  // its variables under a mutex.
  InlineDispatcher dispatcher;
  std::mutex mutex;
  std::condition_variable changed;
  int ticks = 0;
  std::thread::id ranOn;
  // Declared after the mutex and the variables its handler uses, so the timer is destroyed before
  // them.
  TOrvThreadTimer timer(dispatcher);
  timer.SetOnTimer([&](TOrvThreadTimer&) {
    std::lock_guard lock(mutex);
    ++ticks;
    ranOn = std::this_thread::get_id();
    changed.notify_all();
  });
  timer.SetInterval(1);
  timer.SetEnabled(true);
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, test::kCeiling, [&] { return ticks >= 3; }));
  EXPECT_NE(ranOn, std::this_thread::get_id());
  // Released before the timer is switched off: a handler may be waiting for this mutex, and if
  // switching off waited for that handler, neither could go on.
  lock.unlock();
  timer.SetEnabled(false);
}

}  // namespace
}  // namespace orv
