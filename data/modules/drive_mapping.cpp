/*
 * Connects the network folder configured for the program and tells the user when that fails.
 * MapeiaUnidadeRede reads the settings and hands them to an UnidadeRede; UnidadeRedeLinux splits a
 * share name, lets PlanejaMontagem choose a way to mount it, runs the command and checks the
 * result. Plain local folders are just listed. Results travel as networking codes with 0 for
 * success, and detalhes_ carries a more specific text that takes precedence over the code's
 * message. The mount and listing checks run on a separate thread with a time limit, because a dead
 * mount can block.
 */
#include "data/modules/drive_mapping.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

extern char** environ;

#include "data/modules/connection_module.h"
#include "data/settings/vornconfig.h"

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

// Translates a system error into a code of the table above, e.g. EHOSTDOWN gives 1222, shown as "A
// rede não está presente."
struct ErrnoRede {
  int erro;
  int codigo;
};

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

// Used for errno values without an entry and for checks that run out of time.
constexpr int kErroRedeGenerico = 1208;
// No file system mounted where the share should be.
constexpr int kNaoMontada = 1203;

int CodigoDoErrno(int erro) {
  for (const ErrnoRede& e : kErrnoRede)
    if (e.erro == erro) return e.codigo;
  return kErroRedeGenerico;
}

// 0 when the folder can be opened and read, else its networking code.
int ListaPasta(const std::string& pasta) {
  DIR* dir = ::opendir(pasta.c_str());
  if (dir == nullptr) return CodigoDoErrno(errno);
  // readdir returns null both at the end and on error; clearing errno first tells them apart, so
  // an empty listing counts as readable.
  errno = 0;
  const bool lida = ::readdir(dir) != nullptr || errno == 0;
  // Kept because closedir may change errno.
  const int erro = errno;
  ::closedir(dir);
  return lida ? 0 : CodigoDoErrno(erro);
}

// The check on a thread of its own, given up after the limit.
int ComLimite(std::function<int()> verificacao, std::chrono::milliseconds limite) {
  // A dead network mount can block a listing for minutes: the check runs on its own thread and
  // is given up after the limit (the thread ends whenever the system answers).
  struct Estado {
    std::mutex mutex;
    std::condition_variable pronto;
    bool terminou = false;
    int codigo = 0;
  };
  // Shared ownership: after a timeout the caller returns while the thread is still running, and
  // its late result must land in memory that still exists.
  auto estado = std::make_shared<Estado>();
  std::thread([estado, verificacao = std::move(verificacao)] {
    // Runs without the lock, otherwise the waiting caller could not reacquire the mutex when its
    // limit expires.
    const int codigo = verificacao();
    const std::lock_guard<std::mutex> lock(estado->mutex);
    estado->codigo = codigo;
    estado->terminou = true;
    estado->pronto.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(estado->mutex);
  if (!estado->pronto.wait_for(lock, limite, [&] { return estado->terminou; }))
    return kErroRedeGenerico;
  return estado->codigo;
}

int ListaComLimite(const std::string& pasta, std::chrono::milliseconds limite) {
  return ComLimite([pasta] { return ListaPasta(pasta); }, limite);
}

// The share's file system mounted on its mount folder and its folder listed: 0, else the code.
int MontagemComLimite(const PlanoMontagem& plano, std::chrono::milliseconds limite) {
  // The two paths are captured by value, since the thread may outlive the plan.
  return ComLimite(
      [ponto = plano.ponto, pasta = plano.pasta] {
        // The mount point is tested first: an ordinary empty folder left at that place would list
        // without error and pass for the share.
        return PontoDeMontagem(ponto) ? ListaPasta(pasta) : kNaoMontada;
      },
      limite);
}

// A mount table's field: blanks, tabs, line ends and backslashes written as "\" and three octal
// digits.
std::string CampoDaTabela(std::string_view campo) {
  std::string texto;
  for (std::size_t i = 0; i < campo.size(); ++i) {
    if (campo[i] == '\\' && i + 3 < campo.size() &&
        std::all_of(campo.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                    campo.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                    [](char c) { return c >= '0' && c <= '7'; })) {
      // For \040 this gives 0 + 32 + 0 = 32, a blank.
      texto += static_cast<char>(((campo[i + 1] - '0') << 6) | ((campo[i + 2] - '0') << 3) |
                                 (campo[i + 3] - '0'));
      i += 3;
    } else {
      texto += campo[i];
    }
  }
  return texto;
}

std::string Minusculas(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A name part of a share: not empty, no "." or "..", no control characters.
bool ParteValida(std::string_view parte) {
  if (parte.empty() || parte == "." || parte == "..") return false;
  // Commas are refused as well, since PlanejaMontagem writes server and share into a
  // comma-separated folder name.
  for (char c : parte)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ',') return false;
  return true;
}

// Percent-encodes what a URL's user or path part may not hold as it is.
std::string ParteUrl(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes from 0x80 up, as in UTF-8 letters, stay unencoded; a blank becomes %20.
    if (std::isalnum(b) || c == '-' || c == '_' || c == '.' || c == '~' || b >= 0x80) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

// A user or domain part that reaches the mount as it is: none of the characters given and no
// control characters.
bool CredencialAceita(std::string_view parte, std::string_view proibidos) {
  return std::none_of(parte.begin(), parte.end(), [proibidos](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F || proibidos.find(c) != std::string_view::npos;
  });
}

// "DOMINIO\\usuario" or "DOMINIO/usuario": the domain apart.
std::pair<std::string, std::string> DominioEUsuario(std::string_view usuario) {
  // Splits at the first separator. A second one stays in the user part, which PlanejaMontagem then
  // refuses.
  const std::size_t barra = usuario.find_first_of("\\/");
  if (barra == std::string_view::npos) return {{}, std::string(usuario)};
  return {std::string(usuario.substr(0, barra)), std::string(usuario.substr(barra + 1))};
}

std::string SemSenha(std::string text, const std::string& senha) {
  // An empty password would match at every position and the loop would not end.
  if (senha.empty()) return text;
  for (std::size_t at = text.find(senha); at != std::string::npos; at = text.find(senha, at))
    text.replace(at, senha.size(), "***");
  return text;
}

}  // namespace

// Reads "\\SRV\dados\nfe\" as server SRV, folder dados and rest nfe. Names with fewer than two
// parts or with an invalid part give nullopt, and Conecta then treats them as a plain path.
std::optional<CompartilhamentoWindows> LeCompartilhamento(std::string_view nome) {
  if (!(nome.starts_with("\\\\") || nome.starts_with("//"))) return std::nullopt;
  std::vector<std::string> partes;
  std::string_view resto = nome.substr(2);
  while (!resto.empty()) {
    const std::size_t fim = resto.find_first_of("\\/");
    const std::string_view parte = resto.substr(0, fim);
    resto.remove_prefix(fim == std::string_view::npos ? resto.size() : fim + 1);
    // Empty parts are tolerated once server and folder are known; before that, as in
    // "//srv//dados", ParteValida rejects the name.
    if (parte.empty() && partes.size() >= 2) continue;  // a trailing or doubled separator
    if (!ParteValida(parte)) return std::nullopt;
    partes.emplace_back(parte);
  }
  if (partes.size() < 2) return std::nullopt;
  CompartilhamentoWindows share{partes[0], partes[1], {}};
  for (std::size_t i = 2; i < partes.size(); ++i)
    share.resto += (share.resto.empty() ? "" : "/") + partes[i];
  return share;
}

bool PontoDeMontagem(const std::string& pasta) {
  // The table holds resolved paths, so links and relative parts are resolved first; a folder that
  // does not exist is no mount point.
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(pasta.c_str(), nullptr),
                                                         &std::free);
  if (!real) return false;
  const std::string_view caminho(real.get());
  // The root always holds a file system, also where the table does not list it (a changed root).
  if (caminho == "/") return true;
  std::ifstream tabela("/proc/self/mountinfo");
  if (!tabela) {
    // Without the table: another device than its parent's.
    struct stat st {};
    struct stat pai {};
    return ::stat(real.get(), &st) == 0 &&
           ::stat((std::string(caminho) + "/..").c_str(), &pai) == 0 && st.st_dev != pai.st_dev;
  }
  // "id parent major:minor root mount-point options ...": the fifth field.
  for (std::string linha; std::getline(tabela, linha);) {
    std::size_t inicio = 0;
    // Steps past four blanks to reach the fifth field; in "36 35 98:0 / /mnt/f rw" that is /mnt/f.
    for (int campo = 0; campo < 4 && inicio != std::string::npos; ++campo) {
      inicio = linha.find(' ', inicio);
      if (inicio != std::string::npos) ++inicio;
    }
    if (inicio == std::string::npos) continue;
    const std::string_view ponto =
        std::string_view(linha).substr(inicio, linha.find(' ', inicio) - inicio);
    if (CampoDaTabela(ponto) == caminho) return true;
  }
  return false;
}

// Collects what PlanejaMontagem needs to choose; an empty mountCifs or gio means that way is not
// available.
AmbienteMontagem AmbienteMontagem::DoSistema() {
  AmbienteMontagem a;
  a.privilegiado = ::geteuid() == 0;
  for (const char* programa : {"/sbin/mount.cifs", "/usr/sbin/mount.cifs"}) {
    if (::access(programa, X_OK) == 0) {
      a.mountCifs = programa;
      break;
    }
  }
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  a.runtimeDir = runtime != nullptr ? runtime : "";
  constexpr char kGio[] = "/usr/bin/gio";
  // gio mount works through the user's session, so the tool alone is not enough: the session bus
  // and the runtime folder must be present too.
  if (::access(kGio, X_OK) == 0 && bus != nullptr && *bus != '\0' && !a.runtimeDir.empty())
    a.gio = kGio;
  a.uid = ::getuid();
  a.gid = ::getgid();
  return a;
}

// Builds the plan without running anything. Preference goes to mount.cifs when privileged, then to
// gio, and finally to a message asking the administrator. Outside gvfs, drive "F:" with
// "//SRV/dados/nfe" gives remote "//SRV/dados", mount folder "f" under pastaMontagens and final
// folder "f/nfe".
PlanoMontagem PlanejaMontagem(const ConexaoRede& conexao, const CompartilhamentoWindows& share,
                              const AmbienteMontagem& ambiente) {
  using Forma = PlanoMontagem::Forma;
  PlanoMontagem plano;
  const std::string remoto = "//" + share.servidor + "/" + share.pasta;
  const std::string abaixo = share.resto.empty() ? "" : "/" + share.resto;
  const std::string& u = conexao.unidade;
  // One letter and a colon make a drive; any other value falls back to the share's name as the
  // folder.
  const bool letra = u.size() == 2 && u[1] == ':' && std::isalpha(static_cast<unsigned char>(u[0]));
  std::string ponto = ambiente.pastaMontagens;
  if (!ponto.empty() && ponto.back() != '/') ponto += '/';
  ponto += Minusculas(letra ? u.substr(0, 1) : share.pasta);
  const auto [dominio, usuario] = DominioEUsuario(conexao.usuario);

  // A comma in the user or domain would start a new mount option, so this test comes before either
  // way of mounting.
  if (!CredencialAceita(dominio, ",=") || !CredencialAceita(usuario, ",=\\/")) {
    plano.forma = Forma::kRecusada;
    plano.mensagem =
        "O usuário de [MAPEA] USUARIO tem vírgula, \"=\", barra a mais ou caractere "
        "de controle, que a montagem tomaria por opções: " +
        remoto + " não foi montado. Corrija o usuário (\"DOMINIO\\usuario\").";
    return plano;
  }
  if (ambiente.privilegiado && !ambiente.mountCifs.empty()) {
    plano.forma = Forma::kCifs;
    std::string opcoes = "uid=" + std::to_string(ambiente.uid) +
                         ",gid=" + std::to_string(ambiente.gid) + ",file_mode=0660,dir_mode=0770";
    if (conexao.usuario.empty()) {
      opcoes += ",guest";
    } else {
      if (!dominio.empty()) opcoes += ",domain=" + dominio;
      // mount.cifs takes the credentials from its environment, which keeps the password off the
      // command line, where other local users could read it.
      plano.ambiente = {"USER=" + usuario, "PASSWD=" + conexao.senha};
    }
    plano.comando = {ambiente.mountCifs, remoto, ponto, "-o", opcoes};
    plano.ponto = ponto;
    // ponto is where the file system sits, pasta the folder the program wants; they differ when
    // the share name has a rest.
    plano.pasta = ponto + abaixo;
    return plano;
  }
  if (!ambiente.gio.empty()) {
    plano.forma = Forma::kGvfs;
    std::string url = "smb://";
    std::string pasta = ambiente.runtimeDir;
    while (!pasta.empty() && pasta.back() == '/') pasta.pop_back();
    pasta += "/gvfs";
    // For gvfs the mount point is the common gvfs folder; whether this share is connected shows
    // when pasta is listed.
    plano.ponto = pasta;
    pasta += "/smb-share:";
    if (!dominio.empty()) pasta += "domain=" + Minusculas(dominio) + ",";
    // The name must equal the one gvfs creates, key order included, e.g.
    // "smb-share:server=srv,share=dados", or the later listing finds nothing.
    pasta += "server=" + Minusculas(share.servidor) + ",share=" + Minusculas(share.pasta);
    if (conexao.usuario.empty()) {
      plano.comando = {ambiente.gio, "mount", "-a",
                       url + ParteUrl(share.servidor) + "/" + ParteUrl(share.pasta)};
    } else {
      url += (dominio.empty() ? "" : ParteUrl(dominio) + ";") + ParteUrl(usuario) + "@";
      plano.comando = {ambiente.gio, "mount",
                       url + ParteUrl(share.servidor) + "/" + ParteUrl(share.pasta)};
      // gio asks for the domain when the address has none, then for the password.
      plano.entrada = (dominio.empty() ? "\n" : "") + conexao.senha + "\n";
      pasta += ",user=" + usuario;
    }
    plano.pasta = pasta + abaixo;
    return plano;
  }
  // No command is planned here; Monta can still succeed if the administrator has already mounted
  // the share at ponto.
  plano.forma = Forma::kAdministrador;
  plano.ponto = ponto;
  plano.pasta = ponto + abaixo;
  plano.mensagem =
      "Este programa não pode montar o compartilhamento " + remoto +
      (conexao.usuario.empty() ? "" : " (usuário " + conexao.usuario + ")") +
      ": o administrador deve montá-lo em " + ponto +
      " (por exemplo no /etc/fstab, tipo cifs, com as credenciais num arquivo legível só pelo "
      "root), ou instalar o cifs-utils e executar o programa com permissão de montagem.";
  return plano;
}

// Runs the plan's command with its input, collects at most 2048 bytes of its error output and
// kills it when the limit expires.
ResultadoComando ExecutaComando(const PlanoMontagem& plano, std::chrono::milliseconds limite) {
  ResultadoComando resultado;
  if (plano.comando.empty()) return resultado;
  if (!plano.comando[0].starts_with('/')) {
    resultado.erros = plano.comando[0] + ": programa sem caminho absoluto";
    return resultado;
  }
  int entrada[2], erros[2];
  // O_CLOEXEC keeps the original ends out of the program, while the copies made on 0 and 2 stay
  // open. An inherited write end would keep its input from ever reaching the end.
  if (::pipe2(entrada, O_CLOEXEC) != 0) return resultado;
  if (::pipe2(erros, O_CLOEXEC) != 0) {
    ::close(entrada[0]);
    ::close(entrada[1]);
    return resultado;
  }
  std::vector<std::string> ambiente = plano.ambiente;
  // An inherited variable is dropped when the plan sets the same name, so USER does not appear
  // twice.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view var(*e);
    const std::string_view nome = var.substr(0, var.find('='));
    bool trocada = false;
    for (const std::string& nova : plano.ambiente)
      trocada = trocada || std::string_view(nova).substr(0, nova.find('=')) == nome;
    if (!trocada) ambiente.emplace_back(var);
  }
  std::vector<char*> envp, argv;
  // These pointers refer into ambiente and args, so neither vector may change before the spawn.
  for (std::string& var : ambiente) envp.push_back(var.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = plano.comando;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t acoes;
  ::posix_spawn_file_actions_init(&acoes);
  ::posix_spawn_file_actions_adddup2(&acoes, entrada[0], 0);
  ::posix_spawn_file_actions_addopen(&acoes, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_adddup2(&acoes, erros[1], 2);
  pid_t pid = -1;
  // Takes argv[0] as a path without searching PATH, and returns the error number instead of
  // setting errno.
  const int rc = ::posix_spawn(&pid, argv[0], &acoes, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&acoes);
  ::close(entrada[0]);
  ::close(erros[1]);
  if (rc != 0) {
    ::close(entrada[1]);
    ::close(erros[0]);
    resultado.erros = std::string(plano.comando[0]) + ": " + std::strerror(rc);
    return resultado;
  }
  // The input is small (a password): written at once (the pipe holds it), then closed. A program
  // that ended without reading it raises SIGPIPE, held on this thread and taken back.
  if (!plano.entrada.empty()) {
    sigset_t pipe, anterior;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &anterior);
    const ssize_t escritos = ::write(entrada[1], plano.entrada.data(), plano.entrada.size());
    if (escritos < 0 && errno == EPIPE) {
      const timespec zero{0, 0};
      ::sigtimedwait(&pipe, nullptr, &zero);
    }
    ::pthread_sigmask(SIG_SETMASK, &anterior, nullptr);
  }
  ::close(entrada[1]);

  const auto fim = std::chrono::steady_clock::now() + limite;
  bool terminou = false;
  int status = 0;
  char buffer[512];
  while (!terminou) {
    const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
        fim - std::chrono::steady_clock::now());
    if (resta.count() <= 0) break;
    pollfd p{erros[0], POLLIN, 0};
    // Waits at most 100 ms at a time, so the program's end is noticed even if it writes nothing.
    if (::poll(&p, 1, static_cast<int>(std::min<long long>(resta.count(), 100))) > 0) {
      // Read even when the 2048 bytes are reached, as a full pipe would block the program.
      const ssize_t n = ::read(erros[0], buffer, sizeof buffer);
      if (n > 0 && resultado.erros.size() < 2048)
        resultado.erros.append(buffer, static_cast<std::size_t>(n));
    }
    terminou = ::waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!terminou) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    resultado.erros += "(interrompido após " + std::to_string(limite.count() / 1000) + " s)";
  } else {
    // Fetches what was written between the last read and the program's end.
    for (ssize_t n;
         resultado.erros.size() < 2048 && (n = ::read(erros[0], buffer, sizeof buffer)) > 0;)
      resultado.erros.append(buffer, static_cast<std::size_t>(n));
    // A program ended by a signal has no exit code; -1 makes Monta treat it as failed.
    resultado.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ::close(erros[0]);
  // The last read can overshoot: 2047 + 512 = 2559 bytes are cut to 2048.
  if (resultado.erros.size() > 2048) resultado.erros.resize(2048);
  while (!resultado.erros.empty() &&
         std::isspace(static_cast<unsigned char>(resultado.erros.back())))
    resultado.erros.pop_back();
  return resultado;
}

UnidadeRedeLinux::UnidadeRedeLinux(std::chrono::milliseconds limite,
                                   std::function<AmbienteMontagem()> ambiente, Executor executor)
    : limite_(limite), ambiente_(std::move(ambiente)), executor_(std::move(executor)) {
  // Empty functions are replaced by the real ones, so Monta can call both unchecked.
  if (!ambiente_) ambiente_ = &AmbienteMontagem::DoSistema;
  if (!executor_)
    executor_ = [](const PlanoMontagem& plano) {
      return ExecutaComando(plano, std::chrono::seconds(30));
    };
}

// Returns 0 or a networking code, and fills detalhes_ on each path that fails.
int UnidadeRedeLinux::Monta(const ConexaoRede& conexao, const CompartilhamentoWindows& share) {
  using Forma = PlanoMontagem::Forma;
  const PlanoMontagem plano = PlanejaMontagem(conexao, share, ambiente_());
  if (plano.forma == Forma::kRecusada) {
    detalhes_ = plano.mensagem;
    return 1206;
  }
  if (MontagemComLimite(plano, limite_) == 0) return 0;  // mounted already
  if (plano.forma == Forma::kAdministrador) {
    detalhes_ = plano.mensagem;
    return kNaoMontada;
  }
  const std::string remoto = "//" + share.servidor + "/" + share.pasta;
  // mount.cifs needs an existing folder; gvfs makes its own entries.
  if (plano.forma == Forma::kCifs) {
    std::error_code ec;
    std::filesystem::create_directories(plano.ponto, ec);
    if (ec) {
      detalhes_ = "Não foi possível criar a pasta " + plano.ponto + ": " + ec.message();
      return 1208;
    }
  }
  const std::string programa = std::filesystem::path(plano.comando[0]).filename().string();
  const ResultadoComando r = executor_(plano);
  if (r.status != 0) {
    // The command's output may quote the password, so it is masked before it reaches the dialog.
    detalhes_ = "Não foi possível montar " + remoto + " em " + plano.pasta + " (" + programa +
                ": " + SemSenha(r.erros.empty() ? "falhou" : r.erros, conexao.senha) + ").";
    return 1208;
  }
  // An exit status of 0 is not proof, so mount and folder are checked again.
  const int codigo = MontagemComLimite(plano, limite_);
  if (codigo == kNaoMontada)
    detalhes_ = programa + " terminou sem erro, mas nenhum sistema de arquivos foi montado em " +
                plano.ponto + ": " + remoto + " não está disponível.";
  else if (codigo != 0)
    detalhes_ = remoto + " foi montado, mas a pasta " + plano.pasta + " não pode ser lida.";
  return codigo;
}

int UnidadeRedeLinux::Conecta(const ConexaoRede& conexao) {
  // Text from an earlier attempt must not explain this one's failure.
  detalhes_.clear();
  if (const std::optional<CompartilhamentoWindows> share = LeCompartilhamento(conexao.servidor))
    return Monta(conexao, *share);
  const std::string& pasta = conexao.servidor;
  // A backslash here means a malformed share name or a Windows path that is no share, such as
  // "C:\dados"; the text for 67 comes from the table.
  if (pasta.empty() || pasta.find('\\') != std::string::npos) return 67;
  return ListaComLimite(pasta, limite_);
}

std::string_view MensagemErroRede(int codigo) {
  for (const ErroRede& e : kErrosRede)
    if (e.codigo == codigo) return e.mensagem;
  return {};
}

// Returns false silently when the file or the server setting is absent, since nothing was to be
// mapped. Any other failure, including a standard exception, ends in the dialog below; true means
// Conecta returned 0.
bool MapeiaUnidadeRede(const SettingsFile& ini, UnidadeRede& rede, MessageDialogs& mensagens) {
  std::string detalhes;
  try {
    if (!ini.Exists()) return false;
    ConexaoRede conexao;
    conexao.servidor = vornconfig::Read(ini, vornconfig::kMapeaServidor);
    if (conexao.servidor.empty()) return false;
    conexao.provedor = vornconfig::Read(ini, vornconfig::kMapeaProvedor);
    conexao.unidade = vornconfig::Read(ini, vornconfig::kMapeaUnidade);
    conexao.usuario = vornconfig::Read(ini, vornconfig::kMapeaUsuario);
    conexao.senha = vornconfig::Read(ini, vornconfig::kMapeaSenha);

    rede.CancelaConexao(conexao.unidade);
    const int codigo = rede.Conecta(conexao);
    if (codigo == 0) return true;
    // The specific text wins, then the table's, then one with the bare number.
    detalhes = rede.Detalhes();
    if (detalhes.empty()) detalhes = std::string(MensagemErroRede(codigo));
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
