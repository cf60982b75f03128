#pragma once

// The program's e-mail window behind a report's "Enviar Email": the company's mail server (EMPRESA
// and FTP rows, as the documents' e-mail reads them) and the message with the report attached,
// sent through the SMTP layer. The window itself is the shell's; this is what it calls.

#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/mail.h"

namespace orv {

struct ServidorEmailEmpresa {
  mail::SmtpSettings smtp;
  std::string remetente;      // EMAIL_EMAIL
  std::string nomeRemetente;  // FANTASIA
  std::string assunto;        // EMAIL_ASSUNTO, the subject offered
  std::string mensagem;       // EMAIL_MENSAGEM, the text offered
};

// The company's server; raises mail::MailError when the company has no e-mail server set up or
// its port is not a port. `aceitaAutoAssinado` comes from the settings file.
ServidorEmailEmpresa ServidorEmailDaEmpresa(db::Connection& connection, int empresa,
                                            bool aceitaAutoAssinado);

struct EmailRelatorio {
  std::string para;  // addresses separated by ";" or ","
  std::string assunto;
  std::string texto;
  std::vector<std::string> anexos;  // files
};

// Sends the message with its files attached; raises mail::MailError with a text for the user.
void EnviaEmailRelatorio(const ServidorEmailEmpresa& servidor, const EmailRelatorio& email);

}  // namespace orv
