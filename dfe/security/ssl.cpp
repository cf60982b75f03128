/*
 * Loads a client certificate, signs and validates XML, computes digests and sends HTTP requests
 * through three replaceable workers behind one facade. The facade owns the settings and the
 * workers keep a reference to it; a factory maps a library's enumerator to the function that
 * creates its worker. Giving a new certificate source drops the sources that compete with it and
 * unloads the certificate, and a later use loads it again. Before a signature, or a send that uses
 * the certificate, the facade checks its dates and its file, and a certificate that can still sign
 * stays in place until its renewal has loaded. A send holds one lock from the certificate loading
 * to the reply, while a second, briefly held lock lets another thread abort it.
 */
#include "dfe/security/ssl.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <istream>
#include <streambuf>
#include <system_error>
#include <thread>
#include <utility>

#include "dfe/fiscal/enums.h"
#include "dfe/fiscal/validators.h"
#include "dfe/security/ssl_openssl.h"
#include "dfe/security/ssl_wincrypt.h"
#include "dfe/system/file_utils.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_time.h"
#include "dfe/time/date_utils.h"
#include "dfe/xml/xml_text.h"
#include "dfe/xml/xmldsig.h"
#include "platform/cert_store.h"
#include "platform/http_client.h"

namespace orv {
namespace {

// Texts behind EnumeratorName. They appear in messages, and those of the signing library and the
// digest are also part of the key of the remembered signature, so two values of one table must not
// share a text.
constexpr EnumText<TSSLLib> kSSLLibNames[] = {
    {TSSLLib::libNone, "libNone"},         {TSSLLib::libOpenSSL, "libOpenSSL"},
    {TSSLLib::libCapicom, "libCapicom"},   {TSSLLib::libCapicomSoap, "libCapicomSoap"},
    {TSSLLib::libWinCrypt, "libWinCrypt"}, {TSSLLib::libCustom, "libCustom"},
};
constexpr EnumText<TSSLCryptLib> kCryptLibNames[] = {
    {TSSLCryptLib::cryNone, "cryNone"},
    {TSSLCryptLib::cryOpenSSL, "cryOpenSSL"},
    {TSSLCryptLib::cryCapicom, "cryCapicom"},
    {TSSLCryptLib::cryWinCrypt, "cryWinCrypt"},
};
constexpr EnumText<TSSLHttpLib> kHttpLibNames[] = {
    {TSSLHttpLib::httpNone, "httpNone"},       {TSSLHttpLib::httpWinINet, "httpWinINet"},
    {TSSLHttpLib::httpWinHttp, "httpWinHttp"}, {TSSLHttpLib::httpOpenSSL, "httpOpenSSL"},
    {TSSLHttpLib::httpIndy, "httpIndy"},
};
constexpr EnumText<TSSLXmlSignLib> kXmlSignLibNames[] = {
    {TSSLXmlSignLib::xsNone, "xsNone"},       {TSSLXmlSignLib::xsXmlSec, "xsXmlSec"},
    {TSSLXmlSignLib::xsMsXml, "xsMsXml"},     {TSSLXmlSignLib::xsMsXmlCapicom, "xsMsXmlCapicom"},
    {TSSLXmlSignLib::xsLibXml2, "xsLibXml2"},
};
constexpr EnumText<TSSLDgst> kDgstNames[] = {
    {TSSLDgst::dgstMD2, "dgstMD2"},       {TSSLDgst::dgstMD4, "dgstMD4"},
    {TSSLDgst::dgstMD5, "dgstMD5"},       {TSSLDgst::dgstRMD160, "dgstRMD160"},
    {TSSLDgst::dgstSHA, "dgstSHA"},       {TSSLDgst::dgstSHA1, "dgstSHA1"},
    {TSSLDgst::dgstSHA256, "dgstSHA256"}, {TSSLDgst::dgstSHA512, "dgstSHA512"},
};
constexpr EnumText<TSSLType> kSSLTypeNames[] = {
    {TSSLType::LT_all, "LT_all"},         {TSSLType::LT_SSLv2, "LT_SSLv2"},
    {TSSLType::LT_SSLv3, "LT_SSLv3"},     {TSSLType::LT_TLSv1, "LT_TLSv1"},
    {TSSLType::LT_TLSv1_1, "LT_TLSv1_1"}, {TSSLType::LT_TLSv1_2, "LT_TLSv1_2"},
    {TSSLType::LT_TLSv1_3, "LT_TLSv1_3"}, {TSSLType::LT_SSHv2, "LT_SSHv2"},
};

// Refused signing libraries and their messages; the facade keeps its current class.
constexpr EnumText<TSSLXmlSignLib> kXmlSignRefusals[] = {
    {TSSLXmlSignLib::xsXmlSec,
     "Suporte a \"xsXmlSec\" foi desativado por compilação {$DEFINE DFE_SEM_OPENSSL} ou "
     "{$DEFINE DFE_SEM_XMLSEC}"},
    {TSSLXmlSignLib::xsMsXml,
     "Suporte a \"xsMsXml\" foi desativado por compilação {$DEFINE DFE_SEM_MSXML}"},
    {TSSLXmlSignLib::xsMsXmlCapicom,
     "Suporte a \"xsMsXmlCapicom\" disponível apenas em MSWINDOWS, e sem a diretiva de "
     "compilação {$DEFINE DFE_SEM_MSXML}"},
};
// Raised by SetSSLCryptLib before the factory is asked, so a creator registered for cryCapicom is
// not reached.
constexpr std::string_view kCapicomRefusal =
    "Suporte a libCapicom foi desativado por compilação {$DEFINE DFE_SEM_CAPICOM}";

// Being noreturn, it lets methods with a result end in a call to it without a return statement.
[[noreturn]] void Raise(const std::string& message) {
  throw EOrvDFeException(ToMessageText(message));
}

// A certificate file is a few kilobytes; anything much larger is not one.
constexpr std::uint64_t kMaxPfxFileSize = 1 << 20;

// Reached when the factory has no creator for the enumerator or the creator gave back null.
[[noreturn]] void RaiseNotRegistered(const std::string& name) {
  Raise("Suporte a \"" + name + "\" não registrado nesta instalação");
}

// Size of the stream from its start; -1 when it cannot be told.
std::streamoff StreamSize(std::istream& stream) {
  // A stream read to its end before may carry failbit; with it seekg does nothing and tellg
  // answers -1.
  stream.clear();
  stream.seekg(0, std::ios::end);
  const std::streamoff size = stream.tellg();
  // Back to the start, so that the digest covers the stream from its first byte wherever the
  // caller had left it.
  stream.seekg(0, std::ios::beg);
  return size;
}

// A read-only stream over a text held by the caller: hashing a text does not copy it first.
class TextoStream : public std::istream {
 public:
  // The base is built first, when fBuf does not exist yet, so it gets a null buffer and badbit
  // with it; rdbuf then attaches fBuf and clears that state. The text must outlive the stream.
  explicit TextoStream(std::string_view text) : std::istream(nullptr), fBuf(text) { rdbuf(&fBuf); }

 private:
  // The seek functions of std::streambuf fail by default. Both are overridden because StreamSize
  // has to go to the end and back before a digest is computed.
  class Buf : public std::streambuf {
   public:
    explicit Buf(std::string_view text) {
      // Only read: the get area is never written through.
      char* begin = const_cast<char*>(text.data());
      // The whole text is the get area from the start, so the inherited underflow, which answers
      // end of file, is right once the area is used up.
      setg(begin, begin, begin + text.size());
    }

   protected:
    // Turns the offset into an absolute position and leaves the range check to seekpos. With a
    // text of 10 bytes, 0 from the end gives 10; tellg asks for 0 from the current position and so
    // reports that 10 as the size.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                     std::ios_base::openmode which) override {
      const off_type from = dir == std::ios_base::beg   ? 0
                            : dir == std::ios_base::cur ? gptr() - eback()
                                                        : egptr() - eback();
      return seekpos(pos_type(from + off), which);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
      const off_type at = pos;
      // A position equal to the size is accepted, since it is the end of the text; one past it is
      // refused. A seek that does not name the input side fails, as there is no put area.
      if ((which & std::ios_base::in) == 0 || at < 0 || at > egptr() - eback())
        return pos_type(off_type(-1));
      setg(eback(), eback() + at, egptr());
      return pos;
    }
  };
  Buf fBuf;
};

// The last line is followed by CR LF as well: the list "a", "b" is hashed as 6 bytes. Another line
// end or a bare last line would change the digests. An empty list gives an empty text, which the
// digest methods refuse.
std::string ListText(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& line : list) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace

// ---- Enumerator names ----

std::string EnumeratorName(TSSLLib value) {
  return TableValueToStr(value, kSSLLibNames);
}
std::string EnumeratorName(TSSLCryptLib value) {
  return TableValueToStr(value, kCryptLibNames);
}
std::string EnumeratorName(TSSLHttpLib value) {
  return TableValueToStr(value, kHttpLibNames);
}
std::string EnumeratorName(TSSLXmlSignLib value) {
  return TableValueToStr(value, kXmlSignLibNames);
}
std::string EnumeratorName(TSSLDgst value) {
  return TableValueToStr(value, kDgstNames);
}
std::string EnumeratorName(TSSLType value) {
  return TableValueToStr(value, kSSLTypeNames);
}

// ---- Certificate data ----

void TDadosCertificado::Clear() {
  *this = TDadosCertificado();
}

// The company name and the CNPJ are derived here, so they change together with the subject they
// come from.
void TDadosCertificado::SetSubjectName(const std::string& value) {
  if (value == FSubjectName) return;
  FSubjectName = value;
  FRazaoSocial = RazaoSocialFromSubjectName(value);
  FCNPJ = CNPJFromSubjectName(value);
}

void TDadosCertificado::SetIssuerName(const std::string& value) {
  if (value == FIssuerName) return;
  FIssuerName = value;
  FCertificadora = CertificadoraFromIssuerName(value);
}

// Takes what follows the first "CN=" up to the next colon, else up to the next comma, else to the
// end. "CN=EMPRESA LTDA:11222333000181, O=X" gives "EMPRESA LTDA". Without "CN=" the result is
// empty.
std::string RazaoSocialFromSubjectName(std::string_view subjectName) {
  const std::size_t cn = subjectName.find("CN=");
  if (cn == std::string_view::npos) return {};
  const std::size_t start = cn + 3;
  std::size_t end = subjectName.find(':', start);
  if (end == std::string_view::npos) end = subjectName.find(',', start);
  if (end == std::string_view::npos) end = subjectName.size();
  return std::string(subjectName.substr(start, end - start));
}

// Reads the number that follows the colon after "CN=". Of the 14 characters taken only the digits
// stay, so a shorter CPF works too: "12345678909, O" leaves its 11 digits.
std::string CNPJFromSubjectName(std::string_view subjectName) {
  const std::size_t cn = subjectName.find("CN=");
  if (cn == std::string_view::npos) return {};
  const std::size_t colon = subjectName.find(':', cn + 3);
  if (colon == std::string_view::npos) return {};
  std::string number = KeepDigits(subjectName.substr(colon + 1, 14));
  // Passing one of the two checks is enough, so the CNPJ field of the certificate data may hold a
  // CPF.
  if (!CNPJErrorText(number).empty() && !CPFErrorText(number).empty()) number.clear();
  return number;
}

// Stops at "RFB" when it follows the name, else at the comma, else at the end. "CN=AC TESTE RFB
// v5, O=X" gives "AC TESTE", the blank before "RFB" being trimmed.
std::string CertificadoraFromIssuerName(std::string_view issuerName) {
  const std::size_t cn = issuerName.find("CN=");
  if (cn == std::string_view::npos) return {};
  const std::size_t start = cn + 3;
  std::size_t end = issuerName.find("RFB", start);
  if (end == std::string_view::npos) end = issuerName.find(',', start);
  if (end == std::string_view::npos) end = issuerName.size();
  return Trim(issuerName.substr(start, end - start));
}

// ---- Certificate and digest worker: base ----

TDFeSSLCryptClass::TDFeSSLCryptClass(TDFeSSL& ADFeSSL)
    : FpDadosCertificado(std::make_unique<TDadosCertificado>()),
      FpListaCertificados(std::make_unique<TListaCertificados>()),
      FpDFeSSL(ADFeSSL) {}

// Base methods that need a real library end here, so a facade without one fails at the first use
// with the class name in the message instead of returning an empty result.
void TDFeSSLCryptClass::RaiseNotSupported(std::string_view operation) const {
  Raise("\"" + std::string(operation) + "\" não suportado em: " + ClassName());
}

void* TDFeSSLCryptClass::CertContextWinApi() {
  return nullptr;
}
std::string TDFeSSLCryptClass::CertPFXData() {
  return FpDFeSSL.DadosPFX();
}

void TDFeSSLCryptClass::Clear() {
  FpDadosCertificado->Clear();
  FpListaCertificados->Clear();
}

std::string TDFeSSLCryptClass::Versao() {
  return {};
}

std::string TDFeSSLCryptClass::CalcHash(std::istream&, TSSLDgst, bool) {
  RaiseNotSupported("CalcHash");
}

bool TDFeSSLCryptClass::ValidarHash(std::istream&, TSSLDgst, const std::string&, bool) {
  RaiseNotSupported("ValidarHash");
}

// Dropping the read flag is what makes the next CarregarCertificadoSeNecessario load again.
void TDFeSSLCryptClass::DescarregarCertificado() {
  Clear();
  FpCertificadoLido = false;
}

std::string TDFeSSLCryptClass::SelecionarCertificado() {
  RaiseNotSupported("SelecionarCertificado");
}
void TDFeSSLCryptClass::LerCertificadosStore() {
  RaiseNotSupported("LerCertificadosStore");
}
bool TDFeSSLCryptClass::CarregarCertificadoPublico(const std::string&) {
  RaiseNotSupported("CarregarCertificadoPublico");
}
TCertificadoCliente TDFeSSLCryptClass::CertificadoCliente() {
  RaiseNotSupported("CertificadoCliente");
}

void TDFeSSLCryptClass::CarregarCertificadoDeDadosPFX() {
  Raise("\"CarregarCertificadoDeDadosPFX\" não implementado em: " + ClassName());
}
void TDFeSSLCryptClass::CarregarCertificadoDeNumeroSerie() {
  RaiseNotSupported("CarregarCertificadoDeNumeroSerie");
}
// Step run after a load to fill FpDadosCertificado; the base has nothing to fill it from.
void TDFeSSLCryptClass::PreencherDadosCertificado() {}

// Starts from an unloaded state and loads from the first source that is set. The read flag is
// raised as the last step, so an exception on the way skips it and a later use tries the load
// again.
void TDFeSSLCryptClass::CarregarCertificado() {
  DescarregarCertificado();
  Clear();
  // The order matters: an address may be set together with ArquivoPFX, which is then the local
  // cache of the download. Testing the file first would skip the check for a renewal.
  if (!FpDFeSSL.URLPFX().empty())
    CarregarCertificadoDeURLPFX();
  else if (!FpDFeSSL.DadosPFX().empty())
    CarregarCertificadoDeDadosPFX();
  else if (!FpDFeSSL.ArquivoPFX().empty())
    CarregarCertificadoDeArquivoPFX();
  else if (!FpDFeSSL.NumeroSerie().empty())
    CarregarCertificadoDeNumeroSerie();
  else
    Raise("DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
  PreencherDadosCertificado();
  FpCertificadoLido = true;
}

void TDFeSSLCryptClass::CarregarCertificadoSeNecessario() {
  if (!FpCertificadoLido) CarregarCertificado();
}

// Data already filled in is served even when the read flag is down, so no source has to be
// configured for it. The flag is tested too, so that a certificate read without a serial number is
// not loaded again by each getter.
void TDFeSSLCryptClass::LoadIfNoData() {
  if (FpDadosCertificado->NumeroSerie().empty() && !FpCertificadoLido) CarregarCertificado();
}

std::string TDFeSSLCryptClass::CertNumeroSerie() {
  LoadIfNoData();
  return FpDadosCertificado->NumeroSerie();
}
std::string TDFeSSLCryptClass::CertIssuerName() {
  LoadIfNoData();
  return FpDadosCertificado->IssuerName();
}
std::string TDFeSSLCryptClass::CertCertificadora() {
  LoadIfNoData();
  return FpDadosCertificado->Certificadora();
}
TDateTime TDFeSSLCryptClass::CertDataVenc() {
  LoadIfNoData();
  return FpDadosCertificado->DataVenc();
}
TDateTime TDFeSSLCryptClass::CertDataInicioValidade() {
  LoadIfNoData();
  return FpDadosCertificado->DataInicioValidade();
}
std::string TDFeSSLCryptClass::CertSubjectName() {
  LoadIfNoData();
  return FpDadosCertificado->SubjectName();
}
std::string TDFeSSLCryptClass::CertRazaoSocial() {
  LoadIfNoData();
  return FpDadosCertificado->RazaoSocial();
}
std::string TDFeSSLCryptClass::CertCNPJ() {
  LoadIfNoData();
  return FpDadosCertificado->CNPJ();
}
TSSLTipoCertificado TDFeSSLCryptClass::CertTipo() {
  LoadIfNoData();
  return FpDadosCertificado->Tipo();
}

void TDFeSSLCryptClass::CarregarCertificadoDeArquivoPFX() {
  // A copy, because SetDadosPFX below empties the facade's ArquivoPFX.
  const std::string path = FpDFeSSL.ArquivoPFX();
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) Raise("Arquivo: " + path + " não encontrado");
  // The stamp before the bytes: a change while they are read shows at the next comparison.
  const FileStamp marca = StampOf(path);
  // From here the certificate is held as bytes in the facade. Setting them also forgets the
  // remembered origin, so LembraOrigemPFX must follow; in the other order ArquivoPFXAlterado would
  // have no file to look at.
  FpDFeSSL.SetDadosPFX(FpDFeSSL.LerArquivoPFX(path));
  FpDFeSSL.LembraOrigemPFX(path, {}, marca);
  CarregarCertificadoDeDadosPFX();
}

namespace {

// Local date of the file's last modification (0 when it cannot be read).
TDateTime FileModificationDate(const std::string& path) {
  struct stat info {};
  // 0 lies before today, so a file whose date cannot be read counts as not downloaded today.
  if (::stat(path.c_str(), &info) != 0) return 0;
  struct tm local {};
  if (localtime_r(&info.st_mtime, &local) == nullptr) return 0;
  // tm_year counts from 1900 and tm_mon from 0. The time of day is left out because the caller
  // compares whole days.
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

// Switches UseCertificateHTTP off for its lifetime.
class CertificateHttpOff {
 public:
  // Used around the download of the certificate itself: the request must not ask for the
  // certificate it is about to fetch. The destructor puts the setting back on an exception too.
  explicit CertificateHttpOff(TDFeSSL& ssl) : ssl_(ssl), saved_(ssl.UseCertificateHTTP()) {
    ssl_.SetUseCertificateHTTP(false);
  }
  ~CertificateHttpOff() { ssl_.SetUseCertificateHTTP(saved_); }
  // Not copyable, since a second object would write the saved setting back at its own end as well.
  CertificateHttpOff(const CertificateHttpOff&) = delete;
  CertificateHttpOff& operator=(const CertificateHttpOff&) = delete;

 private:
  TDFeSSL& ssl_;
  bool saved_;
};

}  // namespace

// Path and address are copied first and outlive the load, which empties both in the facade as soon
// as new bytes are set.
void TDFeSSLCryptClass::CarregarCertificadoDeURLPFX() {
  const std::string path = FpDFeSSL.ArquivoPFX();
  const std::string url = FpDFeSSL.URLPFX();
  try {
    BaixarCertificadoDeURLPFX(path, url);
    // Recorded last, after the calls that forget the origin. AtualizarCertificado later takes both
    // sources back from here.
    FpDFeSSL.LembraOrigemPFX(path, url);
  } catch (...) {
    // Loading the cache moved the bytes into DadosPFX and emptied both sources: a failure gives
    // them back, so the next load tries the address again.
    FpDFeSSL.SetURLPFX(url);
    // SetURLPFX and SetArquivoPFX leave each other's value alone, so both sources stand after
    // these two calls.
    FpDFeSSL.SetArquivoPFX(path);
    throw;
  }
}

// Uses the cached file while its certificate has more than 15 days left. From then on the cache
// serves only if it was written today, so a stored download is not repeated on the same day.
// Otherwise the file is fetched, opened, compared with the former CNPJ and, last of all, written
// to the cache.
void TDFeSSLCryptClass::BaixarCertificadoDeURLPFX(const std::string& path, const std::string& url) {
  std::error_code error;
  // An empty path means that no cache is kept: the certificate is downloaded at each load and
  // lives in memory alone.
  bool usable = !path.empty() && std::filesystem::is_regular_file(path, error);
  std::string cnpjAnterior;
  if (usable) {
    try {
      CarregarCertificadoDeArquivoPFX();
      // CarregarCertificado would fill the data only after this method, but the expiry date and
      // the CNPJ are needed just below.
      PreencherDadosCertificado();
    } catch (const EOrvDFeException&) {
      // A cache that no longer opens (damaged, or kept from a former password) would fail every
      // load from now on: it is downloaded again instead.
      usable = false;
    }
  }
  if (usable) {
    // Taken now, because the unload before the new bytes are opened clears the data it comes from.
    cnpjAnterior = FpDadosCertificado->CNPJ();
    const TDateTime today = DateOf(FpDFeSSL.GetClock().Now());
    const long long daysLeft =
        static_cast<long long>(FpDadosCertificado->DataVenc()) - static_cast<long long>(today);
    // Both dates are cut to whole days. Valid until the 20th at 18:00 and asked on the 5th, 15
    // days are left and the file's date decides; on the 4th there are 16 and the cache is used as
    // it is. An expired certificate gives a negative number and takes the same branch as 15.
    if (daysLeft <= 15) usable = FileModificationDate(path) >= today;
  }
  if (usable) return;

  std::string body;
  int code = 0;
  {
    // The inner block limits the switch to the request, so the caller's setting is back before the
    // reply is judged.
    CertificateHttpOff noCertificate(FpDFeSSL);
    body = FpDFeSSL.BaixarPorWorker(url, code);
  }
  // The same range of accepted codes as in Enviar of the HTTP worker.
  if (code < 200 || code > 202)
    Raise("Http erro " + std::to_string(code) + ", baixando Certificado de " + url);
  if (body.empty()) Raise("Certificado obtido de " + url + " é inválido");
  try {
    FpDFeSSL.SetDadosPFX(body);
    // Needed besides SetDadosPFX, which unloads only a worker whose read flag is up; during a load
    // CarregarCertificado has not raised it yet, and the data of the cached certificate would
    // remain.
    DescarregarCertificado();
    CarregarCertificadoDeDadosPFX();
  } catch (const std::exception&) {
    Raise("Certificado obtido de " + url + " é inválido");
  }
  PreencherDadosCertificado();
  // Without an earlier certificate there is nothing to compare. The check stands before the write,
  // so a certificate of another holder does not replace the cached one.
  if (!cnpjAnterior.empty() && FpDadosCertificado->CNPJ() != cnpjAnterior)
    Raise("CNPJ do Certificado obtido de " + url + " é diferente do CNPJ atual");
  // The cache is replaced in one step: a failed write leaves the old file as it was.
  if (path.empty()) return;
  try {
    ReplaceFileAtomically(path, body);
  } catch (const std::system_error& e) {
    // A failed write fails the whole load, and CarregarCertificadoDeURLPFX then restores the
    // sources for another try.
    Raise("Erro ao gravar o arquivo PFX " + path + ": " + e.what());
  }
}

// ---- HTTP worker: base ----

TDFeSSLHttpClass::TDFeSSLHttpClass(TDFeSSL& ADFeSSL) : FpDFeSSL(ADFeSSL) {
  Clear();
}

std::string TDFeSSLHttpClass::LastErrorDesc() {
  return {};
}
// The base sends nothing. A request through it ends with code 0 and an empty reply, which Enviar
// reports as a failure when return codes are checked.
void TDFeSSLHttpClass::Execute() {
  PrepararRequisicao();
}
void TDFeSSLHttpClass::Abortar() {}
void TDFeSSLHttpClass::NovoEnvio() {}

// Drops what the former request left, so that a failure before a reply does not show its codes.
// The request fields stay, because this runs after they were set.
void TDFeSSLHttpClass::PrepararRequisicao() {
  FDataResp.clear();
  FpHTTPResultCode = 0;
  FpInternalErrorCode = 0;
  // The cautious start: a request counts as possibly delivered unless something sets this to
  // false.
  FpPodeTerChegado = true;
}

// Empties request and reply alike, so it has to come before the body and headers of the next
// request are set.
void TDFeSSLHttpClass::Clear() {
  FDataReq.clear();
  FDataResp.clear();
  FHeaderReq.Clear();
  FHeaderResp.Clear();
  FpHTTPResultCode = 0;
  FpInternalErrorCode = 0;
  FURL.clear();
  FMethod.clear();
  FSoapAction.clear();
  FMimeType.clear();
}

void TDFeSSLHttpClass::HTTPMethod(const std::string& AMethod, const std::string& AURL) {
  FMethod = AMethod;
  FURL = AURL;
  Execute();
}

// An empty body makes the request a GET, else it is a POST. A transport error, or with
// AValidateReturnCode a code outside 200 to 202, ends in one exception with both codes, the
// address and an excerpt of the reply. Without that flag a reply with code 500 is returned like
// one with 200, as long as the transport does not throw.
std::string TDFeSSLHttpClass::Enviar(const std::string& ConteudoXML, const std::string& AURL,
                                     const std::string& ASoapAction, const std::string& AMimeType,
                                     const std::string& AAuthorizationHeader,
                                     bool AValidateReturnCode) {
  FDataReq.clear();
  std::string method = "GET";
  if (!ConteudoXML.empty()) {
    method = "POST";
    // The XML travels as its UTF-8 bytes.
    FDataReq = ConteudoXML;
  }
  // Headers of an earlier request, an authorization among them, must not travel with this one.
  FHeaderReq.Clear();
  if (!AAuthorizationHeader.empty()) FHeaderReq.AddHeader("Authorization", AAuthorizationHeader);
  FSoapAction = ASoapAction;
  FMimeType = AMimeType;
  std::string result;
  bool failed = false;
  try {
    HTTPMethod(method, AURL);
    // Copied before the code is judged, so that the message can quote the server's error reply.
    result = FDataResp;
    failed = AValidateReturnCode && (FpHTTPResultCode < 200 || FpHTTPResultCode > 202);
  } catch (const std::exception&) {
    // The message is built from the worker's codes and LastErrorDesc, not from the exception's
    // text; the excerpt is of an empty reply here.
    failed = true;
  }
  if (failed) {
    std::string message = "Erro Interno: " + std::to_string(FpInternalErrorCode) +
                          "\r\nErro HTTP: " + std::to_string(FpHTTPResultCode) + "\r\nURL: " + FURL;
    message += "\r\n" + LastErrorDesc() + "\r\n" + ReplyExcerpt(result);
    Raise(message);
  }
  return result;
}

// ---- XML signature worker: base ----

TDFeSSLXmlSignClass::TDFeSSLXmlSignClass(TDFeSSL& ADFeSSL) : FpDFeSSL(ADFeSSL) {}

std::string TDFeSSLXmlSignClass::Assinar(const std::string&, const std::string&, const std::string&,
                                         const std::string&, const std::string&, const std::string&,
                                         const std::string&, const std::string&) {
  Raise(ClassName() + ".Assinar, não implementado");
}

bool TDFeSSLXmlSignClass::Validar(const std::string&, const std::string&, std::string& MsgErro) {
  // Emptied before the exception, so a caller that catches it does not read the text of an earlier
  // check.
  MsgErro.clear();
  Raise("\"Validar\" não suportado em: " + ClassName());
}

bool TDFeSSLXmlSignClass::VerificarAssinatura(const std::string&, std::string& MsgErro,
                                              const std::string&, const std::string&,
                                              const std::string&, const std::string&,
                                              const std::string&) {
  MsgErro.clear();
  Raise("\"ValidarAssinatura\" não suportado em: " + ClassName());
}

// Finds the digest through the signature algorithm, not through DigestMethod. What stands between
// the namespace and the closing quote is compared in lower case, so "RSA-SHA256" gives dgstSHA256.
// The search is textual: it needs double quotes and a single blank between the element name and
// the attribute.
TSSLDgst TDFeSSLXmlSignClass::LerAlgoritmoDigest(const std::string& ConteudoXML) const {
  static constexpr std::string_view kNamespaces[] = {xmldsig::kNamespace, xmldsig::kMoreNamespace};
  std::string fragment;
  for (const std::string_view ns : kNamespaces) {
    const std::string marker = "SignatureMethod Algorithm=\"" + std::string(ns);
    const std::size_t start = ConteudoXML.find(marker);
    if (start == std::string::npos) continue;
    const std::size_t from = start + marker.size();
    const std::size_t end = ConteudoXML.find('"', from);
    if (end == std::string::npos) continue;
    fragment = LowerAscii(ConteudoXML.substr(from, end - from));
    // A namespace with nothing after it leaves the fragment empty, and the search goes on with the
    // next one.
    if (!fragment.empty()) break;
  }
  if (fragment.empty()) Raise("Não foi possivel recuperar o \"Digest Algorithm\" do XML");
  static constexpr EnumText<TSSLDgst> kAlgorithms[] = {
      {TSSLDgst::dgstSHA1, "rsa-sha1"},
      {TSSLDgst::dgstSHA256, "rsa-sha256"},
      {TSSLDgst::dgstSHA512, "rsa-sha512"},
  };
  for (const auto& entry : kAlgorithms)
    if (entry.text == fragment) return entry.value;
  Raise("Digest Algorithm, \"" + fragment + "\" não suportado");
}

// ---- Factory ----

TDFeSSLFactory::TDFeSSLFactory() {
  // The two certificate classes are known from the start. HTTP and signing classes have to be
  // registered, for instance by RegisterDFeLibraries, before a facade can select them.
  FCrypt[TSSLCryptLib::cryOpenSSL] = [](TDFeSSL& ssl) -> std::unique_ptr<TDFeSSLCryptClass> {
    return std::make_unique<TDFeOpenSSL>(ssl);
  };
  FCrypt[TSSLCryptLib::cryWinCrypt] = [](TDFeSSL& ssl) -> std::unique_ptr<TDFeSSLCryptClass> {
    return std::make_unique<TDFeWinCrypt>(ssl);
  };
}

// A second registration of the same library replaces the first; workers already created are not
// affected.
void TDFeSSLFactory::RegisterCryptClass(TSSLCryptLib lib, CryptCreator creator) {
  std::lock_guard lock(FLock);
  FCrypt[lib] = std::move(creator);
}
void TDFeSSLFactory::RegisterHttpClass(TSSLHttpLib lib, HttpCreator creator) {
  std::lock_guard lock(FLock);
  FHttp[lib] = std::move(creator);
}
void TDFeSSLFactory::RegisterXmlSignClass(TSSLXmlSignLib lib, XmlSignCreator creator) {
  std::lock_guard lock(FLock);
  FXmlSign[lib] = std::move(creator);
}

namespace {
// Gives back a copy of the creator, empty when none is registered. The lock ends with this
// function, so the creator runs without it and may use the factory itself.
template <class Map, class Key>
auto FindCreator(std::mutex& lock, const Map& map, Key key) {
  std::lock_guard guard(lock);
  const auto it = map.find(key);
  return it == map.end() ? typename Map::mapped_type{} : it->second;
}
}  // namespace

std::unique_ptr<TDFeSSLCryptClass> TDFeSSLFactory::CreateCryptClass(TSSLCryptLib lib,
                                                                    TDFeSSL& ssl) const {
  const auto creator = FindCreator(FLock, FCrypt, lib);
  return creator ? creator(ssl) : nullptr;
}
std::unique_ptr<TDFeSSLHttpClass> TDFeSSLFactory::CreateHttpClass(TSSLHttpLib lib,
                                                                  TDFeSSL& ssl) const {
  const auto creator = FindCreator(FLock, FHttp, lib);
  return creator ? creator(ssl) : nullptr;
}
std::unique_ptr<TDFeSSLXmlSignClass> TDFeSSLFactory::CreateXmlSignClass(TSSLXmlSignLib lib,
                                                                        TDFeSSL& ssl) const {
  const auto creator = FindCreator(FLock, FXmlSign, lib);
  return creator ? creator(ssl) : nullptr;
}

TDFeSSLFactory& DefaultSSLFactory() {
  // Built at the first call, which the language makes thread-safe, so registrations made during
  // static initialisation do not depend on the order of the source files.
  static TDFeSSLFactory factory;
  return factory;
}

// ---- Facade ----

TDFeSSL::TDFeSSL(TDFeSSLFactory& factory, const Clock& clock)
    : FFactory(factory), FClock(clock), FConexoesHttp(std::make_shared<HttpConnections>()) {
  // Also creates the three base workers, which the methods below use without testing for null.
  Clear();
}

TDFeSSL::~TDFeSSL() {
  // A send running on another thread (loading its certificate or sending) is aborted and waited
  // for; the lock must outlive it.
  while (!FHttpSendCriticalSection.try_lock()) {
    // Repeated in each round: the send may have taken the lock without having marked itself yet,
    // and then an abort leaves no trace.
    AbortarEnvio();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The lock was taken only to wait; a mutex must not be destroyed while it is held.
  FHttpSendCriticalSection.unlock();
  if (FSSLCryptClass) {
    try {
      FSSLCryptClass->DescarregarCertificado();
    } catch (const std::exception&) {
      // Unloading frees memory only; nothing is left to report to at destruction.
    }
  }
}

// Reaches the facades built on the default factory; one built on a factory of its own does not see
// this registration.
void TDFeSSL::RegisterCryptClass(TSSLCryptLib lib, TDFeSSLFactory::CryptCreator creator) {
  DefaultSSLFactory().RegisterCryptClass(lib, std::move(creator));
}
void TDFeSSL::RegisterHttpClass(TSSLHttpLib lib, TDFeSSLFactory::HttpCreator creator) {
  DefaultSSLFactory().RegisterHttpClass(lib, std::move(creator));
}
void TDFeSSL::RegisterXmlSignClass(TSSLXmlSignLib lib, TDFeSSLFactory::XmlSignCreator creator) {
  DefaultSSLFactory().RegisterXmlSignClass(lib, std::move(creator));
}

// Restores the defaults and puts the base workers back, so the libraries have to be selected again
// afterwards. The fields are set directly, as the setters would act on a certificate that goes
// away with its worker.
void TDFeSSL::Clear() {
  FAntesDeAssinar = nullptr;
  FURLPFX.clear();
  FArquivoPFX.clear();
  FDadosPFX.clear();
  FNameSpaceURI.clear();
  FNumeroSerie.clear();
  FProxyHost.clear();
  FProxyPass.clear();
  FProxyPort.clear();
  FProxyUser.clear();
  FVerificarCertificadoServidor = true;
  FArquivoCAServidor.clear();
  FSenha.clear();
  FK.clear();
  FTimeOut = 5000;
  FTimeOutPorThread = false;
  FSSLType = TSSLType::LT_TLSv1_2;
  FProtocoloMinimoSistema = TSSLType::LT_all;
  FSSLDgst = TSSLDgst::dgstSHA1;
  FStoreLocation = TSSLStoreLocation::slCurrentUser;
  FStoreName = "My";
  FPastaStore.clear();
  FUseCertificateHTTP = true;
  FRenovacaoIlegivel.clear();
  FSSLCryptClass = std::make_unique<TDFeSSLCryptClass>(*this);
  // Reset together with the worker. SetSSLCryptLib returns at once for the current value, so an
  // old one left here would keep the base worker in place when the same library is selected again.
  FSSLCryptLib = TSSLCryptLib::cryNone;
  FSSLHttpClass = std::make_unique<TDFeSSLHttpClass>(*this);
  FSSLHttpLib = TSSLHttpLib::httpNone;
  FSSLXmlSignClass = std::make_unique<TDFeSSLXmlSignClass>(*this);
  FSSLXmlSignLib = TSSLXmlSignLib::xsNone;
}

// -- library selection --

void TDFeSSL::SetSSLCryptLib(TSSLCryptLib value) {
  if (value == FSSLCryptLib) return;
  if (value == TSSLCryptLib::cryCapicom) Raise(std::string(kCapicomRefusal));
  // The new worker is made before the old one is given up, so a failure leaves the facade with the
  // library it had. The certificate sources belong to the facade, and the new worker can load from
  // them.
  std::unique_ptr<TDFeSSLCryptClass> worker;
  if (value == TSSLCryptLib::cryNone)
    worker = std::make_unique<TDFeSSLCryptClass>(*this);
  else
    worker = FFactory.CreateCryptClass(value, *this);
  if (!worker) RaiseNotRegistered(EnumeratorName(value));
  FSSLCryptClass = std::move(worker);
  FSSLCryptLib = value;
}

void TDFeSSL::SetSSLHttpLib(TSSLHttpLib value) {
  if (value == FSSLHttpLib) return;
  // The value is stored before the creation: a worker may read it (WinINet or WinHTTP).
  const TSSLHttpLib previous = FSSLHttpLib;
  FSSLHttpLib = value;
  std::unique_ptr<TDFeSSLHttpClass> worker;
  if (value == TSSLHttpLib::httpNone)
    worker = std::make_unique<TDFeSSLHttpClass>(*this);
  else
    worker = FFactory.CreateHttpClass(value, *this);
  if (!worker) {
    // Puts the old value back, so that the enumerator still names the worker that is held.
    FSSLHttpLib = previous;
    RaiseNotRegistered(EnumeratorName(value));
  }
  // Destroys the former worker. A send uses that object directly, so the library must not be
  // changed while one is running.
  FSSLHttpClass = std::move(worker);
}

void TDFeSSL::SetSSLXmlSignLib(TSSLXmlSignLib value) {
  if (value == FSSLXmlSignLib) return;
  // Asked before the factory, so a creator registered for one of these libraries is not used.
  for (const auto& refusal : kXmlSignRefusals)
    if (refusal.value == value) Raise(std::string(refusal.text));
  std::unique_ptr<TDFeSSLXmlSignClass> worker;
  if (value == TSSLXmlSignLib::xsNone)
    worker = std::make_unique<TDFeSSLXmlSignClass>(*this);
  else
    worker = FFactory.CreateXmlSignClass(value, *this);
  if (!worker) RaiseNotRegistered(EnumeratorName(value));
  FSSLXmlSignClass = std::move(worker);
  FSSLXmlSignLib = value;
}

// -- certificate sources --

std::unique_ptr<TDFeSSLCryptClass> TDFeSSL::NovoWorkerCrypt() {
  // cryNone needs no registration. For another library the result may be null, and
  // AtualizarCertificado then reloads in the current worker without keeping a certificate aside.
  if (FSSLCryptLib == TSSLCryptLib::cryNone) return std::make_unique<TDFeSSLCryptClass>(*this);
  return FFactory.CreateCryptClass(FSSLCryptLib, *this);
}

namespace {

std::string Data(TDateTime valor) {
  return FormatDateSlashed("DD/MM/YYYY", valor);
}

constexpr std::size_t kTamanhoMotivo = 500;

}  // namespace

bool TDFeSSL::EmValidade(TDFeSSLCryptClass& cripto) const {
  // A certificate not read yet counts as out of date, which sends AtualizarCertificado on to its
  // sources.
  if (!cripto.CertificadoLido()) return false;
  const TDadosCertificado& dados = cripto.DadosCertificado();
  const TDateTime agora = FClock.Now();
  // A date of 0 sets no limit on its side, and both ends belong to the period: a certificate that
  // expires at this very instant still passes.
  return (dados.DataVenc() == 0 || agora <= dados.DataVenc()) &&
         (dados.DataInicioValidade() == 0 || agora >= dados.DataInicioValidade());
}

bool TDFeSSL::PodeAssinar(TDFeSSLCryptClass& cripto) const {
  if (!EmValidade(cripto)) return false;
  try {
    // CertificadoCliente raises in a class that does not support it; that counts as having no
    // private key.
    return cripto.CertificadoCliente().ChavePrivada != nullptr;
  } catch (const std::exception&) {
    return false;
  }
}

void TDFeSSL::UnloadIfLoaded() {
  if (FSSLCryptClass && FSSLCryptClass->CertificadoLido()) FSSLCryptClass->DescarregarCertificado();
}

void TDFeSSL::Avisa(const std::string& linha) const {
  if (FAoAvisarCertificado) FAoAvisarCertificado(linha);
}

// Keeps where the bytes in DadosPFX came from, since setting them empties ArquivoPFX and URLPFX.
// The source setters call it with two empty texts to forget the origin.
void TDFeSSL::LembraOrigemPFX(std::string arquivo, std::string url, FileStamp marca) {
  FOrigemArquivoPFX = std::move(arquivo);
  FOrigemURLPFX = std::move(url);
  FMarcaArquivoPFX = marca;
}

std::string TDFeSSL::LerArquivoPFX(const std::string& arquivo) {
  // Goes up before the read, so failed attempts are counted too.
  ++FLeiturasArquivoPFX;
  return ReadFileLimited(arquivo, kMaxPfxFileSize);
}

// Answers in two steps: an unchanged stamp spares the read, and with a changed one the bytes
// decide. A file copied again with the same content is therefore not a renewal.
bool TDFeSSL::ArquivoPFXAlterado() {
  if (FOrigemArquivoPFX.empty()) return false;
  const FileStamp marca = StampOf(FOrigemArquivoPFX);
  // Two default stamps are equal without telling anything about the file, so in that case the
  // bytes are compared.
  if (marca == FMarcaArquivoPFX && marca != FileStamp{}) return false;
  try {
    if (LerArquivoPFX(FOrigemArquivoPFX) != FDadosPFX) return true;
  } catch (const std::exception&) {
    // Away for now (a network share): the certificate held goes on.
    return false;
  }
  // Touched or copied again with the same bytes: its new stamp stands for them.
  FMarcaArquivoPFX = marca;
  return false;
}

// Brings the certificate in line with its sources before a signature or a send. False means that
// the one held goes on. True means that it was given up, either for a renewal read here or for a
// load at the next use.
bool TDFeSSL::AtualizarCertificado() {
  const bool emValidade = EmValidade(*FSSLCryptClass);
  // An unread or expired certificate is due for a load anyway, so its file is not compared first.
  if (emValidade && !ArquivoPFXAlterado()) return false;
  // One that can sign stays until its renewal has loaded: the renewal is read by a worker of its
  // own.
  std::unique_ptr<TDFeSSLCryptClass> mantido;
  if (emValidade && PodeAssinar(*FSSLCryptClass)) mantido = NovoWorkerCrypt();
  // From here mantido is the certificate in use and FSSLCryptClass the new worker. The load sets
  // DadosPFX, which unloads the facade's current worker; without the swap that would hit the
  // certificate to be kept.
  if (mantido) std::swap(mantido, FSSLCryptClass);
  if (!FOrigemArquivoPFX.empty() || !FOrigemURLPFX.empty()) {
    // The sources the bytes came from, as they were set before the read emptied them.
    FURLPFX = std::exchange(FOrigemURLPFX, {});
    FArquivoPFX = std::exchange(FOrigemArquivoPFX, {});
    // CarregarCertificado prefers bytes to a file, so the old ones would be loaded again if they
    // stayed.
    FDadosPFX.clear();
  }
  UnloadIfLoaded();
  if (FAoRelerCertificado) FAoRelerCertificado();
  // Nothing to go on with: read at its next use, and said there when it cannot be; but a renewal
  // refused before is read now, to say that it is in use.
  const bool recusada = !FRenovacaoIlegivel.empty();
  std::string recusa;
  // Without a kept certificate and an earlier refusal nothing is read here, and the load is left
  // to the use that needs it.
  if (mantido || recusada) {
    try {
      FSSLCryptClass->CarregarCertificado();
    } catch (const std::exception& e) {
      recusa = SingleLine(e.what(), kTamanhoMotivo);
    }
  }
  // Also taken when the read failed with nothing kept. That failure is not reported here; the next
  // use loads again and raises its own message.
  if (recusa.empty() || !mantido) {
    // A signature kept from the certificate replaced is not given back for the new one.
    FUltimaAssinatura = {};
    FRenovacaoIlegivel.clear();
    // Says that the renewal is in use only after a refusal was announced; an ordinary renewal
    // passes without a notice.
    if (recusada && recusa.empty()) {
      Avisa("Certificado digital renovado em uso, válido até " +
            Data(FSSLCryptClass->DadosCertificado().DataVenc()));
    }
    return true;
  }
  // The worker that failed is destroyed, and the certificate set aside signs on.
  FSSLCryptClass = std::move(mantido);
  // The sources stay as the read left them: the bytes it read and where from, not read again
  // while the file holds the same. A file that could not be read at all is looked at again.
  if (FOrigemArquivoPFX.empty() && FOrigemURLPFX.empty() && !FArquivoPFX.empty())
    LembraOrigemPFX(FArquivoPFX, FURLPFX);
  // This runs at each signature and send, so the same reason is announced once. A different one,
  // or a refusal after a successful renewal, is announced again.
  if (recusa != FRenovacaoIlegivel) {
    FRenovacaoIlegivel = recusa;
    Avisa("Certificado digital renovado não pôde ser lido (" + recusa +
          "): segue em uso o certificado válido até " +
          Data(FSSLCryptClass->DadosCertificado().DataVenc()));
  }
  return false;
}

// URLPFX is kept, unlike DadosPFX and NumeroSerie: with both set, the file is the cache of the
// address. An empty value empties this field alone and leaves the loaded certificate in place.
void TDFeSSL::SetArquivoPFX(const std::string& value) {
  if (value == FArquivoPFX) return;
  FArquivoPFX = value;
  if (value.empty()) return;
  LembraOrigemPFX({}, {});
  FNumeroSerie.clear();
  FDadosPFX.clear();
  UnloadIfLoaded();
}

// Bytes exclude the other three sources. The loads from a file and from an address come through
// here too, hence their copies of the path and the address.
void TDFeSSL::SetDadosPFX(const std::string& value) {
  if (value == FDadosPFX) return;
  FDadosPFX = value;
  if (value.empty()) return;
  LembraOrigemPFX({}, {});
  FArquivoPFX.clear();
  FURLPFX.clear();
  FNumeroSerie.clear();
  UnloadIfLoaded();
}

// ArquivoPFX stays as the path of the cache, so address and file may be set in either order.
void TDFeSSL::SetURLPFX(const std::string& value) {
  if (value == FURLPFX) return;
  FURLPFX = value;
  if (value.empty()) return;
  LembraOrigemPFX({}, {});
  FNumeroSerie.clear();
  FDadosPFX.clear();
  UnloadIfLoaded();
}

void TDFeSSL::SetNumeroSerie(const std::string& value) {
  if (value == FNumeroSerie) return;
  // Kept without blanks and in upper case: "01 ab 2f" becomes "01AB2F".
  FNumeroSerie = Trim(UpperAscii(RemoveAllOccurrences(" ", value)));
  if (FNumeroSerie.empty()) return;
  LembraOrigemPFX({}, {});
  FArquivoPFX.clear();
  FDadosPFX.clear();
  FURLPFX.clear();
  UnloadIfLoaded();
}

std::string TDFeSSL::Senha() const {
  // Scrambling a second time with the same key gives the password back, so FSenha and FK must
  // change together.
  return ScrambleWithKey(FSenha, FK);
}

void TDFeSSL::SetSenha(const std::string& value) {
  // The same password again returns here and keeps the certificate loaded. Before the first call
  // FK is empty, and the value is stored whatever it is.
  if (!FK.empty() && ScrambleWithKey(value, FK) == FSenha) return;
  // The key is the time of day down to milliseconds: 14:05:09.123 gives "140509123".
  FK = FormatDateTime("hhnnsszzz", FClock.Now());
  FSenha = ScrambleWithKey(value, FK);
  // The file has to be opened again with the new password.
  UnloadIfLoaded();
}

// -- signing and validation --

std::string TDFeSSL::Assinar(const std::string& ConteudoXML, const std::string& docElement,
                             const std::string& infElement, const std::string& SignatureNode,
                             const std::string& SelectionNamespaces, const std::string& IdSignature,
                             const std::string& IdAttr, const std::string& IdSignatureValue) {
  // Kept for the end, where it is put back if the signer dropped or rewrote it. For a text that
  // does not declare UTF-8 it is empty, and the signer's result is left alone.
  const std::string declaration =
      DeclaresUtf8Encoding(ConteudoXML) ? FindXmlDeclaration(ConteudoXML) : std::string();
  if (FAntesDeAssinar) {
    // The caller's step works on a copy. If it changes the text, that text is the result, and
    // neither the certificate nor the signer is used; if not, the normal signature follows.
    std::string copy = ConteudoXML;
    FAntesDeAssinar(copy, docElement, infElement, SignatureNode, SelectionNamespaces, IdSignature);
    if (copy != ConteudoXML) return copy;
  }
  AtualizarCertificado();
  // Without a step of the caller's before signing and with the certificate read, the same
  // request as the last one has its answer (an RSA signature is the same each time).
  const std::vector<const std::string*> partes = {
      &docElement,  &infElement, &SignatureNode,    &SelectionNamespaces,
      &IdSignature, &IdAttr,     &IdSignatureValue, &ConteudoXML};
  // The key holds the certificate's names and serial number, and asking an unread certificate for
  // them would start a load. With a step of the caller's nothing is remembered.
  const bool lembrar = !FAntesDeAssinar && FSSLCryptClass->CertificadoLido();
  std::string origem = lembrar ? OrigemDaAssinatura(partes) : std::string();
  if (lembrar && !FUltimaAssinatura.resultado.empty() && FUltimaAssinatura.origem == origem)
    return FUltimaAssinatura.resultado;
  // Emptied before the signer runs, so an exception leaves no old result behind.
  FUltimaAssinatura = {};
  std::string result =
      FSSLXmlSignClass->Assinar(ConteudoXML, docElement, infElement, SignatureNode,
                                SelectionNamespaces, IdSignature, IdAttr, IdSignatureValue);
  if (!declaration.empty()) {
    // A result without a declaration gets the original one in front, one with another declaration
    // has it replaced, and an equal one is left as it is.
    const std::string current = FindXmlDeclaration(result);
    if (current.empty())
      result = declaration + result;
    else if (current != declaration)
      result = ReplaceOccurrences(result, current, declaration, 0);
  }
  // Reading the certificate may have come with the signature itself.
  if (!FAntesDeAssinar && FSSLCryptClass->CertificadoLido())
    FUltimaAssinatura = {lembrar ? std::move(origem) : OrigemDaAssinatura(partes), result};
  return result;
}

std::string TDFeSSL::OrigemDaAssinatura(const std::vector<const std::string*>& partes) {
  // Library, digest and certificate are part of the key, so a change of one of them makes a new
  // signature. The zero bytes keep neighbours apart: "ab" with "c" and "a" with "bc" give
  // different keys.
  std::string origem = EnumeratorName(FSSLXmlSignLib) + '\0' + EnumeratorName(FSSLDgst) + '\0' +
                       FSSLCryptClass->CertNumeroSerie() + '\0' + FSSLCryptClass->CertIssuerName() +
                       '\0' + FSSLCryptClass->CertSubjectName();
  for (const std::string* parte : partes) {
    origem += '\0';
    origem += *parte;
  }
  return origem;
}

bool TDFeSSL::Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                      std::string& MsgErro) {
  // The schema file is looked for here, so that a missing one has its own message whatever the
  // signing library.
  if (ArqSchema.empty()) Raise("Arquivo de Schema não especificado");
  struct stat info {};
  if (::stat(ArqSchema.c_str(), &info) != 0)
    Raise("Arquivo \r\n" + ArqSchema + "\r\nNão encontrado");
  MsgErro.clear();
  return FSSLXmlSignClass->Validar(ConteudoXML, ArqSchema, MsgErro);
}

bool TDFeSSL::VerificarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                                  const std::string& infElement, const std::string& SignatureNode,
                                  const std::string& SelectionNamespaces,
                                  const std::string& IdSignature, const std::string& IdAttr) {
  MsgErro.clear();
  return FSSLXmlSignClass->VerificarAssinatura(ConteudoXML, MsgErro, infElement, SignatureNode,
                                               SelectionNamespaces, IdSignature, IdAttr);
}

// -- transport --

namespace {

// Marks the calling thread as the one holding the send lock, for its lifetime.
class DonoDoEnvio {
 public:
  explicit DonoDoEnvio(std::atomic<std::thread::id>& dono) : fDono(dono) {
    fDono = std::this_thread::get_id();
  }
  // The default id belongs to no running thread, so an idle facade refuses nobody.
  ~DonoDoEnvio() { fDono = std::thread::id(); }
  DonoDoEnvio(const DonoDoEnvio&) = delete;
  DonoDoEnvio& operator=(const DonoDoEnvio&) = delete;

 private:
  std::atomic<std::thread::id>& fDono;
};

// Takes what the HTTP object did as the send's outcome when the send ends, however it ends.
class RegistroDoEnvio {
 public:
  RegistroDoEnvio(TResultadoEnvio& registro, const TDFeSSLHttpClass& http)
      : fRegistro(registro), fHttp(http) {}
  // Done in the destructor, so the codes are kept when the send ends in an exception as well.
  ~RegistroDoEnvio() {
    fRegistro = {fHttp.HTTPResultCode(), fHttp.InternalErrorCode(), fHttp.PodeTerChegado()};
  }
  RegistroDoEnvio(const RegistroDoEnvio&) = delete;
  RegistroDoEnvio& operator=(const RegistroDoEnvio&) = delete;

 private:
  TResultadoEnvio& fRegistro;
  const TDFeSSLHttpClass& fHttp;
};

}  // namespace

// Marks the send in progress (for AbortarEnvio) for its lifetime.
class TDFeSSL::EnvioEmCurso {
 public:
  explicit EnvioEmCurso(TDFeSSL& ssl) : fSSL(ssl) {
    std::lock_guard lock(fSSL.FAbortLock);
    fSSL.FEnvioEmCurso = true;
    // A request to abort counts for one send; this one starts without it.
    fSSL.FAbortPedido = false;
  }
  ~EnvioEmCurso() {
    std::lock_guard lock(fSSL.FAbortLock);
    fSSL.FEnvioEmCurso = false;
    fSSL.FAbortPedido = false;
    // Cleared under the lock, so that AbortarEnvio cannot reach the object of a send that has
    // ended.
    fSSL.FHttpEmUso = nullptr;
  }
  EnvioEmCurso(const EnvioEmCurso&) = delete;
  EnvioEmCurso& operator=(const EnvioEmCurso&) = delete;

 private:
  TDFeSSL& fSSL;
};

// Names the object that an abort has to reach; null takes it back.
void TDFeSSL::SetHttpEmUso(TDFeSSLHttpClass* http) {
  std::lock_guard lock(FAbortLock);
  FHttpEmUso = http;
  if (http == nullptr) return;
  http->NovoEnvio();
  // Delivers an abort asked for before there was an HTTP object, for instance while the
  // certificate was loading. It comes after NovoEnvio, when the object has been told of the new
  // send.
  if (FAbortPedido || FInterrompido) http->Abortar();
}

// Without a send in progress no request is noted, so the next send is not cancelled by it. During
// one the flag covers the time before an HTTP object exists, and SetHttpEmUso passes it on.
void TDFeSSL::AbortarEnvio() {
  std::lock_guard lock(FAbortLock);
  if (FEnvioEmCurso) FAbortPedido = true;
  if (FHttpEmUso) FHttpEmUso->Abortar();
}

void TDFeSSL::Interromper() {
  std::lock_guard lock(FAbortLock);
  // The flag outlasts the send, unlike FAbortPedido, so later calls to Enviar and Aguardar are
  // refused. A second call does nothing, which keeps the count right.
  if (FInterrompido.exchange(true)) return;
  if (FEnvioEmCurso) {
    FAbortPedido = true;
    ++FInterrompidas;
  }
  if (FHttpEmUso) FHttpEmUso->Abortar();
}

void TDFeSSL::RecusaInterrompido() {
  ++FInterrompidas;
  Raise("Comunicação interrompida: o programa está sendo encerrado");
}

// Waits in steps of at most 50 ms, so an interruption is noticed after about one step: 120 ms
// become sleeps of 50, 50 and about 20. The steady clock keeps a change of the system time out of
// it. A time of 0 returns at once unless the facade was interrupted.
void TDFeSSL::Aguardar(std::chrono::milliseconds tempo) {
  using Relogio = std::chrono::steady_clock;
  constexpr std::chrono::milliseconds kPasso(50);
  const Relogio::time_point fim = Relogio::now() + tempo;
  for (;;) {
    if (FInterrompido) RecusaInterrompido();
    const Relogio::duration resta = fim - Relogio::now();
    if (resta <= Relogio::duration::zero()) return;
    if (FAoAguardar) FAoAguardar();
    std::this_thread::sleep_for(std::min<Relogio::duration>(kPasso, resta));
  }
}

long long TDFeSSL::PrazoTotalEnvio() const {
  constexpr long long kSemTimeOut = 10LL * 60 * 1000;
  // Without a time-out the whole send still has a limit, ten minutes.
  if (FTimeOut <= 0) return kSemTimeOut;
  // In this mode whole seconds count, with at least one: 5900 gives 5000 and 400 gives 1000.
  if (FTimeOutPorThread) return std::max(1000LL, FTimeOut / 1000 * 1000LL);
  return static_cast<long long>(FTimeOut) * kVezesTimeOutPorEnvio;
}

std::unique_ptr<TDFeSSLHttpClass> TDFeSSL::NovoWorkerHttp() {
  // A separate object of the selected library, owned by the caller, which leaves the reply and
  // codes of FSSLHttpClass alone. The result is not null: a missing creator raises.
  std::unique_ptr<TDFeSSLHttpClass> worker = FSSLHttpLib == TSSLHttpLib::httpNone
                                                 ? std::make_unique<TDFeSSLHttpClass>(*this)
                                                 : FFactory.CreateHttpClass(FSSLHttpLib, *this);
  if (!worker) RaiseNotRegistered(EnumeratorName(FSSLHttpLib));
  return worker;
}

std::string TDFeSSL::Enviar(const std::string& ConteudoXML, const std::string& AURL,
                            const std::string& ASoapAction, const std::string& AMimeType,
                            const std::string& AAuthorizationHeader, bool AValidateReturnCode) {
  // A send started inside another on the same thread, for instance from FAoRelerCertificado, would
  // otherwise reach the lock that its own thread holds. Other threads pass this test and wait at
  // the lock.
  if (FDonoDoEnvio.load() == std::this_thread::get_id())
    Raise("Envio recusado: outro envio desta linha de execução aguarda a resposta");
  // The lock comes first: the facade's destruction waits for the certificate loading as well.
  std::lock_guard lock(FHttpSendCriticalSection);
  // Reset under the lock, so a waiting send does not wipe the outcome of the one in progress.
  FUltimoEnvio = {};
  // This mark and the next are declared after the lock, so they are taken back before it is
  // released.
  const DonoDoEnvio dono(FDonoDoEnvio);
  const EnvioEmCurso envio(*this);
  // Stands after the mark: an interruption that came before is seen here, and one that comes later
  // finds the send marked and is passed on by SetHttpEmUso.
  if (FInterrompido) RecusaInterrompido();
  // With the setting off no certificate is looked at, so a send works without a source being
  // configured.
  if (FUseCertificateHTTP) {
    AtualizarCertificado();
    CarregarCertificadoSeNecessario();
  }
  const std::string mimeType =
      AMimeType.empty() ? std::string("application/soap+xml; charset=utf-8") : AMimeType;
  if (FTimeOutPorThread) return EnviarPorWorker(ConteudoXML, AURL, ASoapAction, mimeType);
  SetHttpEmUso(FSSLHttpClass.get());
  const RegistroDoEnvio registro(FUltimoEnvio, *FSSLHttpClass);
  return FSSLHttpClass->Enviar(ConteudoXML, AURL, ASoapAction, mimeType, AAuthorizationHeader,
                               AValidateReturnCode);
}

// The send of the time-out mode: a worker of the same library of its own (the facade's codes stay
// untouched), no authorization header, return codes always checked, the time-out enforced by the
// transport. Runs under the send lock.
std::string TDFeSSL::EnviarPorWorker(const std::string& ConteudoXML, const std::string& AURL,
                                     const std::string& ASoapAction, const std::string& AMimeType) {
  // An empty body would turn the worker's request into a GET; this mode is for posts alone.
  if (ConteudoXML.empty() || AURL.empty()) Raise("TDFeSendThread, parâmetros inválidos");
  const std::unique_ptr<TDFeSSLHttpClass> worker = NovoWorkerHttp();
  std::string response;
  std::string exceptMessage;
  bool timedOut = false;
  // Declared after the worker and so destroyed before it, while its codes can still be read.
  const RegistroDoEnvio registro(FUltimoEnvio, *worker);
  SetHttpEmUso(worker.get());
  try {
    response = worker->Enviar(ConteudoXML, AURL, ASoapAction, AMimeType, {}, true);
  } catch (const std::exception& e) {
    // The exception carries the internal code only inside its text, so the code is asked of the
    // worker.
    timedOut = worker->InternalErrorCode() == kErroInternoTimeOut;
    exceptMessage = e.what();
  }
  // Taken back before the worker is destroyed, so that an abort does not reach an object on its
  // way out.
  SetHttpEmUso(nullptr);
  if (timedOut) Raise("Timeout - Não foi possível obter a resposta do servidor");
  if (!exceptMessage.empty()) Raise("Erro na thread de envio: " + exceptMessage);
  // An accepted code with an empty reply counts as no answer and gets the time-out's message.
  if (response.empty()) Raise("Timeout - Não foi possível obter a resposta do servidor");
  return response;
}

// Uses the facade's own worker outside the send lock, so it must not overlap a send from another
// thread. The HTTP code is not judged; the caller reads it from HTTPResultCode.
void TDFeSSL::HTTPMethod(const std::string& AMethod, const std::string& AURL) {
  FSSLHttpClass->NovoEnvio();
  FSSLHttpClass->HTTPMethod(AMethod, AURL);
}

std::string TDFeSSL::HTTPGet(const std::string& AURL) {
  FSSLHttpClass->Clear();
  FSSLHttpClass->NovoEnvio();
  FSSLHttpClass->HTTPMethod("GET", AURL);
  return FSSLHttpClass->DataResp();
}

std::string TDFeSSL::HTTPPost(const std::string& ADataToSend, const std::string& AURL) {
  FSSLHttpClass->Clear();
  FSSLHttpClass->NovoEnvio();
  // Set after Clear, which would empty it.
  FSSLHttpClass->DataReq() = ADataToSend;
  FSSLHttpClass->HTTPMethod("POST", AURL);
  return FSSLHttpClass->DataResp();
}

// Downloads with an object of its own, so the facade's reply and codes stay as they were. It may
// run inside a send that loads its certificate; an abort then reaches the download while it lasts.
std::string TDFeSSL::BaixarPorWorker(const std::string& AURL, int& AResultCode) {
  const std::unique_ptr<TDFeSSLHttpClass> worker = NovoWorkerHttp();
  // The object AbortarEnvio reached before comes back afterwards, its aborts untouched.
  struct Restaurar {
    TDFeSSL& ssl;
    TDFeSSLHttpClass* anterior;
    // Also runs on an exception, and before the worker is destroyed, as it was declared later. The
    // field is written directly because SetHttpEmUso would call NovoEnvio on the former object.
    ~Restaurar() {
      std::lock_guard lock(ssl.FAbortLock);
      ssl.FHttpEmUso = anterior;
    }
  };
  TDFeSSLHttpClass* anterior = nullptr;
  {
    std::lock_guard lock(FAbortLock);
    anterior = FHttpEmUso;
  }
  const Restaurar restaurar{*this, anterior};
  SetHttpEmUso(worker.get());
  AResultCode = 0;
  try {
    worker->HTTPMethod("GET", AURL);
  } catch (...) {
    // The caller gets the code even though the exception goes on.
    AResultCode = worker->HTTPResultCode();
    throw;
  }
  AResultCode = worker->HTTPResultCode();
  return worker->DataResp();
}

int TDFeSSL::HTTPResultCode() const {
  return FSSLHttpClass->HTTPResultCode();
}
int TDFeSSL::InternalErrorCode() const {
  return FSSLHttpClass->InternalErrorCode();
}

// -- digests --

std::string TDFeSSL::CalcHash(std::istream* AStream, TSSLDgst Digest, TSSLHashOutput ModoSaida,
                              bool Assina) {
  if (AStream == nullptr) Raise("Stream inválido");
  // Also rewinds the stream. An unknown size, -1, is refused with the same message as an empty
  // stream.
  if (StreamSize(*AStream) <= 0) Raise("Stream vazio");
  const std::string raw = FSSLCryptClass->CalcHash(*AStream, Digest, Assina);
  // A SHA-1 digest of 20 bytes leaves here as 40 hexadecimal characters, 28 of Base64 or the 20
  // bytes themselves.
  switch (ModoSaida) {
    case TSSLHashOutput::outHexa:
      return BytesToHexUpper(raw);
    case TSSLHashOutput::outBase64:
      return Trim(EncodeBase64(raw));
    case TSSLHashOutput::outBinary:
      break;
  }
  return raw;
}

std::string TDFeSSL::CalcHashArquivo(const std::string& NomeArquivo, TSSLDgst Digest,
                                     TSSLHashOutput ModoSaida, bool Assina) {
  // Binary, so the bytes are hashed as stored, without a translation of line ends.
  std::ifstream file(NomeArquivo, std::ios::binary);
  if (!file) Raise("Arquivo: " + NomeArquivo + " não encontrado");
  return CalcHash(&file, Digest, ModoSaida, Assina);
}

std::string TDFeSSL::CalcHash(std::string_view BinaryString, TSSLDgst Digest,
                              TSSLHashOutput ModoSaida, bool Assina) {
  TextoStream stream(BinaryString);
  return CalcHash(&stream, Digest, ModoSaida, Assina);
}

std::string TDFeSSL::CalcHash(const std::vector<std::string>& AStringList, TSSLDgst Digest,
                              TSSLHashOutput ModoSaida, bool Assina) {
  // The temporary text lives until the call has returned, so the view on it stays valid.
  return CalcHash(std::string_view(ListText(AStringList)), Digest, ModoSaida, Assina);
}

bool TDFeSSL::ValidarHash(std::istream* AStream, TSSLDgst Digest, const std::string& Hash,
                          bool Assinado) {
  if (AStream == nullptr) Raise("Stream inválido");
  if (StreamSize(*AStream) <= 0) Raise("Stream vazio");
  if (Hash.empty()) Raise("Hash vazio");
  return FSSLCryptClass->ValidarHash(*AStream, Digest, Hash, Assinado);
}

bool TDFeSSL::ValidarHash(std::string_view SourceString, TSSLDgst Digest, const std::string& Hash,
                          bool Assinado) {
  TextoStream stream(SourceString);
  return ValidarHash(&stream, Digest, Hash, Assinado);
}

bool TDFeSSL::ValidarHash(const std::vector<std::string>& AStringList, TSSLDgst Digest,
                          const std::string& Hash, bool Assinado) {
  return ValidarHash(std::string_view(ListText(AStringList)), Digest, Hash, Assinado);
}

// HMAC built from CalcHash: the digest of the outer block followed by the digest of the inner
// block and the text. The result is raw bytes, not hexadecimal.
std::string TDFeSSL::CalcHMAC(std::string_view BinaryString, std::string_view AKey,
                              TSSLDgst Digest) {
  constexpr std::size_t kBlock = 64;
  std::string key(AKey);
  // A key longer than the block is replaced by its digest: 80 bytes become 32 with SHA-256.
  if (key.size() > kBlock) key = CalcHash(std::string_view(key), Digest, TSSLHashOutput::outBinary);
  // Both blocks start as pure padding, which stands for filling the key with zeros: a key of 4
  // bytes changes the first 4 positions and leaves the other 60 as they are.
  std::string inner(kBlock, '\x36');
  std::string outer(kBlock, '\x5C');
  for (std::size_t i = 0; i < key.size(); ++i) {
    inner[i] = static_cast<char>(inner[i] ^ key[i]);
    outer[i] = static_cast<char>(outer[i] ^ key[i]);
  }
  // The block in front keeps the input from being empty, so an empty text passes the check in
  // CalcHash.
  inner.append(BinaryString);
  outer += CalcHash(std::string_view(inner), Digest, TSSLHashOutput::outBinary);
  return CalcHash(std::string_view(outer), Digest, TSSLHashOutput::outBinary);
}

// -- certificate --

void TDFeSSL::CarregarCertificado() {
  FSSLCryptClass->CarregarCertificado();
}
void TDFeSSL::CarregarCertificadoSeNecessario() {
  FSSLCryptClass->CarregarCertificadoSeNecessario();
}
void TDFeSSL::DescarregarCertificado() {
  if (FSSLCryptClass) FSSLCryptClass->DescarregarCertificado();
}
void TDFeSSL::LerCertificadosStore() {
  FSSLCryptClass->LerCertificadosStore();
}
std::string TDFeSSL::SelecionarCertificado() {
  return FSSLCryptClass->SelecionarCertificado();
}

bool TDFeSSL::CarregarCertificadoPublico(const std::string& DadosX509Base64) {
  // Comes before the test, so an empty text leaves the facade without a certificate and answers
  // false.
  DescarregarCertificado();
  if (DadosX509Base64.empty()) return false;
  return FSSLCryptClass->CarregarCertificadoPublico(DadosX509Base64);
}

void TDFeSSL::ValidarCNPJCertificado(const std::string& CNPJDocumento) {
  const std::string documento = KeepDigits(CNPJDocumento);
  // A document without 14 digits, a CPF for example, is not compared. Asked before CertCNPJ, which
  // may load the certificate.
  if (documento.size() != 14) return;
  const std::string certificado = KeepDigits(CertCNPJ());
  if (certificado.size() != 14) return;
  const std::string erro = CNPJErrorText(documento);
  if (!erro.empty()) Raise("Erro CNPJ Documento: " + erro);
  // The first 8 digits are the same for the establishments of one company, so a branch may use the
  // certificate of its head office: 11222333000181 and 11222333000262 agree in 11222333.
  if (documento.substr(0, 8) != certificado.substr(0, 8))
    Raise("O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
}

TCertificadoCliente TDFeSSL::CertificadoCliente() {
  return FSSLCryptClass->CertificadoCliente();
}

bool TDFeSSL::CertificadoLido() const {
  return FSSLCryptClass->CertificadoLido();
}
void* TDFeSSL::CertContextWinApi() {
  return FSSLCryptClass->CertContextWinApi();
}
// This getter and those below that read one field go through LoadIfNoData in the base worker, so
// the first of them may load the certificate and raise what the load raises.
std::string TDFeSSL::CertNumeroSerie() {
  return FSSLCryptClass->CertNumeroSerie();
}
TDateTime TDFeSSL::CertDataVenc() {
  return FSSLCryptClass->CertDataVenc();
}
TDateTime TDFeSSL::CertDataInicioValidade() {
  return FSSLCryptClass->CertDataInicioValidade();
}
std::string TDFeSSL::CertCertificadora() {
  return FSSLCryptClass->CertCertificadora();
}
std::string TDFeSSL::CertIssuerName() {
  return FSSLCryptClass->CertIssuerName();
}
std::string TDFeSSL::CertSubjectName() {
  return FSSLCryptClass->CertSubjectName();
}
std::string TDFeSSL::CertRazaoSocial() {
  return FSSLCryptClass->CertRazaoSocial();
}
std::string TDFeSSL::CertCNPJ() {
  return FSSLCryptClass->CertCNPJ();
}
TSSLTipoCertificado TDFeSSL::CertTipo() {
  return FSSLCryptClass->CertTipo();
}
TDadosCertificado& TDFeSSL::DadosCertificado() {
  return FSSLCryptClass->DadosCertificado();
}
TListaCertificados& TDFeSSL::ListaCertificados() {
  return FSSLCryptClass->ListaCertificados();
}

}  // namespace orv
