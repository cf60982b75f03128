#pragma once

// The NF-e component's web-service objects: one object per service, created with the container
// and kept for the component's life, so that a caller sets a service's inputs, runs it and reads
// its results from the same object.

#include <memory>

#include "nfe/services/status_servico.h"

namespace orv {

class TOrvNFe;

class TWebServices {
 public:
  explicit TWebServices(TOrvNFe& AOwner)
      : FOwner(AOwner), FStatusServico(std::make_unique<TNFeStatusServico>(AOwner)) {}
  TWebServices(const TWebServices&) = delete;
  TWebServices& operator=(const TWebServices&) = delete;

  TOrvNFe& Owner() const { return FOwner; }
  TOrvNFe& OrvNFe() const { return FOwner; }

  TNFeStatusServico& StatusServico() { return *FStatusServico; }

 private:
  TOrvNFe& FOwner;
  std::unique_ptr<TNFeStatusServico> FStatusServico;
};

}  // namespace orv
