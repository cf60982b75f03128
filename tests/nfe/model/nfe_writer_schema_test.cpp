// Whole documents written, signed with a test certificate and checked by xmllint against the
// official schema: realistic sales are valid and raise no alert; deliberate faults raise the
// writer's alerts and fail the schema where the schema forbids them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dfe/security/ssl.h"
#include "dfe/security/ssl_xmlsign_libxml2.h"
#include "nfe/model/nfe_writer.h"
#include "tests/nfe/model/nfe_documents.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace orv {
namespace {

using test::R;

// Entry point of the schema set handed to xmllint, built from the source directory macro so that
// no copy beside the test binary is needed.
const std::string kSchema =
    std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00/nfe_v4.00.xsd";

// Googletest creates a new fixture for each test, so each one has its own signing setup and its
// own folder for the documents it hands to xmllint.
class NFeWriterSchema : public ::testing::Test {
 protected:
  // The order matters: the libxml2 signer is registered in the factory before TDFeSSL is created
  // on it and asked to use that signer, and the crypto library is chosen before the test
  // certificate is loaded.
  NFeWriterSchema() {
    TDFeSSLXmlSignLibXml2::Registrar(fabrica_);
    ssl_ = std::make_unique<TDFeSSL>(fabrica_);
    ssl_->SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    ssl_->SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    test::UseTestPfx(*ssl_, test::TestCerts().EmpresaPfx);
  }

  // The defaults count as failure: not written, and an exit code of -1 that no comparison with 0
  // accepts.
  struct Resultado {
    bool escrito = false;
    std::vector<std::string> alertas;
    std::string xml;  // signed
    int xmllint = -1;
    std::string mensagens;
  };

  // Writes (alerts as "ID/TAG - message"), signs and validates the document.
  Resultado Processar(TNFe& nfe, void (*configurar)(TNFeW&) = nullptr) {
    TNFeW w(nfe);
    // The format has to be in place before GerarXml, since the expected alert lists are compared
    // as complete strings. The optional callback runs afterwards and can still change any setting
    // of the writer.
    w.Gerador.Opcoes.FormatoAlerta = "%ID%/%TAG% - %MSG%";
    if (configurar != nullptr) configurar(w);
    Resultado r;
    // A false result does not end the run. The text is signed and validated all the same, so a
    // faulty document can be judged by both the writer and the schema.
    r.escrito = w.GerarXml();
    r.alertas = w.Gerador.ListaDeAlertas;
    // The signature refers to the infNFe element and is placed in NFe. Signing comes before
    // validation, so xmllint sees the complete signed document.
    r.xml = ssl_->Assinar(w.Gerador.ArquivoFormatoXML, "NFe", "infNFe");
    const std::string arquivo = pasta_.Write(w.ObterNomeArquivo(), r.xml);
    // The xmllint program must be installed on the machine. Exit code 0 means the document is
    // valid, and the captured output is kept to explain a failed expectation.
    const test::ProgramResult p =
        test::RunProgram({"xmllint", "--noout", "--schema", kSchema, arquivo});
    r.xmllint = p.exitCode;
    r.mensagens = p.output;
    return r;
  }

  // Declared before ssl_, which is built on it: members are destroyed in reverse order, so the
  // factory outlives its user.
  TDFeSSLFactory fabrica_;
  std::unique_ptr<TDFeSSL> ssl_;
  test::TempDir pasta_;
};

// A plain function rather than a lambda, so its address fits the function pointer that Processar
// takes. The identifier 1 is written with two digits, as 01.
void ComCodigoOficial(TNFeW& w) {
  w.IdCSRT = 1;
  w.CSRT = std::string(test::kCSRTOficial);
}

TEST_F(NFeWriterSchema, RealisticDocumentsAreValidWithoutAlerts) {
  struct Documento {
    const char* nome;
    TNFe (*montar)();
    // Parts of the signed text that show the document exercises what it is named after.
    std::vector<std::string> trechos;
    void (*configurar)(TNFeW&) = nullptr;
  };
  // The fragments guard against a document that is valid merely because the group it is named
  // after was left out. They are exact text, so they also fix amounts such as 269.99 and the
  // escaping of quotes and ampersands in an attribute.
  const std::vector<Documento> documentos = {
      {"single taxed item, cash", test::NFeBase, {"<ICMS00>", "<tPag>01</tPag>"}},
      {"items under different ICMS situations, IPI",
       test::NFeRegimesVariados,
       {"<ICMS00>", "<ICMS20>", "<CST>40</CST>", "<ICMS51>", "<ICMS60>", "<ICMS90>", "<IPITrib>",
        "<IPINT>"}},
      {"simplified-regime issuer",
       test::NFeSimplesNacional,
       {"<ICMSSN101>", "<ICMSSN102>", "<ICMSSN500>", "<PISOutr>"}},
      {"substitution with poverty fund and shared vehicle tax",
       test::NFeSTePartilha,
       {"<ICMS10>", "<vFCPST>13.06</vFCPST>", "<ICMSPart>", "<UFST>PR</UFST>"}},
      {"interstate sale to a final consumer",
       test::NFeInterestadualConsumidorFinal,
       {"<idDest>2</idDest>", "<ICMSUFDest>", "<vICMSUFDest>269.99</vICMSUFDest>"}},
      {"NFC-e paid by card and cash with change",
       test::NFCeCartaoEDinheiro,
       {"<mod>65</mod>", "<card><tpIntegra>1</tpIntegra>", "<tPag>01</tPag>", "<vTroco>"}},
      {"export", test::NFeExportacao, {"<idEstrangeiro>", "<UF>EX</UF>", "<exporta>"}},
      {"carrier, vehicle, trailers, sealed volumes",
       test::NFeTransporte,
       {"<transporta><CNPJ>", "<retTransp>", "<veicTransp>", "<reboque>", "<lacres>"}},
      {"instalments, marketplace, notes, process, purchase",
       test::NFeCobrancaParcelada,
       {"<fat>", "<dup>", "<infIntermed>", "xCampo=\"Pedido &lt;web&gt; &amp; &quot;app&quot;\"",
        "<procRef>", "<compra>"}},
      {"responsible party with its security code",
       test::NFeRespTec,
       {"<infRespTec>", "<hashCSRT>"},
       ComCodigoOficial},
  };
  for (const Documento& d : documentos) {
    SCOPED_TRACE(d.nome);
    TNFe nfe = d.montar();
    const Resultado r = Processar(nfe, d.configurar);
    EXPECT_TRUE(r.escrito);
    // Compared with an empty list instead of testing for emptiness, so a failure prints the alerts
    // that were raised.
    EXPECT_EQ(r.alertas, std::vector<std::string>());
    EXPECT_EQ(r.xmllint, 0) << r.mensagens;
    EXPECT_NE(r.xml.find("<Signature xmlns="), std::string::npos);
    for (const std::string& t : d.trechos) EXPECT_NE(r.xml.find(t), std::string::npos) << t;
  }
}

TEST_F(NFeWriterSchema, OfficialResponsiblePartyHashInTheSignedDocument) {
  TNFe nfe = test::NFeRespTec();
  const Resultado r = Processar(nfe, ComCodigoOficial);
  // Read after Processar has written the document. The expected hash belongs to this access key,
  // so a changed key is reported here and not just as a wrong hash below.
  EXPECT_EQ(nfe.infNFe.ID, "NFe" + std::string(test::kChaveOficial));
  EXPECT_NE(r.xml.find("<idCSRT>01</idCSRT><hashCSRT>" + std::string(test::kHashCSRTOficial) +
                       "</hashCSRT></infRespTec>"),
            std::string::npos);
  EXPECT_EQ(r.xmllint, 0) << r.mensagens;
}

TEST_F(NFeWriterSchema, DeliberateFaultsRaiseAlertsAndFailTheSchemaWhereItForbidsThem) {
  struct Falha {
    const char* nome;
    void (*estragar)(TNFe&);
    std::vector<std::string> alertas;
    // True for two rows, both with a wrong check digit: the writer calculates the digit, while the
    // schema accepts the value by its form.
    bool esquemaAceita;
  };
  // Each row spoils one thing in the valid base document, so the whole alert list can be compared.
  // One fault may still raise two alerts: with only the municipality filled in the withheld
  // transport group, CFOP is reported as invalid and as missing.
  const std::vector<Falha> falhas = {
      {"six trailers",
       [](TNFe& n) {
         // The plates run from ABC1D20 to ABC1D25, each well formed, so that only the count, six
         // against a maximum of five, is at fault.
         for (int i = 0; i < 6; ++i) n.Transp.Reboque.Add().placa = "ABC1D2" + std::to_string(i);
       },
       {"X22/reboque - Número de ocorrências maior que o máximo permitido - Máximo 5"},
       false},
      {"carrier in an unknown state",
       [](TNFe& n) {
         n.Transp.Transporta.xNome = "TRANSPORTES LTDA";
         n.Transp.Transporta.UF = "XX";
       },
       {"X10/UF - Conteúdo inválido"},
       false},
      {"vehicle in an unknown state",
       [](TNFe& n) {
         n.Transp.veicTransp.placa = "ABC1D23";
         n.Transp.veicTransp.UF = "ZZ";
       },
       {"X20/UF - Conteúdo inválido"},
       false},
      {"withheld transport ICMS with the municipality only",
       [](TNFe& n) { n.Transp.retTransp.cMunFG = 3550308; },
       {"X16/CFOP - Conteúdo inválido", "X16/CFOP - Nenhum valor informado"},
       false},
      {"withheld transport ICMS in a municipality with a wrong check digit",
       [](TNFe& n) {
         // The service value and CFOP are filled so that the municipality is the only fault:
         // 3550309 differs from the valid 3550308 in its last digit.
         n.Transp.retTransp.vServ = R(100);
         n.Transp.retTransp.CFOP = "5353";
         n.Transp.retTransp.cMunFG = 3550309;
       },
       {"X17/cMunFG - Conteúdo inválido"},
       true},
      {"invoice without its number",
       [](TNFe& n) { n.Cobr.Fat.vLiq = R(15); },
       {"Y03/nFat - Nenhum valor informado"},
       false},
      {"121 instalments",
       [](TNFe& n) {
         for (int i = 1; i <= 121; ++i) {
           TDupCollectionItem& d = n.Cobr.Dup.Add();
           d.nDup = std::to_string(i);
           // Numbers and due dates differ for each instalment, starting on 2 June 2024 for i = 1,
           // which leaves the count of 121 as the fault.
           d.dVenc = EncodeDate(2024, 6, 1) + i;
           d.vDup = R(1);
         }
       },
       {"Y07/dup - Número de ocorrências maior que o máximo permitido - Máximo 120"},
       false},
      {"101 payments",
       [](TNFe& n) {
         // One hundred are added to the payment the base document already has, which makes 101.
         for (int i = 0; i < 100; ++i)
           test::Pagamento(n, TpcnFormaPagamento::fpValeAlimentacao, R(0.01));
       },
       {"YA01/pag - Número de ocorrências maior que o máximo permitido - Máximo 100"},
       false},
      {"payer's establishment without its state",
       [](TNFe& n) { n.pag[0].CNPJPag = std::string(test::kCNPJCliente); },
       {"YA03d/UFPag - Nenhum valor informado"},
       false},
      {"eleven taxpayer notes",
       [](TNFe& n) {
         // Indexes 0 to 10 give eleven notes, one above the limit of ten.
         for (int i = 0; i < 11; ++i) {
           TobsContCollectionItem& o = n.InfAdic.obsCont.Add();
           o.xCampo = "Campo" + std::to_string(i);
           o.xTexto = "Texto";
         }
       },
       {"Z04/obsCont - Número de ocorrências maior que o máximo permitido - Máximo 10"},
       false},
      {"note field name of 21 characters",
       [](TNFe& n) {
         TobsFiscoCollectionItem& o = n.InfAdic.obsFisco.Add();
         // The letters A to U are exactly 21 characters.
         o.xCampo = "ABCDEFGHIJKLMNOPQRSTU";
         o.xTexto = "Texto";
       },
       {"ZO8/xCampo - Tamanho maior que o máximo permitido"},
       false},
      {"export from an unknown state",
       [](TNFe& n) {
         n.exporta.UFSaidaPais = "XX";
         // The place is filled so that the unknown UFSaidaPais stays the single fault of the
         // group.
         n.exporta.xLocExporta = "PORTO";
       },
       {"ZA02/UFSaidaPais - Conteúdo inválido"},
       false},
      {"32 daily cane supplies",
       [](TNFe& n) {
         n.cana.safra = "2024";
         n.cana.ref = "05/2024";
         // Days 1 to 32 go one past the limit of 31 entries.
         for (int i = 1; i <= 32; ++i) n.cana.fordia.Add().dia = i;
       },
       {"ZC04/forDia - Número de ocorrências maior que o máximo permitido - Máximo 31"},
       false},
      {"responsible party with a wrong check digit",
       [](TNFe& n) {
         // Fourteen digits, so the form is right and just the check digit calculation can reject
         // it.
         n.infRespTec.CNPJ = "04252011000111";
         n.infRespTec.xContato = "SUPORTE";
         n.infRespTec.email = "suporte@orvalho.com.br";
         n.infRespTec.fone = "1133334444";
       },
       {"#82/CNPJ - Conteúdo inválido"},
       true},
  };
  for (const Falha& f : falhas) {
    SCOPED_TRACE(f.nome);
    TNFe nfe = test::NFeBase();
    f.estragar(nfe);
    const Resultado r = Processar(nfe);
    EXPECT_FALSE(r.escrito);
    EXPECT_EQ(r.alertas, f.alertas);
    // Both sides are truth values, so the row fails also when the schema rejects a document it was
    // expected to accept.
    EXPECT_EQ(r.xmllint == 0, f.esquemaAceita) << r.mensagens;
  }
}

}  // namespace
}  // namespace orv
