// Deleting files.
#pragma once

#include <string>

namespace talvo::FilePackage {

// Deletes the file. A read-only file (no owner write permission) is deleted only with force, after its
// write permission is given back; a missing file counts as deleted. Answers whether the file is gone;
// never throws.
bool deleteFile(const std::string& fileName, bool force);

}  // namespace talvo::FilePackage
