// Leak-checker suppressions for the test programs that use net-snmp: the library's argument
// parser keeps strdup'ed option values in a static table that each call overwrites, and its
// one-time initialization allocates for the life of the process.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libnetsnmp.so\n";
}
