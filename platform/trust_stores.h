#pragma once

// Server verification stores shared by the process's TLS clients (HTTPS and SMTP).

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

#include "platform/durable_file.h"

namespace orv {

// The texts of the thread's pending OpenSSL errors, joined by "; " (the queue is emptied).
std::string TakeOpenSslErrors();

struct X509StoreDeleter {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using X509StorePtr = std::unique_ptr<X509_STORE, X509StoreDeleter>;

// The authorities libcurl loads by default (its CA file and folder; empty when none), read from a
// new easy handle before its options are set.
struct CurlAuthorities {
  std::string file, folder;
};
CurlAuthorities DefaultAuthorities(CURL* easy);

// Verification stores, one per set of authority files (the system's file and folder, an extra CA
// file), for every client and thread: reading the system's bundle costs more than a whole
// exchange. A store is made again when one of its files changes; each connection holds a
// reference of its own.
class TrustStoreCache {
 public:
  // The store with a reference for the caller; null, with `error` set, when a file does not load.
  X509StorePtr For(const std::string& systemFile, const std::string& systemFolder,
                   const std::string& caFile, std::string& error);
  // Stores made so far.
  std::size_t Made() const;

 private:
  using Key = std::tuple<std::string, std::string, std::string>;  // file, folder, CA file
  struct Entry {
    std::pair<FileStamp, FileStamp> stamps;
    X509StorePtr store;
  };
  static constexpr std::size_t kMaxStores = 8;

  static X509StorePtr Make(const Key& key, std::string& error);

  mutable std::mutex mutex_;
  std::map<Key, Entry> stores_;
  std::size_t made_ = 0;
};

// The process's stores.
TrustStoreCache& TrustStores();

}  // namespace orv
