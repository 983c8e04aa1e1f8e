/*
 * Sorts a copy ascending: heapify builds a max-heap, then each step swaps the largest value behind
 * the shrinking heap and sifts the new root down.
 */
#include "foundation/misc_sort.h"

#include <utility>

namespace tarvex {

std::vector<double> heapSort(std::vector<double> v) {
    if (v.size() < 2) return v;
    heapSort_heapify(&v);
    for (int end = static_cast<int>(v.size()) - 1; end > 0; --end) {
        std::swap(v[0], v[end]);
        // The bound end - 1 is inclusive, so the value just placed at end stays out of the heap.
        heapSort_siftDown(&v, 0, end - 1);
    }
    return v;
}

void heapSort_heapify(std::vector<double>* v) {
    int n = static_cast<int>(v->size());
    for (int start = n / 2 - 1; start >= 0; --start) heapSort_siftDown(v, start, n - 1);
}

void heapSort_siftDown(std::vector<double>* v, int start, int end) {
    std::vector<double>& a = *v;
    // Bounds outside the vector make the call do nothing.
    if (start < 0 || end >= static_cast<int>(a.size())) return;
    int root = start;
    while (2 * root + 1 <= end) {
        int child = 2 * root + 1;
        if (child + 1 <= end && a[child + 1] > a[child]) ++child;
        if (a[root] < a[child]) {
            std::swap(a[root], a[child]);
            root = child;
        } else {
            return;
        }
    }
}

}  // namespace tarvex
