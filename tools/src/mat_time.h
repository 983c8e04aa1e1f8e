/* Wall-clock and processor-time readings, in seconds. */
#ifndef APH_MAT_TIME_H
#define APH_MAT_TIME_H

#ifdef __cplusplus
extern "C" {
#endif

/* Wall-clock time in whole seconds since the epoch. */
double mat_user_time(void);
/* Processor time of the process (user plus system) in seconds, counting the
 * clock ticks of times() at a fixed rate of 100 per second. */
double mat_timeused(void);

#ifdef __cplusplus
}
#endif

#endif
