// Leak-checker settings of every test program (linked into each, whether or not it references
// anything of the test helpers).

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
