/*
 * Loads a certificate from PFX bytes, from a folder of PKCS#12 files or from bare X.509 data, and
 * uses it to digest, sign and verify streams through OpenSSL. The loading methods fill
 * FpCertificado, which CalcHash and ValidarHash then read, while FpPFXData keeps the PFX bytes
 * that belong to it. Both hash methods run the stream through HashStream and differ in how they
 * finalise the context it hands back. DescarregarCertificado drops this state, and errors detected
 * here are raised as EOrvDFeException.
 */
#include "dfe/security/ssl_wincrypt.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <array>
#include <cstdio>
#include <istream>
#include <memory>
#include <optional>

#include "dfe/security/ssl_openssl.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "platform/cert_store.h"

namespace orv {
namespace {

[[noreturn]] void Raise(const std::string& message) {
  throw EOrvDFeException(ToMessageText(message));
}

// The last library error as 8 upper-case hexadecimal digits; the error queue is emptied.
std::string LastErrorCode() {
  std::array<char, 16> text{};
  // The mask keeps the low 32 bits where unsigned long has 64, so there are never more than 8
  // digits: 0x1F gives "0000001F" and an empty queue gives "00000000".
  std::snprintf(text.data(), text.size(), "%08lX", ERR_peek_last_error() & 0xFFFFFFFFUL);
  ERR_clear_error();
  return text.data();
}

// A failure inside the digest steps: the step's message, " , erro: $" and the error code.
[[noreturn]] void RaiseStep(const std::string& message) {
  Raise(message + " , erro: $" + LastErrorCode());
}

// Digest names of the store library; RIPEMD-160 has none there.
std::optional<std::string> DigestName(TSSLDgst digest) {
  switch (digest) {
    case TSSLDgst::dgstMD2:
      return "md2";
    case TSSLDgst::dgstMD4:
      return "md4";
    case TSSLDgst::dgstMD5:
      return "md5";
    case TSSLDgst::dgstSHA:
    case TSSLDgst::dgstSHA1:
      return "sha1";
    case TSSLDgst::dgstSHA256:
      return "sha256";
    case TSSLDgst::dgstSHA512:
      return "sha512";
    case TSSLDgst::dgstRMD160:
      break;
  }
  // Also reached by a value without a case of its own, so callers test for an empty result before
  // hashing.
  return std::nullopt;
}

// Feeds the whole stream into a new digest context and returns it unfinalised, so the caller can
// still choose between DigestFinal, SignFinal and VerifyFinal. No key is needed up to that point;
// className serves only the error message.
ossl::MdCtxPtr HashStream(TSSLDgst digest, const std::string& className, std::istream& stream) {
  const std::optional<std::string> name = DigestName(digest);
  if (!name) Raise("Digest " + EnumeratorName(digest) + " não suportado em " + className);
  ossl::EnsureProviders();
  ossl::MdCtxPtr ctx(EVP_MD_CTX_new());
  if (!ctx)
    RaiseStep("CryptAcquireContext: Falha em obter Provedor de Criptografia do Certificado");
  const EVP_MD* md = EVP_get_digestbyname(name->c_str());
  if (md == nullptr || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
    RaiseStep("O Provedor de Criptografia não suporta o algoritmo: " + EnumeratorName(digest));
  ossl::DigestStream(ctx.get(), stream);
  return ctx;
}

// Opens a store file with the password, or else without one.
bool OpenStoreFile(const CertStoreFile& file, const std::string& password,
                   TCertificadoCliente& out) {
  // A file that parses but yields no certificate counts as not opened.
  if (ossl::ParsePfx(file.Bytes, password, out) == ossl::PfxResult::Ok && out.Certificado)
    return true;
  // Errors of a failed attempt are dropped so that a later LastErrorCode does not report them for
  // an unrelated step.
  ERR_clear_error();
  if (!password.empty() && ossl::ParsePfx(file.Bytes, "", out) == ossl::PfxResult::Ok &&
      out.Certificado)
    return true;
  ERR_clear_error();
  // Discards whatever a failed attempt may have left, so the caller gets either a certificate or
  // an empty value.
  out = {};
  return false;
}

}  // namespace

TDFeWinCrypt::TDFeWinCrypt(TDFeSSL& ADFeSSL) : TDFeSSLCryptClass(ADFeSSL) {
  ossl::EnsureProviders();
}

TDFeWinCrypt::~TDFeWinCrypt() {
  // The qualified call names this class's version explicitly; a virtual call made in a destructor
  // would not reach a derived override either.
  TDFeWinCrypt::DescarregarCertificado();
}

std::string TDFeWinCrypt::PastaStore() const {
  if (!FpDFeSSL.PastaStore().empty()) return FpDFeSSL.PastaStore();
  return CertStoreFolder::DefaultFolder(
      FpDFeSSL.StoreLocation() == TSSLStoreLocation::slLocalMachine, FpDFeSSL.StoreName());
}

std::string TDFeWinCrypt::AbrirStore() const {
  const std::string folder = PastaStore();
  if (!CertStoreFolder(folder).Exists())
    Raise("TDFeWinCrypt. Erro ao abrir StoreName: " + FpDFeSSL.StoreName() +
          " Location: " + std::to_string(static_cast<int>(FpDFeSSL.StoreLocation())));
  return folder;
}

std::string TDFeWinCrypt::CertPFXData() {
  // Bytes already kept, such as those of a store file set by CarregarCertificadoDeNumeroSerie, are
  // returned as they are until the certificate is unloaded.
  if (FpPFXData.empty()) {
    CarregarCertificadoSeNecessario();
    if (!FpDFeSSL.DadosPFX().empty()) FpPFXData = FpDFeSSL.DadosPFX();
  }
  return FpPFXData;
}

std::string TDFeWinCrypt::Versao() {
  return OpenSSL_version(OPENSSL_VERSION);
}

void TDFeWinCrypt::CarregarCertificadoDeDadosPFX() {
  // Emptied first, so a load that fails leaves no earlier certificate behind. The failing cases
  // need no break because Raise does not return.
  FpCertificado = {};
  switch (ossl::ParsePfx(FpDFeSSL.DadosPFX(), FpDFeSSL.Senha(), FpCertificado)) {
    case ossl::PfxResult::NotPfx:
      ERR_clear_error();
      Raise("PFXDataToCertContextWinApi: DadosPFX informado não são válidos");
    case ossl::PfxResult::WrongPassword:
      ERR_clear_error();
      Raise("PFXDataToCertContextWinApi: Senha informada está errada");
    case ossl::PfxResult::ParseError:
      // The error queue is not cleared beforehand here, since LastErrorCode has to read it and
      // empties it itself.
      Raise("PFXDataToCertContextWinApi: Falha em \"PFXImportCertStore\" Erro: " + LastErrorCode());
    case ossl::PfxResult::TooManyIterations:
      Raise("PFXDataToCertContextWinApi: " + ossl::PfxIterationsMessage());
    case ossl::PfxResult::Ok:
      break;
  }
  // PFX bytes must bring both certificate and key; a store file without a key is accepted and only
  // gets a different type in PreencherDadosCertificado.
  if (!FpCertificado.Certificado || !FpCertificado.ChavePrivada) {
    FpCertificado = {};
    Raise("PFXDataToCertContextWinApi: Falha ao localizar o Certificado com a Chave Privada.");
  }
}

void TDFeWinCrypt::CarregarCertificadoDeNumeroSerie() {
  if (FpDFeSSL.StoreLocation() == TSSLStoreLocation::slSmartCard)
    Raise("Certificados em cartão inteligente (A3) não são suportados nesta plataforma");
  const std::string folder = AbrirStore();
  const std::string password = FpDFeSSL.Senha();
  for (const CertStoreFile& file : CertStoreFolder(folder).ReadFiles()) {
    TCertificadoCliente found;
    // Files that open with neither password are skipped, so one foreign file does not end the
    // search. The first file with the wanted serial number wins.
    if (!OpenStoreFile(file, password, found)) continue;
    if (ossl::SerialNumberHex(found.Certificado.get()) != FpDFeSSL.NumeroSerie()) continue;
    FpCertificado = std::move(found);
    // Keeps the raw file for CertPFXData, because a certificate found by serial number need not
    // have any DadosPFX in the facade.
    FpPFXData = file.Bytes;
    return;
  }
  Raise("Certificado Série: \"" + FpDFeSSL.NumeroSerie() + "\", não encontrado!");
}

void TDFeWinCrypt::PreencherDadosCertificado() {
  if (!FpCertificado.Certificado) Raise("Certificado Digital não Carregado!");
  FpDadosCertificado->SetTipo(FpCertificado.ChavePrivada ? TSSLTipoCertificado::tpcA1
                                                         : TSSLTipoCertificado::tpcDesconhecido);
  ossl::FillDadosCertificado(FpCertificado.Certificado.get(), *FpDadosCertificado, true);
  // Set last, after the data object has been filled without an exception.
  FpCertificadoLido = true;
}

std::string TDFeWinCrypt::CalcHash(std::istream& AStream, TSSLDgst Digest, bool Assina) {
  // Checked before any certificate is loaded, so an unsupported digest is refused without touching
  // the store or the PFX.
  if (!DigestName(Digest))
    Raise("Digest " + EnumeratorName(Digest) + " não suportado em " + ClassName());
  if (Assina) {
    CarregarCertificadoSeNecessario();
    if (!FpCertificado.Certificado) RaiseStep("Certificado não pode ser carregado po MS CryptoAPI");
    if (!FpCertificado.ChavePrivada)
      RaiseStep("Falha em obter Provedor de Criptografia do Certificado. Erro: " + LastErrorCode());
  }
  ossl::MdCtxPtr ctx = HashStream(Digest, ClassName(), AStream);
  std::optional<std::string> result =
      Assina ? ossl::SignFinal(ctx.get(), FpCertificado.ChavePrivada.get())
             : ossl::DigestFinal(ctx.get());
  if (!result) RaiseStep(Assina ? "CryptSignHash" : "CryptGetHashParam");
  return std::move(*result);
}

bool TDFeWinCrypt::ValidarHash(std::istream& AStream, TSSLDgst Digest, const std::string& Hash,
                               bool Assinado) {
  if (!DigestName(Digest))
    Raise("Digest " + EnumeratorName(Digest) + " não suportado em " + ClassName());
  // Any certificate already present will do, including one from CarregarCertificadoPublico,
  // because verification needs only the public key.
  if (Assinado && !FpCertificado.Certificado) CarregarCertificado();
  ossl::MdCtxPtr ctx = HashStream(Digest, ClassName(), AStream);
  if (Assinado) {
    // The key still belongs to the certificate and must not be freed here.
    EVP_PKEY* key = X509_get0_pubkey(FpCertificado.Certificado.get());
    if (key == nullptr) RaiseStep("CryptImportPublicKeyInfo");
    return ossl::VerifyFinal(ctx.get(), Hash, key);
  }
  const std::optional<std::string> digest = ossl::DigestFinal(ctx.get());
  if (!digest) RaiseStep("CryptGetHashParam");
  return Hash.find(*digest) != std::string::npos;
}

void TDFeWinCrypt::DescarregarCertificado() {
  FpCertificado = {};
  FpPFXData.clear();
  TDFeSSLCryptClass::DescarregarCertificado();
}

std::string TDFeWinCrypt::SelecionarCertificado() {
  // No return statement follows because Raise never comes back.
  Raise(
      "\"SelecionarCertificado\" não suportado nesta plataforma: não há diálogo de seleção de "
      "certificados; informe NumeroSerie ou ArquivoPFX");
}

void TDFeWinCrypt::LerCertificadosStore() {
  // Cleared before the store is opened, so a missing folder leaves an empty list and not the
  // previous one.
  FpListaCertificados->Clear();
  const std::string folder = AbrirStore();
  const std::string password = FpDFeSSL.Senha();
  for (const CertStoreFile& file : CertStoreFolder(folder).ReadFiles()) {
    TCertificadoCliente entry;
    if (!OpenStoreFile(file, password, entry)) continue;
    ossl::FillDadosCertificado(entry.Certificado.get(), FpListaCertificados->New(), true);
  }
}

bool TDFeWinCrypt::CarregarCertificadoPublico(const std::string& DadosX509Base64) {
  // Unloading comes first, so text that cannot be decoded leaves no certificate loaded at all.
  DescarregarCertificado();
  std::shared_ptr<X509> cert = ossl::X509FromBase64Der(DadosX509Base64);
  if (!cert) return false;
  FpCertificado.Certificado = std::move(cert);
  ossl::FillDadosCertificado(FpCertificado.Certificado.get(), *FpDadosCertificado, true);
  return !FpDadosCertificado->SubjectName().empty();
}

TCertificadoCliente TDFeWinCrypt::CertificadoCliente() {
  CarregarCertificadoSeNecessario();
  return FpCertificado;
}

}  // namespace orv
