// Leak-checker options of the test programs that run the Firebird engine (linked into those only).

// The engine's threads keep thread-local data the leak checker cannot read ("Tracer caught signal
// 11"): the checker leaves thread-local storage out of its roots.
extern "C" const char* __lsan_default_options() {
  return "use_tls=0";
}
