/*
 * Collects addresses, texts and attachments one call at a time, then turns them, with the server
 * settings, into the two structures the SMTP layer takes. The setters only store what they get.
 * The port text is checked, the body converted to HTML and named files fetched only when Servidor
 * and Mensagem run, so those errors surface at sending and not in the setter. Both are const and
 * can be called without sending.
 */
#include "nfe/services/orv_mail.h"

#include <charconv>

#include "dfe/xml/xml_text.h"

namespace orv {

namespace {

// "<" followed by a letter, "/" or "!" and closed later: the text carries markup.
bool TemMarcacao(const std::string& texto) {
  for (std::size_t pos = texto.find('<'); pos != std::string::npos;
       pos = texto.find('<', pos + 1)) {
    if (pos + 1 >= texto.size()) break;
    const char c = texto[pos + 1];
    const bool abre = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == '!';
    // A '<' before a blank or digit is plain text: "1 < 2" has no markup, "<b>x</b>" has.
    if (abre && texto.find('>', pos) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string CorpoHTML(const std::string& corpo) {
  if (TemMarcacao(corpo)) return corpo;
  std::string html;
  for (std::size_t i = 0; i < corpo.size(); ++i) {
    const char c = corpo[i];
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      case '\r':
        // CR LF counts as one break: "a\r\nb" gives a single <br>, where taking the LF separately
        // would give two.
        if (i + 1 < corpo.size() && corpo[i + 1] == '\n') ++i;
        html += "<br>\r\n";
        break;
      case '\n':
        html += "<br>\r\n";
        break;
      default:
        html += c;
    }
  }
  return html;
}

// Attachments, sender and server settings survive this call; a new message without the old files
// also needs LimparAnexos.
void TOrvMail::Limpar() {
  FPara.clear();
  FCopia.clear();
  FCopiaOculta.clear();
  FResponderPara.clear();
  FAssunto.clear();
  FCorpo.clear();
  FCorpoAlternativo.clear();
}

void TOrvMail::AdicionarDestinatario(const std::string& Endereco) {
  FPara.push_back(Endereco);
}
void TOrvMail::AdicionarCopia(const std::string& Endereco) {
  FCopia.push_back(Endereco);
}
void TOrvMail::AdicionarCopiaOculta(const std::string& Endereco) {
  FCopiaOculta.push_back(Endereco);
}
void TOrvMail::AdicionarResponderPara(const std::string& Endereco) {
  FResponderPara.push_back(Endereco);
}
void TOrvMail::DefinirAssunto(const std::string& Assunto) {
  FAssunto = Assunto;
}
void TOrvMail::DefinirCorpo(const std::string& Corpo) {
  FCorpo = Corpo;
}
void TOrvMail::DefinirCorpoAlternativo(const std::string& Corpo) {
  FCorpoAlternativo = Corpo;
}
void TOrvMail::LimparAnexos() {
  FAnexos.clear();
}

void TOrvMail::AdicionarAnexo(const std::string& Conteudo, const std::string& Nome) {
  FAnexos.push_back({Conteudo, Nome, {}});
}

void TOrvMail::AdicionarAnexoArquivo(const std::string& Arquivo) {
  // Only the path is kept, so the file must still be there when the message is built.
  FAnexos.push_back({{}, {}, Arquivo});
}

mail::SmtpSettings TOrvMail::Servidor() const {
  mail::SmtpSettings servidor;
  servidor.host = FHost;
  if (!FPort.empty()) {
    const char* fim = FPort.data() + FPort.size();
    const auto [resto, erro] = std::from_chars(FPort.data(), fim, servidor.port);
    // from_chars stops at the first non-digit without an error, so the end is compared too: "25x"
    // parses as 25 but is refused, as are " 25", "0" and "70000".
    if (erro != std::errc() || resto != fim || servidor.port <= 0 || servidor.port > 65535) {
      throw mail::MailError("Porta do servidor de e-mail inválida: \"" + FPort + "\"");
    }
  }
  servidor.username = FUsername;
  servidor.password = FPassword;
  servidor.security = FSSL   ? mail::Security::kImplicitTls
                      : FTLS ? mail::Security::kStartTls
                             : mail::Security::kNone;
  servidor.acceptSelfSigned = FAceitaCertificadoAutoAssinado;
  servidor.caFile = FArquivoCA;
  servidor.attempts = FAttempts;
  servidor.parada = FParada;
  return servidor;
}

mail::Message TOrvMail::Mensagem() const {
  mail::Message mensagem;
  mensagem.fromAddress = FFrom;
  mensagem.fromName = FFromName;
  mensagem.to = FPara;
  mensagem.cc = FCopia;
  mensagem.bcc = FCopiaOculta;
  mensagem.replyTo = FResponderPara;
  mensagem.subject = FAssunto;
  mensagem.html = CorpoHTML(FCorpo);
  if (!FCorpoAlternativo.empty()) {
    mensagem.text = FCorpoAlternativo;
  } else {
    // Taken from the raw body, not from the escaped HTML: "A & B" stays so here while the HTML
    // part carries "A &amp; B".
    mensagem.text = TemMarcacao(FCorpo) ? StripMarkupTags(FCorpo) : FCorpo;
  }
  mensagem.readingConfirmation = FReadingConfirmation;
  for (const Anexo& anexo : FAnexos) {
    mensagem.attachments.push_back(anexo.Arquivo.empty()
                                       ? mail::Attachment{anexo.Nome, anexo.Conteudo}
                                       : mail::AttachmentFromFile(anexo.Arquivo));
  }
  return mensagem;
}

void TOrvMail::Enviar() {
  // Both arguments are complete before Send starts, so an exception from either leaves nothing
  // sent.
  mail::Send(Servidor(), Mensagem());
}

}  // namespace orv
