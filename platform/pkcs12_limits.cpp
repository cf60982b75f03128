/*
 * Reads the round counts out of a PKCS#12 structure and compares them with the limit.
 * Pkcs12IterationsWithinLimit takes the MAC first and then each content: plain ones are unpacked
 * directly, encrypted ones have their count checked and are then decrypted, and BagsWithin
 * searches the bags that come out for shrouded keys. Parts that do not decode are passed over, so
 * true does not mean that the file is well formed or the password right.
 */
#include "platform/pkcs12_limits.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace orv {
namespace {

// Carries the OpenSSL free function as a template argument, so the smart pointers store no
// function pointer.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Pbe2Ptr = std::unique_ptr<PBE2PARAM, Deleter<PBE2PARAM, PBE2PARAM_free>>;
using Pbkdf2Ptr = std::unique_ptr<PBKDF2PARAM, Deleter<PBKDF2PARAM, PBKDF2PARAM_free>>;
using PbePtr = std::unique_ptr<PBEPARAM, Deleter<PBEPARAM, PBEPARAM_free>>;

// The stack owns its elements: pop_free releases each of them and then the stack itself.
void FreeSafes(STACK_OF(PKCS7) * safes) {
  sk_PKCS7_pop_free(safes, PKCS7_free);
}
void FreeBags(STACK_OF(PKCS12_SAFEBAG) * bags) {
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}
using SafesPtr = std::unique_ptr<STACK_OF(PKCS7), Deleter<STACK_OF(PKCS7), FreeSafes>>;
using BagsPtr =
    std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), Deleter<STACK_OF(PKCS12_SAFEBAG), FreeBags>>;

bool Within(const ASN1_INTEGER* iterations) {
  // Absent means one round; a value beyond a long reads as -1 and is refused.
  if (iterations == nullptr) return true;
  const long value = ASN1_INTEGER_get(iterations);
  return value >= 0 && value <= kMaxPkcs12Iterations;
}

// The rounds of a password-based encryption: PBES2 with PBKDF2, or the PKCS#12 and PKCS#5 v1
// schemes. Other key derivations (scrypt, bounded by its memory limit) and parameters that do
// not decode are left to the reading.
bool Within(const X509_ALGOR* algorithm) {
  const ASN1_OBJECT* oid = nullptr;
  int type = 0;
  const void* value = nullptr;
  X509_ALGOR_get0(&oid, &type, &value, algorithm);
  // Both parameter structures decoded below are SEQUENCEs; with any other type there is no count
  // to read.
  if (type != V_ASN1_SEQUENCE || value == nullptr) return true;
  const auto* sequence = static_cast<const ASN1_STRING*>(value);
  if (OBJ_obj2nid(oid) == NID_pbes2) {
    const Pbe2Ptr pbe2(
        static_cast<PBE2PARAM*>(ASN1_item_unpack(sequence, ASN1_ITEM_rptr(PBE2PARAM))));
    if (!pbe2 || pbe2->keyfunc == nullptr || OBJ_obj2nid(pbe2->keyfunc->algorithm) != NID_id_pbkdf2)
      return true;
    const Pbkdf2Ptr kdf(static_cast<PBKDF2PARAM*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter)));
    // PBES2 keeps its count one level down, inside the parameters of its key derivation function.
    return !kdf || Within(kdf->iter);
  }
  const PbePtr pbe(static_cast<PBEPARAM*>(ASN1_item_unpack(sequence, ASN1_ITEM_rptr(PBEPARAM))));
  return !pbe || Within(pbe->iter);
}

bool BagsWithin(const STACK_OF(PKCS12_SAFEBAG) * bags, int depth) {
  // A null stack reports -1 elements, so it passes like an empty one.
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_pkcs8ShroudedKeyBag: {
        const X509_ALGOR* algorithm = nullptr;
        // The algorithm stands in the clear beside the encrypted key, so the count is read without
        // decrypting the key.
        X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
        if (algorithm != nullptr && !Within(algorithm)) return false;
        break;
      }
      case NID_safeContentsBag:
        // Nesting deeper than any real file is refused rather than followed.
        if (depth > 8 || !BagsWithin(PKCS12_SAFEBAG_get0_safes(bag), depth + 1)) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

bool Pkcs12IterationsWithinLimit(const PKCS12* p12, std::string_view password) {
  const ASN1_INTEGER* macIterations = nullptr;
  PKCS12_get0_mac(nullptr, nullptr, nullptr, &macIterations, p12);
  if (!Within(macIterations)) return false;

  const SafesPtr safes(PKCS12_unpack_authsafes(p12));
  if (!safes) {
    // The failed decoding leaves entries in the thread's OpenSSL error queue, where later code
    // could take them for its own.
    ERR_clear_error();
    return true;
  }
  // A view need not end in a NUL, and the unpacking call below is given a C string.
  const std::string pass(password);
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    BagsPtr bags;
    switch (OBJ_obj2nid(safe->type)) {
      case NID_pkcs7_data:
        bags.reset(PKCS12_unpack_p7data(safe));
        break;
      case NID_pkcs7_encrypted:
        if (safe->d.encrypted == nullptr || safe->d.encrypted->enc_data == nullptr) break;
        // Must come before the unpacking, which derives the decryption key with this very count.
        if (!Within(safe->d.encrypted->enc_data->algorithm)) return false;
        bags.reset(PKCS12_unpack_p7encdata(safe, pass.c_str(), static_cast<int>(pass.size())));
        // The PKCS#12 derivation turns an empty string into a two-byte terminator and a null
        // password into no bytes, which gives different keys.
        if (!bags && pass.empty()) bags.reset(PKCS12_unpack_p7encdata(safe, nullptr, 0));
        break;
      default:
        break;
    }
    if (!bags) {
      ERR_clear_error();
      continue;
    }
    if (!BagsWithin(bags.get(), 0)) return false;
  }
  return true;
}

}  // namespace orv
