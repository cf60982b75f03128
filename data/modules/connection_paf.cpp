// The PAF-ECF file N of the connection data module.

#include <filesystem>

#include "data/modules/connection_module.h"
#include "data/routines/text_routines.h"
#include "data/settings/vornconfig.h"
#include "platform/path_case.h"

namespace orv {

// Reads from the row fdqBusca currently stands on, so the query must be open on a record;
// CriaMD5app sees to that before calling.
void TdmConnection::PreencherHeader(TRegistroN1& header) const {
  header.UF = fdqBusca.FieldByName("ESTADO").AsString();
  header.CNPJ = SoNumeros(fdqBusca.FieldByName("CNPJ").AsString());
  header.IE = SoNumeros(fdqBusca.FieldByName("IE").AsString());
  header.IM = SoNumeros(fdqBusca.FieldByName("IM").AsString());
  header.RAZAOSOCIAL = fdqBusca.FieldByName("RAZAO").AsString();
}

void TdmConnection::PAFPAFGetKeyRSA(std::string& chave) const {
  std::string arquivo = vornconfig::Read(configini(), vornconfig::kChavePrivadaPaf);
  // A relative key path is resolved against the program folder, so the working directory does not
  // matter. An empty setting stays empty, since joining it would name the folder itself.
  if (!arquivo.empty() && !std::filesystem::path(arquivo).is_absolute())
    arquivo = JoinPath(ProgramFolder(), arquivo);
  chave = LeChavePrivadaPaf(arquivo);
}

void TdmConnection::EADGetChavePublica(std::string& chave) const {
  std::string privada;
  PAFPAFGetKeyRSA(privada);
  // Derived from the private key on each call, so the public key follows whatever key file is
  // configured.
  chave = ChavePublicaPaf(privada);
}

void TdmConnection::CriaMD5app() {
  fdqBusca.Close();
  fdqBusca.SetSql("SELECT * FROM DESENVOLVEDORA");
  fdqBusca.Open();
  // Checked before anything is written: without a record there is no header or N2 data to build
  // from.
  if (fdqBusca.Eof()) throw std::runtime_error("Cadastro da desenvolvedora (DESENVOLVEDORA) vazio");
  CaminhoArqPAF = JoinPath(ProgramFolder(), "PAF_ECF/");
  std::filesystem::create_directories(CaminhoArqPAF);

  TRegistroN1 header;
  PreencherHeader(header);
  const TRegistroN2 n2{fdqBusca.FieldByName("LAUDOPAF").AsString(), "Pelmora",
                       fdqBusca.FieldByName("VERSAOPAF").AsString()};
  fdqBusca.Close();
  const std::vector<TRegistroN3> n3 = ArquivosCertificadosPaf(environment_.executableName);

  std::string chave;
  PAFPAFGetKeyRSA(chave);
  // CaminhoArqPAF ends in a slash, so plain concatenation gives PAF_ECF/PAF_N.txt.
  const std::string arquivo = CaminhoArqPAF + "PAF_N.txt";
  GravaArquivoNAssinado(arquivo, MontaArquivoN(header, n2, n3), chave);
  Mensagens().Exibe(eMSG::INF_OK, "Gerando MD5! Requisito XI [PAF-ECF]", "PAF-ECF", arquivo);
}

}  // namespace orv
