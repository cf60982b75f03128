#include "operations/send/destino.h"

#include <array>

#include "dfe/text/text_utils.h"
#include "nfe/services/cons_reci_nfe.h"
#include "nfe/services/cons_sit_nfe.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/orv_nfe.h"
#include "nfe/services/protocolo_nota.h"
#include "nfe/services/recepcao.h"
#include "nfe/services/ret_recepcao.h"
#include "nfe/services/web_services.h"

namespace orv {

namespace {

struct Regra {
  TEmissao emissao;
  TEvidencia evidencia;
  TDestino destino;
};

using enum TEmissao;
using enum TEvidencia;
using enum TDestino;

constexpr std::array<Regra, 20> kDestinos = {{
    {Construido, FalhaLocal, Mantem},
    {Construido, DadosRecusados, Mantem},
    {Construido, NaoRecebido, Reconstroi},
    {Construido, NaoJulgado, Mantem},
    {Construido, Recusado, Reconstroi},
    {Emitido, FalhaLocal, Mantem},
    {Emitido, DadosRecusados, Mantem},
    {Emitido, NaoRecebido, Mantem},
    {Emitido, NaoJulgado, Mantem},
    {Emitido, Recusado, Reconstroi},
    {Impresso, FalhaLocal, Mantem},
    {Impresso, DadosRecusados, Retem},
    {Impresso, NaoRecebido, Mantem},
    {Impresso, NaoJulgado, Mantem},
    {Impresso, Recusado, Corrige},
    {ImpressoDesconhecido, FalhaLocal, Mantem},
    {ImpressoDesconhecido, DadosRecusados, Corrige},
    {ImpressoDesconhecido, NaoRecebido, Mantem},
    {ImpressoDesconhecido, NaoJulgado, Mantem},
    {ImpressoDesconhecido, Recusado, Corrige},
}};

// Elements the consumer's copy (the DANFC-e and its QR code) does not show.
constexpr std::array<std::string_view, 5> kForaDoCupom = {"NCM", "CEST", "CFOP", "cBenef",
                                                          "EXTIPI"};

// Refusals of the authority that name such an element.
struct Recusa {
  int cStat;
  std::string_view elemento;
};
constexpr std::array<Recusa, 5> kRecusasDeElemento = {{
    {777, "NCM"},     // the complete NCM is required
    {778, "NCM"},     // NCM that does not exist
    {806, "CEST"},    // ICMS-ST without CEST
    {725, "CFOP"},    // CFOP not allowed in an NFC-e
    {930, "cBenef"},  // the tax benefit code is required
}};

// A lot the authority processed, whose replies carry the documents' protocols.
constexpr int kLoteProcessado = 104;
// A lot the authority received for later processing.
constexpr int kLoteRecebido = 103;

std::optional<TJulgamento> DoDocumento(const NotaFiscal& nota, const std::string& chave, int cStat,
                                       const std::string& nProt, const std::string& digVal,
                                       const std::string& xMotivo) {
  if (cStat <= 0 || KeepDigits(chave) != nota.NumID()) return std::nullopt;
  // An authorisation or a denial settles the document whose digest it names, no other: without a
  // digest it names none. A refusal that names a digest is about that document only.
  const std::string& digest = nota.NFe().signature.DigestValue;
  if (GuardaComProtocolo(cStat) ? digVal.empty() || digVal != digest
                                : !digVal.empty() && digVal != digest) {
    return std::nullopt;
  }
  return TJulgamento{cStat, nProt, xMotivo};
}

}  // namespace

TDestino Destino(TEmissao emissao, TEvidencia evidencia) {
  for (const Regra& regra : kDestinos) {
    if (regra.emissao == emissao && regra.evidencia == evidencia) return regra.destino;
  }
  return Mantem;
}

std::optional<TJulgamento> ProtocoloDoDocumento(TOrvNFe& nfe, const NotaFiscal& nota) {
  const TRetConsSitNFe& sincrono = nfe.WebServices().Enviar().NFeRetornoSincrono();
  if (sincrono.cStat == kLoteProcessado) {
    const TProcDFe& p = sincrono.protNFe;
    return DoDocumento(nota, p.chDFe, p.cStat, p.nProt, p.digVal, p.xMotivo);
  }
  const TRetConsReciDFe& recibo = nfe.WebServices().Retorno().NFeRetorno();
  if (recibo.cStat != kLoteProcessado) return std::nullopt;
  for (int i = 0; i < recibo.ProtDFe.Count(); ++i) {
    const TProtDFeCollectionItem& p = recibo.ProtDFe.Items(i);
    if (KeepDigits(p.chDFe) == nota.NumID()) {
      return DoDocumento(nota, p.chDFe, p.cStat, p.nProt, p.digVal, p.xMotivo);
    }
  }
  return std::nullopt;
}

std::vector<std::string> AlteraveisDaRecusa(int cStat, std::string_view motivo) {
  std::vector<std::string> alteraveis;
  for (const std::string_view elemento : kForaDoCupom) {
    bool nomeado = false;
    for (const Recusa& recusa : kRecusasDeElemento) {
      nomeado = nomeado || (recusa.cStat == cStat && recusa.elemento == elemento);
    }
    // A schema failure names the element as "{namespace}NAME'".
    std::string noEsquema(1, '}');
    noEsquema.append(elemento).push_back('\'');
    if (nomeado || motivo.find(noEsquema) != std::string_view::npos) {
      alteraveis.emplace_back(elemento);
    }
  }
  return alteraveis;
}

TEvidencia EvidenciaDaTroca(TOrvNFe& nfe, const std::optional<TJulgamento>& julgamento) {
  if (julgamento) return Recusado;
  TNFeRecepcao& envio = nfe.WebServices().Enviar();
  if (envio.cStat() == kLoteRecebido || envio.RespostaAssincrona()) return NaoJulgado;
  return envio.PodeTerChegado() ? NaoJulgado : NaoRecebido;
}

}  // namespace orv
