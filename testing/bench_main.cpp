// The main of benchmark programs whose classes must be registered before
// anything runs.
#include <benchmark/benchmark.h>

#include "trel/rfx.h"

int main(int argc, char** argv)
{
    trel::init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
