// Lane extraction and merging in all six forms.
#include <gtest/gtest.h>

#include <random>

#include "Norl.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::sameBits;

namespace {

typedef vColourMatrix::scalar_object ColourMatrixS;

// Each element gets its own value so that a swapped lane or element shows up. With base 1, lane 1
// and element 2 hold (103, -103).
std::vector<ColourMatrixS> numbered(int n, int base) {
  std::vector<ColourMatrixS> list(n);
  for (int l = 0; l < n; l++)
    for (int e = 0; e < 9; e++) list[l]()()._elements[e] = ComplexF(base + 100 * l + e, -(base + 100 * l + e));
  return list;
}

TEST(Extract, MergeThenExtractGivesTheLanesBack) {
  auto lanes = numbered(2, 1);
  vColourMatrix packed;
  merge(packed, lanes);
  // Per-lane object 0 sits in bytes 0-7 of every word, object 1 in bytes 8-15.
  const ComplexF* words = reinterpret_cast<const ComplexF*>(&packed);
  // Both lanes of one matrix element are adjacent complex numbers. For w = 3, words[6] belongs to
  // lane 0 and words[7] to lane 1.
  for (int w = 0; w < 9; w++) {
    EXPECT_EQ(words[2 * w], lanes[0]()()._elements[w]);
    EXPECT_EQ(words[2 * w + 1], lanes[1]()()._elements[w]);
  }
  // This form of extract sizes the list itself: an empty list must grow to two entries and a list
  // of five must shrink to two.
  for (size_t start : {0, 5}) {
    std::vector<ColourMatrixS> back(start);
    extract(packed, back);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(sameBits(back[0], lanes[0]));
    EXPECT_TRUE(sameBits(back[1], lanes[1]));
  }
}

TEST(Extract, FourLaneRealObjects) {
  std::vector<iVector<float, 8>> lanes(4);
  for (int l = 0; l < 4; l++)
    for (int e = 0; e < 8; e++) lanes[l](e) = 10 * l + e;
  iVector<vRealF, 8> packed;
  merge(packed, lanes);
  const float* f = reinterpret_cast<const float*>(&packed);
  // Four lanes share each word, so lane l of element e is float 4 * e + l. Float 14 is element 3
  // of lane 2, which was filled with 10 * 2 + 3 = 23.
  EXPECT_EQ(f[4 * 3 + 2], 23.0f) << "word 3, lane 2";
  std::vector<iVector<float, 8>> back;
  extract(packed, back);
  for (int l = 0; l < 4; l++) EXPECT_TRUE(sameBits(back[l], lanes[l]));
}

TEST(Extract, PointerFormsTouchOnlyTheirOffset) {
  auto lanes = numbered(2, 7);
  vColourMatrix packed;
  merge(packed, lanes);
  // Each pointer leads to a separate array, one per lane, and the offset selects the entry used in
  // all of them.
  const int k = 2;
  std::vector<ColourMatrixS> buf0 = numbered(4, 5000), buf1 = numbered(4, 6000);
  // These copies are taken before extract writes, so the loop can show that entries 0, 1 and 3
  // keep their old bits.
  const auto keep0 = buf0, keep1 = buf1;
  std::vector<ColourMatrixS*> pointers{buf0.data(), buf1.data()};
  extract(packed, pointers, k);
  for (int i = 0; i < 4; i++) {
    EXPECT_TRUE(sameBits(buf0[i], i == k ? lanes[0] : keep0[i])) << i;
    EXPECT_TRUE(sameBits(buf1[i], i == k ? lanes[1] : keep1[i])) << i;
  }
  vColourMatrix again;
  // Merging from the same offset must rebuild the packed object bit for bit. Reading any other
  // entry would bring in the 5000 and 6000 fillers.
  merge(again, pointers, k);
  EXPECT_TRUE(sameBits(again, packed));
}

TEST(Extract, SingleLeafFormsSpreadAndPickLanes) {
  vInteger leaf;
  std::vector<Integer> two{7, 9};
  // The leaf has four lanes and the list two entries, so each entry fills 4 / 2 = 2 neighbouring
  // lanes.
  merge(leaf, two);
  Integer lanes[4];
  std::memcpy(lanes, &leaf, 16);
  EXPECT_EQ(std::vector<Integer>(lanes, lanes + 4), (std::vector<Integer>{7, 7, 9, 9}));
  std::vector<Integer> back(2, 0);
  extract(leaf, back);
  EXPECT_EQ(back, two);

  // The last lane of each group wins.
  Integer distinct[4] = {1, 2, 3, 4};
  // Spreading made the lanes of a group equal, which would hide the lane extract reads. Four
  // different values expose it: the groups are {1, 2} and {3, 4}.
  std::memcpy(&leaf, distinct, 16);
  extract(leaf, back);
  EXPECT_EQ(back, (std::vector<Integer>{2, 4}));
  std::vector<Integer> four(4, 0);
  extract(leaf, four);
  EXPECT_EQ(four, (std::vector<Integer>{1, 2, 3, 4}));

  // More entries than lanes: nothing happens either way.
  std::vector<Integer> five{5, 5, 5, 5, 5};
  // The leaf still holds 1, 2, 3, 4 from the copy above, so any write by merge would change the
  // bytes compared next.
  merge(leaf, five);
  EXPECT_EQ(std::memcmp(&leaf, distinct, 16), 0);
  extract(leaf, five);
  EXPECT_EQ(five, std::vector<Integer>(5, 5));
}

}  // namespace
