/*
 * Builds a fixed-width text of N1, N2, N3 and N9 records, signs it with an RSA key and checks such
 * signatures. MontaArquivoN joins the caller's records into one string; GravaArquivoNAssinado has
 * AssinaturaEAD sign it and writes both, the signature last. ConfereEAD cuts a text at that same
 * point, so both sides must agree on the signed bytes, line ends included. Signing, checking and
 * deriving the public key all get their key from LeChave. A bad key raises std::runtime_error,
 * while a text without a matching signature only gives false.
 */
#include "data/reports/paf_file_n.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "data/routines/text_routines.h"
#include "dfe/text/unicode.h"
#include "platform/report/report.h"

namespace orv {
namespace {

// The views point at the literals of the table below, which last as long as the program;
// ArquivosCertificadosPaf copies them into strings the caller owns.
struct ArquivoCertificado {
  std::string_view nome;  // empty: the executable's own name
  std::string_view md5;
};

// The certified file set, in the order of the file.
constexpr std::array<ArquivoCertificado, 20> kArquivosCertificados = {{
    {"", "45F2144D5AD60F6A4CAE6934529B4B14"},
    {"capicom.dll", "BE5F36DE5F1DC3FC7127AC6D6C3A975D"},
    {"companytec.dll", "FEFC451F2F8B8EA3033E3C4D121E9CF6"},
    {"DarumaFrameWork.dll", "7CCEDFE7BED511087804D6C4B4C9B77C"},
    {"dbxfb.dll", "F463FC871AF34E5DD5C49ECCC2A8E8A1"},
    {"DllInscE32.dll", "8BF9BD421F2CEBE7724E36A2B708DB2A"},
    {"iconv.dll", "A493FBFC2DE93BB45DF7CCAA786C43B2"},
    {"inpout32.dll", "F31117A0C3C109E3435017137BE12D86"},
    {"LeituraMFDBin.dll", "059A13A709FE4F9F47AEBAD72C36860A"},
    {"libeay32.dll", "6741ED959A14B42BD3DF4DD74771C350"},
    {"libxml2.dll", "37954FAC8E1ED3C042336C1031948F90"},
    {"libxmlsec.dll", "20349D1B15D8D0E5642D88F2D6E02DDF"},
    {"libxmlsec-openssl.dll", "E8FC17ADD8AE2D037BDE0BD6AAE4B4A9"},
    {"libxslt.dll", "1D14401472C1760439E36C7039E3BE0E"},
    {"msvcr71.dll", "704FA5BA720CB5ED87DAF4C4F2012535"},
    {"msxml5.dll", "CAFB9E9740A270E532739FF21010A24F"},
    {"msxml5r.dll", "19AC8B95C6F7E220928D726254B7502C"},
    {"QrCode_DarumaFramework.dll", "25CC28B16486E2CD1BF6C351E96E9DB6"},
    {"ssleay32.dll", "B6FD1C39D3B808C4B28AD3D9A2B23BC3"},
    {"zlib1.dll", "6D116CFB57A96E4DCF28F6009B94FD34"},
}};

constexpr std::string_view kFimDeLinha = "\r\n";
constexpr std::string_view kPrefixoEAD = "EAD";

// A text field: Windows-1252, left-aligned, blanks to the width, cut past it.
std::string Texto(std::string_view valor, std::size_t largura) {
  // Converted before padding because the width counts bytes: "ã" is two bytes in UTF-8 but one in
  // Windows-1252, so padding first would leave the field one byte short.
  std::string bytes = Utf8ToCp1252(Trim(valor));
  // One resize both pads and cuts: at width 5, "ABC" gains two blanks and "ABCDEF" becomes
  // "ABCDE".
  bytes.resize(largura, ' ');
  return bytes;
}

// A number field: the digits right-aligned, zeros to the width, the leftmost cut past it.
std::string Numero(std::string_view valor, std::size_t largura) {
  const std::string digitos = SoNumeros(valor);
  // At width 6, "12345678" keeps "345678", while "20" goes on to the next line and becomes
  // "000020". A value without digits gives all zeros.
  if (digitos.size() >= largura) return digitos.substr(digitos.size() - largura);
  return std::string(largura - digitos.size(), '0') + digitos;
}

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Chave = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Contexto = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Keys protected by a passphrase are refused instead of asking for it on the terminal.
int SemSenha(char*, int, int, void*) {
  return 0;
}

// Parses the text as a private or a public key according to the flag and lets only RSA keys
// through. The caller owns the result.
Chave LeChave(std::string_view pem, bool privada) {
  ERR_clear_error();
  // The BIO reads the caller's bytes in place, without a copy, so the text must outlive it. The
  // explicit length is needed because a string_view need not end in a zero byte.
  Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) throw std::runtime_error("Sem memória para ler a chave do PAF-ECF");
  EVP_PKEY* chave = privada ? PEM_read_bio_PrivateKey(bio.get(), nullptr, SemSenha, nullptr)
                            : PEM_read_bio_PUBKEY(bio.get(), nullptr, SemSenha, nullptr);
  // OpenSSL keeps errors in a queue per thread; a failed parse would otherwise leave entries there
  // for the next OpenSSL call to trip over.
  ERR_clear_error();
  if (chave == nullptr)
    throw std::runtime_error(privada ? "Chave privada do PAF-ECF inválida (PEM RSA esperado)"
                                     : "Chave pública do PAF-ECF inválida");
  // Ownership is taken before the type test, so the exception below still frees the key.
  Chave resultado(chave, EVP_PKEY_free);
  if (EVP_PKEY_base_id(chave) != EVP_PKEY_RSA)
    throw std::runtime_error("A chave do PAF-ECF não é RSA");
  return resultado;
}

// Two digits per byte, high half first: 0x4F gives "4F". The digits must stay upper case, since
// ConfereEAD accepts no others.
std::string Hex(const unsigned char* bytes, std::size_t n) {
  static constexpr char kDigitos[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    hex += kDigitos[bytes[i] >> 4];
    hex += kDigitos[bytes[i] & 0xF];
  }
  return hex;
}

}  // namespace

std::vector<TRegistroN3> ArquivosCertificadosPaf(std::string_view executavel) {
  std::vector<TRegistroN3> registros;
  for (const ArquivoCertificado& a : kArquivosCertificados)
    registros.push_back({std::string(a.nome.empty() ? executavel : a.nome), std::string(a.md5)});
  return registros;
}

std::string MontaArquivoN(const TRegistroN1& n1, const TRegistroN2& n2,
                          std::span<const TRegistroN3> n3) {
  std::string arquivo;
  // Nothing separates the fields, so a reader finds them by position alone and each must have its
  // exact width.
  auto linha = [&](std::initializer_list<std::string> campos) {
    for (const std::string& campo : campos) arquivo += campo;
    arquivo += kFimDeLinha;
  };
  // The record takes 2 + 14 + 14 + 14 + 50 = 94 bytes before the line end. UF is not written.
  linha({"N1", Numero(n1.CNPJ, 14), Texto(n1.IE, 14), Texto(n1.IM, 14),
         Texto(n1.RAZAOSOCIAL, 50)});
  linha({"N2", Texto(n2.LAUDO, 10), Texto(n2.NOME, 50), Texto(n2.VERSAO, 10)});
  for (const TRegistroN3& r : n3) linha({"N3", Texto(r.NOME_ARQUIVO, 50), Texto(r.MD5, 32)});
  // The total counts the N3 records only: the certified set of twenty gives "000020".
  linha({"N9", Numero(n1.CNPJ, 14), Texto(n1.IE, 14), Numero(std::to_string(n3.size()), 6)});
  return arquivo;
}

std::string LeChavePrivadaPaf(const std::string& arquivo) {
  if (Trim(arquivo).empty())
    throw std::runtime_error(
        "Chave privada do PAF-ECF não configurada (CONFIG_PAF CHAVEPRIVADA em vornconfig.ini)");
  std::error_code ec;
  // The size is checked before the buffer is allocated, so an oversized file is never loaded;
  // exactly kMaxChavePaf bytes still pass.
  const auto tamanho = std::filesystem::file_size(arquivo, ec);
  if (ec) throw std::runtime_error("Chave privada do PAF-ECF não encontrada: " + arquivo);
  if (tamanho > kMaxChavePaf)
    throw std::runtime_error("Arquivo da chave privada do PAF-ECF grande demais: " + arquivo);
  std::ifstream in(arquivo, std::ios::binary);
  std::string pem(static_cast<std::size_t>(tamanho), '\0');
  // A read shorter than the measured size counts as a failure, so a file that shrank in between is
  // refused rather than padded with zero bytes.
  if (!in || !in.read(pem.data(), static_cast<std::streamsize>(pem.size())))
    throw std::runtime_error("Não foi possível ler a chave privada do PAF-ECF: " + arquivo);
  try {
    // The parsed key is dropped at once; parsing here only makes a bad key fail with the file's
    // name in the message. Later calls parse the returned text again.
    LeChave(pem, true);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string(e.what()) + ": " + arquivo);
  }
  return pem;
}

std::string ChavePublicaPaf(std::string_view chavePrivadaPem) {
  const Chave chave = LeChave(chavePrivadaPem, true);
  Bio bio(BIO_new(BIO_s_mem()), BIO_free);
  if (!bio || PEM_write_bio_PUBKEY(bio.get(), chave.get()) != 1)
    throw std::runtime_error("Não foi possível gerar a chave pública do PAF-ECF");
  char* dados = nullptr;
  // The pointer leads into the BIO's own buffer, so the bytes are copied out before the BIO is
  // freed on return.
  const long n = BIO_get_mem_data(bio.get(), &dados);
  return std::string(dados, static_cast<std::size_t>(n));
}

std::string AssinaturaEAD(std::string_view conteudo, std::string_view chavePrivadaPem) {
  const Chave chave = LeChave(chavePrivadaPem, true);
  Contexto ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::size_t tamanho = 0;
  // The final call with a null buffer only asks for the room needed. An RSA signature is as long
  // as the key's modulus: 2048 bits give 256 bytes, hence 512 hexadecimal digits after "EAD".
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_md5(), nullptr, chave.get()) != 1 ||
      EVP_DigestSignUpdate(ctx.get(), conteudo.data(), conteudo.size()) != 1 ||
      EVP_DigestSignFinal(ctx.get(), nullptr, &tamanho) != 1) {
    ERR_clear_error();
    throw std::runtime_error("Não foi possível assinar o arquivo do PAF-ECF");
  }
  std::vector<unsigned char> assinatura(tamanho);
  if (EVP_DigestSignFinal(ctx.get(), assinatura.data(), &tamanho) != 1) {
    ERR_clear_error();
    throw std::runtime_error("Não foi possível assinar o arquivo do PAF-ECF");
  }
  return std::string(kPrefixoEAD) + Hex(assinatura.data(), tamanho);
}

bool ConfereEAD(std::string_view arquivoAssinado, std::string_view chavePublicaPem) {
  std::string_view texto = arquivoAssinado;
  // The closing line end is optional. It is dropped first so that the search below finds the break
  // before the signature line and not the one after it.
  if (texto.ends_with(kFimDeLinha)) texto.remove_suffix(kFimDeLinha.size());
  const std::size_t inicio = texto.rfind(kFimDeLinha);
  if (inicio == std::string_view::npos) return false;
  // The line end before "EAD" belongs to the signed content, because MontaArquivoN ends its last
  // record with one; leaving it out would make every such signature fail.
  const std::string_view conteudo = texto.substr(0, inicio + kFimDeLinha.size());
  const std::string_view ead = texto.substr(inicio + kFimDeLinha.size());
  if (!ead.starts_with(kPrefixoEAD) || (ead.size() - kPrefixoEAD.size()) % 2 != 0) return false;
  std::vector<unsigned char> assinatura;
  for (std::size_t i = kPrefixoEAD.size(); i < ead.size(); i += 2) {
    const std::string par(ead.substr(i, 2));
    // Tested before std::stoi, which would throw on "ZZ" and accept a pair such as "+5".
    // Lower-case digits are refused too.
    if (par.find_first_not_of("0123456789ABCDEF") != std::string::npos) return false;
    assinatura.push_back(static_cast<unsigned char>(std::stoi(par, nullptr, 16)));
  }
  // Reached only with a well-formed signature line; from here a bad public key raises instead of
  // returning false.
  const Chave chave = LeChave(chavePublicaPem, false);
  Contexto ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  const bool ok =
      ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_md5(), nullptr, chave.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), assinatura.data(), assinatura.size(),
                       reinterpret_cast<const unsigned char*>(conteudo.data()),
                       conteudo.size()) == 1;
  ERR_clear_error();
  return ok;
}

// The content must already end in CRLF, or "EAD" would join its last record and ConfereEAD would
// not find it. Signing precedes writing, so a bad key leaves the file untouched.
void GravaArquivoNAssinado(const std::string& arquivo, std::string_view conteudo,
                           std::string_view chavePrivadaPem) {
  const std::string ead = AssinaturaEAD(conteudo, chavePrivadaPem);
  report::WriteFileAtomically(arquivo, std::string(conteudo) + ead + std::string(kFimDeLinha));
}

}  // namespace orv
