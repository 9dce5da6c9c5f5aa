/*
 * Takes OwnedList through filling, reading, moving, assigning and clearing, then checks where a
 * single element is stored. Each Counted element raises a shared counter when built and lowers it
 * when destroyed, so the counter tells how many elements are still owned.
 */
#include "script/owned_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace kwb {
namespace {

// Counts the live elements, so that a leak or a double free shows.
struct Counted {
  explicit Counted(int v, int& live) : value(v), alive(live) { ++alive; }
  ~Counted() { --alive; }
  int value;
  int& alive;
};

TEST(OwnedList, HoldsEveryLengthInOrderAndFreesEachElementOnce) {
  int live = 0;
  // Lengths 0 and 1 stay inline, 2 moves to a heap array of 4 that 4 fills, 5 and 9 force growth
  // to 8 and 16, and 100 ends in an array of 128.
  for (int n : {0, 1, 2, 4, 5, 9, 100}) {
    {
      OwnedList<Counted> list;
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(list.push_back(std::make_unique<Counted>(i, live))->value, i);
      }
      ASSERT_EQ(list.size(), static_cast<std::size_t>(n));
      EXPECT_EQ(list.empty(), n == 0);
      int i = 0;
      for (const auto& e : list) EXPECT_EQ(e->value, i++);
      if (n > 0) {
        EXPECT_EQ(list.front()->value, 0);
        EXPECT_EQ(list.back()->value, n - 1);
        EXPECT_EQ(list.at(static_cast<std::size_t>(n - 1))->value, n - 1);
      }
      EXPECT_THROW(list.at(static_cast<std::size_t>(n)), std::out_of_range);
      OwnedList<Counted> moved(std::move(list));
      EXPECT_TRUE(list.empty());
      EXPECT_EQ(moved.size(), static_cast<std::size_t>(n));
      OwnedList<Counted> assigned;
      // Gives the target an element that the assignment has to free; if it leaked, live would read
      // n + 1 below.
      assigned.push_back(std::make_unique<Counted>(-1, live));
      assigned = std::move(moved);
      EXPECT_EQ(assigned.size(), static_cast<std::size_t>(n));
      if (n > 0) {
        EXPECT_EQ(assigned[0]->value, 0);
      }
      EXPECT_EQ(live, n);
      list.push_back(std::make_unique<Counted>(7, live));  // a moved-from list is usable
      EXPECT_EQ(list[0]->value, 7);
      assigned.clear();
      EXPECT_TRUE(assigned.empty());
      EXPECT_EQ(live, 1);
    }
    EXPECT_EQ(live, 0);
  }
}

TEST(OwnedList, OneElementNeedsNoBlockOfItsOwn) {
  // With 8-byte pointers this is one pointer slot plus two 32-bit counts.
  static_assert(sizeof(OwnedList<int>) == 16);
  OwnedList<int> list;
  list.push_back(std::make_unique<int>(5));
  const int* inList = list.begin()->get();
  EXPECT_EQ(*inList, 5);
  // The element's pointer lies inside the list object itself.
  EXPECT_EQ(static_cast<const void*>(list.begin()),
            static_cast<const void*>(&list)) << "stored inline";
}

}  // namespace
}  // namespace kwb
