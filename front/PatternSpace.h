// The pattern-space description: the page template in use, its continuous window (the rectangle of
// the pattern plane that a page of this template covers) and its pidget groups.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "front/DomReader.h"
#include "front/LayoutObject.h"

namespace talvo {

class TemplatePidget : public LayoutObject {
  public:
    std::string id;
};

class TemplatePidgetGroup : public LayoutObject {
  public:
    std::vector<TemplatePidget> pidgets;
    bool graphics = true;
    int iteration = 0;  // how many groups of the same name were read before this one
};

class PatternSpace : public XmlReader {
  public:
    void OnSpaceDefinition(const xercesc::DOMElement* element) override;
    void OnPageTemplate(const xercesc::DOMElement* element) override;

    const LayoutObject& ContinuousWindow() const { return window_; }
    int32_t WindowWidth() const { return window_.width; }
    int32_t WindowHeight() const { return window_.height; }

    int32_t TemplateId() const { return templateId_; }
    const std::string& TemplateName() const { return templateName_; }
    int32_t TemplateWidth() const { return templateWidth_; }
    int32_t TemplateHeight() const { return templateHeight_; }
    const std::vector<std::unique_ptr<TemplatePidgetGroup>>& ContinuousGroups() const { return continuous_; }
    const std::vector<std::unique_ptr<TemplatePidgetGroup>>& AvailableGroups() const { return available_; }

  private:
    void ReadWindow(const xercesc::DOMElement* element);
    void ReadPidgetGroup(const xercesc::DOMElement* element);
    int SameNamedGroups(const std::u16string& name) const;

    int32_t templateId_ = 0;
    std::string templateName_;
    int32_t templateWidth_ = 0;
    int32_t templateHeight_ = 0;
    LayoutObject window_;
    std::vector<std::unique_ptr<TemplatePidgetGroup>> continuous_;
    std::vector<std::unique_ptr<TemplatePidgetGroup>> available_;
};

}  // namespace talvo
