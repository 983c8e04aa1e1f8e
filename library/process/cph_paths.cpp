// Module cph, second source: the absorption paths of an acyclic CPH and its
// series canonical form. cph.cpp holds the representation, its files, the
// moments, the variates and the uniformisation behind the distribution
// functions; this file enumerates the paths and rewrites them over the
// sorted rates, and needs none of the helpers of cph.cpp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "foundation/libtarvex_settings.h"
#include "foundation/misc_sort.h"
#include "process/cph.h"
#include "process/dist.h"
#include "process/random.h"

#include <sys/mman.h>
#include <unistd.h>

namespace tarvex {

namespace {

const char* const kModule = "cph";
const char* const kCanonicalAcyclicOnly = "Only acyclic PHs can be transformed into canonical form!";
const char* const kTooManyPaths = "Too many absorption paths to hold in memory.";

typedef std::vector<std::pair<double, std::vector<double> > > PartialPaths;

// Deletes the distributions of a path list (used when building it fails half-way).
void deletePaths(std::vector<std::pair<double, HypoExponential*> >* paths) {
    for (auto& p : *paths) delete p.second;
    paths->clear();
}

// a + b, saturating at the largest value.
inline std::uint64_t addSaturated(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// a * b, saturating at the largest value.
inline std::uint64_t mulSaturated(std::uint64_t a, std::uint64_t b) {
    if (a == 0 || b == 0) return 0;
    return a > std::numeric_limits<std::uint64_t>::max() / b ? std::numeric_limits<std::uint64_t>::max() : a * b;
}

// The memory the path lists may take: half of the machine's physical memory.
std::uint64_t memoryBound() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return std::uint64_t(1) << 32;
    return mulSaturated(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(pageSize)) / 2;
}

// The phases the chain can move to from each phase (T(g, p) > 0, p != g), in
// increasing order, and the row sums of T (negative where a phase has an exit).
struct PathGraph {
    std::vector<std::vector<unsigned> > successors;
    std::vector<double> rowSums;
};

PathGraph pathGraph(const Matrix& T) {
    const unsigned n = T.getNumberRows();
    PathGraph g;
    g.successors.resize(n);
    g.rowSums.resize(n);
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned p = 0; p < n; ++p)
            if (p != i && T(i, p) > 0.0) g.successors[i].push_back(p);
        g.rowSums[i] = T.getRowSum(i);
    }
    return g;
}

// Number of absorption paths and their total number of phases, counted from
// the graph without enumerating them (saturating).
struct PathCount {
    std::uint64_t paths = 0;
    std::uint64_t phases = 0;
};

PathCount countPaths(const Matrix& T, const Vector& tau, const PathGraph& g) {
    const unsigned n = T.getNumberRows();
    std::vector<std::uint64_t> paths(n, 0), phases(n, 0);
    // The successors of a phase lie on one side of it (T is triangular), so
    // visiting the phases from that side counts every successor first.
    const bool upper = T.isUpperTriangular();
    for (unsigned k = 0; k < n; ++k) {
        const unsigned i = upper ? n - 1 - k : k;
        std::uint64_t c = g.rowSums[i] < 0.0 ? 1 : 0, l = c;
        for (unsigned p : g.successors[i]) {
            c = addSaturated(c, paths[p]);
            l = addSaturated(l, addSaturated(paths[p], phases[p]));
        }
        paths[i] = c;
        phases[i] = l;
    }
    PathCount total;
    for (unsigned p = 0; p < n; ++p) {
        if (!(tau[p] > 0.0)) continue;
        total.paths = addSaturated(total.paths, paths[p]);
        total.phases = addSaturated(total.phases, phases[p]);
    }
    return total;
}

// Refuses path lists of `count` paths and `phases` rates in total, taking
// `perPath` and `perRate` bytes, when they would not fit into the memory bound.
void requireRoom(const PathCount& count, std::uint64_t perPath, std::uint64_t perRate) {
    const std::uint64_t bytes = addSaturated(mulSaturated(count.paths, perPath), mulSaturated(count.phases, perRate));
    if (bytes > memoryBound() || count.paths >= std::numeric_limits<std::uint32_t>::max())
        throw Exception(kModule, __LINE__, kTooManyPaths);
}

// Bytes of the flat path list per path and per rate (probability, offset and
// mean; the rates), with room for the sort.
const std::uint64_t kListBytesPerPath = 64;
const std::uint64_t kListBytesPerRate = 16;

// The absorption paths in the order of their enumeration: path k has the
// probability probability[k] and the rates rates[start[k] .. start[k + 1]).
struct PathList {
    std::vector<double> probability;
    std::vector<std::size_t> start;
    std::vector<double> rates;
    std::size_t size() const { return probability.size(); }
};

// Enumerates the paths depth first, with one running prefix of rates and the
// running probability of the prefix: start phases p with tau_p > 0 in
// increasing order; from phase g first the paths through each successor in
// increasing order, each fully expanded, then the path absorbed in g. The
// probability of a path is tau_p times the branching probabilities
// T(g, s) / -T(g, g) along it, multiplied in that order, times the exit
// probability rowSum(g) / T(g, g) of its last phase. visit(probability,
// rates) is called for each path in this order; when it returns false the
// enumeration stops and false is returned.
template <class Visit>
bool forEachPath(const Matrix& T, const Vector& tau, const PathGraph& g, const Visit& visit) {
    const unsigned n = T.getNumberRows();
    struct Frame {
        unsigned phase;
        std::size_t next;  // next successor to follow
        double probability;
    };
    std::vector<Frame> stack;
    std::vector<double> prefix;
    stack.reserve(n);
    prefix.reserve(n);
    for (unsigned p = 0; p < n; ++p) {
        if (!(tau[p] > 0.0)) continue;
        stack.push_back(Frame{p, 0, tau[p]});
        prefix.push_back(-T(p, p));
        while (!stack.empty()) {
            Frame& f = stack.back();
            const std::vector<unsigned>& next = g.successors[f.phase];
            if (f.next < next.size()) {
                const unsigned q = next[f.next++];
                const double diag = T(f.phase, f.phase);
                const double branch = T(f.phase, q) / (-diag);
                const double probability = f.probability * branch;
                stack.push_back(Frame{q, 0, probability});
                prefix.push_back(-T(q, q));
                continue;
            }
            const double rowSum = g.rowSums[f.phase];
            if (rowSum < 0.0) {
                const double exit = rowSum / T(f.phase, f.phase);
                if (!visit(f.probability * exit, prefix)) return false;
            }
            stack.pop_back();
            prefix.pop_back();
        }
    }
    return true;
}

// The paths in the order of forEachPath, stored.
PathList enumeratePaths(const Matrix& T, const Vector& tau, const PathGraph& g, const PathCount& count) {
    PathList list;
    list.probability.reserve(static_cast<std::size_t>(count.paths));
    list.start.reserve(static_cast<std::size_t>(count.paths) + 1);
    list.rates.reserve(static_cast<std::size_t>(count.phases));
    list.start.push_back(0);
    forEachPath(T, tau, g, [&list](double probability, const std::vector<double>& rates) {
        list.probability.push_back(probability);
        list.rates.insert(list.rates.end(), rates.begin(), rates.end());
        list.start.push_back(list.rates.size());
        return true;
    });
    return list;
}

// The means of the paths' hypo-exponential distributions (the sum of the
// reciprocal rates), as HypoExponential::hypo_exponential_stats gives them.
std::vector<double> pathMeans(const PathList& list) {
    std::vector<double> means(list.size());
    std::vector<double> rates;
    for (std::size_t k = 0; k < list.size(); ++k) {
        rates.assign(list.rates.begin() + static_cast<std::ptrdiff_t>(list.start[k]),
                     list.rates.begin() + static_cast<std::ptrdiff_t>(list.start[k + 1]));
        means[k] = HypoExponential::hypo_exponential_stats(rates, 0).mean;
    }
    return means;
}

// The order in which the selection sort by ascending mean leaves the paths:
// for k = 0, 1, ...: the earliest of the remaining positions holding the
// smallest mean is exchanged with position k (so equal means are not kept in
// order). order[k] is the enumeration index of the path that ends at
// position k. The exchanges are those of the plain sort; the smallest mean of
// the remaining positions is found in a tournament tree over the positions,
// in O(log count) per position instead of a scan. Means that are not numbers
// (which compare with nothing) take the plain sort.
std::vector<std::size_t> selectionSortOrder(const std::vector<double>& means) {
    const std::size_t count = means.size();
    std::vector<std::size_t> order(count);
    for (std::size_t k = 0; k < count; ++k) order[k] = k;
    bool nan = false;
    for (double m : means) nan = nan || std::isnan(m);
    if (nan) {
        std::vector<double> value(means);
        for (std::size_t k = 0; k + 1 < count; ++k) {
            std::size_t best = k;
            for (std::size_t l = k + 1; l < count; ++l)
                if (value[best] > value[l]) best = l;
            std::swap(order[best], order[k]);
            std::swap(value[best], value[k]);
        }
        return order;
    }
    if (count < 2) return order;
    // value[pos]: the mean now at position pos; tree leaves are positions,
    // every node holds the winning position of its range: the smaller mean,
    // the lower position among equal ones; finished positions never win.
    std::vector<double> value(means);
    std::size_t leaves = 1;
    while (leaves < count) leaves *= 2;
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> tree(2 * leaves, none);
    auto winner = [&value](std::size_t a, std::size_t b) {
        if (a == none) return b;
        if (b == none) return a;
        return value[b] < value[a] ? b : a;  // a is the lower position
    };
    for (std::size_t k = 0; k < count; ++k) tree[leaves + k] = k;
    for (std::size_t node = leaves - 1; node >= 1; --node) tree[node] = winner(tree[2 * node], tree[2 * node + 1]);
    auto update = [&](std::size_t pos, bool active) {
        std::size_t node = leaves + pos;
        tree[node] = active ? pos : none;
        for (node /= 2; node >= 1; node /= 2) tree[node] = winner(tree[2 * node], tree[2 * node + 1]);
    };
    for (std::size_t k = 0; k + 1 < count; ++k) {
        const std::size_t best = tree[1];
        std::swap(order[best], order[k]);
        std::swap(value[best], value[k]);
        update(k, false);
        if (best != k) update(best, true);
    }
    return order;
}

// Processing of one entry of the canonical-form rewrite: the rates of the
// entry are the first r + 1 sorted rates a_0 .. a_r of its path followed by
// lambda[i + 1 .. n - 1]. r and i are stored plus one.
struct SplitEntry {
    double probability;
    std::uint32_t path;
    std::uint16_t r1;
    std::uint16_t i1;
};

// Bytes that one pending entry of the rewrite takes in its queue (at most
// all entries are pending at once).
const std::uint64_t kBytesPerEntry = sizeof(SplitEntry);

// First-in first-out queue of entries in chunks of 2 MiB; a chunk that has
// been emptied is used again, so the queue allocates only up to its largest
// length and never moves an entry. The chunks are aligned to and advised
// for huge pages: on some machines the first touch of every 4 KiB page of
// a long queue costs more than the rewrite itself.
class EntryQueue {
public:
    bool empty() const { return count == 0; }
    void push(const SplitEntry& e) {
        if (chunks.empty() || tail == kChunk) {
            if (spare.empty()) {
                chunks.push_back(newChunk());
            } else {
                chunks.push_back(std::move(spare.back()));
                spare.pop_back();
            }
            tail = 0;
        }
        chunks.back()[tail++] = e;
        ++count;
    }
    SplitEntry pop() {
        const SplitEntry e = chunks.front()[head++];
        --count;
        if (head == kChunk) {
            spare.push_back(std::move(chunks.front()));
            chunks.pop_front();
            head = 0;
        }
        return e;
    }

private:
    static const std::size_t kChunkBytes = std::size_t(2) << 20;
    static const std::size_t kChunk = kChunkBytes / sizeof(SplitEntry);
    struct Free {
        void operator()(SplitEntry* p) const { std::free(p); }
    };
    typedef std::unique_ptr<SplitEntry[], Free> Chunk;

    static Chunk newChunk() {
        void* p = nullptr;
        if (posix_memalign(&p, kChunkBytes, kChunkBytes) != 0) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
        (void)madvise(p, kChunkBytes, MADV_HUGEPAGE);
#endif
        return Chunk(static_cast<SplitEntry*>(p));
    }

    std::deque<Chunk> chunks;
    std::vector<Chunk> spare;
    std::size_t head = 0;  // next entry to take in the first chunk
    std::size_t tail = 0;  // next free entry in the last chunk
    std::size_t count = 0;
};

// The number of entries that the rewrite makes of one path (the path
// itself and every copy split off it, at any depth), saturating: with F(r, i)
// for an entry that still has to match a_0 .. a_r against lambda[0 .. i],
// F = 1 once either runs out, F(r, i) = F(r - 1, i - 1) when a_r equals
// lambda[i], and F(r - 1, i - 1) + F(r, i - 1) where they differ and a copy
// is split off.
std::uint64_t entriesOfPath(const double* a, std::size_t k, const std::vector<double>& lambda,
                            std::vector<std::uint64_t>& table) {
    const std::size_t n = lambda.size();
    // table[(r + 1) * (n + 1) + (i + 1)] = F(r, i).
    table.assign((k + 1) * (n + 1), 1);
    for (std::size_t r = 0; r < k; ++r)
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t diagonal = table[r * (n + 1) + i];
            table[(r + 1) * (n + 1) + (i + 1)] =
                lambda[i] == a[r] ? diagonal : addSaturated(diagonal, table[(r + 1) * (n + 1) + i]);
        }
    return table[k * (n + 1) + n];
}

// The steps of seriesCanonicalForm, in the order it takes them.

// The rewrite makes many entries of one path, their number only known path
// by path: they are counted path by path without keeping the paths, and the
// work is refused ("Too many absorption paths to hold in memory.") as soon
// as the path list of `count` and the entries could not be held in memory.
// lambda: the rates of T in ascending order.
void requireRoomForRewrite(const Matrix& T, const Vector& tau, const PathGraph& graph, const PathCount& count,
                           const std::vector<double>& lambda) {
    const std::uint64_t bound = memoryBound();
    const std::uint64_t listBytes = addSaturated(mulSaturated(count.paths, kListBytesPerPath + 16),
                                                 mulSaturated(count.phases, 2 * kListBytesPerRate));
    std::uint64_t entries = 0;
    std::vector<std::uint64_t> table;
    std::vector<double> rates;
    const bool fits = forEachPath(T, tau, graph, [&](double, const std::vector<double>& visited) {
        rates.assign(visited.begin(), visited.end());
        std::sort(rates.begin(), rates.end());
        entries = addSaturated(entries, entriesOfPath(rates.data(), rates.size(), lambda, table));
        return addSaturated(listBytes, mulSaturated(entries, kBytesPerEntry)) <= bound;
    });
    if (!fits) throw Exception(kModule, __LINE__, kTooManyPaths);
}

// Refuses rates the rewrite cannot work over: a rate that is not a number
// never matches, so the splitting would go on without end ("Only acyclic PHs
// can be transformed into canonical form!"); an entry holds its positions in
// 16 bits ("Too many absorption paths to hold in memory.").
void requireRewritableRates(const std::vector<double>& lambda) {
    for (double rate : lambda)
        if (std::isnan(rate)) throw Exception(kModule, __LINE__, kCanonicalAcyclicOnly);
    if (lambda.size() > std::numeric_limits<std::uint16_t>::max() - 1u)
        throw Exception(kModule, __LINE__, kTooManyPaths);
}

// The rates of every path in ascending order, the paths in sorted order:
// path k of the order has the rates rates[start[k] .. start[k + 1]).
struct SortedPaths {
    std::vector<std::size_t> start;
    std::vector<double> rates;
};

// The working list h of the rewrite: the rates of path order[k] sorted by
// heapSort, for k = 0, 1, ...
SortedPaths sortedPathRates(const PathList& list, const std::vector<std::size_t>& order) {
    const std::size_t P = order.size();
    SortedPaths sorted;
    sorted.start.assign(P + 1, 0);
    sorted.rates.reserve(list.rates.size());
    for (std::size_t k = 0; k < P; ++k) {
        const std::size_t j = order[k];
        const std::vector<double> rates = heapSort(std::vector<double>(
            list.rates.begin() + static_cast<std::ptrdiff_t>(list.start[j]),
            list.rates.begin() + static_cast<std::ptrdiff_t>(list.start[j + 1])));
        sorted.rates.insert(sorted.rates.end(), rates.begin(), rates.end());
        sorted.start[k + 1] = sorted.rates.size();
    }
    return sorted;
}

// The initial vector tau' of the canonical form. Every entry of h is
// rewritten over the largest rates of lambda: scanning from the top, a rate
// mu below the matching rate lambda' of lambda splits the entry into mu
// replaced by lambda' (weight mu / lambda') and mu followed by lambda'
// (weight 1 - mu / lambda'); the second part is appended to h and processed
// in its turn. Every entry's rates stay a sub-multiset of lambda, and every
// copy is the first rates of its path followed by the largest rates of
// lambda, so an entry is held as (probability, path, r, i) and only the
// entries not yet processed are kept. Each finished entry adds its
// probability to tau'(n - k), k its number of rates, in the order of h.
Vector canonicalInitialVector(const PathList& list, const std::vector<std::size_t>& order,
                              const SortedPaths& sorted, const std::vector<double>& lambda) {
    const unsigned n = static_cast<unsigned>(lambda.size());
    const std::size_t P = order.size();
    Vector tauc(n, true, VECTOR_ZERO);
    EntryQueue pending;
    for (std::size_t k = 0; k < P; ++k)
        pending.push(SplitEntry{list.probability[order[k]], static_cast<std::uint32_t>(k),
                                static_cast<std::uint16_t>(sorted.start[k + 1] - sorted.start[k]),
                                static_cast<std::uint16_t>(n)});
    while (!pending.empty()) {
        const SplitEntry e = pending.pop();
        const double* a = sorted.rates.data() + sorted.start[e.path];
        long r = static_cast<long>(e.r1) - 1;
        long i = static_cast<long>(e.i1) - 1;
        double probability = e.probability;
        while (r >= 0 && i >= 0) {
            if (lambda[i] != a[r]) {
                const double ratio = a[r] / lambda[i];
                pending.push(SplitEntry{probability * (1.0 - ratio), e.path, static_cast<std::uint16_t>(r + 1),
                                        static_cast<std::uint16_t>(i)});
                probability *= ratio;
            }
            --i;
            --r;
        }
        const long rates = (r + 1) + (static_cast<long>(n) - 1 - i);
        tauc[static_cast<unsigned>(static_cast<long>(n) - rates)] += probability;
    }
    return tauc;
}

// The bidiagonal matrix of the series form over the ascending rates lambda:
// -lambda[k] on the diagonal, lambda[k] to the right of it.
Matrix seriesMatrix(const std::vector<double>& lambda) {
    const unsigned n = static_cast<unsigned>(lambda.size());
    Matrix Tc(n, n, MATRIX_ZERO);
    for (unsigned k = 0; k < n; ++k) {
        Tc(k, k) = -lambda[k];
        if (k + 1 < n) Tc(k, k + 1) = lambda[k];
    }
    return Tc;
}

}  // namespace

PartialPaths CPH::generatePath(const PartialPaths& paths, unsigned int g) const {
    PartialPaths result;
    const unsigned n = T.getNumberRows();
    const double diag = T(g, g);
    for (unsigned p = 0; p < n; ++p) {
        if (p == g || !(T(g, p) > 0.0)) continue;
        const double branch = T(g, p) / (-diag);
        PartialPaths next(paths);
        for (auto& entry : next) {
            entry.first *= branch;
            entry.second.push_back(-T(p, p));
        }
        PartialPaths continued = generatePath(next, p);
        result.insert(result.end(), std::make_move_iterator(continued.begin()),
                      std::make_move_iterator(continued.end()));
    }
    const double rowSum = T.getRowSum(g);
    if (rowSum < 0.0) {
        const double exit = rowSum / diag;
        for (const auto& entry : paths) result.emplace_back(entry.first * exit, entry.second);
    }
    return result;
}

std::vector<std::pair<double, HypoExponential*> > CPH::generatePaths() const {
    if (!isAcyclic()) throw Exception(kModule, __LINE__, kMsgAcyclicPhExpected);
    const PathGraph graph = pathGraph(T);
    const PathCount count = countPaths(T, tau, graph);
    // Every path also becomes a distribution object with a generator of its own.
    requireRoom(count, kListBytesPerPath + sizeof(HypoExponential) + sizeof(Rand) + sizeof(MTRand) + 128, 2 * kListBytesPerRate);
    const PathList list = enumeratePaths(T, tau, graph, count);

    std::vector<std::pair<double, HypoExponential*> > paths;
    const std::vector<double> means = pathMeans(list);
    const std::vector<std::size_t> order = selectionSortOrder(means);
    paths.reserve(list.size());
    try {
        for (std::size_t k : order) {
            paths.emplace_back(list.probability[k], nullptr);
            paths.back().second = new HypoExponential(
                std::vector<double>(list.rates.begin() + static_cast<std::ptrdiff_t>(list.start[k]),
                                    list.rates.begin() + static_cast<std::ptrdiff_t>(list.start[k + 1])));
        }
    } catch (...) {
        deletePaths(&paths);
        throw;
    }
    return paths;
}

std::vector<std::pair<double, Dist*> > CPH::getElementarySeries() const {
    std::vector<std::pair<double, HypoExponential*> > paths = generatePaths();
    std::vector<std::pair<double, Dist*> > series;
    series.reserve(paths.size());
    for (const auto& p : paths) series.emplace_back(p.first, p.second);
    return series;
}

CPH CPH::seriesCanonicalForm() const {
    if (!isAcyclic()) throw Exception(kModule, __LINE__, kCanonicalAcyclicOnly);

    const PathGraph graph = pathGraph(T);
    const PathCount count = countPaths(T, tau, graph);
    requireRoom(count, kListBytesPerPath + 16, 2 * kListBytesPerRate);
    const std::vector<double> lambda = heapSort((-T).getDiag());
    requireRoomForRewrite(T, tau, graph, count, lambda);

    // The paths as generatePaths() orders them, without distribution objects.
    const PathList list = enumeratePaths(T, tau, graph, count);
    const std::vector<std::size_t> order = selectionSortOrder(pathMeans(list));
    requireRewritableRates(lambda);

    const SortedPaths sorted = sortedPathRates(list, order);
    const Vector tauc = canonicalInitialVector(list, order, sorted, lambda);
    const Matrix Tc = seriesMatrix(lambda);
    return CPH(Tc, tauc);
}

}  // namespace tarvex
