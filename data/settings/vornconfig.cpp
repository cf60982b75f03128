/*
 * Maps the program's setting names to sections and keys of a SettingsFile, and checks whether a
 * company section can lead to a database. Read, ReadInteger and Value share one rule: an empty
 * section argument means the section stored in the Key. The company lookups add a second level,
 * trying the company's section first and a common one after it. BancoDeDadosIncompleto returns its
 * findings as text instead of raising, and an empty text means that no problem was found.
 */
#include "data/settings/vornconfig.h"

#include <algorithm>
#include <vector>

#include "dfe/text/unicode.h"
#include "platform/db/connection.h"

namespace orv::vornconfig {

namespace {

bool Barra(char c) {
  return c == '\\' || c == '/';
}

// A drive letter and its colon, as a Windows path begins.
bool ComecaComUnidade(std::string_view caminho) {
  return caminho.size() >= 2 &&
         ((caminho[0] >= 'A' && caminho[0] <= 'Z') || (caminho[0] >= 'a' && caminho[0] <= 'z')) &&
         caminho[1] == ':';
}

// Whether two spellings of a database path name one file: a path on a Windows drive ("C:\...")
// is the same file in any letter case and slash direction.
bool MesmoBanco(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const auto windows = [](std::string_view caminho) {
    // A slash must follow the colon: "C:\Dados\A.FDB" equals "c:/dados/a.fdb", but "C:A.FDB"
    // depends on a current folder and matches only when spelled the same. Other paths, such as
    // those of Linux, keep their letter case.
    return ComecaComUnidade(caminho) && caminho.size() > 2 && Barra(caminho[2]);
  };
  const auto comparavel = [](std::string_view caminho) {
    std::string texto = LowerAscii(caminho);
    std::ranges::replace(texto, '/', '\\');
    return texto;
  };
  return windows(a) && windows(b) && comparavel(a) == comparavel(b);
}

}  // namespace

std::string FilePath(std::string_view programFolder) {
  return std::string(programFolder) + kFileName;
}

std::string SecaoBancoDados(int n) {
  return n == 0 ? std::string("BANCO_DADOS") : "BANCO_DADOS" + std::to_string(n);
}

std::string SecaoEletronicos(std::string_view cnpj) {
  return "ELETRONICOS_" + std::string(cnpj);
}

std::string Read(const SettingsFile& file, const Key& key, std::string_view section) {
  return file.ReadString(section.empty() ? key.section : section, key.name, key.defaultValue);
}

int ReadInteger(const SettingsFile& file, const Key& key, std::string_view section) {
  // A Key holds its default as text, so it is parsed before SettingsFile can use it: the "4" of
  // kSslLib becomes 4.
  std::int64_t fallback = 0;
  ParseIniInteger(key.defaultValue, fallback);
  return file.ReadInteger(section.empty() ? key.section : section, key.name,
                          static_cast<int>(fallback));
}

SettingsFile::Value Value(const Key& key, std::string value, std::string_view section) {
  return {std::string(section.empty() ? key.section : section), std::string(key.name),
          std::move(value)};
}

std::string CertificadoDaEmpresa(const SettingsFile& file, std::string_view cnpj) {
  // The common value serves only as the default for a missing key. A company section with an empty
  // "certificado" gives "" and does not fall back.
  return file.ReadString(SecaoEletronicos(cnpj), kCertificado.name, Read(file, kCertificado));
}

std::string PastaSecundariaDaEmpresa(const SettingsFile& file, std::string_view cnpj,
                                     std::string_view name) {
  // For "Log" this looks for "02_Log" in the company's section, then for "Log" in PATHSECUNDARIO,
  // and gives "" when neither exists.
  return file.ReadString(SecaoEletronicos(cnpj), "02_" + std::string(name),
                         file.ReadString(kPathSecundario, name));
}

std::string BancoDeDadosIncompleto(const SettingsFile& file, std::string_view section) {
  const std::string arquivo = "Arquivo de configurações " + file.FileName();
  std::string secao = "[";
  secao.append(section).append("]");
  // The checks run from the file down to its values and stop at the first problem, as each relies
  // on those before it. The try covers them all because any read may load the file again and
  // raise.
  try {
    if (!file.Exists()) return arquivo + " não encontrado";
    if (file.ReadSections().empty()) return arquivo + " vazio ou sem nenhuma seção";
    if (!file.SectionExists(section)) return arquivo + " sem a seção " + secao;

    const std::string path = Read(file, kPath, section);
    const std::string ip = Read(file, kIp, section);
    db::ConnectionParams alvo;
    alvo.database = path;
    std::string host, caminho;
    alvo.SplitTarget(host, caminho);
    // Either sign makes it a server database: a host inside PATH or a filled IP. This decides
    // which keys are required below.
    const bool servidor = !host.empty() || !ip.empty();

    std::vector<std::string_view> faltam;
    for (const Key* key : {&kEmpresa, &kIp, &kCaminho, &kPath, &kUserBd, &kPassBd}) {
      // The loop holds pointers to the Key constants themselves, so comparing addresses is enough.
      // For a local database only EMPRESA, PATH and USERBD are required.
      const bool doServidor = key == &kIp || key == &kCaminho || key == &kPassBd;
      // Only presence counts here; a key with an empty value is not listed as missing.
      if ((servidor || !doServidor) && !file.ValueExists(section, key->name))
        faltam.push_back(key->name);
    }
    if (!faltam.empty()) {
      std::string lista;
      for (std::string_view nome : faltam) {
        if (!lista.empty()) lista += ", ";
        lista += nome;
      }
      return arquivo + " incompleto: falta(m) na seção " + secao + " a(s) chave(s) " + lista;
    }
    // Covers the PATH that is present but blank, which the test for missing keys lets through.
    if (Trim(path).empty()) return arquivo + ": a chave PATH da seção " + secao + " está vazia";
    const std::string caminhoDaSecao = Trim(Read(file, kCaminho, section));
    // Compares only the path part of PATH, without its host, and only when CAMINHO is filled; a
    // local database may leave it out.
    if (!caminhoDaSecao.empty() && !MesmoBanco(Trim(caminho), caminhoDaSecao)) {
      return arquivo + ": na seção " + secao + ", PATH (" + path + ") e CAMINHO (" +
             caminhoDaSecao + ") apontam para bancos de dados diferentes";
    }
    // With an IP given but no host in PATH, the two would lead to different machines even though
    // the paths agree.
    if (!ip.empty() && host.empty()) {
      return arquivo + ": na seção " + secao + ", PATH (" + path + ") não nomeia o servidor (IP " +
             ip + ")";
    }
  } catch (const std::exception& e) {
    // Unreadable: the reason names the file.
    return e.what();
  }
  return {};
}

std::string PastaBaseRelatorios(std::string_view letraMapea, std::string_view programFolder) {
  const std::string value = Trim(letraMapea);
  // Only the bare drive counts: "c:" and "D:\" give the program's folder, while "D:\Rel" is longer
  // and is returned as it is, apart from the trimming.
  const bool driveLetter =
      ComecaComUnidade(value) && (value.size() == 2 || (value.size() == 3 && Barra(value[2])));
  if (value.empty() || driveLetter) return std::string(programFolder);
  return value;
}

}  // namespace orv::vornconfig
