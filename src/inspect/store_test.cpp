/*
 * Checks the store's bounds on count and bytes, and what its listeners hear. Exchanges of a chosen
 * body size go in, and the ids left, newest first, show which were dropped.
 */
#include "inspect/store.h"

#include <gtest/gtest.h>

namespace inspect {

namespace {

Exchange withBody(size_t bytes) {
  Exchange e;
  e.method = "GET";
  e.response.body.assign(bytes, 'x');
  return e;
}

std::vector<std::uint64_t> ids(const Store& s) {
  std::vector<std::uint64_t> out;
  for (const auto& e : s.newestFirst()) out.push_back(e->id);
  return out;
}

}  // namespace

TEST(Store, KeepsTheNewestWithinCountAndBytes) {
  Store byCount(3, size_t(1) << 30);
  for (int i = 0; i < 5; ++i) byCount.add(withBody(10));
  EXPECT_EQ(ids(byCount), (std::vector<std::uint64_t>{5, 4, 3}));
  EXPECT_EQ(byCount.find(2), nullptr);
  ASSERT_NE(byCount.find(4), nullptr);
  EXPECT_EQ(byCount.find(4)->id, 4u);

  // Room for three bodies of 1000 bytes and their Exchange objects, with 600 bytes spare: too
  // little for a fourth body.
  Store byBytes(500, size_t(3000) + 3 * sizeof(Exchange) + 600);
  for (int i = 0; i < 6; ++i) byBytes.add(withBody(1000));
  EXPECT_EQ(ids(byBytes), (std::vector<std::uint64_t>{6, 5, 4}));
  EXPECT_LE(byBytes.bytes(), size_t(3000) + 3 * sizeof(Exchange) + 600);
}

TEST(Store, AnExchangeThatGrowsPushesOlderOnesOut) {
  Store s(500, 4 * sizeof(Exchange) + 2500);
  s.add(withBody(500));
  s.add(withBody(500));
  std::shared_ptr<Exchange> grows = s.add(withBody(0));
  EXPECT_EQ(s.size(), 3u);
  grows->response.body.assign(2000, 'y');
  // The store can't see the growth until it is told. The bodies now total 3000 bytes, and dropping
  // the oldest leaves 2500.
  s.changed(*grows);
  EXPECT_EQ(ids(s), (std::vector<std::uint64_t>{3, 2}));
  // One that has dropped out may still change (its connection is open): no harm.
  Exchange gone = withBody(1);
  // This object was never added, so no entry has its address and both entries stay.
  s.changed(gone);
  EXPECT_EQ(s.size(), 2u);
}

TEST(Store, ListenersHearNewChangedAndCleared) {
  Store s;
  std::vector<std::string> heard;
  int id =
      s.listen([&](const Exchange* e) { heard.push_back(e ? std::to_string(e->id) : "clear"); });
  std::shared_ptr<Exchange> e = s.add(withBody(1));
  s.changed(*e);
  s.clear();
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.bytes(), 0u);
  s.unlisten(id);
  // Clearing doesn't restart the ids, so a listener still registered would have heard "2" here.
  s.add(withBody(1));
  EXPECT_EQ(heard, (std::vector<std::string>{"1", "1", "clear"}));
}

}  // namespace inspect
