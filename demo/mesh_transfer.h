// The model reader's answer on the wire between its child process and the parent: a
// QOBModelMesh as length-prefixed binary, in the machine's own byte order (both ends are the same
// program).
#pragma once

#include <platform/model/QOBModel.h>

#include <string>
#include <string_view>

namespace hxdemo {

/// The bytes of `mesh`: a magic word, then each array as a 64-bit count followed by its
/// elements; strings and edges likewise, one by one.
std::string EncodeMesh(const QOBModelMesh& mesh);

/// Reads what EncodeMesh wrote. Every count is checked against the bytes left before anything
/// is allocated, so truncated or forged bytes cost no more memory than their own size. False,
/// leaving `out` untouched, when the bytes are not exactly one encoded mesh.
bool DecodeMesh(std::string_view bytes, QOBModelMesh& out);

}  // namespace hxdemo
