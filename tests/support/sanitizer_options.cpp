// Leak-checker settings of every test program (linked into each, whether or not it references
// anything of the test helpers). Built twice: plain, and with ORV_LSAN_FIREBIRD for the programs
// that run the Firebird engine.

// The Firebird client, its engine and ICU keep process-wide allocations until the process ends.
// The dependency lists the loader keeps for the libraries the client opens for good (its
// plugins) show without the client's frames, which the fast unwinder cannot walk. The loader's
// last error text hangs from thread-local storage, which the Firebird tests leave out of the roots,
// as does the per-thread data GLib (under the report engine) sets up when it is loaded.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfbclient.so\nleak:libEngine12.so\nleak:libfbintl.so\nleak:libicuuc.so\n"
         "leak:libicui18n.so\nleak:libSrp.so\nleak:_dl_map_object_deps\nleak:_dlerror_run\n"
         "leak:_dl_exception_create\nleak:libglib-2.0.so\n";
}

// A run that passes prints nothing: the suppressed allocations are expected. The Firebird
// engine's threads keep thread-local data the leak checker cannot read ("Tracer caught signal
// 11"): with it, the checker leaves thread-local storage out of its roots.
extern "C" const char* __lsan_default_options() {
#ifdef ORV_LSAN_FIREBIRD
  return "print_suppressions=0:use_tls=0";
#else
  return "print_suppressions=0";
#endif
}
