/*
 * Reads a company's mail server settings from the database and sends a report through them. The
 * caller passes the result of ServidorEmailDaEmpresa on to EnviaEmailRelatorio. The subject and
 * text in that result are only suggestions: the message sent takes its own from EmailRelatorio.
 */
#include "data/reports/report_email.h"

#include "data/routines/text_routines.h"
#include "dfe/text/unicode.h"
#include "platform/db/query.h"

namespace orv {

ServidorEmailEmpresa ServidorEmailDaEmpresa(db::Connection& connection, int empresa,
                                            bool aceitaAutoAssinado) {
  db::Query busca(connection);
  // No condition links the two tables, so an empty FTP table also empties the result and the
  // company counts as not configured. Only the first row is read.
  busca.SetSql("SELECT * FROM EMPRESA, FTP WHERE CODIGO = :PARAM");
  busca.ParamByName("PARAM").SetInteger(empresa);
  busca.Open();
  if (busca.Eof() || Trim(busca.FieldByName("EMAIL_HOST").AsString()).empty())
    throw mail::MailError("Servidor de e-mail da empresa não configurado");
  ServidorEmailEmpresa s;
  s.smtp.host = Trim(busca.FieldByName("EMAIL_HOST").AsString());
  // A null port keeps the default of SmtpSettings. Zero passes the range test; 65536 raises.
  if (!busca.FieldByName("EMAIL_PORTA").IsNull()) {
    s.smtp.port = busca.FieldByName("EMAIL_PORTA").AsInteger();
    if (s.smtp.port < 0 || s.smtp.port > 65535)
      throw mail::MailError("Porta do servidor de e-mail inválida: " + std::to_string(s.smtp.port));
  }
  s.smtp.username = busca.FieldByName("EMAIL_LOGIN").AsString();
  s.smtp.password = busca.FieldByName("EMAIL_SERVIDORORVALIA").AsInteger() != 0
                        ? busca.FieldByName("URL_WEBLINK").AsString()
                        : busca.FieldByName("EMAIL_SENHA").AsString();
  // With both flags set, implicit TLS wins over STARTTLS.
  s.smtp.security = busca.FieldByName("EMAIL_USASSL").AsInteger() != 0 ? mail::Security::kImplicitTls
                    : busca.FieldByName("EMAIL_USATSL").AsInteger() != 0
                        ? mail::Security::kStartTls
                        : mail::Security::kNone;
  s.smtp.acceptSelfSigned = aceitaAutoAssinado;
  s.remetente = busca.FieldByName("EMAIL_EMAIL").AsString();
  s.nomeRemetente = busca.FieldByName("FANTASIA").AsString();
  s.assunto = busca.FieldByName("EMAIL_ASSUNTO").AsString();
  s.mensagem = busca.FieldByName("EMAIL_MENSAGEM").AsString();
  return s;
}

void EnviaEmailRelatorio(const ServidorEmailEmpresa& servidor, const EmailRelatorio& email) {
  mail::Message mensagem;
  mensagem.fromAddress = servidor.remetente;
  mensagem.fromName = servidor.nomeRemetente;
  mensagem.to = {email.para};
  // Tests the addresses after splitting rather than the raw text, and does so before any
  // attachment is read from disk.
  if (mail::SplitAddresses(mensagem.to).empty())
    throw mail::MailError("Informe o(s) E-mail(s) do destinatário");
  mensagem.subject = email.assunto;
  mensagem.text = email.texto;
  for (const std::string& anexo : email.anexos)
    mensagem.attachments.push_back(mail::AttachmentFromFile(anexo));
  mail::Send(servidor.smtp, mensagem);
}

}  // namespace orv
