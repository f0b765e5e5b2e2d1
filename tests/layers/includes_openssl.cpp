// Planted by the layer tests: compiled with the flags of the records layer
// (outside the password record) it must not compile; with the password
// record's flags it must.
#include <openssl/evp.h>

int HashedWithoutThePasswordRecord() { return EVP_MD_get_size(EVP_sha256()); }
