// Named texts that an application attaches to a document or a page. They stay with the model and are
// not written into the engine input.
#pragma once

#include <map>
#include <string>

namespace talvo {

class ApplicationInfo {
  public:
    // Adds the pair when the name is new and returns the new entry count; a name already present keeps
    // its first value and the result is -1.
    int Set(const std::string& name, const std::u16string& value);
    const std::map<std::string, std::u16string>& Entries() const { return entries_; }

  private:
    std::map<std::string, std::u16string> entries_;  // byte-wise order of the names
};

}  // namespace talvo
