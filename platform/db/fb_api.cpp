#include "platform/db/fb_api.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/db/client_library.h"

namespace orv::db {

namespace {

struct ClientChoice {
  std::mutex lock;
  std::string path = kSystemClientLibrary;
  bool loaded = false;
};

ClientChoice& Choice() {
  static ClientChoice choice;
  return choice;
}

Firebird::IMaster* LoadMaster() {
  ClientChoice& choice = Choice();
  std::lock_guard guard(choice.lock);
  // Stays loaded for the life of the process: the client's own exit handlers run from it.
  void* library = ::dlopen(choice.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = ::dlerror();
    throw DbError(std::string(kFirebirdErrorPrefix) + "Cannot load the client library " +
                  choice.path + ": " + (reason != nullptr ? reason : "unknown reason"));
  }
  using MasterFunction = Firebird::IMaster* (*)();
  auto function = reinterpret_cast<MasterFunction>(::dlsym(library, "fb_get_master_interface"));
  if (function == nullptr)
    throw DbError(std::string(kFirebirdErrorPrefix) + "The library " + choice.path +
                  " is no Firebird client (fb_get_master_interface missing)");
  choice.loaded = true;
  return function();
}

}  // namespace

bool SetClientLibrary(const std::string& path) {
  ClientChoice& choice = Choice();
  std::lock_guard guard(choice.lock);
  const std::string wanted = path.empty() ? kSystemClientLibrary : path;
  if (choice.loaded) return wanted == choice.path;
  choice.path = wanted;
  return true;
}

std::string ClientLibrary() {
  ClientChoice& choice = Choice();
  std::lock_guard guard(choice.lock);
  return choice.path;
}

}  // namespace orv::db

namespace orv::db::fb {

using namespace Firebird;

IMaster* Master() {
  static IMaster* master = LoadMaster();
  return master;
}

IUtil* Util() {
  static IUtil* util = Master()->getUtilInterface();
  return util;
}

namespace {

// Stops the client at the end of the process: the embedded engine flushes its databases and ends
// its threads before the process goes away (made on first use, so it runs before the exit
// handlers registered earlier).
struct ShutdownAtExit {
  ~ShutdownAtExit() {
    Status status;
    Master()->getDispatcher()->shutdown(&status, 5000, fb_shutrsn_app_stopped);
  }
};

}  // namespace

IProvider* Provider() {
  static IProvider* provider = Master()->getDispatcher();
  static ShutdownAtExit shutdown;
  return provider;
}

Status::Status() : status_(Master()->getStatus()), wrapper_(status_) {}

Status::~Status() {
  status_->dispose();
}

bool Status::Failed() const {
  return (wrapper_.getState() & IStatus::STATE_ERRORS) != 0;
}

bool Status::Has(long code) const {
  auto* wrapper = const_cast<CheckStatusWrapper*>(&wrapper_);
  const intptr_t* entries = wrapper->getErrors();
  while (entries && *entries != isc_arg_end) {
    const intptr_t kind = *entries++;
    if (kind == isc_arg_gds && *entries == code) return true;
    // Every argument holds one value, but the counted string, which holds two.
    entries += kind == isc_arg_cstring ? 2 : 1;
  }
  return false;
}

DbError Status::Error() const {
  char text[2048];
  auto* wrapper = const_cast<CheckStatusWrapper*>(&wrapper_);
  unsigned length = Util()->formatStatus(text, sizeof text - 1, wrapper);
  if (length >= sizeof text) length = sizeof text - 1;
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  // The codes of the entries, their arguments skipped (a counted string takes two slots).
  std::vector<long> codes;
  for (const intptr_t* e = wrapper->getErrors(); e && *e != isc_arg_end;) {
    if (*e == isc_arg_gds) codes.push_back(static_cast<long>(e[1]));
    e += *e == isc_arg_cstring ? 3 : 2;
  }
  return DbError(kFirebirdErrorPrefix + message, std::move(codes));
}

Xpb::Xpb(unsigned kind) {
  Status status;
  builder_ = Util()->getXpbBuilder(&status, kind, nullptr, 0);
  status.Check();
}

Xpb::~Xpb() {
  builder_->dispose();
}

Xpb& Xpb::Tag(unsigned char tag) {
  Status status;
  builder_->insertTag(&status, tag);
  status.Check();
  return *this;
}

Xpb& Xpb::Int(unsigned char tag, int value) {
  Status status;
  builder_->insertInt(&status, tag, value);
  status.Check();
  return *this;
}

Xpb& Xpb::Str(unsigned char tag, const std::string& value) {
  Status status;
  builder_->insertString(&status, tag, value.c_str());
  status.Check();
  return *this;
}

unsigned Xpb::Length() {
  Status status;
  unsigned length = builder_->getBufferLength(&status);
  status.Check();
  return length;
}

const unsigned char* Xpb::Buffer() {
  Status status;
  const unsigned char* buffer = builder_->getBuffer(&status);
  status.Check();
  return buffer;
}

}  // namespace orv::db::fb
