#pragma once

// A transmit hook for the web-service tests without a network: the component's OnTransmit takes
// every post, keeps it and answers the next canned reply.

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "nfe/services/orv_nfe.h"

namespace orv::test {

struct Transmissor {
  struct Post {
    std::string dados, url, soapAction, mimeType;
  };
  struct Resposta {
    std::string corpo;
    int erroInterno = 0;
    bool excecao = false;  // raise a plain exception instead
    int http = 0;          // the HTTP status; 0: 200 for a reply, none for a failure
  };
  // One entry per post, the last one repeating; an entry with a code other than 0 fails the post
  // with that internal code. Without entries every post gets an empty reply.
  std::vector<Resposta> respostas;
  std::vector<Post> posts;

  void Ligar(TOrvNFe& nfe) {
    nfe.SetOnTransmit([this](const std::string& dados, const std::string& url,
                             const std::string& soapAction, const std::string& mimeType,
                             std::string& resposta, int& codigoHTTP, int& erroInterno) {
      posts.push_back({dados, url, soapAction, mimeType});
      const Resposta r =
          respostas.empty() ? Resposta{} : respostas[std::min(posts.size(), respostas.size()) - 1];
      if (r.excecao) throw std::runtime_error("disco cheio");
      resposta = r.corpo;
      codigoHTTP = r.http != 0 ? r.http : r.erroInterno == 0 ? 200 : 0;
      erroInterno = r.erroInterno;
    });
  }
};

}  // namespace orv::test
