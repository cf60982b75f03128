#include "operations/component/certificado.h"

#include <exception>

#include "data/routines/text_routines.h"
#include "dfe/text/text_utils.h"
#include "dfe/time/date_utils.h"
#include "nfe/services/orv_nfe.h"

namespace orv {
namespace {

constexpr char kInvalido[] = "Certificado digital inválido: ";
// The root of a CNPJ: the company, whatever the branch.
constexpr std::size_t kRaizCNPJ = 8;
constexpr std::size_t kDigitosCNPJ = 14;

// The lines of the text joined by blanks.
std::string UmaLinha(std::string_view texto) {
  std::string linha;
  std::size_t inicio = 0;
  while (inicio <= texto.size()) {
    std::size_t fim = texto.find_first_of("\r\n", inicio);
    if (fim == std::string_view::npos) fim = texto.size();
    const std::string parte = Trim(texto.substr(inicio, fim - inicio));
    if (!parte.empty()) linha += (linha.empty() ? "" : " ") + parte;
    inicio = fim + 1;
  }
  return linha;
}

std::string Data(TDateTime local) {
  return FormatDateSlashed("DD/MM/YYYY", local);
}

// The certificate's dates are the computer's local time.
TDateTime EmUTC(TDateTime local) {
  return LocalToUTC("", local);
}

std::string Numero(const std::string& digitos) {
  const std::string formatado = FormatarCPFCNPJ(digitos);
  return formatado.empty() ? digitos : formatado;
}

// Why the facade's certificate cannot sign now, reading it when it holds none.
std::string Causa(TDFeSSL& ssl, const Clock& relogio, std::string_view cnpjEmpresa) {
  TDateTime inicio = 0;
  TDateTime fim = 0;
  std::string cnpjCertificado;
  try {
    if (!ssl.CertificadoCliente().ChavePrivada) return kInvalido + std::string("sem chave privada");
    inicio = ssl.CertDataInicioValidade();
    fim = ssl.CertDataVenc();
    cnpjCertificado = KeepDigits(ssl.CertCNPJ());
  } catch (const std::exception& e) {
    return kInvalido + UmaLinha(e.what());
  }
  const TDateTime agora = relogio.NowUtc();
  if (fim != 0 && agora > EmUTC(fim)) return "Certificado digital vencido em " + Data(fim);
  if (inicio != 0 && agora < EmUTC(inicio)) {
    return "Certificado digital válido somente a partir de " + Data(inicio);
  }
  const std::string empresa = KeepDigits(cnpjEmpresa);
  if (empresa.size() == kDigitosCNPJ && !cnpjCertificado.empty() &&
      cnpjCertificado.substr(0, kRaizCNPJ) != empresa.substr(0, kRaizCNPJ)) {
    return std::string("Certificado digital do ") +
           (cnpjCertificado.size() == kDigitosCNPJ ? "CNPJ " : "CPF ") + Numero(cnpjCertificado) +
           " não é da empresa " + Numero(empresa);
  }
  return {};
}

}  // namespace

std::string CertificadoInutilizavel(TOrvNFe& nfe, const Clock& relogio,
                                    std::string_view cnpjEmpresa) {
  TDFeSSL& ssl = nfe.SSL();
  // One renewed since it was read, or that failed, is read again from its source first; one that
  // can sign stays while its renewal cannot be read.
  ssl.AtualizarCertificado();
  std::string causa = Causa(ssl, relogio, cnpjEmpresa);
  // Kept for a renewal that cannot be read, yet not the company's either: both are to mend.
  if (!causa.empty() && !ssl.RenovacaoIlegivel().empty())
    causa += "; o certificado renovado não pôde ser lido: " + ssl.RenovacaoIlegivel();
  return causa;
}

std::string CertificadoVencendo(TOrvNFe& nfe, const Clock& relogio) {
  TDFeSSL& ssl = nfe.SSL();
  TDateTime fim = 0;
  try {
    fim = ssl.CertDataVenc();
  } catch (const std::exception&) {
    return {};
  }
  if (fim == 0) return {};
  const double resta = EmUTC(fim) - relogio.NowUtc();
  if (resta < 0 || resta > kDiasAvisoVencimento) return {};
  const int dias = static_cast<int>(resta);
  const std::string falta = dias == 0   ? "falta menos de 1 dia"
                            : dias == 1 ? "falta 1 dia"
                                        : "faltam " + std::to_string(dias) + " dias";
  return "Certificado digital vence em " + Data(fim) + " (" + falta + ")";
}

std::string AvisoDoCertificado(TOrvNFe& nfe, const Clock& relogio, std::string_view cnpjEmpresa) {
  std::string aviso = CertificadoInutilizavel(nfe, relogio, cnpjEmpresa);
  return aviso.empty() ? CertificadoVencendo(nfe, relogio) : aviso;
}

}  // namespace orv
