#pragma once

// The NF-e component's web-service objects: one object per service, created with the container
// and kept for the component's life, so that a caller sets a service's inputs, runs it and reads
// its results from the same object.

namespace orv {

class TOrvNFe;

class TWebServices {
 public:
  explicit TWebServices(TOrvNFe& AOwner) : FOwner(AOwner) {}
  TWebServices(const TWebServices&) = delete;
  TWebServices& operator=(const TWebServices&) = delete;

  TOrvNFe& Owner() const { return FOwner; }

 private:
  TOrvNFe& FOwner;
};

}  // namespace orv
