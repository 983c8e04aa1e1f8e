/*
 * Checks heapSort against hand-written orders, against std::sort on a long list with repeats and
 * on that list reversed, and checks that heapSort_heapify leaves a max-heap whose root is the
 * largest value.
 */
#include "foundation/misc_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace tarvex;

TEST(HeapSort, SortsAscending) {
    using V = std::vector<double>;
    // Expected orders written by hand.
    EXPECT_EQ(heapSort(V{3, 1, 2, 1}), (V{1, 1, 2, 3}));
    EXPECT_EQ(heapSort(V{}), V{});
    EXPECT_EQ(heapSort(V{5}), V{5});
    EXPECT_EQ(heapSort(V{2, 1}), (V{1, 2}));
    EXPECT_EQ(heapSort(V{-1.5, 4, 0, -3, 4, 2}), (V{-3, -1.5, 0, 2, 4, 4}));
}

TEST(HeapSort, AgreesWithStdSortOnLongLists) {
    // A linear congruential sequence with many repeats, sorted independently.
    std::vector<double> v;
    unsigned s = 12345;
    for (int i = 0; i < 1001; ++i) {
        s = s * 1103515245u + 12345u;
        // Each value is an integer in [-48, 48], so the 1001 values must repeat.
        v.push_back(static_cast<double>((s >> 16) % 97) - 48.0);
    }
    std::vector<double> want = v;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(heapSort(v), want);
    std::vector<double> reversed(want.rbegin(), want.rend());
    // A descending input is a separate ordering for the sort to handle.
    EXPECT_EQ(heapSort(reversed), want);
}

TEST(HeapSort, HeapifyBuildsMaxHeap) {
    std::vector<double> v{1, 5, 3, 9, 2, 8, 7};
    heapSort_heapify(&v);
    for (std::size_t k = 0; k < v.size(); ++k) {
        // The children of index k sit at 2k+1 and 2k+2, and leaves have none to compare.
        if (2 * k + 1 < v.size()) {
            EXPECT_GE(v[k], v[2 * k + 1]);
        }
        if (2 * k + 2 < v.size()) {
            EXPECT_GE(v[k], v[2 * k + 2]);
        }
    }
    EXPECT_EQ(v[0], 9.0);
}
