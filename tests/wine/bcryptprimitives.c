/* bcryptprimitives.dll for the tests' Wine prefix: Wine 8 has none, and the
   runtime of Go 1.22 and later (frpc.exe) stops at start without its
   ProcessPrng. Test tooling only: qv.exe does not use it and no release
   ships it. */
#include <windows.h>
/* bcrypt.h needs windows.h first. */
#include <bcrypt.h>

/* Fills the buffer from the system-preferred generator, in pieces that fit
   BCryptGenRandom's ULONG length. Windows' own never fails; so does this one
   unless the generator does. */
BOOL WINAPI ProcessPrng(PBYTE data, SIZE_T size) {
  const SIZE_T kPiece = 0x40000000;
  while (size > 0) {
    ULONG n = (ULONG)(size < kPiece ? size : kPiece);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(NULL, data, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return FALSE;
    }
    data += n;
    size -= n;
  }
  return TRUE;
}
