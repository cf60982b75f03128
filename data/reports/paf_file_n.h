#pragma once

// The PAF-ECF file N: the developer's identification (N1), the program's report (N2), one record
// per file of the certified set with its MD5 digest (N3), the totals (N9), and the signature line
// "EAD" made with the developer's RSA private key. The key is read from a PEM file named in the
// settings, never built into the program.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Header N1.
struct TRegistroN1 {
  std::string UF;
  std::string CNPJ;
  std::string IE;
  std::string IM;
  std::string RAZAOSOCIAL;
};

struct TRegistroN2 {
  std::string LAUDO;
  std::string NOME;
  std::string VERSAO;
};

struct TRegistroN3 {
  std::string NOME_ARQUIVO;
  std::string MD5;
};

// The N3 records of the certified file set: the executable (named as given) and the nineteen
// libraries, each with its stored digest.
std::vector<TRegistroN3> ArquivosCertificadosPaf(std::string_view executavel);

// The records N1, N2, N3... and N9 (CRLF line ends, Windows-1252 text), fields padded to their
// widths: numbers right-aligned with zeros, texts left-aligned with blanks, longer values cut.
std::string MontaArquivoN(const TRegistroN1& n1, const TRegistroN2& n2,
                          std::span<const TRegistroN3> n3);

// Largest key file read.
inline constexpr std::size_t kMaxChavePaf = 64 * 1024;

// The PEM private key of the file; a missing, unreadable, too large or not-a-key file raises
// std::runtime_error naming the file (never its content).
std::string LeChavePrivadaPaf(const std::string& arquivo);
// The PEM public key (SubjectPublicKeyInfo) of the RSA private key; raises for a bad key.
std::string ChavePublicaPaf(std::string_view chavePrivadaPem);
// "EAD" followed by the upper-case hexadecimal RSA signature (PKCS#1 v1.5 over MD5) of the
// content; raises for a bad key or one that is not RSA.
std::string AssinaturaEAD(std::string_view conteudo, std::string_view chavePrivadaPem);
// True when the content's last line is a valid EAD of the rest for the public key.
bool ConfereEAD(std::string_view arquivoAssinado, std::string_view chavePublicaPem);

// Writes the content with its EAD line to the file (temporary file then rename).
void GravaArquivoNAssinado(const std::string& arquivo, std::string_view conteudo,
                           std::string_view chavePrivadaPem);

}  // namespace orv
