/* The program Keldrun: the fit and its command line are keldrun_main in
 * vok_fit.c, which the tests and the benchmark call as well. */
#include "vok_fit.h"

int main(int argc, char **argv)
{
    return keldrun_main(argc, argv);
}
