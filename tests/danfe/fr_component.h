#pragma once

// An NF-e component that signs with the test company's certificate and knows the NFC-e addresses
// of Sao Paulo, with documents signed and joined with a protocol as the program meets them. Shared
// by the template-engine tests and the program that renders the sample documents.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dfe/security/ssl_xmlsign_libxml2.h"
#include "nfe/model/nfe.h"
#include "nfe/model/proc_nfe.h"
#include "nfe/services/notas_fiscais.h"
#include "nfe/services/orv_nfe.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace orv::test {

class ComponenteTeste {
 public:
  // Settings and working files go to `dir`.
  explicit ComponenteTeste(const TempDir& dir) {
    TDFeSSLXmlSignLibXml2::Registrar(fabrica);
    nfe = std::make_unique<TOrvNFe>(fabrica);
    dir.Write("OrvNFeServicos.ini",
              "[NFCe_SP_P]\r\n"
              "URL-QRCode_2.00=https://www.nfce.fazenda.sp.gov.br/qrcode\r\n"
              "URL-ConsultaNFCe_2.00=https://www.nfce.fazenda.sp.gov.br/consulta\r\n"
              "[NFCe_SP_H]\r\n"
              "URL-QRCode_2.00=https://www.homologacao.nfce.fazenda.sp.gov.br/qrcode\r\n"
              "URL-ConsultaNFCe_2.00=https://www.homologacao.nfce.fazenda.sp.gov.br/consulta\r\n");
    TConfiguracoesNFe& conf = nfe->Configuracoes();
    conf.Geral().SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    conf.Geral().SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    conf.Geral().SetIdCSC("2");
    conf.Geral().SetCSC("0123456789ABCDEF0123456789ABCDEF");
    UseTestPfx(conf.Certificados(), TestCerts().EmpresaPfx);
    conf.Arquivos().SetPathSchemas(std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00/");
    conf.Arquivos().SetPathSalvar(dir.File("salvar"));
    conf.Arquivos().SetPathNFe(dir.File("notas"));
    conf.Arquivos().SetIniServicos(dir.File("OrvNFeServicos.ini"));
    conf.Arquivos().SetSalvar(false);
    conf.WebServices().TimeZoneConf().SetModoDeteccao(TTimeZoneModoDeteccao::tzManual);
    conf.WebServices().TimeZoneConf().SetTimeZoneStr("-03:00");
    nfe->SetOnGerarLog([this](const std::string& linha, bool&) { log.push_back(linha); });
  }

  // Signs the document and, with a protocol number, joins it with an authorisation protocol of
  // the document's environment; the result is loaded into the component's list (after those
  // already there) and its text returned. Raises std::runtime_error when a step fails.
  std::string Autorizar(TNFe modelo, const std::string& nProt) {
    TNotasFiscais& notas = nfe->NotasFiscais();
    const int posicao = notas.Count();
    NotaFiscal& nota = notas.Add();
    nota.NFe() = std::move(modelo);
    nota.Assinar();
    if (nProt.empty()) return nota.XMLAssinado();
    const std::string chave = nota.NumID();
    const char* tpAmb = nota.NFe().Ide.tpAmb == TpcnTipoAmbiente::taHomologacao ? "2" : "1";
    TProcNFe proc;
    proc.Versao = "4.00";
    proc.XML_NFe = nota.XMLAssinado();
    proc.XML_prot = std::string("<protNFe versao=\"4.00\"><infProt><tpAmb>") + tpAmb +
                    "</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><chNFe>" + chave +
                    "</chNFe><dhRecbto>2024-05-10T14:31:05-03:00</dhRecbto><nProt>" + nProt +
                    "</nProt><digVal>" + nota.NFe().signature.DigestValue +
                    "</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
                    "</infProt></protNFe>";
    if (!proc.GerarXML()) throw std::runtime_error("processed document not written");
    const std::string xml = proc.Gerador.ArquivoFormatoXML;
    notas.Delete(posicao);
    if (!notas.LoadFromString(xml) || notas.Items(posicao).NFe().procNFe.cStat != 100) {
      throw std::runtime_error("processed document not loaded back");
    }
    return xml;
  }

  TDFeSSLFactory fabrica;
  std::unique_ptr<TOrvNFe> nfe;
  std::vector<std::string> log;
};

}  // namespace orv::test
