// The model reader's answer on the wire between its child process and the parent: a
// QOBModelMesh as a fixed header of counts, then every array's elements, in the machine's own
// byte order (both ends are the same program). The writer hands the mesh's own arrays to one
// gathered write; the reader checks every count against a byte budget before it allocates, then
// reads each array straight into the vector that keeps it.
#pragma once

#include <platform/model/QOBModel.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace hxdemo {

/// Writes `mesh` to `fd` with gathered writes (writev) of its arrays, no copy of them made.
/// False when a write fails (the reading end closed, the disk full).
bool WriteMesh(int fd, const QOBModelMesh& mesh);

/// Fills exactly `size` bytes at `into`; false when they cannot be had (end of data, a time
/// limit). Called once per array, and once per part name and per edge.
using MeshByteSource = std::function<bool(void* into, std::size_t size)>;

/// Reads what WriteMesh wrote from `source`. The header's counts, and then the lengths of the
/// names and edges, are checked against `maxBytes` (what the whole encoding may take) before
/// anything is allocated for them, so forged counts cost no memory. False, leaving `out`
/// untouched, when the bytes end early, the magic word is wrong or the counts exceed the budget.
bool ReadMesh(const MeshByteSource& source, std::uint64_t maxBytes, QOBModelMesh& out);

/// The bytes WriteMesh writes, as a string.
std::string EncodeMesh(const QOBModelMesh& mesh);

/// Reads what EncodeMesh wrote, with the bytes' own size as the budget. False, leaving `out`
/// untouched, when the bytes are not exactly one encoded mesh.
bool DecodeMesh(std::string_view bytes, QOBModelMesh& out);

}  // namespace hxdemo
