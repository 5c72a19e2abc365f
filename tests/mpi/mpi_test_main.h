// The one-process results the multi-process tests are held to. The run of
// one process records them (--record FILE); runs of more processes read that
// file (--compare FILE) and check theirs against it. Keys name the quantity
// and the layout it does not depend on.
#pragma once

#include <string>

namespace mpi_test {

// Exact values (fingerprints, counts).
void expectAsOneProcess(const std::string& key, const std::string& value);
// Real values, to a relative tolerance.
void expectAsOneProcess(const std::string& key, double value, double tolerance);

// A file of the one-process run kept next to its results, for what a later
// run must read as the one-process run wrote it: the recording run writes
// it (recordingOneProcess()), the comparing runs read it. Empty when the run
// neither records nor compares.
std::string oneProcessFile(const std::string& name);
bool recordingOneProcess();

}  // namespace mpi_test
