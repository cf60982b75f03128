#pragma once

// What the window tests share: a named child of a window, found or reported, and Qt text as UTF-8.

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <string>

namespace orv::test {

template <class W>
W* Child(QObject& window, const char* name) {
  W* child = window.findChild<W*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

inline std::string Text(const QString& text) {
  return text.toStdString();
}

}  // namespace orv::test
