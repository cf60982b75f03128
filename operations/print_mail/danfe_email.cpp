#include "operations/print_mail/danfe_email.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "data/routines/event_log.h"
#include "data/routines/sql_lines.h"
#include "data/routines/text_routines.h"
#include "dfe/text/text_utils.h"
#include "nfe/services/notas_fiscais.h"
#include "operations/invoice_row/documento_da_linha.h"
#include "operations/invoice_row/documento_emitido.h"
#include "operations/invoice_row/linha_nf.h"
#include "operations/invoice_row/xml_salvo.h"
#include "platform/path_case.h"

namespace orv {

namespace {

constexpr char kModeloDANFE[] = "DANFeRetrato";
constexpr char kModeloDANFCE[] = "DANFeNFCeA4";

bool NoComunicador(const TContextoDANFe& contexto) {
  return contexto.Modulo == kModuloComunicador;
}

// The model row: IdCSC and CSC of the component; the template name that replaces the default,
// when set.
std::optional<std::string> ConsultaModelo(TContextoDANFe& contexto, int id) {
  return AplicaModeloDaNota(contexto.dmConnection.fdqBusca, id,
                            contexto.dmDataSets.NFE.Configuracoes().Geral());
}

// The template file of the name, through the report lookup (which reports a missing one).
std::string ArquivoModelo(TContextoDANFe& contexto, const std::optional<std::string>& relatorio,
                          const char* padrao) {
  TdmConnection& conexao = contexto.dmConnection;
  conexao.prmRelatorioORV = relatorio.value_or(padrao);
  const ModeloRelatorio modelo = conexao.ShowORV();
  if (!modelo.encontrado) {
    throw std::runtime_error("Arquivo de relatório não encontrado: " + modelo.caminho);
  }
  return modelo.caminho;
}

// The row of the id; raises when there is none.
db::Query& LinhaDaNota(TContextoDANFe& contexto, int id) {
  db::Query& nf = AbreLinha(contexto, id);
  if (nf.Eof()) throw std::runtime_error("NF não encontrada: " + std::to_string(id));
  return nf;
}

// " - " and the row's reason (XEVENTOMANIFESTO), when it has one.
std::string Motivo(const db::Query& nf) {
  const std::string motivo = Campo(nf, "XEVENTOMANIFESTO");
  return motivo.empty() ? motivo : " - " + motivo;
}

db::Query& ConfigEmissor(TContextoDANFe& contexto) {
  db::Query& emissor = contexto.dmDataSets.fdqConfigEmissor;
  if (!emissor.Active()) ReopenWith(emissor, contexto.dmConnection.Empresa);
  return emissor;
}

db::Query& ConfigEmpresa(TContextoDANFe& contexto) {
  return contexto.dmConnection.CriaDMConfig().fdqConfig;
}

// A field of the current row as an integer; 0 for null or a closed or empty query.
std::int64_t ValorInteiro(const db::Query& query, std::string_view campo) {
  if (!query.Active() || query.Eof()) return 0;
  return query.FieldByName(campo).AsInteger();
}

std::string ValorTexto(const db::Query& query, std::string_view campo) {
  if (!query.Active() || query.Eof()) return {};
  return query.FieldByName(campo).AsString();
}

// The PDF folder of the component's configuration (the program's "pdf" folder without one).
std::string PastaPDF(TContextoDANFe& contexto) {
  return contexto.CaminhoPDF.empty() ? JoinPath(contexto.dmConnection.ProgramFolder(), "pdf")
                                     : contexto.CaminhoPDF;
}

// The report components set whole for a document of the model, cancelled or not, and the one of
// its model linked to the component with its template and the PDF folder: what they print besides
// the document (the cancelled mark, a protocol, approximate taxes, the change) comes from this
// document alone, never from the operation before (the components are shared).
TOrvDFeDANFeReport& PreparaRelatorio(TContextoDANFe& contexto, int modelo, bool cancelada,
                                     const std::optional<std::string>& relatorio) {
  TdmDataSets& dm = contexto.dmDataSets;
  const bool liquido = ValorInteiro(ConfigEmpresa(contexto), "NFE_VALORLIQUIDODANFE") == 1;
  for (TOrvDFeDANFeReport* r : {static_cast<TOrvDFeDANFeReport*>(&dm.DANFE),
                                static_cast<TOrvDFeDANFeReport*>(&dm.DANFCE)}) {
    r->SetMostraPreview(false);
    r->SetMostraSetup(false);
    r->SetImpressora("");
    r->SetImprimeTotalLiquido(liquido);
    r->SetCancelada(cancelada);
    // The document carries its own protocol and taxes.
    r->SetProtocolo({});
    r->SetvTribFed({});
    r->SetvTribEst({});
    r->SetvTribMun({});
    r->SetFonteTributos({});
    r->SetChaveTributos({});
  }
  dm.DANFE.CasasDecimais().SetvUnCom(4);
  dm.DANFE.CasasDecimais().SetqCom(4);
  dm.DANFE.SetExibeInforAdicProduto(TinfAdcProd::infDescricao);
  dm.DANFCE.SetMargemEsquerda(0);
  dm.DANFCE.SetvTroco({});
  // The PDF kept and e-mailed is the consumer's copy.
  dm.DANFCE.SetViaConsumidor(true);

  // Both models go to the configured folder, set every time: the components keep the last
  // folder given.
  const std::string pastaPDF = PastaPDF(contexto);
  if (modelo == 55) {
    dm.DANFE.SetOrvNFe(&dm.NFE);
    dm.DANFE.SetFastFile(ArquivoModelo(contexto, relatorio, kModeloDANFE));
    dm.DANFE.SetPathPDF(pastaPDF);
    return dm.DANFE;
  }
  dm.DANFCE.SetOrvNFe(&dm.NFE);
  dm.DANFCE.SetFastFile(ArquivoModelo(contexto, relatorio, kModeloDANFCE));
  dm.DANFCE.SetPathPDF(pastaPDF);
  return dm.DANFCE;
}

// The same for the invoice of the row `nf` stands on.
TOrvDFeDANFeReport& PreparaRelatorio(TContextoDANFe& contexto, const db::Query& nf,
                                     const std::optional<std::string>& relatorio) {
  return PreparaRelatorio(contexto, ModeloDaLinha(nf), TOrvNFe::CstatCancelada(StatusDaLinha(nf)),
                          relatorio);
}

// "11.222.333/0001-81" from the characters of the stored text.
std::string FormataCNPJ(const std::string& cnpj) {
  auto parte = [&](std::size_t inicio, std::size_t tamanho) {
    return inicio < cnpj.size() ? cnpj.substr(inicio, tamanho) : std::string();
  };
  return parte(0, 2) + "." + parte(2, 3) + "." + parte(5, 3) + "/" + parte(8, 4) + "-" +
         parte(12, 2);
}

std::vector<std::string> LinhasCorpo(const std::string& documento, const std::string& chave,
                                     const db::Query& empresa) {
  std::vector<std::string> linhas = {"NF-e: " + documento, "Chave: " + chave, ""};
  if (const db::Field mensagem = empresa.FieldByName("EMAIL_MENSAGEM"); !mensagem.IsNull()) {
    linhas.push_back(mensagem.AsString());
  }
  linhas.insert(linhas.end(), {"", "", "Empresa: " + empresa.FieldByName("RAZAOSOCIAL").AsString(),
                               "Fantasia: " + empresa.FieldByName("FANTASIA").AsString(),
                               "CNPJ: " + FormataCNPJ(empresa.FieldByName("CNPJ").AsString()),
                               "Fone: " + FormataFone(empresa.FieldByName("FONE").AsString())});
  return linhas;
}

void ConfiguraServidor(TContextoDANFe& contexto, const db::Query& empresa) {
  TOrvMail& mail = contexto.dmDataSets.MAILNFE;
  mail.SetHost(empresa.FieldByName("EMAIL_HOST").AsString());
  mail.SetPort(empresa.FieldByName("EMAIL_PORTA").AsString());
  mail.SetUsername(empresa.FieldByName("EMAIL_LOGIN").AsString());
  mail.SetPassword(empresa.FieldByName("EMAIL_SERVIDORORVALIA").AsInteger() != 0
                       ? empresa.FieldByName("URL_WEBLINK").AsString()
                       : empresa.FieldByName("EMAIL_SENHA").AsString());
  mail.SetFrom(empresa.FieldByName("EMAIL_EMAIL").AsString());
  mail.SetSSL(empresa.FieldByName("EMAIL_USASSL").AsInteger() != 0);
  mail.SetTLS(empresa.FieldByName("EMAIL_USATSL").AsInteger() != 0);
  mail.SetReadingConfirmation(false);
  mail.SetFromName(empresa.FieldByName("FANTASIA").AsString());
  mail.SetAceitaCertificadoAutoAssinado(
      contexto.dmConnection.configini().ReadBool(kSecaoEmail, kChaveAutoAssinado, false));
  contexto.dmDataSets.NFE.SetMAIL(&mail);
}

// The entries of the list separated by commas.
std::vector<std::string> EntradasPorVirgula(const std::string& lista) {
  std::vector<std::string> entradas;
  std::size_t inicio = 0;
  for (std::size_t fim; (fim = lista.find(',', inicio)) != std::string::npos; inicio = fim + 1) {
    entradas.push_back(lista.substr(inicio, fim - inicio));
  }
  entradas.push_back(lista.substr(inicio));
  return entradas;
}

// Whom to send to; nothing when the question was left without a text. Inside the communicator a
// row without recipients raises.
std::optional<std::string> Destinatarios(TContextoDANFe& contexto, const std::string& dados,
                                         const std::string& emailCliente) {
  if (!Trim(dados).empty()) return dados;
  if (!Trim(emailCliente).empty()) return emailCliente;
  if (NoComunicador(contexto)) throw std::runtime_error(kSemDestinatario);
  if (!contexto.Pergunta) return std::nullopt;
  const RespostaSenha resposta =
      contexto.Pergunta(eMSG::MSG_INPUT_TEXT,
                        "Para informar mais de um E-mail, separe com ponto e virgula(;).\r\n"
                        "Exemplo: cliente@empresa.com.br;financeiro@empresa.com.br\r\n",
                        "Informe o(s) E-mail(s)");
  if (resposta.MsgResultado == kMsgFechar) return std::nullopt;
  return resposta.MsgTexto;
}

}  // namespace

bool GeraDANFEPDF(TContextoDANFe& contexto, int id) {
  std::string erro;
  return GeraDANFEPDF(contexto, id, erro);
}

bool GeraDANFEPDF(TContextoDANFe& contexto, int id, std::string& erro) {
  return GeraDANFEDaNota(contexto, id, erro) == TResultadoDANFE::Gerado;
}

std::string GeraDANFEDoDocumento(TContextoDANFe& contexto, NotaFiscal& nota) {
  TOrvDFeDANFeReport& danfe =
      PreparaRelatorio(contexto, nota.NFe().Ide.modelo, false, std::nullopt);
  danfe.ImprimirDANFEPDF(&nota.NFe());
  return danfe.ArquivoPDF();
}

TResultadoDANFE GeraDANFEDaNota(TContextoDANFe& contexto, int id, std::string& erro) {
  erro.clear();
  TResultadoDANFE falha = TResultadoDANFE::Falhou;
  try {
    const std::optional<std::string> relatorio = ConsultaModelo(contexto, id);
    contexto.dmDataSets.NFE.NotasFiscais().Clear();

    const db::Query& nf = LinhaDaNota(contexto, id);
    const int status = StatusDaLinha(nf);
    // A document printed before it is sent (offline) is issued as printed, whatever the sends
    // since have met, until the authority settles it.
    const std::string chave = Campo(nf, "CHAVENFE");
    const bool impressoPendente = ImpressoPendente(nf, chave);
    if (!impressoPendente && status != 0 && status != 100 && status != 101 && status != 150)
      return TResultadoDANFE::NaoImprimivel;
    const std::int64_t emissao = nf.FieldByName("EMISSAO").AsInteger();
    if (status == 0 && emissao == 0) throw std::runtime_error(kNaoValidado);

    falha = TResultadoDANFE::SemDocumento;
    NotaFiscal& nota = ExigeDocumentoDaLinha(contexto, nf);
    falha = TResultadoDANFE::Falhou;
    TOrvDFeDANFeReport& danfe = PreparaRelatorio(
        contexto, nf, ModeloDaLinha(nf) == 55 ? relatorio : ConsultaModelo(contexto, id));
    danfe.ImprimirDANFEPDF(&nota.NFe());
    return TResultadoDANFE::Gerado;
  } catch (const std::exception& e) {
    erro = e.what();
    if (!NoComunicador(contexto)) {
      contexto.dmConnection.Mensagens().Exibe(eMSG::ERR_OTHER, "Não foi possível imprimir DANFE",
                                              kTituloDocumentos, e.what());
    }
    return falha;
  }
}

namespace {

// Sends the row's e-mail: true once sent, false when there was nothing to send (no recipient, no
// mail server); a failure raises. `documento` holds the invoice's number once the row is read.
bool EnviaEmail(TContextoDANFe& contexto, int id, const std::string& destinatarios,
                std::string& documento) {
  const std::optional<std::string> relatorio = ConsultaModelo(contexto, id);

  db::Query& busca = LinhaDaNota(contexto, id);
  const std::int64_t idPessoa = busca.FieldByName("IDPESSOAS").AsInteger();
  const std::int64_t empresa = busca.FieldByName("EMPRESA").AsInteger();
  documento = busca.FieldByName("DOCUMENTO").AsString();
  const std::string chave = busca.FieldByName("CHAVENFE").AsString();
  // Only what the authority settled, with its protocol, goes to the customer.
  if (const int status = StatusDaLinha(busca); !AssentadaComProtocolo(status)) {
    throw std::runtime_error("documento não autorizado pela SEFAZ (situação " +
                             std::to_string(status) + Motivo(busca) +
                             "): DANFE e XML não enviados");
  }

  // On a query of its own: the invoice's row stays read for the document and the DANFE.
  db::Query pessoa(busca.GetConnection());
  pessoa.SetSql("SELECT P.EMAIL FROM PESSOAS P WHERE P.CODIGO = :PARAM");
  pessoa.ParamByName("PARAM").SetInteger(idPessoa);
  pessoa.Open();
  const std::string emailCliente = ValorTexto(pessoa, "EMAIL");
  pessoa.Close();

  std::optional<std::string> lista = Destinatarios(contexto, destinatarios, emailCliente);
  if (!lista || Trim(*lista).empty()) return false;
  const std::string listaEmpresa = Trim(ValorTexto(ConfigEmpresa(contexto), "NFE_LISTAEMAIL"));
  if (ValorInteiro(ConfigEmissor(contexto), "NFE_ENVIAEMAIL") == 1 && !listaEmpresa.empty()) {
    *lista += ";" + listaEmpresa;
  }

  const db::Query& nf = busca;
  NotaFiscal& nota = ExigeDocumentoDaLinha(contexto, nf);
  // The DANFC-e of an NFC-e, made as the PDF operation makes it, where it makes it.
  TOrvDFeDANFeReport& danfe = PreparaRelatorio(contexto, nf, relatorio);
  danfe.ImprimirDANFEPDF(&nota.NFe());
  // Never the file of an earlier document.
  const std::string pdf = danfe.ArquivoPDF();
  if (pdf.find(Trim(chave)) == std::string::npos || !std::filesystem::exists(pdf)) {
    throw std::runtime_error("DANFE não gerado: " + Trim(chave));
  }

  const std::vector<std::string> copias = EntradasPorVirgula(*lista);

  busca.Close();
  busca.SetSql("SELECT * FROM EMPRESA, FTP WHERE CODIGO = :PARAM");
  busca.ParamByName("PARAM").SetInteger(empresa);
  busca.Open();
  if (busca.Eof() || busca.FieldByName("EMAIL_HOST").IsNull()) return false;
  const std::vector<std::string> corpo = LinhasCorpo(documento, chave, busca);

  ConfiguraServidor(contexto, busca);
  nota.EnviarEmail(busca.FieldByName("EMAIL_EMAIL").AsString(),
                   busca.FieldByName("EMAIL_ASSUNTO").AsString(), corpo, false, copias, {pdf}, {});
  return true;
}

}  // namespace

void EnviaEmailNFe(TContextoDANFe& contexto, int id, bool dialogoErro,
                   const std::string& destinatarios, std::string& mensagem) {
  try {
    std::string documento;
    if (EnviaEmail(contexto, id, destinatarios, documento)) mensagem.clear();
  } catch (const std::exception& e) {
    mensagem = kErroEmail + std::string(e.what());
    if (!NoComunicador(contexto) && dialogoErro) {
      contexto.dmConnection.Mensagens().Exibe(eMSG::ERR_OTHER,
                                              "Não foi possível enviar EMAIL, tente mais tarde",
                                              kTituloDocumentos, e.what());
    }
  }
}

void EnviaEmailDaNota(TContextoDANFe& contexto, int id, std::string& mensagem) {
  std::string documento;
  try {
    EnviaEmail(contexto, id, "", documento);
  } catch (const std::exception& e) {
    const std::string nota = Trim(documento);
    mensagem = nota.empty() ? kErroEmail + std::string(e.what())
                            : "Erro ao enviar Email da nota " + nota + ": " + e.what();
    EventLog(contexto.dmConnection.ProgramFolder())
        .Write("Email",
               nota.empty() ? "E-mail não enviado" : "E-mail da nota " + nota + " não enviado",
               mensagem);
  }
}

}  // namespace orv
