// The component's e-mail sender: its settings as the SMTP layer gets them and the message it
// builds from the calls of the document component.

#include "nfe/services/orv_mail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace orv {
namespace {

using ::testing::ElementsAre;

TEST(OrvMailTest, SecurityAndPortAsTheServerGetsThem) {
  struct Caso {
    bool ssl, tls;
    std::string porta;
    mail::Security seguranca;
    int numero;
  };
  const Caso casos[] = {
      {false, false, "25", mail::Security::kNone, 25},
      {false, true, "587", mail::Security::kStartTls, 587},
      {true, false, "", mail::Security::kImplicitTls, 0},
      {true, true, "465", mail::Security::kImplicitTls, 465},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.porta);
    TOrvMail mail;
    mail.SetSSL(caso.ssl);
    mail.SetTLS(caso.tls);
    mail.SetPort(caso.porta);
    const mail::SmtpSettings servidor = mail.Servidor();
    EXPECT_EQ(servidor.security, caso.seguranca);
    EXPECT_EQ(servidor.port, caso.numero);
    EXPECT_EQ(servidor.attempts, 3);
    EXPECT_FALSE(servidor.acceptSelfSigned);
  }
  for (const char* porta : {"abc", "25x", "0", "70000", "-1"}) {
    TOrvMail mail;
    mail.SetPort(porta);
    EXPECT_THROW(mail.Servidor(), mail::MailError) << porta;
  }
}

TEST(OrvMailTest, MessageFromTheComponentsCalls) {
  test::TempDir dir;
  const std::string arquivo = dir.Write("danfe.pdf", "%PDF-1.4 bytes");
  TOrvMail mail;
  mail.SetFrom("loja@padaria.com.br");
  mail.SetFromName("PADARIA");
  mail.AdicionarDestinatario("loja@padaria.com.br");
  mail.AdicionarCopia("a@x.com;b@y.com");
  mail.AdicionarCopiaOculta("c@z.com");
  mail.AdicionarResponderPara("r@x.com");
  mail.DefinirAssunto("Nota");
  mail.DefinirCorpo("NF-e: 1 & <2>\r\nChave: 35\r\n");
  mail.AdicionarAnexo("<xml/>", "35-nfe.xml");
  mail.AdicionarAnexoArquivo(arquivo);

  mail::Message mensagem = mail.Mensagem();
  EXPECT_EQ(mensagem.fromAddress, "loja@padaria.com.br");
  EXPECT_THAT(mensagem.to, ElementsAre("loja@padaria.com.br"));
  EXPECT_THAT(mensagem.cc, ElementsAre("a@x.com;b@y.com"));
  EXPECT_THAT(mensagem.bcc, ElementsAre("c@z.com"));
  EXPECT_THAT(mensagem.replyTo, ElementsAre("r@x.com"));
  // Plain text becomes HTML with its breaks; without an alternative, the body is the plain text.
  EXPECT_EQ(mensagem.html, "NF-e: 1 &amp; &lt;2&gt;<br>\r\nChave: 35<br>\r\n");
  EXPECT_EQ(mensagem.text, "NF-e: 1 & <2>\r\nChave: 35\r\n");
  ASSERT_EQ(mensagem.attachments.size(), 2u);
  EXPECT_EQ(mensagem.attachments[0].name, "35-nfe.xml");
  EXPECT_EQ(mensagem.attachments[0].content, "<xml/>");
  EXPECT_EQ(mensagem.attachments[1].name, "danfe.pdf");
  EXPECT_EQ(mensagem.attachments[1].content, "%PDF-1.4 bytes");

  // Markup stays as it is; the alternative given wins.
  mail.DefinirCorpo("<p>Olá</p>");
  mail.DefinirCorpoAlternativo("Olá");
  mensagem = mail.Mensagem();
  EXPECT_EQ(mensagem.html, "<p>Olá</p>");
  EXPECT_EQ(mensagem.text, "Olá");

  // Limpar empties the addresses and texts; the attachments have their own call.
  mail.Limpar();
  mensagem = mail.Mensagem();
  EXPECT_TRUE(mensagem.to.empty() && mensagem.cc.empty() && mensagem.bcc.empty());
  EXPECT_EQ(mensagem.subject, "");
  EXPECT_EQ(mensagem.attachments.size(), 2u);
  mail.LimparAnexos();
  EXPECT_TRUE(mail.Mensagem().attachments.empty());

  // A file that went away fails the message, naming it.
  mail.AdicionarAnexoArquivo(dir.File("sumiu.pdf"));
  EXPECT_THROW(mail.Mensagem(), mail::MailError);
}

}  // namespace
}  // namespace orv
