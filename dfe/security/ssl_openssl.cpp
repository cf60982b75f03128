/*
 * Reads certificates from PKCS#12 or DER bytes, describes them in a record, and digests, signs and
 * verifies streams through OpenSSL. The free functions do the library work and return results or
 * status values, while the class keeps one loaded certificate with its key and chain and turns
 * failures into exceptions. A PFX goes through ParsePfx into FCarregado, and FillDadosCertificado
 * then copies its details into the record. A hash takes three steps in order: StartDigest,
 * DigestStream, then one of DigestFinal, SignFinal or VerifyFinal. OpenSSL's per-thread error
 * queue is shared state: code either empties it or leaves the reason there for ErrorText, which
 * must run before another call clears it.
 */
#include "dfe/security/ssl_openssl.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/opensslv.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <array>
#include <cstdio>
#include <istream>
#include <memory>
#include <mutex>
#include <vector>

#include "dfe/system/file_utils.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/time/date_utils.h"
#include "platform/pkcs12_limits.h"

namespace orv {
namespace ossl {
namespace {

// Deleters for unique_ptr, so that each early return below still frees the OpenSSL object.
struct BioFree {
  void operator()(BIO* bio) const { BIO_free_all(bio); }
};
struct Pkcs12Free {
  void operator()(PKCS12* p12) const { PKCS12_free(p12); }
};
struct GeneralNamesFree {
  void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

std::string BioText(BIO* bio) {
  char* data = nullptr;
  // The pointer obtained belongs to the BIO and has no terminating zero, so the text is copied by
  // size while the BIO is alive.
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// Text of a string value of any ASN.1 string type; octet strings and types without a character
// set give their bytes.
std::string Asn1StringText(const ASN1_STRING* value) {
  if (value == nullptr) return {};
  if (ASN1_STRING_type(value) != V_ASN1_OCTET_STRING) {
    // OpenSSL allocates this buffer on success, and it must go back through OPENSSL_free.
    unsigned char* utf8 = nullptr;
    const int size = ASN1_STRING_to_UTF8(&utf8, value);
    if (size >= 0) {
      std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(size));
      OPENSSL_free(utf8);
      return text;
    }
    // The raw bytes are an accepted result, so the conversion's error must not stay queued and
    // turn up in a later ErrorText.
    ERR_clear_error();
  }
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                     static_cast<std::size_t>(ASN1_STRING_length(value)));
}

std::string ObjectText(const ASN1_OBJECT* object) {
  // The final argument 1 asks for the dotted form even where OpenSSL knows a name. The size
  // returned is the length needed, which can exceed the buffer, so the text is read up to its
  // terminating zero and not by that size.
  std::array<char, 128> buffer{};
  const int size = OBJ_obj2txt(buffer.data(), static_cast<int>(buffer.size()), object, 1);
  return size > 0 ? std::string(buffer.data()) : std::string();
}

// The value of the first otherName of that identifier, as text; empty when there is none.
std::string OtherNameValue(const GENERAL_NAMES* names, std::string_view oid) {
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    if (name->type != GEN_OTHERNAME) continue;
    const OTHERNAME* other = name->d.otherName;
    if (ObjectText(other->type_id) != oid) continue;
    const ASN1_TYPE* value = other->value;
    // These types are not held as an ASN1_STRING in the union, so reading asn1_string would
    // misinterpret the memory. The first entry with the identifier decides: an unusable value ends
    // the search with an empty text.
    if (value == nullptr || value->type == V_ASN1_BOOLEAN || value->type == V_ASN1_NULL ||
        value->type == V_ASN1_OBJECT)
      return {};
    // Every other universal type is held as an ASN1_STRING.
    return Asn1StringText(value->value.asn1_string);
  }
  return {};
}

// Short names of CryptoAPI's X.500 form; others are written "OID." + the dotted identifier.
struct X500Key {
  int nid;
  std::string_view key;
};
constexpr X500Key kX500Keys[] = {
    {NID_commonName, "CN"},
    {NID_localityName, "L"},
    {NID_organizationName, "O"},
    {NID_organizationalUnitName, "OU"},
    {NID_pkcs9_emailAddress, "E"},
    {NID_countryName, "C"},
    {NID_stateOrProvinceName, "S"},
    {NID_streetAddress, "STREET"},
    {NID_title, "T"},
    {NID_givenName, "G"},
    {NID_initials, "I"},
    {NID_surname, "SN"},
    {NID_domainComponent, "DC"},
    {NID_serialNumber, "SERIALNUMBER"},
    {NID_description, "Description"},
    {NID_postalCode, "PostalCode"},
    {NID_postOfficeBox, "POBox"},
    {NID_telephoneNumber, "Phone"},
};

// Quotes a value that is empty, has a space at either end or contains a character with a meaning
// in the name syntax, and doubles inner quotes. For example, A "B" becomes "A ""B""", and an empty
// value becomes "". The empty test comes first because front() and back() need a character.
std::string X500Value(const std::string& value) {
  const bool quote = value.empty() || value.find_first_of(",+=\"\n<>#;") != std::string::npos ||
                     value.front() == ' ' || value.back() == ' ';
  if (!quote) return value;
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string HexOf(const unsigned char* data, std::size_t size) {
  return BytesToHexUpper(std::string_view(reinterpret_cast<const char*>(data), size));
}

}  // namespace

// Only the "default" provider decides the result: without "legacy" the function still succeeds,
// though files using the old ciphers may not open.
bool EnsureProviders() {
  // The providers stay loaded for the process's life.
  static OSSL_PROVIDER* legacy = nullptr;
  static OSSL_PROVIDER* standard = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    if (legacy == nullptr) ERR_clear_error();
    // Loading any provider explicitly stops OpenSSL from loading "default" by itself, so it has to
    // be loaded here too; without it the ordinary digests and ciphers would be gone.
    standard = OSSL_PROVIDER_load(nullptr, "default");
  });
  return standard != nullptr;
}

std::string ErrorText() {
  // Peeks at the newest error, which is the one reported, before the whole queue is emptied. With
  // an empty queue the code is 0, so a second call in a row loses the reason.
  const unsigned long code = ERR_peek_last_error();
  std::array<char, 256> text{};
  ERR_error_string_n(code, text.data(), text.size());
  ERR_clear_error();
  return "Error: " + std::to_string(code) + " - " + std::string(text.data());
}

std::shared_ptr<X509> ShareX509(X509* cert) {
  return cert ? std::shared_ptr<X509>(cert, X509_free) : nullptr;
}
std::shared_ptr<EVP_PKEY> SharePKey(EVP_PKEY* key) {
  return key ? std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free) : nullptr;
}

PfxResult ParsePfx(std::string_view bytes, const std::string& password, TCertificadoCliente& out) {
  EnsureProviders();
  // Only this read's errors may reach the caller's message.
  ERR_clear_error();
  // The result is filled only after PKCS12_parse succeeds, so every failure return leaves it
  // empty.
  out = {};
  BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!bio) return PfxResult::ParseError;
  std::unique_ptr<PKCS12, Pkcs12Free> p12(d2i_PKCS12_bio(bio.get(), nullptr));
  if (!p12) return PfxResult::NotPfx;
  // Must come before the MAC check and the parse, since both derive keys and would run the file's
  // iteration count.
  if (!Pkcs12IterationsWithinLimit(p12.get(), password)) return PfxResult::TooManyIterations;
  if (PKCS12_mac_present(p12.get())) {
    // PKCS#12 derives different keys from "no password" (null) and from an empty password (""),
    // and files of both kinds exist, so an empty password is tried both ways.
    const bool ok = password.empty() ? PKCS12_verify_mac(p12.get(), nullptr, 0) == 1 ||
                                           PKCS12_verify_mac(p12.get(), "", 0) == 1
                                     : PKCS12_verify_mac(p12.get(), password.c_str(),
                                                         static_cast<int>(password.size())) == 1;
    if (!ok) {
      // The check queues nothing itself; the caller's message shows the library's reason.
      ERR_raise(ERR_LIB_PKCS12, PKCS12_R_MAC_VERIFY_FAILURE);
      return PfxResult::WrongPassword;
    }
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  STACK_OF(X509)* extra = nullptr;
  // In a file without a MAC a wrong password shows up only here, and so comes back as ParseError
  // and not as WrongPassword.
  if (PKCS12_parse(p12.get(), password.c_str(), &key, &cert, &extra) != 1)
    return PfxResult::ParseError;
  out.ChavePrivada = SharePKey(key);
  out.Certificado = ShareX509(cert);
  // Taking from the front keeps the stack's order and passes each certificate's reference to the
  // chain. The stack is empty afterwards, so sk_X509_free releases only the container.
  while (extra != nullptr && sk_X509_num(extra) > 0)
    out.Cadeia.push_back(ShareX509(sk_X509_shift(extra)));
  sk_X509_free(extra);
  return PfxResult::Ok;
}

std::string PfxIterationsMessage() {
  return "Arquivo PFX recusado: pede mais de " + std::to_string(kMaxPkcs12Iterations) +
         " iterações para derivar suas chaves";
}

std::string NameOpenSSLForm(const X509_NAME* name) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || name == nullptr) return {};
  // Components keep the certificate's order, and no escape flag is given, so a comma inside a
  // value is written as it is; NameX500Form quotes such a value instead.
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_SEP_CPLUS_SPC | ASN1_STRFLGS_UTF8_CONVERT);
  return BioText(bio.get());
}

std::string NameX500Form(const X509_NAME* name) {
  std::string text;
  int previousSet = -1;
  for (int i = 0; name != nullptr && i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    // Entries with the same set number form one multi-valued component and are joined by " + ".
    // Sets 0, 1, 1 with C, CN and OU give "C=.., CN=.. + OU=..".
    const int set = X509_NAME_ENTRY_set(entry);
    if (i > 0) text += set == previousSet ? " + " : ", ";
    previousSet = set;
    const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
    const int nid = OBJ_obj2nid(object);
    std::string key = "OID." + ObjectText(object);
    for (const X500Key& known : kX500Keys)
      if (known.nid == nid) key = std::string(known.key);
    text += key + "=" + X500Value(Asn1StringText(X509_NAME_ENTRY_get_data(entry)));
  }
  return text;
}

std::string CNPJFromAltNames(X509* cert) {
  std::unique_ptr<GENERAL_NAMES, GeneralNamesFree> names(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  // Null covers a missing extension as well as one that does not decode; both count as having no
  // number.
  if (!names) return {};
  std::string cnpj = Copy(Trim(OtherNameValue(names.get(), "2.16.76.1.3.3")), 1, 14);
  // Trimming comes before the positions are counted, so leading blanks do not shift them:
  // "AAAAAAAA12345678901" gives "12345678901", the 11 characters after the first 8.
  if (cnpj.empty()) cnpj = Copy(Trim(OtherNameValue(names.get(), "2.16.76.1.3.1")), 9, 11);
  return cnpj;
}

TDateTime Asn1TimeToLocal(const ASN1_TIME* time) {
  struct tm parts {};
  // The null test is essential: ASN1_TIME_to_tm answers a null time with the current time, which
  // would pass for a real validity date.
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return 0;
  TDateTime utc = 0;
  TDateTime clock = 0;
  // struct tm counts years from 1900 and months from 0, so tm_mon 11 is month 12. Date and time of
  // day are encoded apart and added, the time being the fraction of a day.
  if (!TryEncodeDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, utc) ||
      !TryEncodeTime(parts.tm_hour, parts.tm_min, parts.tm_sec, 0, clock))
    return 0;
  return UTCToLocal("", utc + clock);
}

void FillDadosCertificado(X509* cert, TDadosCertificado& dados, bool cryptoApiNames) {
  // Clear() would lose the type, which the caller chooses, so it is saved and put back. A null
  // certificate therefore leaves a record emptied of all but its type.
  const TSSLTipoCertificado tipo = dados.Tipo();
  dados.Clear();
  dados.SetTipo(tipo);
  if (cert == nullptr) return;
  dados.SetNumeroSerie(SerialNumberHex(cert));
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int mdSize = 0;
  if (X509_digest(cert, EVP_sha1(), md.data(), &mdSize) == 1)
    dados.SetThumbPrint(HexOf(md.data(), mdSize));
  const X509_NAME* subject = X509_get_subject_name(cert);
  const X509_NAME* issuer = X509_get_issuer_name(cert);
  dados.SetSubjectName(cryptoApiNames ? NameX500Form(subject) : NameOpenSSLForm(subject));
  dados.SetIssuerName(cryptoApiNames ? NameX500Form(issuer) : NameOpenSSLForm(issuer));
  // Has to follow SetSubjectName: the number found in the subject takes precedence, and the
  // alternative name is consulted only when there is none.
  if (dados.CNPJ().empty()) dados.SetCNPJ(CNPJFromAltNames(cert));
  dados.SetDataVenc(Asn1TimeToLocal(X509_get0_notAfter(cert)));
  dados.SetDataInicioValidade(Asn1TimeToLocal(X509_get0_notBefore(cert)));
  // With a null pointer i2d_X509 allocates the buffer itself, so it is released here once encoded;
  // a failure allocates nothing.
  unsigned char* der = nullptr;
  const int derSize = i2d_X509(cert, &der);
  if (derSize > 0) {
    dados.SetDERBase64(EncodeBase64(std::string_view(reinterpret_cast<const char*>(der), derSize)));
    OPENSSL_free(der);
  }
}

void MdCtxFree::operator()(EVP_MD_CTX* ctx) const {
  EVP_MD_CTX_free(ctx);
}

void DigestStream(EVP_MD_CTX* ctx, std::istream& stream) {
  // A stream read to its end earlier still carries its fail state, and seekg would do nothing
  // until that is cleared.
  stream.clear();
  stream.seekg(0, std::ios::beg);
  std::vector<char> block(32768);
  while (stream) {
    stream.read(block.data(), static_cast<std::streamsize>(block.size()));
    // The last, short read sets the fail state although it delivered bytes, so the count decides
    // and not the stream's state. A stream of 40000 bytes gives blocks of 32768 and 7232.
    const std::streamsize got = stream.gcount();
    if (got <= 0) break;
    EVP_DigestUpdate(ctx, block.data(), static_cast<std::size_t>(got));
  }
}

std::optional<std::string> DigestFinal(EVP_MD_CTX* ctx) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx, md.data(), &size) != 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(md.data()), size);
}

std::optional<std::string> SignFinal(EVP_MD_CTX* ctx, EVP_PKEY* key) {
  // The key size is the upper limit of the signature's length, 256 bytes for a 2048-bit RSA key;
  // the string is cut to the length actually written.
  std::string signature(static_cast<std::size_t>(EVP_PKEY_get_size(key)), '\0');
  unsigned int size = 0;
  if (EVP_SignFinal(ctx, reinterpret_cast<unsigned char*>(signature.data()), &size, key) != 1)
    return std::nullopt;
  signature.resize(size);
  return signature;
}

bool VerifyFinal(EVP_MD_CTX* ctx, std::string_view signature, EVP_PKEY* key) {
  // The library answers 1 for a match, 0 for a mismatch and a negative number for an error, so
  // comparing with 1 keeps an error from counting as valid.
  const int result = EVP_VerifyFinal(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                                     static_cast<unsigned int>(signature.size()), key);
  ERR_clear_error();
  return result == 1;
}

std::string SerialNumberHex(const X509* cert) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  // Each byte of the number gives two digits, and the zero byte that DER puts before a high first
  // bit is not part of it: the encoded bytes 00 9C 01 give "9C01".
  return HexOf(ASN1_STRING_get0_data(serial), static_cast<std::size_t>(ASN1_STRING_length(serial)));
}

std::shared_ptr<X509> X509FromBase64Der(const std::string& base64) {
  std::string der;
  try {
    der = DecodeBase64(base64);
  } catch (const EOrvDFeException&) {
    return nullptr;
  }
  // d2i_X509 advances the pointer it is given, so it gets a separate one and the string's own data
  // pointer is untouched.
  const auto* data = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &data, static_cast<long>(der.size()));
  if (cert == nullptr) ERR_clear_error();
  return ShareX509(cert);
}

}  // namespace ossl

// ---- TDFeOpenSSL ----

namespace {

// Indexed by the numeric value of TSSLDgst, so the order must follow that enumeration, and a new
// digest there needs its name here.
constexpr std::array<std::string_view, 8> kDigestNames = {"md2", "md4",  "md5",    "rmd160",
                                                          "sha", "sha1", "sha256", "sha512"};

[[noreturn]] void Raise(const std::string& message) {
  throw EOrvDFeException(ToMessageText(message));
}

constexpr const char* kErroBibliotecas = "Erro ao carregar bibliotecas do OpenSSL";

// A digest context started for the digest, or the "Erro ao carregar Digest" failure.
ossl::MdCtxPtr StartDigest(TSSLDgst digest) {
  ossl::EnsureProviders();
  const std::string name(kDigestNames[static_cast<std::size_t>(digest)]);
  const EVP_MD* md = EVP_get_digestbyname(name.c_str());
  ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
  if (md == nullptr || !ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
    Raise("Erro ao carregar Digest: " + name + "\r\n" + ossl::ErrorText());
  return ctx;
}

}  // namespace

TDFeOpenSSL::TDFeOpenSSL(TDFeSSL& ADFeSSL) : TDFeSSLCryptClass(ADFeSSL) {
  ossl::EnsureProviders();
}

TDFeOpenSSL::~TDFeOpenSSL() {
  // The qualified name makes plain that a destructor runs this class's version, never an override
  // in a derived class.
  TDFeOpenSSL::DescarregarCertificado();
}

void TDFeOpenSSL::Clear() {
  TDFeSSLCryptClass::Clear();
  // An empty FVersion makes OpenSSLOldVersion work out the version again.
  FVersion.clear();
  FOldVersion = false;
}

std::string TDFeOpenSSL::Versao() {
  // A load failure is returned as the version text and not thrown, unlike in
  // CarregarCertificadoDeDadosPFX.
  if (!ossl::EnsureProviders()) return kErroBibliotecas;
  return OpenSSLVersion();
}

bool TDFeOpenSSL::OpenSSLOldVersion() {
  // A filled FVersion marks the answer as already worked out.
  if (!FVersion.empty()) return FOldVersion;
  const unsigned long number = OpenSSL_version_num();
  if (number > 0) {
    std::array<char, 17> hex{};  // up to 16 hex digits of a 64-bit number
    std::snprintf(hex.data(), hex.size(), "%09lX", number);
    const std::string digits(hex.data());
    FVersion = digits.substr(0, 2) + "." + digits.substr(2, 2) + "." + digits.substr(4, 2) + "." +
               digits.substr(6);
  } else {
    const std::string text = OpenSSL_version(OPENSSL_VERSION);
    const std::size_t first = text.find(' ');
    const std::size_t second = first == std::string::npos ? first : text.find(' ', first + 1);
    // Takes the second word of the text, so "OpenSSL 1.1.0 ..." gives "1.1.0". Without a second
    // space the count becomes huge and substr runs to the end of the text.
    FVersion = first == std::string::npos ? text : Trim(text.substr(first + 1, second - first - 1));
  }
  FOldVersion = CompareVersions(FVersion, "1.1.0") < 0;
  return FOldVersion;
}

std::string TDFeOpenSSL::OpenSSLVersion() {
  // Called only for its effect of filling FVersion; the text returned is the library's full one.
  OpenSSLOldVersion();
  return OpenSSL_version(OPENSSL_VERSION);
}

void TDFeOpenSSL::CarregarCertificadoDeDadosPFX() {
  if (!ossl::EnsureProviders()) Raise(kErroBibliotecas);
  FCarregado = {};
  const ossl::PfxResult result = ossl::ParsePfx(FpDFeSSL.DadosPFX(), FpDFeSSL.Senha(), FCarregado);
  // Has its own message because the file was refused before the password was tried, so blaming the
  // password would mislead.
  if (result == ossl::PfxResult::TooManyIterations)
    Raise("Erro ao ler informações do Certificado.\r\n" + ossl::PfxIterationsMessage());
  // A file can parse well and still yield no certificate, which counts as a failure too. Whatever
  // was read is dropped before the exception, so no key stays loaded without its certificate.
  if (result != ossl::PfxResult::Ok || !FCarregado.Certificado) {
    FCarregado = {};
    Raise("Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada\r\n" +
          ossl::ErrorText());
  }
  ossl::FillDadosCertificado(FCarregado.Certificado.get(), *FpDadosCertificado, false);
  // Set after the fill, which keeps whatever type the record had before.
  FpDadosCertificado->SetTipo(TSSLTipoCertificado::tpcA1);
}

std::string TDFeOpenSSL::CalcHash(std::istream& AStream, TSSLDgst Digest, bool Assina) {
  if (Assina && !FCarregado.ChavePrivada) CarregarCertificado();
  // Loading need not yield a private key, so the test is repeated before the key is used.
  if (Assina && !FCarregado.ChavePrivada) Raise("Certificado sem Chave Privada");
  auto ctx = StartDigest(Digest);
  ossl::DigestStream(ctx.get(), AStream);
  if (Assina) {
    std::optional<std::string> signature =
        ossl::SignFinal(ctx.get(), FCarregado.ChavePrivada.get());
    if (!signature)
      Raise(
          "Erro ao assinar Digest: " + std::string(kDigestNames[static_cast<std::size_t>(Digest)]) +
          "\r\n" + ossl::ErrorText());
    return std::move(*signature);
  }
  // A failed plain digest gives an empty string, whereas a failed signature raises an exception;
  // callers have to check for the empty result.
  return ossl::DigestFinal(ctx.get()).value_or(std::string());
}

bool TDFeOpenSSL::ValidarHash(std::istream& AStream, TSSLDgst Digest, const std::string& Hash,
                              bool Assinado) {
  // Verifying needs only the public key, so a certificate loaded by CarregarCertificadoPublico is
  // enough.
  if (Assinado && !FCarregado.Certificado) CarregarCertificado();
  auto ctx = StartDigest(Digest);
  ossl::DigestStream(ctx.get(), AStream);
  if (Assinado)
    return ossl::VerifyFinal(ctx.get(), Hash, X509_get0_pubkey(FCarregado.Certificado.get()));
  // A digest that cannot be finished validates nothing.
  const std::optional<std::string> digest = ossl::DigestFinal(ctx.get());
  // The digest is compared as raw bytes, so Hash must hold them raw and not as hexadecimal or
  // Base64 text.
  return digest && Hash.find(*digest) != std::string::npos;
}

void TDFeOpenSSL::DescarregarCertificado() {
  // Drops only this object's references: copies handed out by CertificadoCliente keep the
  // certificate and key alive, but a bare pointer from Certificado() does not.
  FCarregado = {};
  TDFeSSLCryptClass::DescarregarCertificado();
}

bool TDFeOpenSSL::CarregarCertificadoPublico(const std::string& DadosX509Base64) {
  // Unloading comes first, so text that does not decode leaves no certificate loaded rather than
  // the previous one. The private key goes too, and signing then has to load a certificate again.
  DescarregarCertificado();
  std::shared_ptr<X509> cert = ossl::X509FromBase64Der(DadosX509Base64);
  if (!cert) return false;
  FCarregado.Certificado = std::move(cert);
  ossl::FillDadosCertificado(FCarregado.Certificado.get(), *FpDadosCertificado, false);
  FpDadosCertificado->SetTipo(TSSLTipoCertificado::tpcA1);
  return true;
}

TCertificadoCliente TDFeOpenSSL::CertificadoCliente() {
  CarregarCertificadoSeNecessario();
  // The copy shares ownership of the certificate, key and chain, so it stays usable after this
  // object unloads or is destroyed.
  return FCarregado;
}

}  // namespace orv
