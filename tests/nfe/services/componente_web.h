#pragma once

// An NF-e component for the web-service tests: OpenSSL transport presenting the test company's
// certificate, trusting the test CA for the server, a one-minute time-out, homologation in SP, the
// product's schemas, request and reply files (with and without the SOAP envelope) in a temporary
// folder, and the service table given by the test. Log lines and status changes are kept.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dfe/config/registration.h"
#include "dfe/time/date_time.h"
#include "nfe/services/orv_nfe.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

namespace orv::test {

class ComponenteWeb {
 public:
  explicit ComponenteWeb(const Clock& relogio = SystemClock()) : relogio_(relogio) {
    RegisterDFeLibraries(fabrica_);
    nfe_ = std::make_unique<TOrvNFe>(fabrica_, relogio);
    TConfiguracoesNFe& conf = nfe_->Configuracoes();
    conf.Geral().SetSSLLib(TSSLLib::libOpenSSL);
    conf.Geral().SetSalvar(true);
    UseTestPfx(conf.Certificados(), TestCerts().EmpresaPfx);
    conf.WebServices().SetUF("SP");
    conf.WebServices().SetAmbiente(TpcnTipoAmbiente::taHomologacao);
    conf.WebServices().SetArquivoCAServidor(TestCerts().CaCert);
    // The simulator checks every request against schemas and signatures, slow on a loaded
    // machine; the tests of time-outs set their own.
    conf.WebServices().SetTimeOut(kCeilingMs);
    conf.WebServices().SetSalvar(true);
    conf.Arquivos().SetPathSchemas(std::string(ORV_SOURCE_DIR) + "/resources/schemas/nfe-4.00");
    conf.Arquivos().SetPathSalvar(dir_.File("salvar"));
    conf.Arquivos().SetIniServicos(dir_.File("OrvNFeServicos.ini"));
    nfe_->SetOnGerarLog([this](const std::string& linha, bool& tratado) {
      log.push_back(linha);
      tratado = tratar;
    });
    nfe_->SetOnStatusChange([this](TOrvDFe&) { status.push_back(nfe_->Status()); });
  }

  TOrvNFe& nfe() { return *nfe_; }
  TConfiguracoesNFe& conf() { return nfe_->Configuracoes(); }

  // The service-address table of the component.
  void Tabela(const std::string& texto) { dir_.Write("OrvNFeServicos.ini", texto); }

  // Names of the request and reply files written so far, sorted, each 14-digit time prefix shown
  // as "<hora>" (a name with another prefix is listed as it is).
  std::vector<std::string> Arquivos() const {
    std::vector<std::string> nomes;
    std::error_code erro;
    for (const auto& item : std::filesystem::directory_iterator(Pasta(), erro)) {
      std::string nome = item.path().filename().string();
      if (nome.size() > 15 && nome[14] == '-' &&
          std::all_of(nome.begin(), nome.begin() + 14, [](char c) { return c >= '0' && c <= '9'; }))
        nome = "<hora>" + nome.substr(14);
      nomes.push_back(nome);
    }
    std::sort(nomes.begin(), nomes.end());
    return nomes;
  }
  // The content of the one file whose name ends with the suffix ("-sta.xml"); empty when none.
  std::string Arquivo(const std::string& sufixo) const {
    std::error_code erro;
    for (const auto& item : std::filesystem::directory_iterator(Pasta(), erro)) {
      const std::string nome = item.path().filename().string();
      if (nome.size() >= sufixo.size() && nome.ends_with(sufixo) &&
          nome.substr(0, nome.size() - sufixo.size()).find('-') == std::string::npos)
        return ReadFile(item.path().string());
    }
    return {};
  }
  // The request and reply files go to a folder per month (yyyymm) of the component's clock.
  std::string PastaSalvar() const { return dir_.File("salvar"); }
  std::string Pasta() const { return PastaSalvar() + "/" + FormatDateTime("yyyymm", relogio_.Now()); }

  std::vector<std::string> log;
  bool tratar = false;
  std::vector<TStatusOrvNFe> status;

 private:
  const Clock& relogio_;
  TDFeSSLFactory fabrica_;
  TempDir dir_;
  std::unique_ptr<TOrvNFe> nfe_;
};

}  // namespace orv::test
