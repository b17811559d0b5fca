// The groups of benchmarks, registered by main in the order they run.
#pragma once

void RegisterIdentityBenchmarks();
void RegisterClickBenchmarks();
void RegisterScaleBenchmarks();
void RegisterMemoryBenchmarks();
