// The groups of benchmarks, registered by main in the order they run.
#pragma once

void RegisterIdentityBenchmarks();
void RegisterScaleBenchmarks();
void RegisterMemoryBenchmarks();

/// Frees the worlds the scale benchmarks keep between runs; before the process ends, not
/// during static destruction.
void ReleaseScaleWorld();
