/* Allocation that never hands back a null pointer.
 *
 * Every failure of the underlying allocation (also for a zero size) prints
 * "Fataler Fehler : malloc" on standard output and ends the program with exit
 * status -100 (156 as the shell sees it). */
#ifndef APH_EMEMORY_H
#define APH_EMEMORY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Uninitialised block of `size` bytes. */
void *emalloc(size_t size);
/* Zero-filled block of `count` elements of `size` bytes each. */
void *ecalloc(size_t count, size_t size);
/* Resized block; contents as realloc leaves them. */
void *erealloc(void *ptr, size_t size);
/* Frees the block; a null pointer is ignored. */
void efree(void *ptr);
/* What the routines above do when an allocation fails: prints
 * "Fataler Fehler : malloc" on standard output and ends the program with
 * status -100. Also for allocations of other libraries (GSL) that report
 * failure with a null pointer. */
void emalloc_failed(void);

#ifdef __cplusplus
}
#endif

#endif
