#include "operations/builder/gera_nfe.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

#include "data/routines/sql_lines.h"
#include "dfe/text/exceptions.h"
#include "dfe/text/format_float.h"
#include "dfe/text/text_utils.h"
#include "dfe/text/unicode.h"
#include "dfe/time/time_zone.h"
#include "nfe/services/notas_fiscais.h"
#include "operations/builder/gera_nfe_passos.h"
#include "operations/invoice_row/documento_emitido.h"
#include "operations/invoice_row/linha_nf.h"
#include "platform/db/values.h"

namespace orv {
namespace {

// cNF of a row whose number is its own key: below 9 999 999.
constexpr std::uint32_t kLimiteCodigoNumerico = 9999999;

// The texts people type in the ERP, by the name the builder reads them under, as the ERP shows
// them; any other is named by its column.
struct NomeDoTexto {
  std::string_view campo;
  std::string_view nome;
};
constexpr std::array<NomeDoTexto, 13> kNomesDosTextos = {{
    {"INFCPL", "Observação da nota"},
    {"INFADFISCO", "Observação ao fisco"},
    {"DESCRICAO", "Descrição"},
    {"OBS", "Observação"},
    {"OBSITEM", "Observação"},
    {"XNOME", "Nome"},
    {"NOME", "Nome do vendedor"},
    {"DEST_XNOME", "Nome do destinatário"},
    {"DEST_XLGR", "Endereço do destinatário"},
    {"DEST_XCPL", "Complemento do endereço do destinatário"},
    {"DEST_XBAIRRO", "Bairro do destinatário"},
    {"ESPECIEVOLUME", "Espécie dos volumes"},
    {"MARCAVOLUME", "Marca dos volumes"},
}};

// The characters a refusal names at most.
constexpr std::size_t kCaracteresNomeados = 3;

// A character as a person finds it: itself (a control by its code alone) and its code.
std::string CaractereNomeado(char32_t cp) {
  char codigo[16];
  std::snprintf(codigo, sizeof codigo, "U+%04X", static_cast<unsigned>(cp));
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return codigo;
  std::string texto = "\"";
  AppendUtf8(texto, cp);
  return texto + "\" (" + codigo + ")";
}

std::string MotivoDaRecusa(std::string_view campo, std::u32string_view caracteres, int item) {
  const auto conhecido = std::ranges::find(kNomesDosTextos, campo, &NomeDoTexto::campo);
  std::string texto = conhecido != kNomesDosTextos.end() ? std::string(conhecido->nome)
                                                         : "Campo " + std::string(campo);
  if (item > 0) texto += " do item " + std::to_string(item);
  texto += caracteres.size() > 1 ? " com os caracteres " : " com o caractere ";
  const std::size_t nomeados = std::min(caracteres.size(), kCaracteresNomeados);
  for (std::size_t i = 0; i < nomeados; ++i) {
    if (i > 0) texto += i + 1 == nomeados && caracteres.size() == nomeados ? " e " : ", ";
    texto += CaractereNomeado(caracteres[i]);
  }
  if (caracteres.size() > nomeados) texto += " e outros";
  return texto + ", que a NF-e não aceita: corrija o texto no ERP e solicite o envio de novo";
}

// The ERP's text as the document carries it.
std::string TextoDoDocumento(std::string_view campo, std::string_view texto) {
  std::u32string recusados;
  std::string estreito = NarrowToLatin1(texto, recusados);
  if (!recusados.empty()) throw TextoRecusado(std::string(campo), std::move(recusados));
  return estreito;
}

}  // namespace

TextoRecusado::TextoRecusado(std::string campo, std::u32string caracteres, int item)
    : EOrvException(MotivoDaRecusa(campo, caracteres, item)),
      campo_(std::move(campo)),
      caracteres_(std::move(caracteres)) {}

std::string Texto(const db::Query& q, std::string_view campo) {
  return TextoDoDocumento(campo, q.FieldByName(campo).AsString());
}

std::string TextoObrigatorio(const db::Query& q, std::string_view campo) {
  return TextoDoDocumento(campo, Obrigatorio(q, campo).AsString());
}

GeraNFeContexto::GeraNFeContexto(GeraNFeModulos& modulos, int idNFe)
    : Modulos(modulos),
      IDNFE(idNFe),
      NF(modulos.dataSets.fdqNFE),
      Componente(modulos.dataSets.NFE) {}

TDateTime GeraNFeContexto::Agora() const {
  return NowForState(Texto(NF, "UF"), Componente.Configuracoes().WebServices().TimeZoneConf(),
                     Modulos.clock);
}

bool GeraNFeContexto::RegrasNovas(TpcnTipoAmbiente ambiente) const {
  return ambiente == TpcnTipoAmbiente::taHomologacao || Agora() >= D;
}

void AbreConsulta(db::Query& consulta, std::span<const std::string_view> linhas,
                  std::initializer_list<std::int64_t> parametros) {
  SetSqlLines(consulta, linhas);
  std::size_t posicao = 0;
  for (std::int64_t valor : parametros) consulta.Params(posicao++).SetInteger(valor);
  consulta.Open();
}

std::optional<std::int64_t> TextoInteiro(std::string_view texto) {
  std::int64_t valor = 0;
  if (!db::ParseInteger(Trim(texto), valor)) return std::nullopt;
  return valor;
}

std::string TextoMoeda(Currency valor) {
  return FormatCurr("#,##0.00", valor, StartupFormatSettings());
}

std::int64_t InteiroDoTexto(std::string_view texto) {
  return StrToInt64(Trim(texto));
}

bool IniciaNFe(GeraNFeContexto& c) {
  GeraNFeModulos& m = c.Modulos;
  TOrvNFe& nfe = c.Componente;
  c.D = m.fdqConfig.FieldByName("DATANFEPRODUCAO").AsDateTime();
  m.dataSets.DANFE.SetMostraPreview(false);

  c.NF.Close();
  c.NF.ParamByName("CODIGO").SetInteger(c.IDNFE);
  c.NF.Open();
  if (c.NF.IsEmpty()) throw EOrvException(NotaNaoEncontrada(c.IDNFE));
  c.Modelo = Trim(Texto(c.NF, "MODELO"));
  if (m.ConfiguraNFe) m.ConfiguraNFe(Texto(c.NF, "MODELO"));

  AplicaCSCDaNota(m.fdqBusca, c.IDNFE, nfe.Configuracoes().Geral());

  // A settled row is never built again; a voided number (102) is.
  if (!c.Avulso && StatusNaoReconstruivel(StatusDaLinha(c.NF))) return false;

  nfe.NotasFiscais().Clear();
  c.SetNFe(nfe.NotasFiscais().Add().NFe());
  c.NFe().Ide.cNF = Inteiro(c.NF, "NNF") == c.IDNFE
                        ? static_cast<int>(m.random.Next(kLimiteCodigoNumerico))
                        : c.IDNFE;
  return true;
}

bool MontaNFe(GeraNFeContexto& c) {
  if (!IniciaNFe(c)) return false;
  PreenchePagamentos(c);
  PreencheIdentificacao(c);
  PreencheResponsavelTecnico(c);
  if (c.Modelo55()) {
    PreencheLocaisComNome(c);
    PreencheReferencias(c);
  }
  PreencheFinalidade(c);
  PreencheEmitente(c);
  PreencheDestinatario(c);
  PreencheAutXML(c);
  PreencheRetiradaEntrega(c);
  PreencheItens(c);
  PreencheTotais(c);
  PreencheTransporte(c);
  PreencheCobranca(c);
  PreencheInformacoesAdicionais(c);
  PreencheExporta(c);
  return true;
}

namespace {

// The document a row issued offline, whose key, moment and data its mending keeps.
struct EmissaoMantida {
  TDocumentoImpresso impresso;
  TIde ide;
};

// The key and moment of the document the row issued offline, read from NF.XML through the
// component's list (which the build then empties).
EmissaoMantida EmissaoDoEmitido(GeraNFeModulos& m, int IDNFE) {
  db::Query& q = m.fdqBusca;
  AbreLinha(q, IDNFE, kSqlDocumentoDaLinha);
  const std::string chave = q.Eof() ? std::string() : Campo(q, "CHAVENFE");
  const std::string xml = q.Eof() ? std::string() : q.FieldByName("XML").AsString();
  const bool emitido = !q.Eof() && ImpressoPendente(q, chave);
  q.Close();
  if (!emitido) {
    throw EOrvException("Nota fiscal " + std::to_string(IDNFE) +
                        " sem documento emitido em contingência a corrigir");
  }
  TNotasFiscais& notas = m.dataSets.NFE.NotasFiscais();
  notas.Clear();
  if (!notas.LoadFromString(xml) || notas.Count() != 1 || notas.Items(0).NumID() != chave) {
    notas.Clear();
    throw EOrvException("Documento emitido da chave " + chave + " ilegível em NF.XML");
  }
  EmissaoMantida mantida{{chave, xml, {}}, notas.Items(0).NFe().Ide};
  notas.Clear();
  return mantida;
}

// The random code and the moments (issue, exit, contingency with its reason) of the issued
// document: with them the key stays the same.
void MantemEmissao(TIde& ide, const TIde& emitido) {
  ide.cNF = emitido.cNF;
  ide.dEmi = emitido.dEmi;
  ide.dhEmiFuso = emitido.dhEmiFuso;
  ide.hSaiEnt = emitido.hSaiEnt;
  ide.dhCont = emitido.dhCont;
  ide.dhContFuso = emitido.dhContFuso;
  ide.xJust = emitido.xJust;
}

// Outside the communicator a failed build tells the person and ends the caller's operation.
void FalhaForaDoComunicador(const GeraNFeModulos& modulos, const std::string& falha) {
  if (modulos.Modulo == kModuloComunicador) return;
  if (modulos.Mensagens)
    modulos.Mensagens->Exibe(eMSG::ERR_OTHER, "Não foi possível criar XML",
                             "DOCUMENTOS ELETRÔNICOS - NFE/NFCE", falha);
  throw EAbort();
}

// A text the document cannot carry stops the invoice with its reason in the row (999, the key of
// the document only built before left out, so that no send takes that one for the current data);
// the message says when the row could not take it. A printed document being mended keeps its
// row: its caller says why it stays.
void RegistraRecusa(GeraNFeModulos& m, int id, TReconstrucao reconstrucao,
                    const std::string& motivo, std::string& mensagem) {
  if (reconstrucao == TReconstrucao::CorrigeEmitido) return;
  const ComandoNF comando = ComandoDoDesfecho(
      id, {.status = 999, .protocolo = "", .hora = m.clock.Now(), .motivo = motivo, .chave = ""});
  try {
    GravaLinha(m.FDTransaction1, m.cdsBusca, comando.sql, comando.valores);
  } catch (const std::exception& e) {
    mensagem += " (o motivo não foi gravado na nota: " + std::string(e.what()) + ")";
  }
}

}  // namespace

TResultadoGeraXML GeraXMLNFe(GeraNFeModulos& modulos, int IDNFE, std::string& mensagem,
                             TReconstrucao reconstrucao,
                             const std::vector<std::string>& alteraveis) {
  try {
    if (reconstrucao == TReconstrucao::PreservaEmitido &&
        LinhaComDocumentoEmitido(modulos.fdqBusca, IDNFE))
      return TResultadoGeraXML::Emitido;
    std::optional<EmissaoMantida> mantida;
    if (reconstrucao == TReconstrucao::CorrigeEmitido) {
      mantida = EmissaoDoEmitido(modulos, IDNFE);
      mantida->impresso.alteraveis = alteraveis;
    }
    GeraNFeContexto contexto(modulos, IDNFE);
    if (!MontaNFe(contexto)) return TResultadoGeraXML::Finalizado;
    if (mantida) MantemEmissao(contexto.NFe().Ide, mantida->ide);
    GravaNFe(contexto, mantida ? &mantida->impresso : nullptr);
  } catch (const TextoRecusado& e) {
    mensagem = "Erro ao Gerar XML: " + std::string(e.what());
    RegistraRecusa(modulos, IDNFE, reconstrucao, e.what(), mensagem);
    FalhaForaDoComunicador(modulos, e.what());
    return TResultadoGeraXML::Falhou;
  } catch (const std::exception& e) {
    const auto* banco = dynamic_cast<const db::DbError*>(&e);
    const bool emUso = banco != nullptr && db::RegistroEmUso(*banco);
    const std::string falha =
        emUso ? LinhaEmUso(NomeDaNota(modulos.fdqBusca, IDNFE), kGeracaoPendente).what() : e.what();
    mensagem = "Erro ao Gerar XML: " + falha;
    FalhaForaDoComunicador(modulos, falha);
    return emUso ? TResultadoGeraXML::EmUso : TResultadoGeraXML::Falhou;
  } catch (...) {
    mensagem = "Erro ao Gerar XML: erro desconhecido";
    FalhaForaDoComunicador(modulos, "erro desconhecido");
    return TResultadoGeraXML::Falhou;
  }
  mensagem.clear();
  return TResultadoGeraXML::Gerado;
}

}  // namespace orv
