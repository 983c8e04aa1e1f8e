/* Singly linked list of untyped elements. */
#include "list.h"

#include "ememory.h"

/* Reports a null argument; returns 0 so callers can return its result. */
static int null_value(const char *function, const char *parameter)
{
    fprintf(stderr, "Null value in function %s for parameter %s\n", function, parameter);
    return 0;
}

List *l_neu(void *elem)
{
    List *node = ecalloc(1, sizeof(List));
    node->element = elem;
    node->next = NULL;
    return node;
}

int list_free(List **list, list_delete_function del)
{
    if (list == NULL)
        return null_value("list_free", "list");
    if (del == NULL)
        return null_value("list_free", "delete");
    List *node = *list;
    while (node != NULL) {
        List *next = node->next;
        del(node->element);
        efree(node);
        node = next;
    }
    *list = NULL;
    return 1;
}

int list_kill(List **list, list_delete_function del)
{
    if (list == NULL)
        return null_value("list_kill", "list");
    if (del == NULL)
        return null_value("list_kill", "delete");
    list_free(list, del);
    efree(list);
    return 1;
}

int list_find(List **list, void **out, void *key, list_compare_function compare)
{
    if (list == NULL)
        return null_value("list_find", "list");
    if (out == NULL)
        return null_value("list_find", "out");
    if (key == NULL)
        return null_value("list_find", "key");
    if (compare == NULL)
        return null_value("list_find", "compare");
    for (List *node = *list; node != NULL; node = node->next) {
        if (compare(key, node->element) == 0) {
            *out = node->element;
            return 1;
        }
    }
    return 0;
}

int list_insert(List **list, void **out, void *key, void *elem, list_compare_function compare)
{
    if (list == NULL)
        return null_value("list_insert", "list");
    if (out == NULL)
        return null_value("list_insert", "out");
    if (key == NULL)
        return null_value("list_insert", "key");
    if (compare == NULL)
        return null_value("list_insert", "compare");
    List **link = list;
    while (*link != NULL) {
        int c = compare(key, (*link)->element);
        if (c == 0) {
            *out = (*link)->element;
            return 0;
        }
        if (c < 0)
            break;
        link = &(*link)->next;
    }
    List *node = l_neu(elem);
    node->next = *link;
    *link = node;
    return 1;
}

int list_append(List **list, void *elem)
{
    if (list == NULL)
        return null_value("list_append", "list");
    List **link = list;
    while (*link != NULL)
        link = &(*link)->next;
    *link = l_neu(elem);
    return 1;
}

int list_prepend(List **list, void *elem)
{
    if (list == NULL)
        return null_value("list_prepend", "list");
    List *node = l_neu(elem);
    node->next = *list;
    *list = node;
    return 1;
}

void *list_first(List **list)
{
    if (list == NULL) {
        null_value("list_first", "list");
        return NULL;
    }
    return *list == NULL ? NULL : (*list)->element;
}

/* Removes the nodes matching key: the first one only, or all of them. */
static int delete_matching(const char *function, List **list, void *key,
                           list_delete_function del, list_compare_function compare, int all)
{
    if (list == NULL)
        return null_value(function, "list");
    if (key == NULL)
        return null_value(function, "key");
    if (del == NULL)
        return null_value(function, "delete");
    if (compare == NULL)
        return null_value(function, "compare");
    int removed = 0;
    List **link = list;
    while (*link != NULL) {
        List *node = *link;
        if (compare(key, node->element) == 0) {
            *link = node->next;
            del(node->element);
            efree(node);
            removed = 1;
            if (!all)
                break;
        } else {
            link = &node->next;
        }
    }
    return removed;
}

int list_delete(List **list, void *key, list_delete_function del, list_compare_function compare)
{
    return delete_matching("list_delete", list, key, del, compare, 0);
}

int list_delete_forall(List **list, void *key, list_delete_function del,
                       list_compare_function compare)
{
    /* Null arguments are reported and give 0; otherwise the result is 1,
     * whether or not anything matched. */
    if (list == NULL || key == NULL || del == NULL || compare == NULL)
        return delete_matching("list_delete_forall", list, key, del, compare, 1);
    (void)delete_matching("list_delete_forall", list, key, del, compare, 1);
    return 1;
}

int list_print(List **list, list_print_function print)
{
    if (list == NULL) {
        null_value("list_print", "list");
        return 1;
    }
    if (print == NULL) {
        null_value("list_print", "print");
        return 1;
    }
    if (*list == NULL) {
        null_value("list_print", "Liste ist leer ");
        return 1;
    }
    for (List *node = *list; node != NULL; node = node->next)
        print(node->element);
    return 1;
}

int list_file_print(List **list, FILE *fp, list_file_print_function print)
{
    if (list == NULL) {
        null_value("list_file_print", "list");
        return 1;
    }
    if (fp == NULL) {
        null_value("list_file_print", "stream");
        return 1;
    }
    if (print == NULL) {
        null_value("list_file_print", "print");
        return 1;
    }
    if (*list == NULL) {
        null_value("list_file_print", "Liste ist leer ");
        return 1;
    }
    for (List *node = *list; node != NULL; node = node->next)
        print(fp, node->element);
    return 1;
}

int list_free_delete_standard(void *elem)
{
    efree(elem);
    return 1;
}

int list_free_delete_dummy(void *elem)
{
    (void)elem;
    return 1;
}

int list_compare_element(void *a, void *b)
{
    return a == b ? 0 : 1;
}
