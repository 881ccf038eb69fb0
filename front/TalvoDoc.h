// The document: pages in order of addition, the pattern space they are laid out in, and the engine
// switches for the next run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "front/ApplicationInfo.h"
#include "front/DocPage.h"
#include "front/LayoutObject.h"

namespace talvo {

class PatternSpace;

class TalvoDoc : public LayoutParent {
  public:
    // Checks the template page against the pattern space (inside the continuous window, address not yet
    // used) and stores a copy. Returns the copy, or null after a Warning.
    DocPage* AddPage(const DocPage& page);
    const std::vector<std::unique_ptr<DocPage>>& Pages() const { return pages_; }

    // Writes the engine input into a temporary file and runs the engine on it (EngineRun.cpp). Returns
    // the engine's result, negative on failure.
    int GeneratePatternFile(const std::string& outputFile);

    // The document does not own the pattern space.
    void SetPatternSpace(const PatternSpace* space) { space_ = space; }
    const PatternSpace* GetPatternSpace() const { return space_; }

    std::vector<std::string>& Switches() { return switches_; }
    const Colour& TextColour() const { return textColour_; }
    ApplicationInfo& Info() { return info_; }
    const ApplicationInfo& Info() const { return info_; }

  private:
    ApplicationInfo info_;
    std::vector<std::unique_ptr<DocPage>> pages_;
    const PatternSpace* space_ = nullptr;
    std::vector<std::string> switches_;
    Colour textColour_;
};

}  // namespace talvo
