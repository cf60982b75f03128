#include "platform/db/fb_api.h"

namespace orv::db::fb {

using namespace Firebird;

IMaster* Master() {
  static IMaster* master = fb_get_master_interface();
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

DbError Status::Error() const {
  char text[2048];
  auto* wrapper = const_cast<CheckStatusWrapper*>(&wrapper_);
  unsigned length = Util()->formatStatus(text, sizeof text - 1, wrapper);
  if (length >= sizeof text) length = sizeof text - 1;
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  const intptr_t* errors = wrapper->getErrors();
  long code = (errors && errors[0] == isc_arg_gds) ? static_cast<long>(errors[1]) : 0;
  return DbError(kFirebirdErrorPrefix + message, code);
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
