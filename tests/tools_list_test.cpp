// Tests of the singly linked list and the parameter-file and state-space
// routines of the APH tools (list, simple_io).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools_test_util.h"

extern "C" {
#include "ememory.h"
#include "list.h"
#include "simple_io.h"
}

using testutil::contentOf;
using testutil::streamOf;

namespace {

// Elements are ints on the heap; compare by value.
int* newInt(int v) {
    // ecalloc hands back a zeroed int that the list only points to; every test releases these
    // elements through the delete callback given to the list routines, never by hand.
    int* p = static_cast<int*>(ecalloc(1, sizeof(int)));
    *p = v;
    return p;
}
// Three-way comparison of two int pointers by value, giving -1, 0 or 1; the list routines pass the
// probe key first and a stored element second, so key 3 against element 5 gives -1.
int compareInt(void* key, void* elem) {
    int a = *static_cast<int*>(key), b = *static_cast<int*>(elem);
    return a < b ? -1 : (a > b ? 1 : 0);
}
// Follows next pointers until null, so a null head yields an empty vector; each element is read as
// an int, so only lists of ints may be passed.
std::vector<int> contents(List* head) {
    std::vector<int> v;
    for (List* n = head; n != nullptr; n = n->next) v.push_back(*static_cast<int*>(n->element));
    return v;
}

// Global count of countingDelete calls; it outlives each test, so tests reset it to 0 just before
// the calls whose deletions they count.
int deleted = 0;
// Delete callback that frees the element with efree and returns 1; the count shows how many
// elements a list routine handed to it, e.g. 3 for freeing a three-element list.
int countingDelete(void* elem) {
    ++deleted;
    efree(elem);
    return 1;
}

// Collects printInt output; cleared right before list_print so the comparison sees only that
// call's elements.
std::string printed;
// Appends the value and a semicolon, so elements 4 then 2 give "4;2;".
void printInt(void* elem) { printed += std::to_string(*static_cast<int*>(elem)) + ";"; }
// Writes each value in angle brackets to the stream, so the file variant can be checked for
// visiting elements in list order.
void filePrintInt(FILE* fp, void* elem) { std::fprintf(fp, "<%d>", *static_cast<int*>(elem)); }

TEST(List, AppendPrependFirstAndFind) {
    List* head = nullptr;
    // A null head is an empty list: list_first yields null instead of failing.
    EXPECT_EQ(list_first(&head), nullptr);
    EXPECT_EQ(list_append(&head, newInt(2)), 1);
    EXPECT_EQ(list_append(&head, newInt(3)), 1);
    // Prepending 1 before the appended 2 and 3 gives the order 1, 2, 3 checked next.
    EXPECT_EQ(list_prepend(&head, newInt(1)), 1);
    EXPECT_EQ(contents(head), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(*static_cast<int*>(list_first(&head)), 1);
    int key = 3;
    void* out = nullptr;
    // On a match (compareInt returns 0) list_find returns 1 and writes the stored element, not the
    // key, into out.
    EXPECT_EQ(list_find(&head, &out, &key, compareInt), 1);
    EXPECT_EQ(*static_cast<int*>(out), 3);
    key = 4;
    out = nullptr;
    // Without a match it returns 0 and leaves out as it was; out is reset to null first so this is
    // visible.
    EXPECT_EQ(list_find(&head, &out, &key, compareInt), 0);
    EXPECT_EQ(out, nullptr);
    deleted = 0;
    // list_free calls the delete callback once per element, three times here, and clears the
    // caller's head pointer.
    EXPECT_EQ(list_free(&head, countingDelete), 1);
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(head, nullptr);
}

TEST(List, SortedInsertion) {
    List* head = nullptr;
    void* out = nullptr;
    // Inserting 5, 1, 3, 9 yields 1, 3, 5, 9, so placement follows compareInt rather than arrival
    // order; each new int serves both as key and as element.
    for (int v : {5, 1, 3, 9}) {
        int* e = newInt(v);
        EXPECT_EQ(list_insert(&head, &out, e, e, compareInt), 1);
    }
    EXPECT_EQ(contents(head), (std::vector<int>{1, 3, 5, 9}));
    // An equal element is handed back and nothing is inserted.
    int key = 3;
    EXPECT_EQ(list_insert(&head, &out, &key, &key, compareInt), 0);
    ASSERT_NE(out, nullptr);
    // The handed-back pointer is the list's own element, not the probe, so a caller keeps
    // ownership of its key.
    EXPECT_NE(out, &key);
    EXPECT_EQ(*static_cast<int*>(out), 3);
    EXPECT_EQ(contents(head), (std::vector<int>{1, 3, 5, 9}));
    // Heap ints from newInt can be released with the standard deleter.
    list_free(&head, list_free_delete_standard);
}

TEST(List, DeleteAndDeleteForall) {
    List* head = nullptr;
    // The 7s at the front, middle and end make first-match and all-match deletion differ.
    for (int v : {7, 1, 7, 2, 7}) list_append(&head, newInt(v));
    int key = 7;
    deleted = 0;
    // list_delete removes only the first match, the leading 7, calling the deleter once.
    EXPECT_EQ(list_delete(&head, &key, countingDelete, compareInt), 1);
    EXPECT_EQ(contents(head), (std::vector<int>{1, 7, 2, 7}));
    // list_delete_forall removes both remaining 7s, bringing the deletion count to 3.
    EXPECT_EQ(list_delete_forall(&head, &key, countingDelete, compareInt), 1);
    EXPECT_EQ(contents(head), (std::vector<int>{1, 2}));
    EXPECT_EQ(deleted, 3);
    // With no 7 left list_delete returns 0, while list_delete_forall still returns 1.
    EXPECT_EQ(list_delete(&head, &key, countingDelete, compareInt), 0);
    EXPECT_EQ(list_delete_forall(&head, &key, countingDelete, compareInt), 1);
    list_free(&head, list_free_delete_standard);
}

TEST(List, CompareElementAndDummyDelete) {
    // Equal values at different addresses, so comparing by value and by address give different
    // answers.
    int a = 1, b = 1;
    // list_compare_element compares addresses: the same pointer gives 0, two distinct ints holding
    // 1 give 1.
    EXPECT_EQ(list_compare_element(&a, &a), 0);
    EXPECT_EQ(list_compare_element(&a, &b), 1);
    List* head = nullptr;
    list_append(&head, &a);
    list_append(&head, &b);
    // Matching is by address, so only the node holding b goes; the dummy deleter leaves the stack
    // ints untouched, which is required since they were never allocated.
    EXPECT_EQ(list_delete(&head, &b, list_free_delete_dummy, list_compare_element), 1);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->element, &a);
    EXPECT_EQ(head->next, nullptr);
    // The dummy deleter just returns 1 and does nothing to the element.
    EXPECT_EQ(list_free_delete_dummy(&a), 1);
    list_free(&head, list_free_delete_dummy);
}

TEST(List, PrintAndKill) {
    // The handle itself is taken from ecalloc because list_kill frees it together with the nodes;
    // a List* on the stack could not be passed.
    List** handle = static_cast<List**>(ecalloc(1, sizeof(List*)));
    list_append(handle, newInt(4));
    list_append(handle, newInt(2));
    printed.clear();
    EXPECT_EQ(list_print(handle, printInt), 1);
    EXPECT_EQ(printed, "4;2;");
    // A read-write temporary file, so contentOf can read back what list_file_print wrote.
    FILE* out = std::tmpfile();
    EXPECT_EQ(list_file_print(handle, out, filePrintInt), 1);
    EXPECT_EQ(contentOf(out), "<4><2>");
    std::fclose(out);
    deleted = 0;
    EXPECT_EQ(list_kill(handle, countingDelete), 1);  // also frees the handle
    EXPECT_EQ(deleted, 2);
}

TEST(List, NullArgumentsAndEmptyListAreReportedOnStandardError) {
    List* head = nullptr;
    int key = 1;
    void* out = nullptr;
    // Standard error is captured over all six calls so the order and exact text of every message
    // is checked in a single comparison.
    testing::internal::CaptureStderr();
    // A null key is rejected with 0 and a message.
    EXPECT_EQ(list_find(&head, &out, nullptr, compareInt), 0);
    EXPECT_EQ(list_free(nullptr, countingDelete), 0);
    EXPECT_EQ(list_free(&head, nullptr), 0);
    EXPECT_EQ(list_insert(&head, &out, &key, &key, nullptr), 0);
    // An empty list is not a failure for printing: the call still returns 1, though it writes a
    // message.
    EXPECT_EQ(list_print(&head, printInt), 1);
    EXPECT_EQ(list_file_print(&head, stdout, filePrintInt), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Null value in function list_find for parameter key\n"
              "Null value in function list_free for parameter list\n"
              "Null value in function list_free for parameter delete\n"
              "Null value in function list_insert for parameter compare\n"
              "Null value in function list_print for parameter Liste ist leer \n"
              "Null value in function list_file_print for parameter Liste ist leer \n");
    // None of the rejected calls changed head.
    EXPECT_EQ(head, nullptr);
}

// ---------------------------------------------------------------------------
// Parameter files.

TEST(SimpleIo, WriteParamTextAndReadBack) {
    // Value initialisation leaves every field not set below zero or null.
    Solver_param p{};
    // With one submodel write_param writes two output flags and two initial states, as the
    // expected text shows, so both arrays below hold two entries.
    p.no_of_submodels = 1;
    p.method = 112;
    p.max_iterations = 500;
    p.eps_residual = 1e-8;
    p.eps_local = 1e-6;
    p.eps_adaptive = 0.5;
    p.cpu_time_limit = 60;
    p.relaxation = 1.25;
    p.output_solution = 1;
    int states[2] = {-2, 3};
    p.initial_states = states;
    p.output_flags = mat_int_vektor_new(2);
    p.output_flags->vektor[0] = 1;
    p.output_flags->vektor[1] = 0;
    // The temporary stream is read-write, so the same stream is written, checked, rewound and
    // read.
    FILE* fp = std::tmpfile();
    ASSERT_EQ(write_param(fp, &p), 0);
    // Each value follows its own '#' heading line; the doubles are written with three decimals in
    // exponent form.
    EXPECT_EQ(contentOf(fp),
              "# Anzahl Submodelle\n1\n"
              "# Lsg. Methode 111 = Str_Power, 112 = Str_JOR, 113 = Str_BSOR ...\n112\n"
              "# Iterationszahl\n500\n"
              "# Epsilon_1 (Maximumsnorm Residuum)\n1.000e-08\n"
              "# Epsilon_2 (Maximumsnorm lokales Residuum oder treshold bei ILU_TH)\n1.000e-06\n"
              "# Epsilon_3 (Maximumsnorm fuer die adaptive Auswahl von Komponenten in a/d-Verfahren\n5.000e-01\n"
              "#  CPU Zeit Limit\n6.000e+01\n"
              "# Relaxation Parameter\n1.250e+00\n"
              "# Ausgabe Loesungsvektor\n1\n"
              "# Ausgabe WMRD Lsg. Vektor\n1\n"
              "# Ausgabe VTXW 1 Lsg. Vektor\n0\n"
              "# Initialzustand WMRD oder -2 bei Gleichverteilung oder -1 zum Einlesen\n-2\n"
              "# Initialzustand VTXW 1\n3\n");
    // Puts the stream back at the start so read_param begins at the first heading.
    std::rewind(fp);
    Solver_param q{};
    // read_param allocates initial_states and output_flags itself; the test frees both at the end,
    // each with its own release routine.
    ASSERT_EQ(read_param(fp, &q), 0);
    EXPECT_EQ(q.no_of_submodels, 1);
    EXPECT_EQ(q.method, 112);
    EXPECT_EQ(q.max_iterations, 500);
    EXPECT_EQ(q.eps_residual, 1e-8);  // exact: "%.3e" keeps these values
    EXPECT_EQ(q.eps_local, 1e-6);
    EXPECT_EQ(q.eps_adaptive, 0.5);
    EXPECT_EQ(q.cpu_time_limit, 60.0);
    EXPECT_EQ(q.relaxation, 1.25);
    EXPECT_EQ(q.output_solution, 1);
    // Two entries, one more than the submodel count, as in the written file.
    ASSERT_EQ(q.output_flags->no_of_entries, 2u);
    EXPECT_EQ(q.output_flags->vektor[0], 1);
    EXPECT_EQ(q.output_flags->vektor[1], 0);
    EXPECT_EQ(q.initial_states[0], -2);
    EXPECT_EQ(q.initial_states[1], 3);
    std::fclose(fp);
    efree(q.initial_states);
    mat_int_vektor_free(q.output_flags);
    mat_int_vektor_free(p.output_flags);
}

TEST(SimpleIo, NullArgumentsAndNegativeSubmodels) {
    Solver_param p{};
    // Null streams make write_param return 8 and read_param 7.
    EXPECT_EQ(write_param(nullptr, &p), 8);
    EXPECT_EQ(read_param(nullptr, &p), 7);
    FILE* fp = std::tmpfile();
    EXPECT_EQ(write_param(fp, nullptr), 8);
    // A zeroed Solver_param has null arrays, so writing it fails with 8 as well.
    EXPECT_EQ(write_param(fp, &p), 8);  // no arrays
    std::fclose(fp);
    // A negative submodel count is rejected with 7.
    fp = streamOf("-1\n");
    EXPECT_EQ(read_param(fp, &p), 7);
    std::fclose(fp);
}

TEST(SimpleIoDeath, ReadParamThatEndsEarly) {
    // Count 0, then method 111, then end of file: read_param does not return an error but prints a
    // message and ends the process with status 1.
    FILE* fp = streamOf("# Anzahl Submodelle\n0\n111\n");
    Solver_param p{};
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            read_param(fp, &p);
        },
        ::testing::ExitedWithCode(1), "^Error reading input file\nstop execution!!!\n\n$");
    std::fclose(fp);
}

// ---------------------------------------------------------------------------
// State-space index computations.

// Two components: component 1 with blocks of sizes 2 and 3 (offsets 0, 2, 5),
// component 2 with blocks of sizes 4 and 1 (offsets 0, 4, 5). Macro states
// (0, 0), (1, 0) and (1, 1).
struct StateSpace {
    // Indexed by component number from 1; entry 0 stays null. In component k, block b spans
    // off[k][b] up to off[k][b+1], so its size is the difference of the two.
    Int_vektor* off[3];
    // Three macro states of two components each, flattened: (0, 0), (1, 0), (1, 1).
    int states[6] = {0, 0, 1, 0, 1, 1};
    StateSpace() {
        off[0] = nullptr;
        off[1] = mat_int_vektor_new(3);
        off[2] = mat_int_vektor_new(3);
        const int o1[3] = {0, 2, 5}, o2[3] = {0, 4, 5};
        for (int i = 0; i < 3; ++i) {
            off[1]->vektor[i] = o1[i];
            off[2]->vektor[i] = o2[i];
        }
    }
    // Only entries 1 and 2 were allocated; entry 0 is null.
    ~StateSpace() {
        mat_int_vektor_free(off[1]);
        mat_int_vektor_free(off[2]);
    }
};

// Copies n ints and then frees the array with efree, since each str_set routine returns a newly
// allocated array owned by the caller.
std::vector<int> take(int* p, size_t n) {
    std::vector<int> v(p, p + n);
    efree(p);
    return v;
}

TEST(SimpleIo, StrSetRoutines) {
    // The routines take the offsets, the flattened macro states, the number of macro states and
    // the number of components.
    StateSpace s;
    // Sizes per macro state: (2, 4), (3, 4), (3, 1).
    EXPECT_EQ(take(str_set_ni(s.off, s.states, 3, 2), 6), (std::vector<int>{2, 4, 3, 4, 3, 1}));
    // Strides from the first component: (1, size_1).
    EXPECT_EQ(take(str_set_li(s.off, s.states, 3, 2), 6), (std::vector<int>{1, 2, 1, 3, 1, 3}));
    // Strides from the last component: (size_2, 1).
    EXPECT_EQ(take(str_set_ui(s.off, s.states, 3, 2), 6), (std::vector<int>{4, 1, 4, 1, 1, 1}));
    // Products: 8, 12, 3.
    EXPECT_EQ(take(str_set_si(s.off, s.states, 3, 2), 3), (std::vector<int>{8, 12, 3}));
}

TEST(SimpleIoDeath, StateSpaceTooLargeForInt) {
    // Blocks of 65536 and 65536 states: the product 2^32 exceeds int.
    Int_vektor* off[3] = {nullptr, mat_int_vektor_new(2), mat_int_vektor_new(2)};
    // 65536 * 65536 = 4294967296, above the int maximum 2147483647; str_set_si prints the size in
    // exponent form and ends with status 255.
    off[1]->vektor[1] = 65536;
    off[2]->vektor[1] = 65536;
    int states[2] = {0, 0};
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            str_set_si(off, states, 1, 2);
        },
        ::testing::ExitedWithCode(255), "^State space size 4\\.29496730e\\+09 exceeds long int\nSTOP EXECUTION\n$");
    // The strides of three such components reach 2^32 at the third one.
    Int_vektor* off3[4] = {nullptr, off[1], off[2], off[2]};
    // With three components the strides from the first are 1, 65536 and 65536 * 65536, the third
    // of which overflows; from the last it is the same product in mirror order.
    int three[3] = {0, 0, 0};
    EXPECT_EXIT(str_set_li(off3, three, 1, 3), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(str_set_ui(off3, three, 1, 3), ::testing::ExitedWithCode(255), "");
    // Two components have strides 1 and 65536 only: no overflow.
    EXPECT_EQ(take(str_set_li(off, states, 1, 2), 2), (std::vector<int>{1, 65536}));
    mat_int_vektor_free(off[1]);
    mat_int_vektor_free(off[2]);
}

TEST(SimpleIoDeath, BlockIndexOutsideTheOffsets) {
    StateSpace s;
    int states[2] = {2, 0};  // block 2 of component 1 has no end offset
    // Instead of reading past the three offsets, str_set_ni ends the process with status 255.
    EXPECT_EXIT(str_set_ni(s.off, states, 1, 2), ::testing::ExitedWithCode(255), "");
}

}  // namespace
