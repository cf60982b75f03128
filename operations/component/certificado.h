#pragma once

// Whether the company's certificate, as the component is configured, can sign now: read through
// the component's facade (file, bytes, address or serial number, with the password), within its
// validity, of the company's own CNPJ. Asked before anything is signed and at the start, so that a
// certificate that cannot be used is named plainly instead of failing the TLS handshake.
//
//   const std::string causa = CertificadoInutilizavel(nfe, SystemClock(), "11222333000181");
//   if (!causa.empty()) ...  // "Certificado digital vencido em 31/12/2020"

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace orv {

class TOrvNFe;

// How far ahead the start warns of the certificate's end.
inline constexpr int kDiasAvisoVencimento = 30;

// Why the company's certificate cannot sign now; empty when it can. One line:
// "Certificado digital inválido: <the facade's reason>" (unreadable, wrong password, no private
// key), "Certificado digital vencido em DD/MM/AAAA", "Certificado digital válido somente a partir
// de DD/MM/AAAA", or, when `cnpjEmpresa` (the emitter's CNPJ, any punctuation) is given and the
// certificate's CNPJ or CPF has another root (its first 8 digits), "Certificado digital do CNPJ X
// não é da empresa Y". The facade reads its source again first when the certificate it holds
// cannot be used or its file was renewed (TDFeSSL::AtualizarCertificado); a renewal that cannot be
// read yet leaves the certificate held, whose cause, if any, then names the renewal's reason too.
std::string CertificadoInutilizavel(TOrvNFe& nfe, const Clock& relogio,
                                    std::string_view cnpjEmpresa = {});

// "Certificado digital vence em DD/MM/AAAA (faltam N dias)" when the certificate ends within
// kDiasAvisoVencimento days; empty otherwise, also when it cannot be read or has ended already
// (CertificadoInutilizavel says why).
std::string CertificadoVencendo(TOrvNFe& nfe, const Clock& relogio);

// What the start says of the certificate: why it cannot sign (CertificadoInutilizavel), else that
// it ends soon (CertificadoVencendo); empty when there is nothing to say.
std::string AvisoDoCertificado(TOrvNFe& nfe, const Clock& relogio,
                               std::string_view cnpjEmpresa = {});

}  // namespace orv
