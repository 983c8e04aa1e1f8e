/* Singly linked list of untyped elements.
 *
 * A list is the address of a head pointer (the head is null for an empty
 * list). The elements belong to the caller: the removing routines hand each
 * removed element to a delete function. Compare functions are called as
 * compare(key, element) and return 0 for a match; list_insert keeps the list
 * sorted by walking while the result is positive. Null arguments are
 * reported on standard error ("Null value in function ... for parameter ...")
 * and the routine returns 0 unless stated otherwise. */
#ifndef APH_LIST_H
#define APH_LIST_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct list {
    void *element;
    struct list *next;
} List;

typedef int (*list_delete_function)(void *element);
typedef int (*list_compare_function)(void *key, void *element);
typedef void (*list_print_function)(void *element);
typedef void (*list_file_print_function)(FILE *fp, void *element);

/* New node holding elem, next null. */
List *l_neu(void *elem);
/* Removes every node, calling del on its element; returns 1. */
int list_free(List **list, list_delete_function del);
/* list_free, then frees the head pointer itself (allocated by the caller
 * through emalloc or ecalloc); returns 1. */
int list_kill(List **list, list_delete_function del);
/* Stores the first element matching key in *out; returns 1, else 0. */
int list_find(List **list, void **out, void *key, list_compare_function compare);
/* Sorted insertion of elem before the first element comparing below key, or
 * at the end (returns 1); an element comparing equal is stored in *out and
 * nothing is inserted (returns 0). */
int list_insert(List **list, void **out, void *key, void *elem, list_compare_function compare);
/* New node at the end / at the front; returns 1. */
int list_append(List **list, void *elem);
int list_prepend(List **list, void *elem);
/* The first element, or null for an empty list. */
void *list_first(List **list);
/* Removes the first node matching key, calling del on its element; returns 1
 * when one was removed. */
int list_delete(List **list, void *key, list_delete_function del, list_compare_function compare);
/* Removes every node matching key; returns 1. */
int list_delete_forall(List **list, void *key, list_delete_function del,
                       list_compare_function compare);
/* Calls print for each element in order; returns 1. */
int list_print(List **list, list_print_function print);
int list_file_print(List **list, FILE *fp, list_file_print_function print);
/* Delete function that frees the element; returns 1. */
int list_free_delete_standard(void *elem);
/* Delete function that leaves the element alone; returns 1. */
int list_free_delete_dummy(void *elem);
/* Compare function on element addresses: 0 when equal, else 1. */
int list_compare_element(void *a, void *b);

#ifdef __cplusplus
}
#endif

#endif
