#pragma once

// What every class of the NF-e document model shares: copying by Assign, and the owning list of
// repeated groups.
//
// The model is a tree of plain values. Groups are members, so no group is ever missing; repeated
// groups are owning lists whose items stay at the same address while more items are added, so a
// reference handed out by New or Add stays valid until the item is removed or the list is cleared,
// assigned or destroyed. Copying (the copy constructor, operator= or Assign) is always deep: source
// and copy share no object. Assigning a list to a list field copies it; moving a list into the
// field makes the owner take that list itself.

#include <memory>

#include "dfe/system/base_classes.h"

namespace orv {

// Gives a model class T its Assign(source), a deep copy of every field.
template <class T>
class TAssignable {
 public:
  void Assign(const T& source) { static_cast<T&>(*this) = source; }

  // Lets the model classes default their field-by-field comparison.
  friend bool operator==(const TAssignable&, const TAssignable&) { return true; }
};

// Owning list of one kind of repeated group.
template <class T>
class TNFeCollection : public TOrvObjectList<T> {
 public:
  using TOrvObjectList<T>::Add;
  using TOrvObjectList<T>::New;

  // Creates an item with its defaults, appends it and returns it (the same as New()).
  T& Add() { return this->New(); }

  // The item at a zero-based index; an index outside the list raises std::out_of_range.
  T& GetItem(int index) { return this->Items(index); }
  const T& GetItem(int index) const { return this->Items(index); }

  // Same count and equal items in the same order.
  friend bool operator==(const TNFeCollection& a, const TNFeCollection& b) {
    if (a.Count() != b.Count()) return false;
    for (int i = 0; i < a.Count(); ++i)
      if (!(a.Items(i) == b.Items(i))) return false;
    return true;
  }
};

}  // namespace orv
