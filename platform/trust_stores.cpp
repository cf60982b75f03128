/*
 * Builds OpenSSL verification stores from CA files and a folder, and hands out counted references
 * to the cached ones. For finds a store by its three paths, compares the file stamps, and has Make
 * load a new one on a miss or a change. One mutex covers the map and the counter, so a caller
 * waits while another thread loads a store. A failed load gives a null store, with the drained
 * OpenSSL error queue in the message.
 */
#include "platform/trust_stores.h"

#include <openssl/err.h>

#include <array>

namespace orv {

std::string TakeOpenSslErrors() {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    std::array<char, 256> buffer{};
    ERR_error_string_n(code, buffer.data(), buffer.size());
    if (!text.empty()) text += "; ";
    text += buffer.data();
  }
  return text.empty() ? "unknown OpenSSL error" : text;
}

CurlAuthorities DefaultAuthorities(CURL* easy) {
  char* file = nullptr;
  char* folder = nullptr;
  curl_easy_getinfo(easy, CURLINFO_CAINFO, &file);
  curl_easy_getinfo(easy, CURLINFO_CAPATH, &folder);
  return {file != nullptr ? file : "", folder != nullptr ? folder : ""};
}

X509StorePtr TrustStoreCache::For(const std::string& systemFile, const std::string& systemFolder,
                                  const std::string& caFile, std::string& error) {
  const Key key{systemFile, systemFolder, caFile};
  // Stamps are taken before loading, so a file that changes during the load no longer matches at
  // the next call and is read again. The folder has no stamp and only forms part of the key.
  const std::pair<FileStamp, FileStamp> stamps{StampOf(systemFile), StampOf(caFile)};
  std::lock_guard lock(mutex_);
  auto it = stores_.find(key);
  if (it == stores_.end() || it->second.stamps != stamps) {
    // The outdated entry goes before the reload, so after a failed load nothing stale is left and
    // the next call tries again.
    if (it != stores_.end()) stores_.erase(it);
    X509StorePtr store = Make(key, error);
    if (!store) return nullptr;
    ++made_;
    // With kMaxStores entries held, a new key empties the whole map. Stores already handed out
    // live on through their own references.
    if (stores_.size() >= kMaxStores) stores_.clear();
    it = stores_.emplace(key, Entry{stamps, std::move(store)}).first;
  }
  // The cache keeps its reference; the one added here belongs to the returned pointer, whose
  // deleter releases it.
  X509_STORE_up_ref(it->second.store.get());
  return X509StorePtr(it->second.store.get());
}

std::size_t TrustStoreCache::Made() const {
  std::lock_guard lock(mutex_);
  return made_;
}

// Loaded and flagged as libcurl sets up its own store.
X509StorePtr TrustStoreCache::Make(const Key& key, std::string& error) {
  const auto& [systemFile, systemFolder, caFile] = key;
  X509StorePtr store(X509_STORE_new());
  if (!store) {
    error = "verification store not created: " + TakeOpenSslErrors();
    return nullptr;
  }
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  for (const std::string* file : {&systemFile, &caFile}) {
    if (!file->empty() && X509_STORE_load_file(store.get(), file->c_str()) != 1) {
      error = "CA file \"" + *file + "\" not loaded: " + TakeOpenSslErrors();
      return nullptr;
    }
  }
  if (!systemFolder.empty() && X509_STORE_load_path(store.get(), systemFolder.c_str()) != 1) {
    error = "CA folder \"" + systemFolder + "\" not usable: " + TakeOpenSslErrors();
    return nullptr;
  }
  return store;
}

TrustStoreCache& TrustStores() {
  static TrustStoreCache cache;
  return cache;
}

}  // namespace orv
