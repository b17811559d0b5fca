// The memory breakdown, written by the memory benchmark and printed by main.
#pragma once

#include <string>

void SetMemoryReport(const std::string& text);
const std::string& GetMemoryReport();
