// Heap sort of a list of doubles (Williams' heapsort with Floyd's bottom-up
// heap construction): ascending order, O(n log n), not stable.
#ifndef TARVEX_MISC_SORT_H
#define TARVEX_MISC_SORT_H

#include <vector>

namespace tarvex {

// An ascending sorted copy of v.
std::vector<double> heapSort(std::vector<double> v);

// Turns *v into a max-heap in place (children of node k at 2k+1 and 2k+2).
void heapSort_heapify(std::vector<double>* v);

// Sifts element start down within the elements start..end (end included).
void heapSort_siftDown(std::vector<double>* v, int start, int end);

}  // namespace tarvex

#endif
