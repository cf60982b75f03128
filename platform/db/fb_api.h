#pragma once

// Internal: access to the Firebird client's OO API, status checks and owners of its interfaces.

#include <firebird/Interface.h>

#include <string>
#include <utility>

#include "platform/db/db_error.h"

namespace orv::db::fb {

Firebird::IMaster* Master();
Firebird::IUtil* Util();
Firebird::IProvider* Provider();  // the client's dispatcher (remote, embedded, loopback)

// A status vector for one call; Check raises DbError with the Firebird text when it holds an error.
class Status {
 public:
  Status();
  ~Status();
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;

  Firebird::CheckStatusWrapper* operator&() { return &wrapper_; }
  bool Failed() const;
  // The error holds the code among its entries.
  bool Has(long code) const;
  // "[FireDAC][Phys][FB]" followed by the formatted status text.
  DbError Error() const;
  void Check() const {
    if (Failed()) throw Error();
  }
  void Clear() { wrapper_.init(); }

 private:
  Firebird::IStatus* status_;
  Firebird::CheckStatusWrapper wrapper_;
};

// Owner of one reference to a Firebird interface: release() at the end unless the interface was
// handed over (Take) or consumed by a call that releases it on success (detach, free, close,
// commit...: call Done() after such a call succeeded).
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}
  ~Ref() { Reset(); }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      Reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Reset(T* p = nullptr) {
    if (p_) p_->release();
    p_ = p;
  }
  void Done() { p_ = nullptr; }

 private:
  T* p_ = nullptr;
};

// Parameter-block builder (DPB, TPB, SPB) owned for one call.
class Xpb {
 public:
  explicit Xpb(unsigned kind);
  ~Xpb();
  Xpb(const Xpb&) = delete;
  Xpb& operator=(const Xpb&) = delete;

  Xpb& Tag(unsigned char tag);
  Xpb& Int(unsigned char tag, int value);
  Xpb& Str(unsigned char tag, const std::string& value);
  unsigned Length();
  const unsigned char* Buffer();

 private:
  Firebird::IXpbBuilder* builder_;
};

}  // namespace orv::db::fb
