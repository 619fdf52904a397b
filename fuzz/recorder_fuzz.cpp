// The recorder: any bytes, either way, in any pieces, never crash it; the
// bytes it is shown are the bytes the relay passes on, unchanged; and what
// it keeps stays within its bounds. The input is a list of pieces, each a
// byte (its low bit the direction, the rest its length less one) and then
// its bytes; the last piece may end early.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "inspect/recorder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  inspect::Store store(8, 1 << 20);
  std::string relayedUp, relayedDown, fedUp, fedDown;
  {
    inspect::Recorder recorder(store, nullptr);
    size_t at = 0;
    while (at < size) {
      bool up = (data[at] & 1) == 0;
      size_t length = (data[at] >> 1) + 1u;
      ++at;
      std::string piece = fuzz::bytes(data + at, std::min(length, size - at));
      at += piece.size();
      // The relay hands over its buffer and writes that same buffer on.
      const std::string before = piece;
      if (up) {
        recorder.fromVisitor(piece);
      } else {
        recorder.fromTarget(piece);
      }
      FUZZ_CHECK(piece == before);
      (up ? relayedUp : relayedDown) += piece;
      (up ? fedUp : fedDown) += before;
    }
    recorder.targetEnded();
    recorder.close();
  }
  FUZZ_CHECK(relayedUp == fedUp && relayedDown == fedDown);
  FUZZ_CHECK(store.size() <= 8);
  for (const auto& e : store.newestFirst()) {
    FUZZ_CHECK(e->done);
    for (const inspect::Message* m : {&e->request, &e->response}) {
      FUZZ_CHECK(m->body.size() <= inspect::kMaxBody);
      FUZZ_CHECK(m->bodySize >= m->body.size());
    }
    FUZZ_CHECK(e->raw.size() <= inspect::kMaxBody + 64 * 1024);
  }
  return 0;
}
