// The product's templates (resources/relatorios) filled with the sample documents: what a reader
// of the PDF finds (pdftotext -layout) page by page, and the barcodes read back from the pages
// (pdftoppm and zbarimg).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dfe/access_key.h"
#include "dfe/date_time.h"
#include "dfe/report_formats.h"
#include "dfe/text_utils.h"
#include "platform/report/report.h"
#include "tests/danfe/danfe_amostras.h"
#include "tests/support/child_process.h"

namespace orv {
namespace {

using test::AmostrasDANFE;
using test::ProgramOutput;

class DANFETemplates : public ::testing::Test {
 protected:
  // The text of each page of the PDF, laid out as on the page.
  std::vector<std::string> Paginas(const std::string& pdf) {
    const std::string arquivo = dir_.Write("doc.pdf", pdf);
    std::vector<std::string> paginas;
    std::string texto = ProgramOutput({"pdftotext", "-layout", arquivo, "-"});
    std::size_t inicio = 0;
    for (std::size_t fim; (fim = texto.find('\f', inicio)) != std::string::npos; inicio = fim + 1) {
      paginas.push_back(texto.substr(inicio, fim - inicio));
    }
    return paginas;
  }

  // What zbarimg reads on a page (1-based) of the PDF, for one symbology ("code128", "qrcode").
  std::string Ler(const std::string& pdf, int pagina, const std::string& simbologia) {
    const std::string arquivo = dir_.Write("leitura.pdf", pdf);
    const std::string n = std::to_string(pagina);
    ProgramOutput({"pdftoppm", "-r", "200", "-png", "-f", n, "-l", n, "-singlefile", arquivo,
                   dir_.File("leitura")});
    return ProgramOutput({"zbarimg", "--quiet", "--raw", "-Sdisable", "-S" + simbologia + ".enable",
                          dir_.File("leitura.png")});
  }

  const TNFe& Nota() const { return amostras_.nfe->NotasFiscais().Items(0).NFe(); }
  std::string Chave() const { return KeepDigits(Nota().infNFe.ID); }
  std::string ChaveBlocos() const { return FormatAccessKeyBlocks(Chave()); }

  test::TempDir dir_;
  AmostrasDANFE amostras_{dir_};
};

bool Tem(const std::string& texto, const std::string& trecho) {
  return texto.find(trecho) != std::string::npos;
}

// How often the text holds the piece followed by a character that cannot continue a number.
int Ocorrencias(const std::string& texto, const std::string& trecho) {
  int n = 0;
  for (std::size_t p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) {
    const std::size_t fim = p + trecho.size();
    if (fim == texto.size() || !std::isdigit(static_cast<unsigned char>(texto[fim]))) ++n;
  }
  return n;
}

// The blocks, labels and values a DANFE shows whatever the document.
const std::vector<std::string> kRotulosDANFE = {
    "RECEBEMOS DE ORVALHO COMERCIO DE UTILIDADES LTDA OS PRODUTOS E/OU SERVIÇOS",
    "DATA DE RECEBIMENTO",
    "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR",
    "NF-e",
    "IDENTIFICAÇÃO DO EMITENTE",
    "DOCUMENTO AUXILIAR DA",
    "NOTA FISCAL ELETRÔNICA",
    "0 - ENTRADA",
    "1 - SAÍDA",
    "CHAVE DE ACESSO",
    "NATUREZA DA OPERAÇÃO",
    "VENDA DE MERCADORIA",
    "INSCRIÇÃO ESTADUAL DO SUBST. TRIBUTÁRIO",
    "110042490114",
    "11.222.333/0001-81",
    "DESTINATÁRIO / REMETENTE",
    "NOME / RAZÃO SOCIAL",
    "11.444.777/0001-61",
    "DATA DA EMISSÃO",
    "10/05/2024",
    "AV PAULISTA, 1000",
    "BAIRRO / DISTRITO",
    "BELA VISTA",
    "01311-000",
    "DATA DA SAÍDA / ENTRADA",
    "MUNICÍPIO",
    "FONE / FAX",
    "(11)4004-1234",
    "HORA DA SAÍDA / ENTRADA",
    "16:00:00",
    "CÁLCULO DO IMPOSTO",
    "BASE DE CÁLC. DO ICMS",
    "VALOR DO ICMS",
    "BASE DE CÁLC. ICMS S.T.",
    "VALOR DO ICMS SUBST.",
    "V. TOTAL PRODUTOS",
    "VALOR DO FRETE",
    "VALOR DO SEGURO",
    "DESCONTO",
    "OUTRAS DESPESAS",
    "VALOR TOTAL IPI",
    "V. TOTAL DA NOTA",
    "TRANSPORTADOR / VOLUMES TRANSPORTADOS",
    "FRETE POR CONTA",
    "CÓDIGO ANTT",
    "PLACA DO VEÍCULO",
    "DADOS DOS PRODUTOS / SERVIÇOS",
    "DESCRIÇÃO DO PRODUTO / SERVIÇO",
    "NCM/SH",
    "O/CST",
    "CFOP",
    "QUANT.",
    "DADOS ADICIONAIS",
    "INFORMAÇÕES COMPLEMENTARES",
    "RESERVADO AO FISCO",
    "Comunicador Orvalia 1.0",
};

TEST_F(DANFETemplates, TheInvoiceOf80ItemsShowsEveryBlockAndRepeatsItsHeaderOnEveryPage) {
  const std::string pdf = amostras_.NFe80Itens();
  const std::vector<std::string> paginas = Paginas(pdf);
  ASSERT_GE(paginas.size(), 2u);
  const std::string n = std::to_string(paginas.size());
  std::string todas;
  for (std::size_t i = 0; i < paginas.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const std::string& p = paginas[i];
    todas += p;
    // The issuer, the document box with the page number, key, protocol and column titles.
    for (const std::string& trecho :
         {std::string("ORVALHO COMERCIO DE UTILIDADES"), std::string("DANFE"),
          std::string("Nº 000.001.234"), std::string("SÉRIE 1"),
          "FOLHA " + std::to_string(i + 1) + "/" + n, ChaveBlocos(),
          std::string("Consulta de autenticidade no portal nacional da NF-e"),
          std::string("PROTOCOLO DE AUTORIZAÇÃO DE USO"),
          std::string("135240000012345 10/05/2024 14:31:05"), std::string("VALOR")}) {
      EXPECT_TRUE(Tem(p, trecho)) << trecho << "\n" << p;
    }
    EXPECT_EQ(Ler(pdf, static_cast<int>(i + 1), "code128"), Chave() + "\n");
  }
  // The receipt stub and the recipient only on the first page, the additional information at
  // the end.
  EXPECT_EQ(Ocorrencias(todas, "DATA DE RECEBIMENTO"), 1);
  EXPECT_EQ(Ocorrencias(todas, "DESTINATÁRIO / REMETENTE"), 1);
  EXPECT_TRUE(Tem(paginas.back(), "ICMS RECOLHIDO CONFORME REGIME NORMAL")) << paginas.back();
  for (const std::string& rotulo : kRotulosDANFE) EXPECT_TRUE(Tem(todas, rotulo)) << rotulo;
  // Invoice, instalment, carrier and volumes, totals.
  const TNFe nota = AmostrasDANFE::ModeloNFe80Itens();
  const std::string vNF = FormatFloatComma(nota.Total.ICMSTot.vNF.ToDouble(), ",0.00");
  for (const std::string& trecho :
       {std::string("FATURA"), std::string("000777"), std::string("DUPLICATAS"),
        std::string("10/06/2024"), std::string("TRANSPORTES RAPIDOS DO SUL LTDA"),
        std::string("1 - DESTINATARIO"), std::string("33.000.167/0001-01"),
        std::string("RODOVIA ANHANGUERA KM 25"), std::string("CAIXA"), std::string("ORVALHO"),
        std::string("312,500"), std::string("300,250"), std::string("PEDIDO 9981"), vNF}) {
    EXPECT_TRUE(Tem(todas, trecho)) << trecho;
  }
  // Every item once, in order, with its values.
  std::size_t antes = 0;
  for (int i = 1; i <= 80; ++i) {
    const std::string item = "PRODUTO DE LINHA " + std::to_string(i);
    SCOPED_TRACE(item);
    EXPECT_EQ(Ocorrencias(todas, item), 1);
    const std::size_t onde = todas.find(item);
    EXPECT_GT(onde, antes);
    antes = onde;
    const TProd& prod = nota.Det[i - 1].Prod;
    const std::size_t fimLinha = todas.find('\n', onde);
    const std::string linha = todas.substr(onde, fimLinha - onde);
    EXPECT_TRUE(Tem(linha, FormatFloatComma(prod.vProd.ToDouble(), ",0.00"))) << linha;
    EXPECT_TRUE(Tem(linha, "39269090")) << linha;
  }
}

TEST_F(DANFETemplates, AConsumerSaleShowsItsTotalsPaymentsConsultationAndQRCode) {
  struct Caso {
    const char* nome;
    std::string (AmostrasDANFE::*gerar)();
    std::vector<std::string> tem, naoTem;
  };
  const std::vector<Caso> casos = {
      {"authorised",
       &AmostrasDANFE::NFCeAutorizada,
       {"CONSUMIDOR CPF: 529.982.247-25 MARIA DA SILVA",
        "Protocolo de autorização: 135240000055555", "Data de autorização: 10/05/2024 14:31:05",
        "Tributos Totais Incidentes (Lei Federal 12.741/2012): R$ 9,87",
        "OBRIGADO PELA PREFERENCIA", "https://www.nfce.fazenda.sp.gov.br/consulta"},
       {"CONTINGÊNCIA", "Pendente", "HOMOLOGAÇÃO",
        "Tributos Totais Incidentes (Lei Federal 12.741/2012): R$ 0,00"}},
      {"offline, pending",
       &AmostrasDANFE::NFCeOffline,
       {"CONSUMIDOR NÃO IDENTIFICADO", "EMITIDA EM CONTINGÊNCIA", "Pendente de autorização"},
       {"Protocolo de autorização", "Tributos Totais Incidentes", "Sem Autorização de Uso"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string pdf = (amostras_.*c.gerar)();
    const std::vector<std::string> paginas = Paginas(pdf);
    ASSERT_EQ(paginas.size(), 1u);
    const std::string& p = paginas[0];
    const TNFe& nota = Nota();
    for (const std::string& trecho :
         {std::string("ORVALHO COMERCIO DE UTILIDADES LTDA"),
          std::string("CNPJ: 11.222.333/0001-81"),
          std::string("RUA DAS FLORES, 100, SALA 2 - CENTRO - SAO PAULO - SP - CEP: 01310-100"),
          std::string("DOCUMENTO AUXILIAR DA NOTA FISCAL DE CONSUMIDOR ELETRÔNICA"),
          std::string("CAFE TORRADO 500G"),
          std::string("ACUCAR CRISTAL 1KG"),
          std::string("QTD. TOTAL DE ITENS"),
          std::string("VALOR TOTAL R$"),
          std::string("VALOR A PAGAR R$"),
          FormatFloatComma(nota.Total.ICMSTot.vNF.ToDouble(), ",0.00"),
          std::string("FORMA DE PAGAMENTO"),
          std::string("VALOR PAGO R$"),
          std::string("Cartão de Crédito MasterCard"),
          std::string("Dinheiro"),
          std::string("Troco R$"),
          FormatFloatComma(nota.pag.vTroco.ToDouble(), ",0.00"),
          std::string("Consulte pela Chave de Acesso em"),
          ChaveBlocos(),
          std::string("NFC-e nº 5678"),
          std::string("Série 2"),
          std::string("10/05/2024 14:30:00"),
          std::string("Via Estabelecimento")}) {
      EXPECT_TRUE(Tem(p, trecho)) << trecho << "\n" << p;
    }
    for (const std::string& trecho : c.tem) EXPECT_TRUE(Tem(p, trecho)) << trecho << "\n" << p;
    for (const std::string& trecho : c.naoTem) EXPECT_FALSE(Tem(p, trecho)) << trecho << "\n" << p;
    ASSERT_FALSE(nota.infNFeSupl.qrCode.empty());
    EXPECT_EQ(Ler(pdf, 1, "qrcode"), nota.infNFeSupl.qrCode + "\n");
  }
}

TEST_F(DANFETemplates, HomologationAndCancellationAreMarkedAndLongInformationContinues) {
  // Homologation: the watermark on every page, the complementary information running on.
  const std::string homologacao = amostras_.NFeHomologacao();
  const std::vector<std::string> paginas = Paginas(homologacao);
  ASSERT_EQ(paginas.size(), 2u);
  std::string todas;
  for (std::size_t i = 0; i < paginas.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_TRUE(Tem(paginas[i], "SEM VALOR FISCAL")) << paginas[i];
    EXPECT_TRUE(Tem(paginas[i], ChaveBlocos()));
    EXPECT_TRUE(Tem(paginas[i], "FOLHA " + std::to_string(i + 1) + "/2"));
    EXPECT_EQ(Ler(homologacao, static_cast<int>(i + 1), "code128"), Chave() + "\n");
    todas += paginas[i];
  }
  EXPECT_TRUE(Tem(paginas[0], "LINHA 1 DAS INFORMACOES COMPLEMENTARES"));
  EXPECT_TRUE(Tem(paginas[1], "LINHA 75 DAS INFORMACOES COMPLEMENTARES"));
  for (int i = 1; i <= 75; ++i) {
    EXPECT_EQ(Ocorrencias(todas, "LINHA " + std::to_string(i) + " DAS"), 1) << i;
  }
  EXPECT_FALSE(Tem(todas, "NFE CANCELADA"));

  // Cancelled: the mark and the cancellation protocol.
  const std::string cancelada = amostras_.NFeCancelada();
  const std::vector<std::string> paginasCancelada = Paginas(cancelada);
  ASSERT_EQ(paginasCancelada.size(), 1u);
  const std::string& p = paginasCancelada[0];
  for (const char* trecho : {"NFE CANCELADA", "PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO",
                             "135240000066666 10/05/2024 14:31:05", "FOLHA 1/1"}) {
    EXPECT_TRUE(Tem(p, trecho)) << trecho << "\n" << p;
  }
  EXPECT_FALSE(Tem(p, "SEM VALOR FISCAL"));
  EXPECT_FALSE(Tem(p, "PROTOCOLO DE AUTORIZAÇÃO DE USO"));
  EXPECT_EQ(Ler(cancelada, 1, "code128"), Chave() + "\n");
}

TEST_F(DANFETemplates, EventAndVoidingFormsShowTheirFields) {
  const std::string cce = amostras_.CartaCorrecao();
  const std::vector<std::string> evento = Paginas(cce);
  ASSERT_EQ(evento.size(), 1u);
  for (const std::string& trecho :
       {std::string("CARTA DE CORREÇÃO ELETRÔNICA"), std::string("NOTA FISCAL ELETRÔNICA"),
        std::string("MODELO"), std::string("55"), std::string("000001234"), std::string("05/24"),
        ChaveBlocos(), std::string("ÓRGÃO"), std::string("PRODUÇÃO"),
        std::string("11/05/2024 09:15:00"), std::string("110110"),
        std::string("135 - Evento registrado e vinculado a NF-e"), std::string("135240000099999"),
        std::string("11/05/2024 09:15:07"), std::string("CONDIÇÕES DE USO"),
        std::string("relacionado com:"), std::string("CORREÇÃO"),
        std::string("ONDE SE LE: PEDIDO 9981"), std::string("LEIA-SE: PEDIDO 9982"),
        // the document was found: its parties show
        std::string("EMITENTE / DESTINATÁRIO"), std::string("MERCADO BOA VISTA LTDA")}) {
    EXPECT_TRUE(Tem(evento[0], trecho)) << trecho << "\n" << evento[0];
  }
  EXPECT_FALSE(Tem(evento[0], "JUSTIFICATIVA"));
  EXPECT_FALSE(Tem(evento[0], "SEM VALOR FISCAL"));
  EXPECT_EQ(Ler(cce, 1, "code128"), Chave() + "\n");

  const std::vector<std::string> inutilizacao = Paginas(amostras_.Inutilizacao());
  ASSERT_EQ(inutilizacao.size(), 1u);
  for (const char* trecho :
       {"INUTILIZAÇÃO DE NUMERAÇÃO DA NF-e", "11.222.333/0001-81", "SP", "24", "55", "1240", "1250",
        "NUMERACAO PULADA POR FALHA NO SISTEMA EMISSOR", "PRODUÇÃO",
        "102 - Inutilizacao de numero homologado", "135240000088888", "12/05/2024 10:00:30",
        "352411222333000181550010000012400000001250"}) {
    EXPECT_TRUE(Tem(inutilizacao[0], trecho)) << trecho << "\n" << inutilizacao[0];
  }
}

TEST_F(DANFETemplates, ContingencyOnSecurityPaperStubAtTheFootAndLogo) {
  // Security-paper contingency: the contingency data and their barcode replace the consultation.
  TNFe fsda = test::NFeBase();
  fsda.Ide.tpEmis = TpcnTipoEmissao::teFSDA;
  fsda.Ide.dhCont = EncodeDateTime(2024, 5, 10, 14, 0, 0);
  fsda.Ide.xJust = "SEM COMUNICACAO COM A SEFAZ AUTORIZADORA";
  std::string pdf = amostras_.DANFE(std::move(fsda), "135240000012345");
  std::string p = Paginas(pdf).at(0);
  const std::string chaveContingencia = TOrvNFe::GerarChaveContingencia(Nota());
  ASSERT_EQ(chaveContingencia.size(), 36u);
  for (const std::string& trecho :
       {std::string("DADOS DA NF-E"), FormatAccessKeyBlocks(chaveContingencia),
        std::string("DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS")}) {
    EXPECT_TRUE(Tem(p, trecho)) << trecho << "\n" << p;
  }
  EXPECT_FALSE(Tem(p, "Consulta de autenticidade"));
  std::string lidos = Ler(pdf, 1, "code128");
  EXPECT_TRUE(Tem(lidos, Chave() + "\n")) << lidos;
  EXPECT_TRUE(Tem(lidos, chaveContingencia + "\n")) << lidos;

  // The receipt stub at the foot: after the additional information, and not at the top.
  amostras_.danfe.SetPosCanhoto(TPosRecibo::prRodape);
  p = Paginas(amostras_.DANFE(test::NFeBase(), "135240000012345")).at(0);
  const std::size_t canhoto = p.find("DATA DE RECEBIMENTO");
  EXPECT_NE(canhoto, std::string::npos);
  EXPECT_GT(canhoto, p.find("INFORMAÇÕES COMPLEMENTARES"));
  EXPECT_GT(canhoto, p.find("DANFE"));
  EXPECT_EQ(Ocorrencias(p, "DATA DE RECEBIMENTO"), 1);
  amostras_.danfe.SetPosCanhoto(TPosRecibo::prCabecalho);
  p = Paginas(amostras_.DANFE(test::NFeBase(), "135240000012345")).at(0);
  EXPECT_LT(p.find("DATA DE RECEBIMENTO"), p.find("DANFE"));

  // The logo beside the issuer, who is still named.
  const std::string logo = dir_.File("logo.png");
  ProgramOutput({"convert", "-size", "60x40", "xc:#1060a0", logo});
  amostras_.danfe.SetLogo(logo);
  pdf = amostras_.DANFE(test::NFeBase(), "135240000012345");
  EXPECT_TRUE(Tem(Paginas(pdf).at(0), "ORVALHO COMERCIO DE UTILIDADES"));
  const std::string arquivo = dir_.Write("logo.pdf", pdf);
  EXPECT_TRUE(Tem(ProgramOutput({"pdfimages", "-list", arquivo}), "image"));
}

TEST(DANFETemplateObjects, TheObjectsTheEngineLooksForExist) {
  BrazilianReportFormats formatos;
  report::Report relatorio(formatos);
  struct Caso {
    const char* modelo;
    std::vector<const char*> objetos;
  };
  for (const Caso& c : {Caso{"DANFeRetrato.fr3", {"PageHeader1", "ImgLogo"}},
                        Caso{"DANFeNFCeA4.fr3",
                             {"ReportTitle1", "ImgLogo", "ImgQrCode", "Memo25", "ValorTributos",
                              "ChildContingenciaCabecalho", "ChildContingenciaIdentificacao"}},
                        Caso{"DANFeEvento.fr3", {}}, Caso{"DANFeInutilizacao.fr3", {}}}) {
    SCOPED_TRACE(c.modelo);
    relatorio.LoadFromFile(test::kModelos + c.modelo);
    for (const char* nome : c.objetos) {
      const report::ReportObject* o = relatorio.FindObject(nome);
      ASSERT_NE(o, nullptr) << nome;
      EXPECT_EQ(o->Name(), nome);  // the exact spelling: the QR prefix is compared exactly
    }
  }
  // The pictures the engine fills are pictures.
  relatorio.LoadFromFile(test::kModelos + "DANFeNFCeA4.fr3");
  EXPECT_EQ(relatorio.FindObject("ImgQrCode")->Kind(), report::ObjectKind::Picture);
  EXPECT_EQ(relatorio.FindObject("ImgLogo")->Kind(), report::ObjectKind::Picture);
}

}  // namespace
}  // namespace orv
