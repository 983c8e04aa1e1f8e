/* Allocation that never hands back a null pointer. */
#include "ememory.h"

#include <stdio.h>
#include <stdlib.h>

void emalloc_failed(void)
{
    printf("Fataler Fehler : malloc\n");
    fflush(stdout);
    exit(-100);
}

void *emalloc(size_t size)
{
    void *p = malloc(size);
    if (p == NULL)
        emalloc_failed();
    return p;
}

void *ecalloc(size_t count, size_t size)
{
    void *p = calloc(count, size);
    if (p == NULL)
        emalloc_failed();
    return p;
}

void *erealloc(void *ptr, size_t size)
{
    void *p = realloc(ptr, size);
    if (p == NULL)
        emalloc_failed();
    return p;
}

void efree(void *ptr)
{
    if (ptr != NULL)
        free(ptr);
}
