#pragma once

// Documents of the distribution service for the tests: summaries and full documents of NF-e and
// events (each valid against its schema once the document or event is signed), their docZip form
// in each container, and a compressed bomb that unpacks to far more than it weighs.

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dfe/fiscal/access_key.h"
#include "dfe/system/compression.h"
#include "dfe/text/text_utils.h"
#include "dfe/time/date_time.h"
#include "tests/support/temp_dir.h"

namespace orv::test {

inline constexpr std::string_view kNsNFe = "http://www.portalfiscal.inf.br/nfe";
// The supplier whose documents are distributed, and the test company that receives them.
inline constexpr std::string_view kCNPJFornecedor = "11444777000161";
inline constexpr std::string_view kCNPJEmpresa = "11222333000181";

// A valid access key of the supplier with the document number.
inline std::string ChaveFornecedor(int numero) {
  return BuildAccessKey(35, kCNPJFornecedor, 1, -1, 55, 12345678, 1, numero,
                        EncodeDate(2024, 5, 2));
}

// The unsigned NF-e of the signing tests (key 35240511222333000181550010000000011123456782).
inline std::string NFeDeTeste() {
  return ReadFile(std::string(ORV_SOURCE_DIR) + "/tests/dfe/security/data/xmlsign/nfe-1-item.xml");
}
inline constexpr std::string_view kChaveNFeDeTeste = "35240511222333000181550010000000011123456782";

inline std::string SemDeclaracao(const std::string& xml) {
  const std::size_t fim = xml.starts_with("<?") ? xml.find("?>") : std::string::npos;
  return fim == std::string::npos ? xml : xml.substr(fim + 2);
}

inline std::string ResNFe(const std::string& chave, const std::string& cSitNFe = "1") {
  return "<resNFe xmlns=\"" + std::string(kNsNFe) + "\" versao=\"1.01\"><chNFe>" + chave +
         "</chNFe><CNPJ>" + std::string(kCNPJFornecedor) +
         "</CNPJ><xNome>FORNECEDOR &amp; FILHOS LTDA</xNome><IE>123456789012</IE>"
         "<dhEmi>2024-05-02T08:30:00-03:00</dhEmi><tpNF>1</tpNF><vNF>1234.56</vNF>"
         "<digVal>bm9uZSBvZiB0aGUgdGVzdHMgY2hlY2s=</digVal>"
         "<dhRecbto>2024-05-02T08:31:00-03:00</dhRecbto><nProt>135240000000003</nProt>"
         "<cSitNFe>" +
         cSitNFe + "</cSitNFe></resNFe>";
}

inline std::string ResEvento(const std::string& chave, const std::string& tpEvento = "110111",
                             int nSeqEvento = 1) {
  return "<resEvento xmlns=\"" + std::string(kNsNFe) +
         "\" versao=\"1.01\"><cOrgao>35</cOrgao><CNPJ>" + std::string(kCNPJFornecedor) +
         "</CNPJ><chNFe>" + chave +
         "</chNFe><dhEvento>2024-05-02T11:00:00-03:00</dhEvento><tpEvento>" + tpEvento +
         "</tpEvento><nSeqEvento>" + std::to_string(nSeqEvento) +
         "</nSeqEvento><xEvento>Cancelamento</xEvento>"
         "<dhRecbto>2024-05-02T11:00:05-03:00</dhRecbto><nProt>135240000000004</nProt>"
         "</resEvento>";
}

// An NF-e (signed or not, with or without declaration) with its protocol of the given status.
inline std::string NFeProc(const std::string& nfe, int cStat = 100) {
  const std::string semDeclaracao = SemDeclaracao(nfe);
  const std::size_t id = semDeclaracao.find("Id=\"NFe");
  const std::string chave = id == std::string::npos ? "" : semDeclaracao.substr(id + 7, 44);
  return "<nfeProc xmlns=\"" + std::string(kNsNFe) + "\" versao=\"4.00\">" + semDeclaracao +
         "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic>"
         "<chNFe>" +
         chave +
         "</chNFe><dhRecbto>2024-05-10T10:05:00-03:00</dhRecbto><nProt>135240000000001</nProt>"
         "<digVal>bm9uZSBvZiB0aGUgdGVzdHMgY2hlY2s=</digVal><cStat>" +
         std::to_string(cStat) +
         "</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo></infProt>"
         "</protNFe></nfeProc>";
}

// The recipient's acknowledgement of an NF-e (not signed).
inline std::string EventoCiencia(const std::string& chave) {
  return "<evento xmlns=\"" + std::string(kNsNFe) + "\" versao=\"1.00\"><infEvento Id=\"ID210210" +
         chave + "01\"><cOrgao>91</cOrgao><tpAmb>2</tpAmb><CNPJ>" + std::string(kCNPJEmpresa) +
         "</CNPJ><chNFe>" + chave +
         "</chNFe><dhEvento>2024-05-03T09:00:00-03:00</dhEvento><tpEvento>210210</tpEvento>"
         "<nSeqEvento>1</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\">"
         "<descEvento>Ciencia da Operacao</descEvento></detEvento></infEvento></evento>";
}

// An event (signed or not) with its registration.
inline std::string ProcEventoNFe(const std::string& evento, const std::string& chave) {
  return "<procEventoNFe xmlns=\"" + std::string(kNsNFe) + "\" versao=\"1.00\">" +
         SemDeclaracao(evento) +
         "<retEvento versao=\"1.00\"><infEvento Id=\"ID891240000000002\"><tpAmb>2</tpAmb>"
         "<verAplic>AN_1.0.0</verAplic><cOrgao>91</cOrgao><cStat>135</cStat>"
         "<xMotivo>Evento registrado e vinculado a NF-e</xMotivo><chNFe>" +
         chave +
         "</chNFe><tpEvento>210210</tpEvento><xEvento>Ciencia da Operacao</xEvento>"
         "<nSeqEvento>1</nSeqEvento><CNPJDest>" +
         std::string(kCNPJEmpresa) +
         "</CNPJDest><dhRegEvento>2024-05-03T09:00:05-03:00</dhRegEvento>"
         "<nProt>891240000000002</nProt></infEvento></retEvento></procEventoNFe>";
}

// The bytes packed in a container: "gzip", "zlib" or "zip" (one entry).
inline std::string Empacotar(std::string_view bytes, std::string_view forma) {
  if (forma == "zip") return ZipText(bytes, "documento.xml");
  if (forma == "gzip") return CompressToGzip(bytes);
  uLongf tamanho = compressBound(static_cast<uLong>(bytes.size()));
  std::string saida(tamanho, '\0');
  if (compress(reinterpret_cast<Bytef*>(saida.data()), &tamanho,
               reinterpret_cast<const Bytef*>(bytes.data()),
               static_cast<uLong>(bytes.size())) != Z_OK)
    throw std::runtime_error("compress failed");
  saida.resize(tamanho);
  return saida;
}

inline std::string DocZipDe(std::string_view xml, std::string_view forma) {
  return EncodeBase64(Empacotar(xml, forma));
}

// A gzip container whose data unpacks to `tamanho` zero bytes (rounded down to whole MiB) while
// weighing about a thousandth of that: one flushed block of a MiB of zeros, repeated.
inline std::string BombaGzip(std::uint64_t tamanho) {
  constexpr std::size_t kBloco = std::size_t{1} << 20;
  const std::string zeros(kBloco, '\0');
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  std::string bloco(kBloco, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(bloco.data());
  z.avail_out = static_cast<uInt>(bloco.size());
  deflate(&z, Z_FULL_FLUSH);
  bloco.resize(bloco.size() - z.avail_out);
  std::string fim(64, '\0');
  z.next_out = reinterpret_cast<Bytef*>(fim.data());
  z.avail_out = static_cast<uInt>(fim.size());
  deflate(&z, Z_FINISH);
  fim.resize(fim.size() - z.avail_out);
  deflateEnd(&z);

  std::string gzip("\x1F\x8B\x08\0\0\0\0\0\0\xFF", 10);
  for (std::uint64_t i = 0; i < tamanho / kBloco; ++i) gzip += bloco;
  return gzip + fim + std::string(8, '\0');
}

}  // namespace orv::test
