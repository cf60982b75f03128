/*
 * Checks at the user's request settings that the configured network folder can be reached, which
 * here means that it can be listed. MapeiaUnidadeRede reads the settings, cancels the old
 * connection and calls Conecta, which probes the folder on a separate thread under a time limit. A
 * failure travels as a number: errno becomes a networking code, and the code becomes a text for
 * the dialog. A missing settings file or an empty server gives false without any message.
 */
#include "data/drive_mapping.h"

#include <dirent.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "data/connection_module.h"
#include "data/vornconfig.h"

namespace orv {
namespace {

struct ErroRede {
  int codigo;
  std::string_view mensagem;
};

constexpr std::array<ErroRede, 12> kErrosRede = {{
    {5, "Acesso negado."},
    {66, "O tipo de dispositivo e o tipo de recurso não são compatíveis."},
    {67, "Nome do servidor não é válido ou não pode ser localizado."},
    {85, "A letra do drive especificada já está conectada."},
    {86, "Senha especificada inválida."},
    {1200, "Letra inválida."},
    {1202, "Uma entrada para o dispositivo especificado já está no perfil do usuário."},
    {1203,
     "A operação não foi concluída porque a rede não foi inicializada ou caminho é inválido."},
    {1205, "Conexão permanente não disponível."},
    {1206, "Formato incorreto de parâmetros."},
    {1208, "Erro de rede."},
    {1222, "A rede não está presente."},
}};

struct ErrnoRede {
  int erro;
  int codigo;
};

// First step of the translation; kErrosRede is the second. EACCES, for instance, gives 5, which
// reads "Acesso negado."
constexpr std::array<ErrnoRede, 11> kErrnoRede = {{
    {ENOENT, 67},
    {ENOTDIR, 66},
    {EACCES, 5},
    {EPERM, 5},
    {ENETDOWN, 1222},
    {ENETUNREACH, 1222},
    {EHOSTDOWN, 1222},
    {EHOSTUNREACH, 1222},
    {ENOTCONN, 1222},
    {ENAMETOOLONG, 1206},
    {EINVAL, 1206},
}};

// Stands for an errno missing from the table and also for a probe that ran out of time.
constexpr int kErroRedeGenerico = 1208;

int CodigoDoErrno(int erro) {
  for (const ErrnoRede& e : kErrnoRede)
    if (e.erro == erro) return e.codigo;
  return kErroRedeGenerico;
}

// 0 when the folder can be opened and read, else its networking code.
int ListaPasta(const std::string& pasta) {
  DIR* dir = ::opendir(pasta.c_str());
  if (dir == nullptr) return CodigoDoErrno(errno);
  // readdir returns null both at the end of the folder and on an error, and only errno tells them
  // apart. It must be cleared first, or an older value would make a readable folder look broken.
  errno = 0;
  const bool lida = ::readdir(dir) != nullptr || errno == 0;
  // Saved before closedir, which may change errno.
  const int erro = errno;
  ::closedir(dir);
  return lida ? 0 : CodigoDoErrno(erro);
}

}  // namespace

int UnidadeRedeLinux::Conecta(const ConexaoRede& conexao) {
  const std::string& pasta = conexao.servidor;
  // A path with a backslash, such as "\\servidor\pasta", is refused at once with 67 and no thread
  // is started.
  if (pasta.empty() || pasta.find('\\') != std::string::npos) return 67;

  // A dead network mount can block a listing for minutes: the check runs on its own thread and
  // is given up after the limit (the thread ends whenever the system answers).
  struct Estado {
    std::mutex mutex;
    std::condition_variable pronto;
    bool terminou = false;
    int codigo = 0;
  };
  // Shared ownership is essential: after a timeout this call returns while the detached thread
  // still runs and later writes its result. The thread also holds its own copy of the path, since
  // the caller's may be gone by then.
  auto estado = std::make_shared<Estado>();
  std::thread([estado, pasta] {
    // Runs before the lock is taken; a blocked listing under the lock would keep the waiting side
    // from returning at its limit.
    const int codigo = ListaPasta(pasta);
    const std::lock_guard<std::mutex> lock(estado->mutex);
    estado->codigo = codigo;
    estado->terminou = true;
    estado->pronto.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(estado->mutex);
  // The predicate covers a thread that finished before the wait began, as well as spurious
  // wake-ups.
  if (!estado->pronto.wait_for(lock, limite_, [&] { return estado->terminou; }))
    return kErroRedeGenerico;
  return estado->codigo;
}

// An unknown code gives an empty text, which MapeiaUnidadeRede replaces with a general message
// containing the number.
std::string_view MensagemErroRede(int codigo) {
  for (const ErroRede& e : kErrosRede)
    if (e.codigo == codigo) return e.mensagem;
  return {};
}

bool MapeiaUnidadeRede(const SettingsFile& ini, UnidadeRede& rede, MessageDialogs& mensagens) {
  std::string detalhes;
  // Exceptions from reading the settings or from the connection end in the same dialog as a failed
  // code, with their own text as the details.
  try {
    if (!ini.Exists()) return false;
    ConexaoRede conexao;
    conexao.servidor = vornconfig::Read(ini, vornconfig::kMapeaServidor);
    if (conexao.servidor.empty()) return false;
    conexao.provedor = vornconfig::Read(ini, vornconfig::kMapeaProvedor);
    conexao.unidade = vornconfig::Read(ini, vornconfig::kMapeaUnidade);
    conexao.usuario = vornconfig::Read(ini, vornconfig::kMapeaUsuario);
    conexao.senha = vornconfig::Read(ini, vornconfig::kMapeaSenha);

    // Must come before Conecta, which would otherwise meet the previous connection of the same
    // unit. No result is examined here.
    rede.CancelaConexao(conexao.unidade);
    const int codigo = rede.Conecta(conexao);
    if (codigo == 0) return true;
    detalhes = std::string(MensagemErroRede(codigo));
    if (detalhes.empty())
      detalhes = "Falha ao conectar a unidade de rede (código " + std::to_string(codigo) + ").";
  } catch (const std::exception& e) {
    detalhes = e.what();
  }
  mensagens.Exibe(eMSG::ERR_OTHER, "não foi possível enviar a solicitação!",
                  "OPS, ALGO DEU ERRADO!", detalhes);
  return false;
}

bool MapeiaUnidadeRede(TdmConnection& modulo) {
  UnidadeRedeLinux rede;
  return MapeiaUnidadeRede(modulo.configini(), rede, modulo.Mensagens());
}

}  // namespace orv
