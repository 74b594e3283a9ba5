// The freed-memory probe of the toolkit tests, built into this executable too so that the
// document tests can check that released secrets were wiped.
#include "common/free_probe_test.cpp"  // NOLINT(bugprone-suspicious-include)
