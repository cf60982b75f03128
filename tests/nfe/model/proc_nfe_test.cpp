/*
 * Exercises TProcNFe::GerarXML, which joins an NF-e document and its authorisation protocol into
 * one nfeProc text. The document and protocol come either as ready texts, or from an NF-e file
 * plus protocol fields, a receipt reply or a situation reply. Tests set properties on a TProcNFe,
 * call GerarXML, then read the joined text and the alerts in Gerador and the values written back
 * to the object. The first tests use given texts, the ModoArquivo fixture covers files on disk,
 * and DocumentoAssinado signs a real document and has external tools judge the result. Both
 * fixtures hold a TabelaDeFusos, because protocols built from fields carry a UTC offset that would
 * otherwise depend on the global time zone setting.
 */
#include "nfe/model/proc_nfe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dfe/security/ssl.h"
#include "dfe/security/ssl_xmlsign_libxml2.h"
#include "dfe/text/exceptions.h"
#include "dfe/time/date_time.h"
#include "dfe/time/time_zone.h"
#include "dfe/xml/xml_text.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace orv {
namespace {

using test::ProgramResult;
using test::ReadFile;
using test::RunProgram;
using test::TempDir;
using test::TestCerts;

// The leading 35 is the state code, which gives the -03:00 offset in protocols built from fields.
// The offset tests swap it for 13 to get -04:00.
constexpr const char* kChave = "35240511222333000181550010000000011123456782";
// Holds an escaped ampersand, so a join that decoded and rewrote the document instead of copying
// it could show up in the comparisons. It has no XML declaration, since the expected nfeProc
// contains only the NFe element.
const std::string kNFe =
    "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" Id=\"NFe" +
    std::string(kChave) + "\"><ide><natOp>VENDA &amp; TROCA</natOp></ide></infNFe></NFe>";
// The expected output is this prefix, the NFe element, the protocol and the closing nfeProc tag,
// with nothing in between. It declares only the default namespace, so a prefixed protocol has
// nothing to bind its prefix to.
constexpr const char* kDeclaracaoProc =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">";

// A protNFe as the authority sends it.
std::string Protocolo(const std::string& chave, const std::string& nProt) {
  // Serves both as input and as the exact text expected from protocols built from fields, so
  // element order, attribute order and spacing matter. Tests that build the same protocol must set
  // 10:21:05 on 2024-05-10, environment 2, status 100 and the same digest and reason.
  return "<protNFe versao=\"4.00\"><infProt Id=\"ID" + nProt +
         "\"><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><chNFe>" + chave +
         "</chNFe><dhRecbto>2024-05-10T10:21:05-03:00</dhRecbto><nProt>" + nProt +
         "</nProt><digVal>kq3bSRqD6q2l8Ugx4m9D0SLH5yQ=</digVal><cStat>100</cStat><xMotivo>"
         "Autorizado o uso da NF-e</xMotivo></infProt></protNFe>";
}

// Matches a fragment anywhere in an alert, so a case can name just the code and path, such as
// XR02/NFE, without fixing the whole message.
bool TemAlerta(const TProcNFe& proc, const std::string& trecho) {
  for (const std::string& alerta : proc.Gerador.ListaDeAlertas)
    if (alerta.find(trecho) != std::string::npos) return true;
  return false;
}

// Joins the alerts one per line for failure messages, so a failed GerarXML shows its reasons in
// the test log.
std::string Alertas(const TProcNFe& proc) {
  std::string todos;
  for (const std::string& alerta : proc.Gerador.ListaDeAlertas) todos += alerta + "\n";
  return todos;
}

// Offsets from the built-in state table while the test runs.
class TabelaDeFusos {
 public:
  // The configuration is copied in the initialiser list, before the body changes the mode. Saving
  // it later would store the test's own setting and the destructor would restore the wrong one.
  TabelaDeFusos() : anterior_(TimeZoneConfInstance().Get()) {
    TimeZoneConfInstance().SetModoDeteccao(TTimeZoneModoDeteccao::tzPCN);
  }
  // Puts the process-wide configuration back even when an ASSERT leaves the test early, so later
  // tests don't inherit the table mode.
  ~TabelaDeFusos() { TimeZoneConfInstance().Assign(anterior_); }

 private:
  TTimeZoneConf anterior_;
};

TEST(TProcNFe, JoinsTheGivenTextsKeepingTheDocumentAsWritten) {
  TProcNFe proc;
  proc.Versao = "4.00";
  // The path points to nothing, so success shows that given texts take precedence and the file
  // isn't needed.
  proc.PathNFe = "/nao/existe.xml";
  // The document comes wrapped in a batch with a declaration and a batch number. Only the NFe
  // element may reach the output, so the wrapper has to be cut away without touching the text
  // inside.
  proc.XML_NFe =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<enviNFe versao=\"4.00\"><idLote>1"
      "</idLote>" +
      kNFe + "</enviNFe>";
  proc.XML_prot = Protocolo(kChave, "135240000000001");
  // A leftover value proves that the call replaces the output rather than appending to it.
  proc.Gerador.ArquivoFormatoXML = "ANTERIOR";
  ASSERT_TRUE(proc.GerarXML()) << Alertas(proc);
  EXPECT_EQ(proc.Gerador.ArquivoFormatoXML, kDeclaracaoProc + kNFe + proc.XML_prot + "</nfeProc>");
  EXPECT_TRUE(proc.Gerador.ListaDeAlertas.empty());
}

// One text missing, or a document without its NFe element, writes nothing and says why; the
// previous document does not survive a failed call.
TEST(TProcNFe, IncompleteTextsAreRefused) {
  // The alert code tells the stage that refused: XR01 for an absent text, XR02 when no complete
  // NFe element can be cut out, XR03 when the joined result isn't well formed. One text alone
  // already selects this mode: with XML_NFe set and XML_prot empty, the answer is XR01/PROTNFE,
  // not a complaint about files.
  struct Caso {
    const char* nome;
    std::string nfe;
    std::string prot;
    const char* alerta;
  } const casos[] = {
      {"protocol missing", kNFe, "", "XR01/PROTNFE"},
      {"document missing", "", Protocolo(kChave, "135240000000001"), "XR01/NFE"},
      {"no NFe element", "<CTe xmlns=\"x\"></CTe>", Protocolo(kChave, "1"), "XR02/NFE"},
      {"NFe element never closed", "<NFe xmlns=\"x\"><infNFe>", Protocolo(kChave, "1"), "XR02/NFE"},
      // Cut out of a reply that declared the prefix on its root.
      {"protocol naming an undeclared prefix", kNFe,
       "<nfe:protNFe versao=\"4.00\"><nfe:infProt><nfe:nProt>1</nfe:nProt></nfe:infProt>"
       "</nfe:protNFe>",
       "XR03/NFEPROC"},
      {"protocol not closed", kNFe, "<protNFe versao=\"4.00\"><infProt>", "XR03/NFEPROC"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TProcNFe proc;
    proc.Versao = "4.00";
    proc.XML_NFe = caso.nfe;
    proc.XML_prot = caso.prot;
    proc.Gerador.ArquivoFormatoXML = "ANTERIOR";
    EXPECT_FALSE(proc.GerarXML());
    EXPECT_EQ(proc.Gerador.ArquivoFormatoXML, "");
    EXPECT_TRUE(TemAlerta(proc, caso.alerta)) << Alertas(proc);
  }
}

class ModoArquivo : public ::testing::Test {
 protected:
  // Members are built before this body runs, so dir_ can already take the file. The document is
  // written with bare LF line ends, which lets a test see the conversion to CR LF on loading.
  ModoArquivo() {
    proc_.Versao = "4.00";
    proc_.PathNFe =
        dir_.Write("nfe.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + kNFe + "\n");
  }

  // Returns the path of the written reply, ready to assign to one of the reply path properties.
  std::string Resposta(const std::string& nome, const std::string& texto) {
    return dir_.Write(nome, texto);
  }

  TempDir dir_;
  TProcNFe proc_;
  TabelaDeFusos fusos_;
};

TEST_F(ModoArquivo, ProtocolFromTheFields) {
  proc_.tpAmb = TpcnTipoAmbiente::taHomologacao;
  proc_.verAplic = "SP_NFE_PL009_V4";
  // The date and time are added into one value with no offset of its own. GerarXML supplies the
  // offset: the key starts with 35, giving 2024-05-10T10:21:05-03:00.
  proc_.dhRecbto = EncodeDate(2024, 5, 10) + EncodeTime(10, 21, 5);
  proc_.nProt = "135240000000001";
  proc_.digVal = "kq3bSRqD6q2l8Ugx4m9D0SLH5yQ=";
  proc_.cStat = 100;
  proc_.xMotivo = "Autorizado o uso da NF-e";
  ASSERT_TRUE(proc_.GerarXML()) << Alertas(proc_);
  // The document as the file holds it, line ends made CR LF; the key taken from it.
  EXPECT_EQ(proc_.XML_NFe, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + kNFe + "\r\n");
  // chNFe was never set by the test, so its value can only come from the Id of the loaded
  // document.
  EXPECT_EQ(proc_.chNFe, kChave);
  EXPECT_EQ(proc_.XML_prot, Protocolo(kChave, "135240000000001"));
  EXPECT_EQ(proc_.Gerador.ArquivoFormatoXML,
            kDeclaracaoProc + kNFe + proc_.XML_prot + "</nfeProc>");
}

TEST_F(ModoArquivo, FieldsModeOffsetIdAndMessage) {
  // The expected text is a fragment, so each case pins down only what it is about. The number 135
  // yields Id ID135, while ID777 stays ID777 because an existing prefix isn't doubled. Key state
  // 13 gives -04:00, but the same key with verAplic SVRS202401 gives -03:00, so the authority
  // named there wins over the key. The last two cases run up to the closing tags, which proves
  // where cMsg and xMsg go and that they are absent when no message is set.
  struct Caso {
    const char* nome;
    const char* versao;
    const char* verAplic;
    const char* nProt;
    int cMsg;
    const char* xMsg;
    const char* chave;  // the file's key
    std::string esperado;
  } const casos[] = {
      {"layout 2.00: no offset", "2.00", "SP_NFE", "135", 0, "", kChave,
       "<infProt Id=\"ID135\"><tpAmb>1</tpAmb><verAplic>SP_NFE</verAplic><chNFe>" +
           std::string(kChave) +
           "</chNFe><dhRecbto>2024-01-02T03:04:05</dhRecbto><nProt>135</nProt>"},
      {"state from the key (AM)", "4.00", "AM4.0", "ID777", 0, "",
       "13240511222333000181550010000000011123456782",
       "<infProt Id=\"ID777\"><tpAmb>1</tpAmb><verAplic>AM4.0</verAplic>"
       "<chNFe>13240511222333000181550010000000011123456782</chNFe>"
       "<dhRecbto>2024-01-02T03:04:05-04:00</dhRecbto><nProt>ID777</nProt>"},
      {"virtual authority by verAplic", "4.00", "SVRS202401", "9", 0, "",
       "13240511222333000181550010000000011123456782",
       "<dhRecbto>2024-01-02T03:04:05-03:00</dhRecbto>"},
      {"message written with its code", "4.00", "SP", "9", 999, "Sem <mensagem> & nada", kChave,
       "<cMsg>999</cMsg><xMsg>Sem &lt;mensagem&gt; &amp; nada</xMsg></infProt></protNFe>"},
      {"no message: no message elements", "4.00", "SP", "9", 0, "", kChave,
       "<cStat>0</cStat><xMotivo></xMotivo></infProt></protNFe>"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // A new object for each case keeps values written back by one GerarXML call from leaking into
    // the next. tpAmb stays at its default, which the expected texts show as 1.
    TProcNFe proc;
    proc.Versao = caso.versao;
    proc.PathNFe = dir_.Write("campos.xml", "<NFe xmlns=\"x\"><infNFe Id=\"NFe" +
                                                std::string(caso.chave) + "\"></infNFe></NFe>");
    proc.verAplic = caso.verAplic;
    proc.nProt = caso.nProt;
    proc.cMsg = caso.cMsg;
    proc.xMsg = caso.xMsg;
    proc.dhRecbto = EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5);
    ASSERT_TRUE(proc.GerarXML()) << Alertas(proc);
    EXPECT_NE(proc.XML_prot.find(caso.esperado), std::string::npos) << proc.XML_prot;
  }
}

TEST_F(ModoArquivo, ReceiptReplyGivesOnlyTheProtocolOfTheDocumentsKey) {
  // Same issuer but another document number, so the two protocols in the batch differ by key. The
  // wanted one comes second: code that took the first protNFe would return number 135240000000009.
  const std::string outra = "35240511222333000181550010000000021123456789";
  const std::string lote = "<retConsReciNFe versao=\"4.00\"><cStat>104</cStat>" +
                           Protocolo(outra, "135240000000009") +
                           Protocolo(kChave, "135240000000001") + "</retConsReciNFe>";
  proc_.PathRetConsReciNFe = Resposta("recibo.xml", lote);
  ASSERT_TRUE(proc_.GerarXML()) << Alertas(proc_);
  // The number is written back from the chosen protocol, and XML_prot equals the protocol as it
  // stood in the reply.
  EXPECT_EQ(proc_.nProt, "135240000000001");
  EXPECT_EQ(proc_.XML_prot, Protocolo(kChave, "135240000000001"));
  EXPECT_EQ(proc_.Gerador.ArquivoFormatoXML,
            kDeclaracaoProc + kNFe + proc_.XML_prot + "</nfeProc>");
}

TEST_F(ModoArquivo, ReceiptReplyWithoutTheDocumentsProtocolIsRefused) {
  const std::string outra = "35240511222333000181550010000000021123456789";
  // The three replies fail at different points: the key doesn't match, the key matches but there
  // is no nProt, and there is no protNFe to search. They end in the same alert about the missing
  // protocol number.
  struct Caso {
    const char* nome;
    std::string resposta;
  } const casos[] = {
      {"another document's protocol",
       "<retConsReciNFe>" + Protocolo(outra, "135240000000009") + "</retConsReciNFe>"},
      {"the document's key without a protocol number",
       "<retConsReciNFe><protNFe><infProt><chNFe>" + std::string(kChave) +
           "</chNFe><cStat>204</cStat></infProt></protNFe></retConsReciNFe>"},
      {"no protNFe at all", "<retConsReciNFe><cStat>105</cStat></retConsReciNFe>"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TProcNFe proc;
    proc.Versao = "4.00";
    proc.PathNFe = proc_.PathNFe;
    proc.PathRetConsReciNFe = Resposta("recibo.xml", caso.resposta);
    // A protocol number already set must not let another document's protocol in.
    proc.nProt = "135240000000007";
    EXPECT_FALSE(proc.GerarXML());
    EXPECT_TRUE(TemAlerta(proc,
                          "ID:XR01/PROTOCOLO/NFe(Numero do protocolo) - Nenhum valor "
                          "informado."))
        << Alertas(proc);
    EXPECT_EQ(proc.XML_prot, "");
    EXPECT_EQ(proc.Gerador.ArquivoFormatoXML, "");
  }
}

TEST_F(ModoArquivo, SituationReplyBuildsTheProtocol) {
  // Here infProt lacks verAplic, chNFe, cStat and xMotivo, which appear only at the outer level of
  // the reply. The protocol therefore can't be copied as in the receipt case; it is rebuilt from
  // both levels, and the Id is made from nProt.
  const std::string autorizada =
      "<retConsSitNFe versao=\"4.00\"><tpAmb>2</tpAmb><verAplic>SP_NFE</verAplic><cStat>100</cStat>"
      "<xMotivo>Autorizado o uso da NF-e</xMotivo><cUF>35</cUF><chNFe>" +
      std::string(kChave) +
      "</chNFe><protNFe "
      "versao=\"4.00\"><infProt><tpAmb>2</tpAmb><dhRecbto>2024-05-10T10:21:05-03:00"
      "</dhRecbto><nProt>135240000000001</nProt><digVal>kq3b</digVal></infProt></protNFe>"
      "</retConsSitNFe>";
  // Carries two dates and two numbers, one pair in protNFe and one in retCancNFe. The expected
  // protocol uses the second pair, number 135240000000077 of 2024-05-11, with status 101. No
  // digest is present in the reply, so digVal is written as an empty element.
  const std::string cancelada =
      "<retConsSitNFe versao=\"4.00\"><tpAmb>2</tpAmb><verAplic>SP_NFE</verAplic><cStat>101</cStat>"
      "<xMotivo>Cancelamento de NF-e homologado</xMotivo><chNFe>" +
      std::string(kChave) +
      "</chNFe><protNFe><infProt><dhRecbto>2024-05-10T10:21:05-03:00</dhRecbto><nProt>"
      "135240000000001</nProt></infProt></protNFe><retCancNFe><infCanc><dhRecbto>"
      "2024-05-11T09:00:00-03:00</dhRecbto><nProt>135240000000077</nProt></infCanc></retCancNFe>"
      "</retConsSitNFe>";
  struct Caso {
    const char* nome;
    std::string resposta;
    std::string esperado;
  } const casos[] = {
      {"authorised", autorizada,
       "<protNFe versao=\"4.00\"><infProt Id=\"ID135240000000001\"><tpAmb>2</tpAmb><verAplic>"
       "SP_NFE</verAplic><chNFe>" +
           std::string(kChave) +
           "</chNFe><dhRecbto>2024-05-10T10:21:05-03:00</dhRecbto><nProt>135240000000001</nProt>"
           "<digVal>kq3b</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
           "</infProt></protNFe>"},
      {"cancelled: from the cancellation", cancelada,
       "<protNFe versao=\"4.00\"><infProt Id=\"ID135240000000077\"><tpAmb>2</tpAmb><verAplic>"
       "SP_NFE</verAplic><chNFe>" +
           std::string(kChave) +
           "</chNFe><dhRecbto>2024-05-11T09:00:00-03:00</dhRecbto><nProt>135240000000077</nProt>"
           "<digVal></digVal><cStat>101</cStat><xMotivo>Cancelamento de NF-e homologado</xMotivo>"
           "</infProt></protNFe>"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TProcNFe proc;
    proc.Versao = "4.00";
    proc.PathNFe = proc_.PathNFe;
    proc.PathRetConsSitNFe = Resposta("situacao.xml", caso.resposta);
    ASSERT_TRUE(proc.GerarXML()) << Alertas(proc);
    EXPECT_EQ(proc.XML_prot, caso.esperado);
  }
}

TEST_F(ModoArquivo, MissingFilesAndConflictingRepliesAreAlerts) {
  // The expected alerts are compared by position and count, so their order is part of the contract
  // and an extra follow-on alert fails the case. A missing NF-e file gives three: the file, the
  // key that couldn't be read from it, and the absent reply. A missing reply file gives just one,
  // without a second complaint about the protocol number. Replies are written while this table is
  // built, before the loop starts, so each needs its own file name, and falta.xml must never be
  // created.
  struct Caso {
    const char* nome;
    std::string nfe;
    std::string recibo;
    std::string situacao;
    std::vector<std::string> alertas;
  } const casos[] = {
      {"no NF-e file and nothing else",
       dir_.File("falta.xml"),
       "",
       "",
       {"ID:XR04/NFE(NFE) - Arquivo não encontrado.",
        "ID:XR01/ID/NFE(Numero da chave da NFe) - Nenhum valor informado.",
        "ID:XR06/RECIBO/SITUAÇÃO(RECIBO/SITUAÇÃO) - Arquivo não encontrado."}},
      {"no receipt reply",
       proc_.PathNFe,
       dir_.File("falta.xml"),
       "",
       {"ID:XR06/PROTOCOLO(PROTOCOLO) - Arquivo não encontrado."}},
      {"no situation reply",
       proc_.PathNFe,
       "",
       dir_.File("falta.xml"),
       {"ID:XR06/SITUAÇÃO(SITUAÇÃO) - Arquivo não encontrado."}},
      // Neither a rejection nor the signed document alone is a protocol.
      {"situation reply without a protocol",
       proc_.PathNFe,
       "",
       Resposta("s217.xml",
                "<retConsSitNFe versao=\"4.00\"><tpAmb>2</tpAmb><cStat>217</cStat><xMotivo>"
                "Rejeicao: NF-e nao consta na base de dados da SEFAZ</xMotivo><chNFe>" +
                    std::string(kChave) + "</chNFe></retConsSitNFe>"),
       {"ID:XR01/PROTOCOLO/NFe(Numero do protocolo) - Nenhum valor informado."}},
      {"the signed document without reply or protocol number",
       proc_.PathNFe,
       "",
       "",
       {"ID:XR01/PROTOCOLO/NFe(Numero do protocolo) - Nenhum valor informado."}},
      {"both replies",
       proc_.PathNFe,
       Resposta("r.xml", Protocolo(kChave, "1")),
       Resposta("s.xml", "<cStat>100</cStat>"),
       {"ID:XR06/RECIBO/SITUAÇÃO(RECIBO/SITUAÇÃO) - Informe só um dos arquivos de retorno."}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TProcNFe proc;
    proc.Versao = "4.00";
    proc.PathNFe = caso.nfe;
    proc.PathRetConsReciNFe = caso.recibo;
    proc.PathRetConsSitNFe = caso.situacao;
    // A failed call in file mode must clear earlier output too, so a caller can't take a stale
    // document for the new one.
    proc.Gerador.ArquivoFormatoXML = "ANTERIOR";
    EXPECT_FALSE(proc.GerarXML());
    EXPECT_EQ(proc.Gerador.ArquivoFormatoXML, "");
    EXPECT_EQ(proc.XML_prot, "");
    // An ASSERT, because the loop below indexes the alert list by the expected count and would run
    // past its end if fewer were raised.
    ASSERT_EQ(proc.Gerador.ListaDeAlertas.size(), caso.alertas.size()) << Alertas(proc);
    for (std::size_t i = 0; i < caso.alertas.size(); ++i)
      EXPECT_NE(proc.Gerador.ListaDeAlertas[i].find(caso.alertas[i]), std::string::npos)
          << proc.Gerador.ListaDeAlertas[i];
  }
}

// A file far bigger than any NF-e or reply is refused before it is read.
TEST_F(ModoArquivo, OversizedFilesAreRefused) {
  const std::string grande = dir_.Write("grande.xml", kNFe);
  // Grows the file to 17 MiB, or 17825792 bytes, after its valid content. The start still looks
  // like an ordinary NF-e, so the size is what must cause the refusal.
  std::filesystem::resize_file(grande, 17u * 1024 * 1024);
  struct Caso {
    const char* nome;
    std::string nfe;
    std::string recibo;
  } const casos[] = {
      {"NF-e", grande, ""},
      {"receipt reply", proc_.PathNFe, grande},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    TProcNFe proc;
    proc.Versao = "4.00";
    proc.PathNFe = caso.nfe;
    proc.PathRetConsReciNFe = caso.recibo;
    // Excess size is reported by an exception, unlike a missing file, which becomes an alert.
    // Reaching the line after GerarXML is therefore the failure, and the exception text must name
    // the file at fault, whether it is the NF-e or the reply.
    try {
      proc.GerarXML();
      ADD_FAILURE() << "read";
    } catch (const EOrvDFeException& e) {
      EXPECT_NE(std::string(e.what()).find("grande.xml"), std::string::npos) << e.what();
    }
  }
}

// ---- A signed document joined with its protocol ----

class DocumentoAssinado : public ::testing::Test {
 protected:
  // The order matters: the signing library is registered in the factory before the TDFeSSL is
  // built and asked to select it, and the certificate is loaded before Assinar needs its key. The
  // access key is then read from the signed text, so protocols made in the tests refer to this
  // very document.
  DocumentoAssinado() {
    TDFeSSLXmlSignLibXml2::Registrar(factory_);
    ssl_ = std::make_unique<TDFeSSL>(factory_);
    ssl_->SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    ssl_->SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    test::UseTestPfx(*ssl_, TestCerts().EmpresaPfx);
    assinado_ = ssl_->Assinar(
        ReadFile(std::string(ORV_SOURCE_DIR) + "/tests/dfe/security/data/xmlsign/nfe-1-item.xml"),
        "NFe", "infNFe");
    chave_ = TextoEntre(assinado_, "Id=\"NFe", "\"");
  }

  // Returns what lies between the first a and the next b after it. The marker a must occur in
  // texto; if b doesn't follow, the rest of the text is returned. With Id="NFe as a and a quote as
  // b, the result is the bare access key without its NFe prefix.
  static std::string TextoEntre(const std::string& texto, const std::string& a,
                                const std::string& b) {
    const std::size_t at = texto.find(a) + a.size();
    return texto.substr(at, texto.find(b, at) - at);
  }

  // The schema of the processed document and the signature, each by its own tool.
  void Conferir(const std::string& proc) {
    // The external tools read from disk, so the text is written out first. Both xmllint and
    // xmlsec1 must be available where the tests run.
    const std::string arquivo = dir_.Write("proc.xml", proc);
    const ProgramResult schema = RunProgram(
        {"xmllint", "--noout", "--schema",
         std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00/procNFe_v4.00.xsd", arquivo});
    EXPECT_EQ(schema.exitCode, 0) << schema.output;
    // The signature refers to infNFe by its Id. Without a DTD the verifier doesn't know that this
    // attribute is an identifier, so the id-attr option names it; without that the reference
    // wouldn't resolve. The test CA is given as trusted, so the signer's certificate chain can be
    // checked as well.
    const ProgramResult assinatura =
        RunProgram({"xmlsec1", "--verify", "--trusted-pem", TestCerts().CaCert, "--id-attr:Id",
                    "http://www.portalfiscal.inf.br/nfe:infNFe", arquivo});
    EXPECT_EQ(assinatura.exitCode, 0) << assinatura.output;
  }

  // Declared before ssl_, so it is destroyed after the object built from it.
  TDFeSSLFactory factory_;
  std::unique_ptr<TDFeSSL> ssl_;
  std::string assinado_;
  std::string chave_;
  TempDir dir_;
  TabelaDeFusos fusos_;
};

TEST_F(DocumentoAssinado, GivenTextsValidateAndTheSignatureStillVerifies) {
  TProcNFe proc;
  proc.Versao = "4.00";
  proc.XML_NFe = assinado_;
  proc.XML_prot = Protocolo(chave_, "135240000000001");
  ASSERT_TRUE(proc.GerarXML()) << Alertas(proc);
  Conferir(proc.Gerador.ArquivoFormatoXML);
  // The document went in as signed, byte for byte.
  const std::string nfe = assinado_.substr(assinado_.find("<NFe xmlns"));
  // The 6 is the length of the closing NFe tag, so the compared piece runs from the opening tag
  // through the closing one and leaves out any declaration before it.
  EXPECT_NE(proc.Gerador.ArquivoFormatoXML.find(nfe.substr(0, nfe.find("</NFe>") + 6)),
            std::string::npos);
}

TEST_F(DocumentoAssinado, FileWithCRLFAndProtocolFromFieldsValidatesAndVerifies) {
  TProcNFe proc;
  proc.Versao = "4.00";
  // Loading turns line ends into CR LF. An XML parser reads CR LF as a single LF before the
  // signature digest is computed, so the signature has to survive this change, and Conferir proves
  // that it does.
  proc.PathNFe = dir_.Write("assinado.xml", assinado_);
  proc.tpAmb = TpcnTipoAmbiente::taHomologacao;
  proc.verAplic = "SP_NFE_PL009_V4";
  proc.dhRecbto = EncodeDate(2024, 5, 10) + EncodeTime(10, 21, 5);
  proc.nProt = "135240000000001";
  // Uses the digest from the document's own signature, so the protocol carries a value of the form
  // the schema expects and one that belongs to this document.
  proc.digVal = TextoEntre(assinado_, "<DigestValue>", "</DigestValue>");
  proc.cStat = 100;
  proc.xMotivo = "Autorizado o uso da NF-e";
  ASSERT_TRUE(proc.GerarXML()) << Alertas(proc);
  EXPECT_EQ(proc.chNFe, chave_);
  Conferir(proc.Gerador.ArquivoFormatoXML);
}

}  // namespace
}  // namespace orv
