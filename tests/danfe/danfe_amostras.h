#pragma once

// The sample documents printed through the product's templates (resources/relatorios): an
// authorised NF-e of 80 items, an authorised NFC-e, an NF-e in homologation with additional
// information longer than one page, a cancelled NF-e, an NFC-e issued offline, a correction
// letter, a voiding, an NF-e in contingency on security paper with a logo, and the 80 items with
// the bar stub on the left. Each renders to PDF bytes; the tests read them back and
// tools/danfe-samples.sh turns them into pictures.

#include <functional>
#include <string>
#include <vector>

#include "danfe/danfe_fr.h"
#include "dfe/text/text_utils.h"
#include "dfe/time/date_time.h"
#include "tests/danfe/fr_component.h"
#include "tests/nfe/model/nfe_documents.h"

namespace orv::test {

inline const std::string kModelos = std::string(ORV_SOURCE_DIR) + "/resources/relatorios/";

// A long complementary information: numbered lines.
inline std::string TextoLongo(int linhas) {
  std::string texto;
  for (int i = 1; i <= linhas; ++i) {
    texto += "LINHA " + std::to_string(i) +
             " DAS INFORMACOES COMPLEMENTARES DE INTERESSE DO CONTRIBUINTE|";
  }
  return texto;
}

class AmostrasDANFE : public ComponenteTeste {
 public:
  explicit AmostrasDANFE(const TempDir& dir) : ComponenteTeste(dir) {
    for (TOrvDFeDANFeReport* r :
         {static_cast<TOrvDFeDANFeReport*>(&danfe), static_cast<TOrvDFeDANFeReport*>(&danfce)}) {
      r->SetSistema("Comunicador Orvalia 1.0");
      r->SetSite("www.orvalho.com.br");
      r->SetEmail("contato@orvalho.com.br");
    }
    danfe.SetFastFile(kModelos + "DANFeRetrato.fr3");
    danfe.SetFastFileEvento(kModelos + "DANFeEvento.fr3");
    danfe.SetFastFileInutilizacao(kModelos + "DANFeInutilizacao.fr3");
    danfce.SetFastFile(kModelos + "DANFeNFCeA4.fr3");
    danfce.SetViaConsumidor(true);  // the consumer's copy, as the program prints it
  }

  struct Amostra {
    const char* nome;
    std::function<std::string(AmostrasDANFE&)> gerar;  // the PDF bytes
  };
  static const std::vector<Amostra>& Todas() {
    static const std::vector<Amostra> todas = {
        {"nfe-80-itens", &AmostrasDANFE::NFe80Itens},
        {"nfce-autorizada", &AmostrasDANFE::NFCeAutorizada},
        {"nfe-homologacao", &AmostrasDANFE::NFeHomologacao},
        {"nfe-cancelada", &AmostrasDANFE::NFeCancelada},
        {"nfce-offline", &AmostrasDANFE::NFCeOffline},
        {"evento-cce", &AmostrasDANFE::CartaCorrecao},
        {"inutilizacao", &AmostrasDANFE::Inutilizacao},
        {"nfe-contingencia-fsda", &AmostrasDANFE::NFeContingenciaFSDA},
        {"nfe-canhoto-esquerda-barra", &AmostrasDANFE::NFeCanhotoEsquerdaBarra},
    };
    return todas;
  }

  static TNFe ModeloNFe80Itens() {
    TNFe nota = NFeComItens(80);
    nota.Transp.Transporta.IE = "110042490114";
    nota.Transp.Transporta.xEnder = "RODOVIA ANHANGUERA KM 25";
    nota.Transp.Transporta.xMun = "SAO PAULO";
    nota.Transp.Transporta.UF = "SP";
    nota.Transp.Vol[0].marca = "ORVALHO";
    nota.Transp.Vol[0].pesoB = R(312.5);
    nota.Transp.Vol[0].pesoL = R(300.25);
    nota.InfAdic.infAdFisco = "ICMS RECOLHIDO CONFORME REGIME NORMAL";
    return nota;
  }

  std::string NFe80Itens() { return DANFE(ModeloNFe80Itens(), "135240000012345"); }

  std::string NFCeAutorizada() {
    TNFe venda = NFCeCartaoEDinheiro();
    venda.Total.ICMSTot.vTotTrib = R(9.87);
    venda.Dest.CNPJCPF = std::string(kCPFCliente);
    venda.Dest.xNome = "MARIA DA SILVA";
    venda.InfAdic.infCpl = "OBRIGADO PELA PREFERENCIA";
    return DANFCE(std::move(venda), "135240000055555");
  }

  std::string NFeHomologacao() {
    TNFe nota = NFeBase();
    nota.Ide.tpAmb = TpcnTipoAmbiente::taHomologacao;
    nota.Dest.xNome = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
    nota.InfAdic.infCpl = TextoLongo(75);
    return DANFE(std::move(nota), "135240000077777");
  }

  std::string NFeCancelada() {
    danfe.SetCancelada(true);
    std::string pdf = DANFE(NFeBase(), "135240000066666");
    danfe.SetCancelada(false);
    return pdf;
  }

  static TNFe ModeloNFCeOffline() {
    TNFe venda = NFCeCartaoEDinheiro();
    venda.Ide.tpEmis = TpcnTipoEmissao::teOffLine;
    venda.Ide.dhCont = EncodeDateTime(2024, 5, 10, 14, 0, 0);
    venda.Ide.xJust = "SEM COMUNICACAO COM A SEFAZ AUTORIZADORA";
    return venda;
  }

  // On security paper, with the company's logo and the receipt stub at the foot.
  std::string NFeContingenciaFSDA() {
    TNFe nota = NFeBase();
    nota.Ide.tpEmis = TpcnTipoEmissao::teFSDA;
    nota.Ide.dhCont = EncodeDateTime(2024, 5, 10, 14, 0, 0);
    nota.Ide.xJust = "SEM COMUNICACAO COM A SEFAZ AUTORIZADORA";
    danfe.SetLogo(std::string(ORV_SOURCE_DIR) + "/tests/danfe/data/logo.png");
    danfe.SetPosCanhoto(TPosRecibo::prRodape);
    std::string pdf = DANFE(std::move(nota), "135240000012345");
    danfe.SetLogo("");
    danfe.SetPosCanhoto(TPosRecibo::prCabecalho);
    return pdf;
  }

  // The 80 items with the receipt stub up the left edge, carrying the access key's barcode.
  std::string NFeCanhotoEsquerdaBarra() {
    danfe.SetPosCanhoto(TPosRecibo::prEsquerda);
    danfe.SetPosCanhotoLayout(TPosReciboLayout::prlBarra);
    std::string pdf = NFe80Itens();
    danfe.SetPosCanhoto(TPosRecibo::prCabecalho);
    danfe.SetPosCanhotoLayout(TPosReciboLayout::prlPadrao);
    return pdf;
  }
  std::string NFCeOffline() { return DANFCE(ModeloNFCeOffline(), ""); }

  std::string CartaCorrecao() {
    Limpar(danfe);
    Autorizar(NFeBase(), "135240000012345");
    const std::string chave = KeepDigits(nfe->NotasFiscais().Items(0).NFe().infNFe.ID);
    lote.Evento.clear();
    TEventoImpressao& e = lote.Evento.emplace_back();
    e.tpEvento = TpcnTpEvento::teCCe;
    e.TipoEvento = "110110";
    e.DescricaoTipoEvento = "CARTA DE CORREÇÃO ELETRÔNICA";
    e.DescEvento = "Carta de Correcao";
    e.chNFe = chave;
    e.cOrgao = 35;
    e.nSeqEvento = 1;
    e.versaoEvento = "1.00";
    e.Id = "ID110110" + chave + "01";
    e.dhEvento = EncodeDateTime(2024, 5, 11, 9, 15, 0);
    e.detEvento.xCondUso =
        "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de "
        "15 de dezembro de 1970 e pode ser utilizada para regularizacao de erro ocorrido na "
        "emissao de documento fiscal, desde que o erro nao esteja relacionado com: I - as "
        "variaveis que determinam o valor do imposto; II - a correcao de dados cadastrais que "
        "implique mudanca do remetente ou do destinatario; III - a data de emissao ou de saida.";
    e.detEvento.xCorrecao = "ONDE SE LE: PEDIDO 9981|LEIA-SE: PEDIDO 9982";
    e.RetInfEvento.cStat = 135;
    e.RetInfEvento.xMotivo = "Evento registrado e vinculado a NF-e";
    e.RetInfEvento.nProt = "135240000099999";
    e.RetInfEvento.dhRegEvento = EncodeDateTime(2024, 5, 11, 9, 15, 7);
    danfe.Engine().SetEvento(&lote);
    std::string pdf;
    danfe.ImprimirEVENTOPDF(pdf);
    return pdf;
  }

  std::string Inutilizacao() {
    inutilizacao = TRetInutNFe{};
    inutilizacao.versao = "4.00";
    inutilizacao.Id = "ID352411222333000181550010000012400000001250";
    inutilizacao.tpAmb = TpcnTipoAmbiente::taProducao;
    inutilizacao.verAplic = "SP_NFE_PL009_V4";
    inutilizacao.cStat = 102;
    inutilizacao.xMotivo = "Inutilizacao de numero homologado";
    inutilizacao.xJust = "NUMERACAO PULADA POR FALHA NO SISTEMA EMISSOR";
    inutilizacao.cUF = 35;
    inutilizacao.ano = 24;
    inutilizacao.CNPJ = std::string(kCNPJEmitente);
    inutilizacao.Modelo = 55;
    inutilizacao.Serie = 1;
    inutilizacao.nNFIni = 1240;
    inutilizacao.nNFFin = 1250;
    inutilizacao.dhRecbto = EncodeDateTime(2024, 5, 12, 10, 0, 30);
    inutilizacao.nProt = "135240000088888";
    danfe.SetOrvNFe(nfe.get());
    danfe.Engine().SetInutilizacao(&inutilizacao);
    std::string pdf;
    danfe.ImprimirINUTILIZACAOPDF(pdf);
    return pdf;
  }

  // Only the printed document in the list, as the program keeps it; the component has one report
  // linked at a time.
  void Limpar(TOrvDFeDANFeReport& relatorio) {
    nfe->NotasFiscais().Clear();
    relatorio.SetOrvNFe(nfe.get());
  }

  std::string DANFE(TNFe modelo, const std::string& nProt) {
    return Imprimir(danfe, std::move(modelo), nProt);
  }
  std::string DANFCE(TNFe modelo, const std::string& nProt) {
    return Imprimir(danfce, std::move(modelo), nProt);
  }

  // The document alone in the list, signed (and authorised with a protocol number), as PDF.
  std::string Imprimir(TOrvDFeDANFeReport& relatorio, TNFe modelo, const std::string& nProt) {
    Limpar(relatorio);
    Autorizar(std::move(modelo), nProt);
    std::string pdf;
    relatorio.ImprimirDANFEPDF(pdf);
    return pdf;
  }

  TOrvNFeDANFEFR danfe;
  TOrvNFeDANFCEFR danfce;
  TLoteEventosImpressao lote;
  TRetInutNFe inutilizacao;
};

}  // namespace orv::test
