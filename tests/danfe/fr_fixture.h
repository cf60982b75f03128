#pragma once

// An NF-e component that signs with the test company's certificate and knows the NFC-e addresses
// of Sao Paulo, with the helpers the template-engine tests share: a document signed, joined with
// an authorisation protocol and loaded back as the program meets it, and values read from that
// XML by xmllint.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dfe/ssl_xmlsign_libxml2.h"
#include "nfe/model/nfe.h"
#include "nfe/model/proc_nfe.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/orv_nfe.h"
#include "tests/nfe/model/nfe_documents.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace orv::test {

inline const std::string kDadosTeste = ORV_TEST_DATA_DIR;

class ComponenteFixture : public ::testing::Test {
 protected:
  ComponenteFixture() {
    TDFeSSLXmlSignLibXml2::Registrar(fabrica_);
    nfe_ = std::make_unique<TOrvNFe>(fabrica_);
    dir_.Write("OrvNFeServicos.ini",
               "[NFCe_SP_P]\r\n"
               "URL-QRCode_2.00=https://www.nfce.fazenda.sp.gov.br/qrcode\r\n"
               "URL-ConsultaNFCe_2.00=https://www.nfce.fazenda.sp.gov.br/consulta\r\n");
    TConfiguracoesNFe& conf = nfe_->Configuracoes();
    conf.Geral().SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    conf.Geral().SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    conf.Geral().SetIdCSC("2");
    conf.Geral().SetCSC("0123456789ABCDEF0123456789ABCDEF");
    UseTestPfx(conf.Certificados(), TestCerts().EmpresaPfx);
    conf.Arquivos().SetPathSchemas(std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00/");
    conf.Arquivos().SetPathSalvar(dir_.File("salvar"));
    conf.Arquivos().SetPathNFe(dir_.File("notas"));
    conf.Arquivos().SetIniServicos(dir_.File("OrvNFeServicos.ini"));
    conf.Arquivos().SetSalvar(false);
    conf.WebServices().TimeZoneConf().SetModoDeteccao(TTimeZoneModoDeteccao::tzManual);
    conf.WebServices().TimeZoneConf().SetTimeZoneStr("-03:00");
    nfe_->SetOnGerarLog([this](const std::string& linha, bool&) { log_.push_back(linha); });
  }

  // Signs the document, joins it with an authorisation protocol and loads the processed document
  // into the component's list (after those already there); returns its text.
  std::string Autorizar(TNFe modelo, const std::string& nProt) {
    TNotasFiscais& notas = nfe_->NotasFiscais();
    const int posicao = notas.Count();
    NotaFiscal& nota = notas.Add();
    nota.NFe() = std::move(modelo);
    nota.Assinar();
    const std::string chave = nota.NumID();
    TProcNFe proc;
    proc.Versao = "4.00";
    proc.XML_NFe = nota.XMLAssinado();
    proc.XML_prot =
        "<protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb>"
        "<verAplic>SP_NFE_PL009_V4</verAplic><chNFe>" +
        chave + "</chNFe><dhRecbto>2024-05-10T14:31:05-03:00</dhRecbto><nProt>" + nProt +
        "</nProt><digVal>" + nota.NFe().signature.DigestValue +
        "</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
        "</infProt></protNFe>";
    EXPECT_TRUE(proc.GerarXML()) << ::testing::PrintToString(proc.Gerador.ListaDeAlertas);
    const std::string xml = proc.Gerador.ArquivoFormatoXML;
    notas.Delete(posicao);
    EXPECT_TRUE(notas.LoadFromString(xml));
    EXPECT_EQ(notas.Items(posicao).NFe().procNFe.cStat, 100);
    return xml;
  }

  // The value of an XPath expression over the text, by xmllint.
  std::string XPath(const std::string& xml, const std::string& expressao) {
    const std::string arquivo = dir_.Write("xpath.xml", xml);
    return ProgramOutput({"xmllint", "--xpath", expressao, arquivo});
  }

  TDFeSSLFactory fabrica_;
  TempDir dir_;
  std::unique_ptr<TOrvNFe> nfe_;
  std::vector<std::string> log_;
};

}  // namespace orv::test
