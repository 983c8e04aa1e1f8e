/* Wall-clock and processor-time readings, in seconds. */
#define _POSIX_C_SOURCE 200809L
#include "mat_time.h"

#include <sys/times.h>
#include <time.h>

double mat_user_time(void)
{
    return (double)time(NULL);
}

double mat_timeused(void)
{
    struct tms t;
    times(&t);
    /* Ticks are taken at a fixed 100 per second. */
    return (double)(t.tms_utime + t.tms_stime) * 0.01;
}
