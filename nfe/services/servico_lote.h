#pragma once

// What the authorisation and the receipt services share: the component's document list, the
// layout version of the lot (its first document's), the address of the lot's model, state and
// environment, the reply's status fields, and turning an authorised (or denied) document into the
// processed document (nfeProc) that is kept and saved.

#include <string>
#include <string_view>

#include "dfe/fiscal/enums.h"
#include "nfe/services/web_service.h"

namespace orv {

class NotaFiscal;
class TNotasFiscais;

class TNFeServicoLote : public TNFeWebService {
 public:
  // The lot goes to ALayoutAutorizacao when the component's EhAutorizacao says so, else to
  // ALayoutRecepcao.
  TNFeServicoLote(TOrvNFe& AOwner, TNotasFiscais& ANotasFiscais, TLayOut ALayoutAutorizacao,
                  TLayOut ALayoutRecepcao);

  const std::string& versao() const { return Fversao; }
  TpcnTipoAmbiente TpAmb() const { return FTpAmb; }
  const std::string& verAplic() const { return FverAplic; }
  int cStat() const { return FcStat; }
  int cUF() const { return FcUF; }
  const std::string& xMotivo() const { return FxMotivo; }

 protected:
  // Also the status fields emptied, TpAmb and cUF the configured ones.
  void Clear() override;
  // The lot's version, then the base preparation; the SOAP header follows the lot's version.
  void PrepararServico() override;
  // Model, state and environment of the first document (the configured ones without documents);
  // a document of another environment raises EOrvNFeException.
  void DefinirURL() override;
  // Layout 4.00: the table's names, else NomeServico4 and Servico + "/" + Operacao4. Earlier
  // lots: NomeAutorizacao or NomeRecepcao by the layout, SoapAction the same.
  void DefinirServicoEActionLote(std::string_view NomeRecepcao, std::string_view NomeAutorizacao,
                                 std::string_view NomeServico4, std::string_view Operacao4);

  // The first document of the list whose key is the digits of Chave, its digest checked against
  // the protocol's digVal (of status cStat) when Geral.ValidarDigest is set (protocolo_nota.h);
  // null when none.
  NotaFiscal* NotaDoProtocolo(const std::string& Chave, const std::string& digVal, int cStat) const;
  // The signed document and the protocol element joined into nfeProc, which becomes the
  // document's XML and is saved (with Arquivos.Salvar) over the file it was loaded from and under
  // its standard name.
  void GerarNFeProcessada(NotaFiscal& Nota, const std::string& XMLprot);

  TNotasFiscais& FNotasFiscais;
  TpcnVersaoDF FVersaoDF = TpcnVersaoDF::ve400;
  std::string Fversao;
  TpcnTipoAmbiente FTpAmb = TpcnTipoAmbiente::taHomologacao;
  std::string FverAplic;
  int FcStat = 0;
  int FcUF = 0;
  std::string FxMotivo;

 private:
  TLayOut FLayoutAutorizacao;
  TLayOut FLayoutRecepcao;
};

// The log's form of a time: "DD/MM/YYYY hh:nn:ss", empty for 0 when VazioSeZero.
std::string DataHoraLog(TDateTime Valor, bool VazioSeZero);

}  // namespace orv
