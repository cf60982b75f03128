/*
 * Builds the XML query for the national distribution service from the public fields of
 * TDistDFeInt, which the caller fills before calling GerarXML. One query group is written, chosen
 * in the order NSU, Chave, ultNSU, so a field left over from an earlier query can win over the
 * intended one. NSU texts pass through NSUParaNumero and go out at a fixed width. The result stays
 * in Gerador as the text and a list of alerts.
 */
#include "nfe/services/dist_dfe_int.h"

#include "dfe/fiscal/access_key.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/date_utils.h"

namespace orv {

namespace {

using enum TpcnTipoCampo;

constexpr std::size_t kDigitosNSU = 15;

}  // namespace

std::int64_t NSUParaNumero(const std::string& NSU) {
  const std::string_view texto = TrimmedView(NSU);
  // The length limit also keeps the sum in range: fifteen digits reach at most 999999999999999,
  // far below the limit of int64.
  if (texto.size() > kDigitosNSU || !IsAllDigits(texto)) return 0;
  std::int64_t numero = 0;
  for (const char c : texto) numero = numero * 10 + (c - '0');
  return numero;
}

TDistDFeInt::TDistDFeInt(std::string AVersao, std::string ANameSpace, std::string AtagGrupoMsg,
                         std::string AtagconsChDFe, std::string AtagchDFe, bool AGerarcUFAutor)
    : Versao(std::move(AVersao)),
      NameSpace(std::move(ANameSpace)),
      tagGrupoMsg(std::move(AtagGrupoMsg)),
      tagconsChDFe(std::move(AtagconsChDFe)),
      tagchDFe(std::move(AtagchDFe)),
      GerarcUFAutor(AGerarcUFAutor) {}

bool TDistDFeInt::GerarXML() {
  // An NSU of "123" goes out as 000000000000123; text that is not a number becomes fifteen zeros
  // instead of an error.
  const auto nsu = [](const std::string& texto) {
    return IntToFixedDigits(NSUParaNumero(texto), static_cast<int>(kDigitosNSU));
  };

  // Cleared first because the return value depends on an empty alert list: alerts of an earlier
  // call would make this one look failed.
  Gerador.ListaDeAlertas.clear();
  Gerador.ArquivoFormatoXML.clear();
  if (!tagGrupoMsg.empty()) Gerador.wGrupo(tagGrupoMsg);
  Gerador.wGrupo("distDFeInt " + NameSpace + " versao=\"" + Versao + "\"");
  Gerador.wCampo(tcStr, "A03", "tpAmb", 1, 1, 1, TipoAmbienteToStr(tpAmb),
                 "Identificação do Ambiente");
  if (GerarcUFAutor && cUFAutor != 0) {
    Gerador.wCampo(tcInt, "A04", "cUFAutor", 2, 2, 1, cUFAutor, "Sigla da UF");
  }
  Gerador.wCampoCNPJCPF("A05", "A06", CNPJCPF);

  if (!NSU.empty()) {
    Gerador.wGrupo("consNSU");
    Gerador.wCampo(tcStr, "A10", "NSU", 15, 15, 1, nsu(NSU), "NSU específico");
    Gerador.wGrupo("/consNSU");
  } else if (!Chave.empty()) {
    Gerador.wGrupo(tagconsChDFe);
    Gerador.wCampo(tcStr, "A12", tagchDFe, 44, 44, 1, Chave, "Chave do DFe");
    if (!IsValidAccessKey(Chave)) {
      Gerador.wAlerta("A12", tagchDFe, "Chave do DFe", "Chave do DFe inválida");
    }
    Gerador.wGrupo("/" + tagconsChDFe);
  } else {
    Gerador.wGrupo("distNSU");
    Gerador.wCampo(tcStr, "A08", "ultNSU", 15, 15, 1, nsu(ultNSU),
                   "Último NSU recebido pela Empresa");
    Gerador.wGrupo("/distNSU");
  }

  Gerador.wGrupo("/distDFeInt");
  if (!tagGrupoMsg.empty()) Gerador.wGrupo("/" + tagGrupoMsg);
  return Gerador.ListaDeAlertas.empty();
}

std::string TDistDFeInt::ObterNomeArquivo(TDateTime Agora) {
  return FormatCompactDateTime(Agora) + "-con-dist-dfe.xml";
}

}  // namespace orv
