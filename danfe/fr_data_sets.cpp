/*
 * Holds the static schema of the report data: one constexpr field table per data set, one list
 * that pairs each set's name with its table, and a second list of the same names in another order.
 * The two functions at the end hand out views of those lists, which stay valid for the whole run
 * because the arrays have static storage. The engine builds its in-memory tables from the first
 * list and binds them by the second. No values live here: the loaders write them by field name, so
 * a name changed here must change in the loaders and templates too.
 */
#include "danfe/fr_data_sets.h"

namespace orv::danfe {

namespace {

using report::FieldType;

// One-letter names keep the rows below readable as name, type, length. Rows of the other types
// carry a length of 0, since the length has a meaning for texts.
constexpr FieldType T = FieldType::Text;
constexpr FieldType F = FieldType::Float;
constexpr FieldType I = FieldType::Integer;
constexpr FieldType B = FieldType::Boolean;
constexpr FieldType D = FieldType::DateTime;
constexpr FieldType Blob = FieldType::Blob;

// A state registration in its state's mask: 18 characters at most (Pernambuco's 14-digit form).
constexpr std::size_t kIE = 18;

// Chave is wider than the 44 of Id because the loader writes the key there split into blocks. DEmi
// has 19 characters, enough for dd/mm/yyyy hh:nn:ss, which the loader writes for model 65; other
// models get the date alone.
constexpr CampoDataSet kIdentificacao[] = {
    {"Id", T, 44},
    {"Versao", F, 0},
    {"Chave", T, 60},
    {"cUF", T, 2},
    {"cNF", T, 9},
    {"NatOp", T, 60},
    {"IndPag", T, 1},
    {"Mod_", T, 2},
    {"Serie", T, 3},
    {"NNF", T, 11},
    {"DEmi", T, 19},
    {"DSaiEnt", T, 10},
    {"TpNF", T, 1},
    {"CMunFG", T, 7},
    {"TpImp", T, 1},
    {"TpEmis", T, 1},
    {"CDV", T, 1},
    {"TpAmb", T, 1},
    {"FinNFe", T, 1},
    {"ProcEmi", T, 1},
    {"VerProc", T, 6},
    {"HoraSaida", T, 10},
    {"MensagemFiscal", T, 200},
    {"URL", T, 1000},
    {"xPed", T, 20},
};

// Widths are those of the punctuated forms: 14 CNPJ digits plus 4 marks give 18, and 8 CEP digits
// plus a hyphen give 9. DADOS_ENDERECO is composed by the loader from the other fields of the same
// record.
constexpr CampoDataSet kEmitente[] = {
    {"CNPJ", T, 18},  {"XNome", T, 60}, {"XFant", T, 60},     {"XLgr", T, 60},
    {"Nro", T, 60},   {"XCpl", T, 60},  {"XBairro", T, 60},   {"CMun", T, 7},
    {"XMun", T, 60},  {"UF", T, 2},     {"CEP", T, 9},        {"CPais", T, 4},
    {"XPais", T, 60}, {"Fone", T, 17},  {"IE", T, kIE},       {"IM", T, 15},
    {"IEST", T, 15},  {"CRT", T, 1},    {"DESCR_CST", T, 30}, {"DADOS_ENDERECO", T, 1000},
};

// CNPJCPF also takes a foreign identification, written as it stands. Consumidor is the ready-made
// consumer block, filled for model 65 and empty for the rest.
constexpr CampoDataSet kDestinatario[] = {
    {"CNPJCPF", T, 20}, {"XNome", T, 60}, {"XLgr", T, 60}, {"Nro", T, 60}, {"XCpl", T, 60},
    {"XBairro", T, 60}, {"CMun", T, 7},   {"XMun", T, 60}, {"UF", T, 2},   {"CEP", T, 9},
    {"CPais", T, 4},    {"XPais", T, 60}, {"Fone", T, 17}, {"IE", T, kIE}, {"Consumidor", T, 400},
};

// Amounts are texts already formatted by the loader, while QCom, VUnCom, QTrib and vUnTrib stay
// numeric. Unidade, Quantidade and ValorUnitario are what the item line shows; they can hold the
// commercial and taxable figures joined, hence wider than one value needs.
constexpr CampoDataSet kDadosProdutos[] = {
    {"CProd", T, 60},
    {"cEAN", T, 60},
    {"XProd", T, 120},
    {"infAdProd", T, 1000},
    {"NCM", T, 9},
    {"EXTIPI", T, 8},
    {"genero", T, 8},
    {"CFOP", T, 4},
    {"UCom", T, 6},
    {"QCom", F, 0},
    {"VUnCom", F, 0},
    {"VProd", T, 18},
    {"cEANTrib", T, 60},
    {"UTrib", T, 6},
    {"QTrib", F, 0},
    {"vUnTrib", F, 0},
    {"vFrete", T, 18},
    {"vOutro", T, 18},
    {"vSeg", T, 18},
    {"vDesc", T, 18},
    {"ORIGEM", T, 1},
    {"CST", T, 3},
    {"vBC", T, 18},
    {"pICMS", T, 18},
    {"vICMS", T, 18},
    {"vIPI", T, 18},
    {"pIPI", T, 18},
    {"vIPIDevol", T, 18},
    {"VTotTrib", T, 18},
    {"ChaveNFe", T, 50},
    {"vISSQN", T, 18},
    {"vBcISSQN", T, 18},
    {"vBcST", T, 18},
    {"pMVAST", T, 18},
    {"pICMSST", T, 18},
    {"vICMSST", T, 18},
    {"DescricaoProduto", T, 10000},
    {"Unidade", T, 14},
    {"Quantidade", T, 50},
    {"ValorUnitario", T, 50},
    {"ValorLiquido", T, 18},
    {"ValorAcrescimos", T, 18},
    {"ValorDescontos", T, 18},
    {"xPed", T, 15},
    {"nItemPed", I, 0},
};

// One record of settings and ready texts. Desconto and TotalLiquido hold label words such as
// "VALOR" or "LÍQUIDO", not amounts. LogoCarregado receives the image bytes, Imagem the logo
// setting as it was given.
constexpr CampoDataSet kParametros[] = {
    {"poscanhoto", T, 1},
    {"ResumoCanhoto", T, 200},
    {"Mensagem0", T, 60},
    {"Imagem", T, 256},
    {"Sistema", T, 300},
    {"Usuario", T, 60},
    {"Site", T, 60},
    {"Email", T, 60},
    {"Desconto", T, 60},
    {"TotalLiquido", T, 60},
    {"ChaveAcesso_Descricao", T, 90},
    {"Contingencia_ID", T, 36},
    {"Contingencia_Descricao", T, 60},
    {"Contingencia_Valor", T, 60},
    {"LinhasPorPagina", I, 0},
    {"LogoExpandido", T, 1},
    {"DESCR_CST", T, 30},
    {"ConsultaAutenticidade", T, 300},
    {"sDisplayFormat", T, 25},
    {"iFormato", I, 0},
    {"Casas_qCom", I, 0},
    {"Casas_vUnCom", I, 0},
    {"Mask_qCom", T, 30},
    {"Mask_vUnCom", T, 30},
    {"LogoCarregado", Blob, 0},
    {"QrCodeCarregado", Blob, 0},
    {"QrCodeLateral", T, 1},
    {"ImprimeEm1Linha", T, 1},
    {"ImprimeEmDuasLinhas", T, 1},
    {"DescricaoViaEstabelec", T, 30},
    {"QtdeItens", I, 0},
    {"ExpandirDadosAdicionaisAuto", T, 1},
    {"ImprimeDescAcrescItem", I, 0},
    {"nProt", T, 30},
    {"dhRecbto", D, 0},
    {"poscanhotolayout", T, 1},
    {"ExibeICMSDesoneradoComoDesconto", B, 0},
};

// ChaveNFe is written from the document's ID without removing its prefix, so it needs more than
// the 44 characters of the bare key.
constexpr CampoDataSet kDuplicatas[] = {
    {"NDup", T, 60}, {"DVenc", T, 10}, {"VDup", F, 0}, {"ChaveNFe", T, 50}};

// Numeric totals, apart from VTribFonte, the text naming the source of the tax figures. VNF and
// ValorApagar receive the same amount.
constexpr CampoDataSet kCalculoImposto[] = {
    {"VBC", F, 0},         {"VICMS", F, 0},        {"VBCST", F, 0},    {"VST", F, 0},
    {"VProd", F, 0},       {"VFrete", F, 0},       {"VSeg", F, 0},     {"VDesc", F, 0},
    {"vICMSDeson", F, 0},  {"VII", F, 0},          {"VIPI", F, 0},     {"VPIS", F, 0},
    {"VCOFINS", F, 0},     {"VOutro", F, 0},       {"VNF", F, 0},      {"VTotTrib", F, 0},
    {"VTribPerc", F, 0},   {"VTribFonte", T, 100}, {"vTotPago", F, 0}, {"vTroco", F, 0},
    {"ValorApagar", F, 0}, {"VFCP", F, 0},         {"VFCPST", F, 0},   {"VFCPSTRet", F, 0},
    {"VIPIDevol", F, 0},
};

constexpr CampoDataSet kTransportador[] = {
    {"ModFrete", T, 20}, {"CNPJCPF", T, 18}, {"XNome", T, 60}, {"IE", T, kIE},
    {"XEnder", T, 60},   {"XMun", T, 60},    {"UF", T, 2},
};

constexpr CampoDataSet kVeiculo[] = {{"PLACA", T, 8}, {"UF", T, 2}, {"RNTC", T, 20}};

constexpr CampoDataSet kVolumes[] = {{"QVol", F, 0},  {"Esp", T, 60},  {"Marca", T, 60},
                                     {"NVol", T, 60}, {"PesoL", F, 0}, {"PesoB", F, 0}};

// MesAno is mm/yy, five characters. The three long texts are blobs, so no length is set for them
// here.
constexpr CampoDataSet kEventos[] = {
    {"DescricaoTipoEvento", T, 150},
    {"Modelo", T, 2},
    {"Serie", T, 3},
    {"Numero", T, 9},
    {"MesAno", T, 5},
    {"Barras", T, 44},
    {"ChaveAcesso", T, 60},
    {"cOrgao", I, 0},
    {"tpAmb", T, 100},
    {"dhEvento", D, 0},
    {"TipoEvento", T, 6},
    {"DescEvento", T, 100},
    {"nSeqEvento", I, 0},
    {"versaoEvento", T, 10},
    {"cStat", I, 0},
    {"xMotivo", T, 100},
    {"nProt", T, 20},
    {"dhRegEvento", D, 0},
    {"xJust", Blob, 0},
    {"xCondUso", Blob, 0},
    {"xCorrecao", Blob, 0},
};

constexpr CampoDataSet kISSQN[] = {
    {"vSERV", F, 0}, {"vBC", F, 0}, {"vISS", F, 0}, {"vDescIncond", F, 0}, {"vISSRet", F, 0}};

constexpr CampoDataSet kFatura[] = {{"iForma", I, 0}, {"Pagamento", T, 20}, {"nFat", T, 60},
                                    {"vOrig", F, 0},  {"vDesc", F, 0},      {"vLiq", F, 0}};

// Shared by LocalRetirada and LocalEntrega: a field added or resized here changes both sets.
constexpr CampoDataSet kLocal[] = {
    {"CNPJ", T, 18}, {"XLgr", T, 60},  {"Nro", T, 60},  {"XCpl", T, 60},  {"XBairro", T, 60},
    {"CMun", T, 7},  {"XMun", T, 60},  {"UF", T, 2},    {"XNome", T, 60}, {"CEP", T, 9},
    {"CPais", T, 4}, {"XPais", T, 60}, {"Fone", T, 17}, {"IE", T, kIE},
};

// LinhasOBS is written as 1 or 0, telling whether OBS has text; it is not a count of lines.
constexpr CampoDataSet kInformacoesAdicionais[] = {
    {"OBS", T, 0}, {"LinhasOBS", I, 0}, {"MensagemSEFAZ", T, 200}};

// The loader puts the change in a row of its own, with its amount in vPag.
constexpr CampoDataSet kPagamento[] = {{"tPag", T, 50}, {"vPag", F, 0},   {"vTroco", F, 0},
                                       {"CNPJ", T, 50}, {"tBand", T, 50}, {"cAut", T, 20}};

constexpr CampoDataSet kInutilizacao[] = {
    {"ID", T, 44},    {"CNPJ", T, 20},    {"nProt", T, 20}, {"Modelo", I, 0},
    {"Serie", I, 0},  {"Ano", I, 0},      {"nNFIni", I, 0}, {"nNFFin", I, 0},
    {"xJust", T, 50}, {"versao", T, 20},  {"TpAmb", T, 32}, {"verAplic", T, 20},
    {"cStat", I, 0},  {"xMotivo", T, 50}, {"cUF", T, 2},    {"dhRecbto", D, 0},
};

// Creation order. Each engine table keeps a reference to its entry and reads the field list
// through it again when fields are rebuilt, so these entries must outlive the tables.
constexpr DefinicaoDataSet kDataSets[] = {
    {"Identificacao", kIdentificacao},
    {"Emitente", kEmitente},
    {"Destinatario", kDestinatario},
    {"DadosProdutos", kDadosProdutos},
    {"Parametros", kParametros},
    {"Duplicatas", kDuplicatas},
    {"CalculoImposto", kCalculoImposto},
    {"Transportador", kTransportador},
    {"Veiculo", kVeiculo},
    {"Volumes", kVolumes},
    {"Eventos", kEventos},
    {"ISSQN", kISSQN},
    {"Fatura", kFatura},
    {"LocalRetirada", kLocal},
    {"LocalEntrega", kLocal},
    {"InformacoesAdicionais", kInformacoesAdicionais},
    {"Pagamento", kPagamento},
    {"Inutilizacao", kInutilizacao},
};

// Binding order differs from creation order: Parametros and Duplicatas come after Pagamento here.
// Names must match those in kDataSets, and a new set has to be added to both lists, as nothing
// here checks one against the other.
constexpr std::string_view kOrdemNoRelatorio[] = {
    "Identificacao",  "Emitente",
    "Destinatario",   "DadosProdutos",
    "CalculoImposto", "Transportador",
    "Veiculo",        "Volumes",
    "Eventos",        "ISSQN",
    "Fatura",         "LocalRetirada",
    "LocalEntrega",   "InformacoesAdicionais",
    "Pagamento",      "Parametros",
    "Duplicatas",     "Inutilizacao",
};

}  // namespace

std::span<const DefinicaoDataSet> DataSetsDoRelatorio() {
  return kDataSets;
}

std::span<const std::string_view> OrdemDosDataSetsNoRelatorio() {
  return kOrdemNoRelatorio;
}

}  // namespace orv::danfe
