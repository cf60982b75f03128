#pragma once

// Tax codes of a document item (origin, ICMS CST and CSOSN, PIS/COFINS CST, ISS regime) and the
// suffixes from which the writer forms the name and field ID of an item's ICMS group.

#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

enum class TpcnOrigemMercadoria : std::uint8_t {
  oeNacional,
  oeEstrangeiraImportacaoDireta,
  oeEstrangeiraAdquiridaBrasil,
  oeNacionalConteudoImportacaoSuperior40,
  oeNacionalProcessosBasicos,
  oeNacionalConteudoImportacaoInferiorIgual40,
  oeEstrangeiraImportacaoDiretaSemSimilar,
  oeEstrangeiraAdquiridaBrasilSemSimilar,
  oeNacionalConteudoImportacaoSuperior70,
  oeReservadoParaUsoFuturo,
  oeVazio
};
std::string OrigemMercadoriaToStr(TpcnOrigemMercadoria value);
TpcnOrigemMercadoria StrToOrigemMercadoria(bool& ok, std::string_view text);

enum class TpcnCSTIcms : std::uint8_t {
  cst00,
  cst10,
  cst20,
  cst30,
  cst40,
  cst41,
  cst45,
  cst50,
  cst51,
  cst60,
  cst70,
  cst80,
  cst81,
  cst90,
  cstPart10,
  cstPart90,
  cstRep41,
  cstVazio,
  cstICMSOutraUF,
  cstICMSSN,
  cstRep60,
  cst02,
  cst15,
  cst53,
  cst61,
  cst01,
  cst12,
  cst13,
  cst14,
  cst21,
  cst72,
  cst73,
  cst74
};
// Several values write the same text (cstPart10 writes "10" like cst10); reading a two-digit text
// gives the plain value, the others are read from "91", "10part", "90part", "41rep", "60rep".
std::string CSTIcmsToStr(TpcnCSTIcms value);
TpcnCSTIcms StrToCSTIcms(bool& ok, std::string_view text);
// Suffix of the ICMS group's field ID ("N" + suffix); empty for values without a group.
std::string CSTIcmsToIdGrupo(TpcnCSTIcms value);
// Printed description of the CST; empty for values without one.
std::string CSTIcmsToDescricao(TpcnCSTIcms value);

enum class TpcnCSOSNIcms : std::uint8_t {
  csosnVazio,
  csosn101,
  csosn102,
  csosn103,
  csosn201,
  csosn202,
  csosn203,
  csosn300,
  csosn400,
  csosn500,
  csosn900
};
std::string CSOSNIcmsToStr(TpcnCSOSNIcms value);
TpcnCSOSNIcms StrToCSOSNIcms(bool& ok, std::string_view text);
// Suffix of the group name ("ICMSSN" + suffix) and of its field ID ("N" + suffix).
std::string CSOSNIcmsToGrupo(TpcnCSOSNIcms value);
std::string CSOSNIcmsToIdGrupo(TpcnCSOSNIcms value);

enum class TpcnCstPis : std::uint8_t {
  pis01,
  pis02,
  pis03,
  pis04,
  pis05,
  pis06,
  pis07,
  pis08,
  pis09,
  pis49,
  pis50,
  pis51,
  pis52,
  pis53,
  pis54,
  pis55,
  pis56,
  pis60,
  pis61,
  pis62,
  pis63,
  pis64,
  pis65,
  pis66,
  pis67,
  pis70,
  pis71,
  pis72,
  pis73,
  pis74,
  pis75,
  pis98,
  pis99
};
std::string CstPisToStr(TpcnCstPis value);
TpcnCstPis StrToCstPis(bool& ok, std::string_view text);

enum class TpcnCstCofins : std::uint8_t {
  cof01,
  cof02,
  cof03,
  cof04,
  cof05,
  cof06,
  cof07,
  cof08,
  cof09,
  cof49,
  cof50,
  cof51,
  cof52,
  cof53,
  cof54,
  cof55,
  cof56,
  cof60,
  cof61,
  cof62,
  cof63,
  cof64,
  cof65,
  cof66,
  cof67,
  cof70,
  cof71,
  cof72,
  cof73,
  cof74,
  cof75,
  cof98,
  cof99
};
std::string CstCofinsToStr(TpcnCstCofins value);
TpcnCstCofins StrToCstCofins(bool& ok, std::string_view text);

enum class TpcnRegTribISSQN : std::uint8_t {
  RTISSMicroempresaMunicipal,
  RTISSEstimativa,
  RTISSSociedadeProfissionais,
  RTISSCooperativa,
  RTISSMEI,
  RTISSMEEPP,
  RTISSNenhum
};
// A text without entry reads as RTISSNenhum (the table's first entry).
std::string RegTribISSQNToStr(TpcnRegTribISSQN value);
TpcnRegTribISSQN StrToRegTribISSQN(bool& ok, std::string_view text);

}  // namespace orv
