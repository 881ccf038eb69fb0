// The hive files behind HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE: where they are, reading them, and
// changing them atomically under an exclusive lock.
#pragma once

#include <functional>
#include <string>

#include "platform/WinError.h"
#include "platform/registry/HiveFormat.h"

namespace talvo::platform {

enum class HiveId { User, Machine };

// TALVO_USER_HIVE, else ${XDG_CONFIG_HOME:-~/.config}/talvo/user.reg; TALVO_MACHINE_HIVE, else
// /etc/talvo/machine.reg. Read at every call. "" when no home directory can be found for the user hive.
std::string hivePath(HiveId hive);

// Reads the hive. A missing file is an empty hive. A file that is not a regular file or cannot be read
// gives ERROR_CANTREAD (ERROR_ACCESS_DENIED without read permission), one whose text does not parse
// ERROR_BADDB; detail then says which file and what is wrong ("<path>:<line>: <fault>").
LONG loadHive(HiveId hive, HiveDocument& doc, std::string& detail);

// Whether this process can replace the hive file: its directory exists (the user hive's directory is
// created on the first write), is writable, and the path is a writable regular file or not there yet.
bool hiveWritable(HiveId hive);

// Runs change on the current contents under an exclusive flock on "<path>.lock" and, when change answers
// ERROR_SUCCESS, writes the result to a temporary file in the same directory and renames it over the
// hive, so readers see either the old or the new file, never a part. Any other answer of change is
// returned and the file stays untouched; so does a file that did not read (corrupt files are never
// overwritten).
LONG modifyHive(HiveId hive, const std::function<LONG(HiveDocument&)>& change, std::string& detail);

}  // namespace talvo::platform
